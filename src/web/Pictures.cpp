/*
 * Keeps file contents in one process-wide map keyed by their content and hands them back by key.
 * LoadFile reads a file, types it by its extension, confirms a raster type from the leading bytes,
 * derives the key and stores the result under storeLock; Find looks the key up under the same
 * lock. Entries are shared pointers to const, so a caller of Find keeps its bytes after the lock
 * is released.
 */
#include "web/Pictures.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "base/Text.h"

namespace web {
namespace {

std::mutex storeLock;
std::map<std::string, std::shared_ptr<const StoredPicture>> store;

// The key is the 64-bit FNV-1a hash as 16 hex digits followed by the byte count in hex, so equal
// bytes always give the same key; a 300-byte file gives a key ending in "12c".
std::string ContentKey(const std::string& bytes) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%016llx%zx", static_cast<unsigned long long>(hash),
                bytes.size());
  return buffer;
}

// The type that a raster picture's first bytes show, empty for anything else.
std::string RasterTypeOf(const std::string& bytes) {
  static const std::pair<std::string_view, const char*> kSignatures[] = {
      {"\xFF\xD8\xFF", "image/jpeg"},
      {"\x89PNG\r\n\x1A\n", "image/png"},
      {"GIF87a", "image/gif"},
      {"GIF89a", "image/gif"},
      {"BM", "image/bmp"}};
  // The first signature that the bytes start with gives the type.
  for (const auto& [signature, type] : kSignatures)
    if (bytes.starts_with(signature)) return type;
  return "";
}

bool IsRasterType(const std::string& contentType) {
  return contentType == "image/jpeg" || contentType == "image/png" || contentType == "image/gif" ||
         contentType == "image/bmp";
}

}  // namespace

std::string ContentTypeForFile(const std::string& fileName) {
  static const std::map<std::string, std::string> kTypes = {
      {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},     {".png", "image/png"},
      {".gif", "image/gif"},  {".svg", "image/svg+xml"},   {".bmp", "image/bmp"},
      {".wav", "audio/wav"},  {".pdf", "application/pdf"}, {".csv", "text/csv"},
      {".txt", "text/plain"}, {".html", "text/html"},      {".htm", "text/html"}};
  // The extension is lowercased before lookup, so "LOGO.PNG" gives image/png; a name with no
  // extension or an unknown one gives application/octet-stream.
  const auto found =
      kTypes.find(base::AsciiLowered(std::filesystem::path(fileName).extension().string()));
  return found == kTypes.end() ? "application/octet-stream" : found->second;
}

std::string Pictures::LoadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  // Streaming an empty file inserts nothing and sets the failure state, so an empty file also
  // throws here; the message names only the file, not its directory.
  if (!file || !(bytes << file.rdbuf())) {
    throw std::runtime_error("Cannot open file \"" +
                             std::filesystem::path(path).filename().string() + "\".");
  }
  auto picture = std::make_shared<StoredPicture>();
  picture->bytes = bytes.str();
  picture->contentType = ContentTypeForFile(path);
  // A picture file named as a raster picture must hold one, of whichever of the four kinds: a
  // browser shows anything else as a broken image.
  if (IsRasterType(picture->contentType)) {
    // The type read from the bytes replaces the one from the extension, so a PNG named .jpg is
    // served as image/png.
    picture->contentType = RasterTypeOf(picture->bytes);
    if (picture->contentType.empty())
      throw std::runtime_error("File \"" + std::filesystem::path(path).filename().string() +
                               "\" is not a picture.");
  }
  // The hash is computed before the lock is taken, so other threads are not held up while a large
  // file is hashed.
  const std::string key = ContentKey(picture->bytes);
  std::lock_guard<std::mutex> guard(storeLock);
  // emplace leaves an existing entry alone, so loading the same bytes again keeps the first entry
  // and its type.
  store.emplace(key, std::move(picture));
  return "/pic/" + key;
}

std::shared_ptr<const StoredPicture> Pictures::Find(const std::string& key) {
  std::lock_guard<std::mutex> guard(storeLock);
  const auto found = store.find(key);
  return found == store.end() ? nullptr : found->second;
}

}  // namespace web
