/*
 * Makes SQLite's NOCASE collation behave like SQL Server's default comparison on every connection
 * opened later in the process. Trailing spaces are dropped from both sides, then the bytes are
 * compared with ASCII letters folded to lower case. When one text is a prefix of the other, the
 * shorter one sorts first.
 */
#include "db/SqliteNocase.h"

#include <sqlite3.h>

#include <algorithm>
#include <string_view>

namespace db {
namespace {

std::string_view WithoutTrailingBlanks(const void* text, int size) {
  std::string_view view(static_cast<const char*>(text), static_cast<size_t>(size));
  while (!view.empty() && view.back() == ' ') view.remove_suffix(1);
  return view;
}

// Letter case as SQLite's NOCASE folds it: ASCII letters only.
unsigned char Folded(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte;
}

int CompareAsSqlServer(void*, int leftSize, const void* left, int rightSize, const void* right) {
  const std::string_view a = WithoutTrailingBlanks(left, leftSize);
  const std::string_view b = WithoutTrailingBlanks(right, rightSize);
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const unsigned char x = Folded(a[i]), y = Folded(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // Once the common prefix matches, "ab" sorts before "abc", while "AB  " equals "ab".
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

int RegisterNocase(sqlite3* connection, char**, const sqlite3_api_routines*) {
  return sqlite3_create_collation(connection, "NOCASE", SQLITE_UTF8, nullptr, CompareAsSqlServer);
}

}  // namespace

void CompareNocaseAsSqlServer() {
  // The function-local static registers the auto-extension only once, however often this is
  // called.
  static const int once =
      sqlite3_auto_extension(reinterpret_cast<void (*)()>(reinterpret_cast<void*>(RegisterNocase)));
  (void)once;
}

}  // namespace db
