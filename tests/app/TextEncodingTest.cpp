#include <gtest/gtest.h>

#include "base/TextEncoding.h"

namespace {

TEST(TextEncoding, FileTextIsUtf8WhenValidElseWindows1252) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"R\xC3\xA9"
       "ception \xE2\x82\xAC \xF0\x9F\x98\x80",
       "R\xC3\xA9"
       "ception \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"R\xE9"
       "ception",
       "R\xC3\xA9"
       "ception"},
      {"\x80\x8A\x9F\xA0\xFF", "\xE2\x82\xAC\xC5\xA0\xC5\xB8\xC2\xA0\xC3\xBF"},
      // One stray byte makes the whole file windows-1252.
      {"\xC3\xA9 \xE9", "\xC3\x83\xC2\xA9 \xC3\xA9"},
      // Overlong forms, surrogates and cut-off sequences are not UTF-8.
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
      {"\xE2\x82", "\xC3\xA2\xE2\x80\x9A"},
      // Bytes that windows-1252 leaves undefined keep their place as C1 characters.
      {"\x81\x8D", "\xC2\x81\xC2\x8D"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(base::FileTextAsUtf8(bytes), text) << bytes;
}

TEST(TextEncoding, CharacterCount) {
  EXPECT_EQ(base::CharacterCount(""), 0u);
  EXPECT_EQ(base::CharacterCount("e\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), 4u);
  EXPECT_EQ(base::CharacterCount("\xE9\xC3"), 2u);  // bytes that are not UTF-8, one each
}

TEST(TextEncoding, Windows1252WithQuestionMarks) {
  EXPECT_EQ(base::ToWindows1252("Ren\xC3\xA9 \xE2\x82\xAC 5"), "Ren\xE9 \x80 5");
  EXPECT_EQ(base::ToWindows1252("\xE4\xB8\xAD|\xF0\x9F\x98\x80|\xC2\x81"), "?|?|?");
  EXPECT_EQ(base::ToWindows1252("bad \xC3 end \xFF"), "bad ? end ?");
  EXPECT_EQ(base::ToWindows1252(base::FileTextAsUtf8("R\xE9"
                                                     "ception \x96 \x80")),
            "R\xE9"
            "ception \x96 \x80");
}

}  // namespace
