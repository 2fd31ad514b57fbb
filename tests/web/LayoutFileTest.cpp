#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "TestProgramFolder.h"
#include "base/TextFile.h"
#include "web/Layout.h"

namespace {

// A layout saved by a Windows tool with a byte-order mark is read; one that cannot be read is
// that failure, not a layout that is "not valid"; only a missing one is "not found".
TEST(LayoutFileTest, SkipsAByteOrderMarkAndTellsUnreadableFromMissing) {
  testsupport::TestProgramFolder folder;
  const std::string path = folder.Path() + "Marked.json";
  testsupport::WriteFile(path, "\xEF\xBB\xBF{\"name\": \"Marked\"}");
  EXPECT_EQ(web::LoadLayout(path)->at("name"), "Marked");

  const std::string unreadable = folder.Path() + "Unreadable.json";
  std::filesystem::create_directory(unreadable);
  EXPECT_THROW(web::LoadLayout(unreadable), base::FileReadError);
  try {
    web::LoadLayout(folder.Path() + "Missing.json");
    ADD_FAILURE() << "a missing layout was read";
  } catch (const base::FileReadError&) {
    ADD_FAILURE() << "a missing layout failed as unreadable";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), ("Layout " + folder.Path() + "Missing.json not found.").c_str());
  }
}

}  // namespace
