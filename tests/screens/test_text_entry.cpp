// How one typed line becomes the one text of an entry.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "screens/text_entry.h"

namespace keyvane {
namespace {

// An empty text and a refusal are different results: "" is an entry without text, while nothing
// means the line was not accepted.
struct ParseCase {
  const char* line;
  std::optional<std::string> text;  // nothing: refused
};

// GoogleTest finds this by argument-dependent lookup and prints a failing parameter with it; the
// brackets make blanks at either end visible.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << "[" << c.line << "]"; }

class ParseTextEntryTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTextEntryTest, GivesTheOneTextOfTheLine) {
  EXPECT_EQ(ParseTextEntry(GetParam().line), GetParam().text) << "[" << GetParam().line << "]";
}

// A quote counts only as the first non-blank character: the text then runs to the next quote, with
// blanks alone allowed after it, or to the end of the line, trailing blanks kept. Elsewhere a
// quote is plain text, so the comma in say "a, b" still refuses the line.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseTextEntryTest,
    ::testing::Values(ParseCase{"", ""}, ParseCase{"     ", ""}, ParseCase{"\"\"", ""}, ParseCase{"  \"\"  ", ""},
                      ParseCase{"\"", ""}, ParseCase{"dir", "dir"}, ParseCase{"   dir /w   ", "dir /w"},
                      ParseCase{"copy  a  b", "copy  a  b"}, ParseCase{"a,b", std::nullopt},
                      ParseCase{"  dir ,", std::nullopt}, ParseCase{",", std::nullopt}, ParseCase{"\"a, b\"", "a, b"},
                      ParseCase{"  \"  dir\"", "  dir"}, ParseCase{"\"dir\"   ", "dir"},
                      ParseCase{"\"dir\" x", std::nullopt}, ParseCase{"\"dir\",", std::nullopt},
                      ParseCase{"\"dir\"\"", std::nullopt}, ParseCase{"\"open, to the end  ", "open, to the end  "},
                      ParseCase{"find \"x\" a.txt", "find \"x\" a.txt"}, ParseCase{"say \"a, b\"", std::nullopt},
                      ParseCase{"x\"", "x\""}, ParseCase{"\t", "\t"}, ParseCase{"\xB3\xC9 ok", "\xB3\xC9 ok"}));

}  // namespace
}  // namespace keyvane
