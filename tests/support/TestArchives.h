#pragma once
#include <string>
#include <vector>

namespace testsupport {

// A member of a test archive.
struct Member {
  std::string name;
  std::string content;
  std::string symlinkTo;  // a symbolic link member when set
};

inline Member File(const std::string& name, const std::string& content) {
  return {name, content, ""};
}
inline Member Link(const std::string& name, const std::string& to) {
  return {name, "", to};
}

// Writes an AES-256 encrypted zip archive of the members, as archived recordings are stored.
// Throws std::runtime_error when it cannot.
void WriteZipWithLibarchive(const std::string& path, const std::vector<Member>& members,
                            const std::string& password);

}  // namespace testsupport
