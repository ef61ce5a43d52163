/*
 * Pins down how raw bytes become lines and how a line becomes fields. Byte strings pass through a
 * stream into the line reader, which must give the same UTF-8 lines whatever the line break or
 * byte order mark. The two splitters are then checked on literals, where empty fields count as
 * much as full ones, and last come paths that yield no file.
 */
#include "formats/text_file.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace Brenvale {
namespace {

using Lines = std::vector<std::string>;

struct Lines_case {
  const char* name;
  std::string bytes;
  Lines expected;
};

TEST(TextFile, LineEndsAndByteOrderMarks) {
  // The UTF-16 rows pass an explicit length because their text holds zero bytes, at which a plain
  // literal would end. Literals are split after an escape so that a following digit or letter
  // isn't read as part of it.
  const Lines_case cases[] = {
      {"LF", "1\t2\n3\t4\n", {"1\t2", "3\t4"}},
      {"CR LF", "1\t2\r\n3\t4\r\n", {"1\t2", "3\t4"}},
      {"CR only", "1\t2\r3\t4\r", {"1\t2", "3\t4"}},
      {"mixed", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"last line without break", "a\nb", {"a", "b"}},
      {"empty file", "", {}},
      {"one line break", "\n", {""}},
      {"blank lines kept", "a\n\n\r\n\rb", {"a", "", "", "", "b"}},
      {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
      {"UTF-8 mark", "\xEF\xBB\xBF" "1.5\t2\n", {"1.5\t2"}},
      {"UTF-8 without mark", "\xC2\xB5g\n", {"\xC2\xB5g"}},
      {"UTF-16 LE", std::string("\xFF\xFE" "1\0\t\0" "2\0\r\0\n\0" "3\0", 14), {"1\t2", "3"}},
      {"UTF-16 BE", std::string("\xFE\xFF\0" "1\0\r\0" "2", 8), {"1", "2"}},
      {"UTF-16 LE accented", std::string("\xFF\xFE\xE9\0\n\0", 6), {"\xC3\xA9"}},
      {"UTF-16 LE surrogate pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), {"\xF0\x9F\x98\x80"}},
      {"UTF-16 LE lone surrogate", std::string("\xFF\xFE\x00\xDC" "a\0", 6), {"\xEF\xBF\xBD" "a"}},
      {"UTF-16 LE odd last byte", std::string("\xFF\xFE" "a\0b", 5), {"a"}},
  };
  for (const Lines_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.bytes);
    EXPECT_EQ(Read_text_lines(in), c.expected);
  }
}

TEST(TextFile, DataFieldsEndAtEveryTabOrSpaceWithoutMerging) {
  using Fields = std::vector<std::string_view>;
  EXPECT_EQ(Split_data_fields("1.5\t2.0"), (Fields{"1.5", "2.0"}));
  // Two spaces enclose an empty field, so later columns keep their position.
  EXPECT_EQ(Split_data_fields("1.5  2.0"), (Fields{"1.5", "", "2.0"}));
  EXPECT_EQ(Split_data_fields("\t5.2"), (Fields{"", "5.2"}));
  EXPECT_EQ(Split_data_fields("1.5\t"), (Fields{"1.5", ""}));
  EXPECT_EQ(Split_data_fields(""), (Fields{""}));
  EXPECT_EQ(Split_data_fields("1 2 3"), (Fields{"1", "2", "3"}));
}

TEST(TextFile, DirectiveFieldsSplitAtBarsAndLoseOuterSpacesOnly) {
  using Fields = std::vector<std::string_view>;
  EXPECT_EQ(Split_directive_fields("type test | 3"), (Fields{"type test", "3"}));
  // Tabs survive the trimming, and a closing bar opens one more, empty field.
  EXPECT_EQ(Split_directive_fields(" a b |\t1\t|"), (Fields{"a b", "\t1\t", ""}));
  EXPECT_EQ(Split_directive_fields(""), (Fields{""}));
}

TEST(TextFile, FilesThatCannotBeOpenedGiveNothing) {
  EXPECT_EQ(Read_text_file(""), std::nullopt);
  EXPECT_EQ(Read_text_file("/nonexistent/folder/data.txt"), std::nullopt);
  EXPECT_EQ(Read_text_file(TESSEL_SOURCE_DIR "/tests/params"), std::nullopt);
  EXPECT_EQ(Cannot_open_message("/x/y.txt"), "Error: Cannot open file: /x/y.txt");
}

}  // namespace
}  // namespace Brenvale
