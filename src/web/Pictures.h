#pragma once
#include <memory>
#include <optional>
#include <string>

namespace web {

struct StoredPicture {
  std::string contentType;
  std::string bytes;
};

// Pictures shown on pages are kept once per content, process-wide, and served to anyone under
// /pic/KEY: they are header pictures and icons, never recordings.
class Pictures {
 public:
  // Reads a picture file; throws std::runtime_error when it is missing or cannot be read, or
  // when a file named as a JPEG, PNG, GIF or BMP holds none of them.
  // Returns the URL under which it is served.
  static std::string LoadFile(const std::string& path);
  static std::shared_ptr<const StoredPicture> Find(const std::string& key);
};

std::string ContentTypeForFile(const std::string& fileName);

}  // namespace web
