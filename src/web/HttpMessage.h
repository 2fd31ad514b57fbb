#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace web {

// What the routes see of a request: the transport has checked its limits.
struct Request {
  std::string method;  // GET, POST, ...
  std::string target;  // path and query
  std::string cookie;  // the Cookie header
  std::string range;   // the Range header
  std::string body;
  bool inPlace = false;    // the page's script asks for the in-place answer (header X-In-Place)
  bool crossSite = false;  // the browser says a page of another site sent it (Sec-Fetch-Site)
};

// A regular file opened for reading; closed when the last user lets go of it.
class OpenFile {
 public:
  // Throws std::runtime_error naming the file when it cannot be opened or is no regular file.
  explicit OpenFile(const std::string& path);
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  uint64_t Size() const { return size_; }
  // Reads up to `size` bytes at `offset`; returns how many, 0 at the end. Throws on failure.
  size_t ReadAt(uint64_t offset, char* buffer, size_t size) const;

 private:
  int descriptor_;
  uint64_t size_ = 0;
};

struct FilePart {
  std::shared_ptr<const OpenFile> file;
  uint64_t first = 0;
  uint64_t length = 0;
};

// What a route answers with: a body in memory, or a part of a file that goes out from disk.
struct Answer {
  int status = 200;
  std::string contentType;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::optional<FilePart> file;
  bool close = false;  // the connection ends after this answer
};

}  // namespace web
