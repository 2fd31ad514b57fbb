#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "TestProgramFolder.h"
#include "web/Pictures.h"

namespace {

// A file named as a raster picture must begin as a JPEG, PNG, GIF or BMP does, whatever its
// name says; it is served as what it holds.
TEST(PicturesTest, RasterPicturesAreKnownByTheirFirstBytes) {
  testsupport::TestProgramFolder folder{"pictures"};
  const struct {
    const char* name;
    std::string bytes;
    const char* servedAs;  // nullptr: unreadable
  } cases[] = {
      {"a.jpg", "\xFF\xD8\xFF\xE0rest", "image/jpeg"},
      {"b.jpg", "\x89PNG\r\n\x1A\nrest", "image/png"},
      {"c.jpg", "GIF89a...", "image/gif"},
      {"d.gif", "GIF87a...", "image/gif"},
      {"e.bmp", "BM....", "image/bmp"},
      {"f.png", "\x89PNG\r\n\x1A\nrest", "image/png"},
      {"g.jpg", "not a jpeg", nullptr},
      {"h.jpg", "", nullptr},
      {"i.jpg", "\xFF\xD8", nullptr},
      {"j.png", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", nullptr},
      {"k.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml"},
  };
  for (const auto& c : cases) {
    const std::string path = folder.Path() + c.name;
    testsupport::WriteFile(path, c.bytes);
    if (!c.servedAs) {
      EXPECT_THROW(web::Pictures::LoadFile(path), std::runtime_error) << c.name;
      continue;
    }
    const std::string url = web::Pictures::LoadFile(path);
    const auto picture = web::Pictures::Find(url.substr(url.rfind('/') + 1));
    ASSERT_TRUE(picture) << c.name;
    EXPECT_EQ(picture->contentType, c.servedAs) << c.name;
  }
}

}  // namespace
