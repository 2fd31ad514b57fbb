#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// True when the bytes are valid UTF-8: no overlong forms, surrogates or cut-off sequences.
bool IsUtf8(std::string_view bytes);

// Windows tools begin UTF-8 files with EF BB BF, which is no part of the text.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
std::string_view WithoutByteOrderMark(std::string_view bytes);

// The text of a file that an installation may have written on Windows, without a byte-order
// mark: as it is when its bytes are valid UTF-8, otherwise read as windows-1252 and converted to
// UTF-8. Bytes that windows-1252 leaves undefined become the C1 characters of the same value, as
// Windows converts them.
std::string FileTextAsUtf8(std::string_view bytes);

// The character of UTF-8 text at `at`, moving `at` past it; nothing for a sequence that is not
// UTF-8, which `at` then moves past (as far as it could have begun a valid sequence).
std::optional<uint32_t> NextCharacter(std::string_view text, size_t& at);

// Appends the character at `at` as it is, or U+FFFD in place of a sequence that is not UTF-8,
// moving `at` past it: text from outside (a database) becomes valid UTF-8 where it is written.
void AppendCharacterOrReplacement(std::string_view text, size_t& at, std::string& out);

// The number of characters (code points) of UTF-8 text; a sequence that is not UTF-8 counts as
// one.
size_t CharacterCount(std::string_view utf8);

// UTF-8 text in windows-1252; what that code page lacks, and sequences that are not UTF-8,
// become '?'.
std::string ToWindows1252(std::string_view utf8);

}  // namespace base
