/*
 * Sends byte strings to the console driver and checks what is left on the virtual screen, where
 * the cursor stands, how often the device beeped and which keys are bound. Each table case gets
 * its own ConsoleOnDriver, because colour, key table and a half-read sequence live on from one
 * Write to the next. Plain output runs with and without the driver and must look the same; escape
 * sequences then come as tables of input and expected end state. The last tests cut one stream at
 * every position and send random bytes, to test that carried-over state.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "linux_pc/ansi_driver.h"
#include "pc/console.h"
#include "linux_pc/virtual_device.h"
#include "support/virtual_pc.h"

namespace keyvane {
namespace {

using KeyTable = std::map<std::string, std::string>;
using namespace std::string_literals;

// Every row starts with its own letter ('A' for row 1), so scrolling shows.
Frame LetteredScreen(std::uint8_t filler = ' ', std::uint8_t attribute = 7) {
  Frame frame;
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) frame.at(row, column) = Cell{filler, attribute};
    // Only the character is replaced, so column 1 keeps the attribute of its row. The letters run
    // from 'A' on row 1 to 'Y' on row 25.
    frame.at(row, 1).character = static_cast<std::uint8_t>('A' + row - 1);
  }
  return frame;
}

// Blanks at the end are cut, so a row never written and one filled with blanks both give an empty
// string. Attributes are not seen here; tests that care about colour compare whole cells.
std::string RowText(const Console& console, int row) {
  std::string text;
  for (int c = 1; c <= kColumns; ++c) text.push_back(static_cast<char>(console.frame().at(row, c).character));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

using keyvane::support::ConsoleOnDriver;

// --- Plain DOS console output, the same with or without the driver ---

struct PlainCase {
  const char* name;
  int row, column;
  std::string bytes;
  int end_row, end_column;
  std::vector<std::pair<int, std::string>> rows;  // expected row texts
};

// In the case that scrolls twice, 11 letters a fill columns 70 to 80 of row 25 and the wrap
// scrolls, 80 letters b fill the row and scroll again, and c lands in column 1. By then the a's
// are on row 23, the b's on row 24, and the cursor is in column 2.
const PlainCase kPlainCases[] = {
    {"text", 1, 1, "AB", 1, 3, {{1, "AB"}}},
    {"80 characters wrap at once", 1, 1, std::string(80, 'x'), 2, 1, {{1, std::string(80, 'x')}, {2, ""}}},
    {"the 81st goes to the next row", 1, 1, std::string(80, 'x') + "y", 2, 2, {{2, "y"}}},
    {"carriage return", 1, 1, "abc\rX", 1, 2, {{1, "Xbc"}}},
    {"line feed keeps the column", 3, 5, "\nX", 4, 6, {{4, "    X"}}},
    {"CR LF", 3, 5, "ab\r\ncd", 4, 3, {{3, "    ab"}, {4, "cd"}}},
    {"backspace", 1, 1, "ab\bX", 1, 3, {{1, "aX"}}},
    {"backspace stops at column 1", 1, 1, "\b\bX", 1, 2, {{1, "X"}}},
    {"tab to column 9", 1, 1, "a\tb", 1, 10, {{1, "a       b"}}},
    {"tab from a tab stop", 1, 9, "\tb", 1, 18, {{1, "                b"}}},
    {"tab near the end wraps", 1, 75, "\tb", 2, 2, {{2, "b"}}},
    {"control codes show as glyphs", 1, 1, "\x01\x1a\x7f\xdb", 1, 5, {{1, "\x01\x1a\x7f\xdb"}}},
    {"line feed on row 25 scrolls the whole screen", 25, 3, "\n", 25, 3, {{1, ""}, {24, ""}, {25, ""}}},
    {"wrap on row 25 scrolls", 25, 80, "Z", 25, 1, {{24, std::string(79, ' ') + "Z"}, {25, ""}}},
    {"a run of text wraps and scrolls twice on its way",
     25,
     70,
     std::string(11, 'a') + std::string(80, 'b') + "c",
     25,
     2,
     {{23, std::string(69, ' ') + std::string(11, 'a')}, {24, std::string(80, 'b')}, {25, "c"}}},
    {"a run ends at a control code and goes on after it",
     1,
     78,
     "abc\bd\te",
     2,
     10,
     {{1, std::string(77, ' ') + "abc"}, {2, "d       e"}}},
};

class PlainOutput : public ::testing::TestWithParam<bool> {};

TEST_P(PlainOutput, Table) {
  for (const auto& c : kPlainCases) {
    ConsoleOnDriver pc(GetParam(), Frame{}, c.row, c.column);
    pc.driver.Write(c.bytes);
    EXPECT_EQ(pc.cursor(), std::make_pair(c.end_row, c.end_column)) << c.name;
    for (const auto& [row, text] : c.rows) EXPECT_EQ(RowText(pc.console, row), text) << c.name << " row " << row;
    EXPECT_EQ(pc.device.beeps(), 0) << c.name;
  }
}

TEST_P(PlainOutput, ScrollMovesEveryRowUpAndBlanksTheLast) {
  // A filler other than a blank and an attribute other than 7 make the old row 25 differ from the
  // cleared row expected below; with the defaults a missing fill would show only in column 1.
  ConsoleOnDriver pc(GetParam(), LetteredScreen('.', 0x1E), 25, 1);
  pc.driver.Write("\n");
  // After one scroll row 1 holds the old row 2, so the letter expected there is 'A' + 1, which is
  // 'B', and row 24 holds 'Y'.
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(pc.console.frame().at(row, 1).character, 'A' + row) << row;
  for (int column = 1; column <= kColumns; ++column)
    EXPECT_EQ(pc.console.frame().at(25, column), (Cell{' ', 7})) << column;
}

TEST_P(PlainOutput, BellBeepsAndWritesNothing) {
  ConsoleOnDriver pc(GetParam());
  Frame before = pc.console.frame();
  pc.driver.Write("\a\a");
  EXPECT_EQ(pc.device.beeps(), 2);
  EXPECT_EQ(pc.console.frame().cells, before.cells);
  EXPECT_EQ(pc.cursor(), std::make_pair(1, 1));
}

TEST_P(PlainOutput, GlyphsTakeAttributeSeven) {
  ConsoleOnDriver pc(GetParam(), LetteredScreen('.', 0x4F));
  pc.driver.Write("q");
  EXPECT_EQ(pc.console.frame().at(1, 1), (Cell{'q', 7}));
}

std::string DriverName(const ::testing::TestParamInfo<bool>& driver) {
  return driver.param ? "Installed" : "NotInstalled";
}
INSTANTIATE_TEST_SUITE_P(Driver, PlainOutput, ::testing::Values(false, true), DriverName);

TEST(AnsiNotInstalled, EscapeSequencesShowAsText) {
  ConsoleOnDriver pc(false);
  pc.driver.Write("\x1b[2J\x1b[0;30;\"dir\";13p");
  EXPECT_EQ(RowText(pc.console, 1), "\x1b[2J\x1b[0;30;\"dir\";13p");
  EXPECT_TRUE(pc.driver.key_table().empty());
  EXPECT_FALSE(pc.driver.installed());
}

// --- Cursor sequences ---

struct CursorCase {
  const char* bytes;
  int end_row, end_column;
};

TEST(AnsiCursor, MovesFromRow10Column10) {
  // A count of 0 or a missing one acts as 1, and a move past an edge stops at it: 20 rows up from
  // row 10 ends on row 1, and row 30, column 99 becomes 25, 80. Save and restore brings 10, 10
  // back after the jump to 5, 5.
  const CursorCase cases[] = {
      {"\x1b[A", 9, 10},
      {"\x1b[3A", 7, 10},
      {"\x1b[0A", 9, 10},
      {"\x1b[20A", 1, 10},
      {"\x1b[B", 11, 10},
      {"\x1b[99B", 25, 10},
      {"\x1b[5C", 10, 15},
      {"\x1b[200C", 10, 80},
      {"\x1b[D", 10, 9},
      {"\x1b[30D", 10, 1},
      {"\x1b[H", 1, 1},
      {"\x1b[5;20H", 5, 20},
      {"\x1b[;7H", 1, 7},
      {"\x1b[0;0H", 1, 1},
      {"\x1b[30;99H", 25, 80},
      {"\x1b[12f", 12, 1},
      {"\x1b[3;4f", 3, 4},
      {"\x1b[99999999A", 1, 10},
      {"\x1b[s\x1b[5;5H\x1b[u", 10, 10},
      {"\x1b[2A\x1b[2A", 6, 10},
      // Accepted and ignored: modes, the status report, unknown final bytes.
      {"\x1b[=7h", 10, 10},
      {"\x1b[?7l", 10, 10},
      {"\x1b[7h", 10, 10},
      {"\x1b[=1h", 10, 10},
      {"\x1b[6n", 10, 10},
      {"\x1b[5Z", 10, 10},
      {"\x1b[2q", 10, 10},
      // Not numbers: the sequence means nothing.
      {"\x1b[\"x\"A", 10, 10},
      {"\x1b[=3A", 10, 10},
  };
  for (const auto& c : cases) {
    ConsoleOnDriver pc(true, LetteredScreen(), 10, 10);
    Frame before = pc.console.frame();
    pc.driver.Write(c.bytes);
    // Adding 1 skips the ESC, so a failure message does not send a live sequence to the terminal.
    EXPECT_EQ(pc.cursor(), std::make_pair(c.end_row, c.end_column)) << c.bytes + 1;
    EXPECT_EQ(pc.console.frame().cells, before.cells) << c.bytes + 1;
  }
}

TEST(AnsiCursor, RestoreWithoutSaveGoesHome) {
  ConsoleOnDriver pc(true, Frame{}, 10, 10);
  pc.driver.Write("\x1b[u");
  EXPECT_EQ(pc.cursor(), std::make_pair(1, 1));
}

// --- Erasing ---

TEST(AnsiErase, Table) {
  using Blank = std::function<bool(int row, int column)>;
  struct Case {
    const char* bytes;
    // Tells which cells the sequence must clear. The cursor's own cell belongs to both directions:
    // from 10, 10 the erase to the end of the row and the erase to its start both clear column 10.
    Blank blank;
    int end_row, end_column;
  } cases[] = {
      {"\x1b[2J", [](int, int) { return true; }, 1, 1},
      {"\x1b[K", [](int r, int c) { return r == 10 && c >= 10; }, 10, 10},
      {"\x1b[0K", [](int r, int c) { return r == 10 && c >= 10; }, 10, 10},
      {"\x1b[1K", [](int r, int c) { return r == 10 && c <= 10; }, 10, 10},
      {"\x1b[2K", [](int r, int) { return r == 10; }, 10, 10},
      {"\x1b[J", [](int r, int c) { return r > 10 || (r == 10 && c >= 10); }, 10, 10},
      {"\x1b[1J", [](int r, int c) { return r < 10 || (r == 10 && c <= 10); }, 10, 10},
      {"\x1b[3J", [](int, int) { return false; }, 10, 10},
      {"\x1b[5K", [](int, int) { return false; }, 10, 10},
  };
  for (const auto& c : cases) {
    ConsoleOnDriver pc(true, LetteredScreen('x', 0x1F), 10, 10);
    pc.driver.Write("\x1b[44m");  // erasing fills with the driver's attribute
    pc.driver.Write(c.bytes);
    EXPECT_EQ(pc.cursor(), std::make_pair(c.end_row, c.end_column)) << c.bytes + 1;
    int wrong = 0;
    for (int row = 1; row <= kRows; ++row) {
      for (int column = 1; column <= kColumns; ++column) {
        // A cleared cell has 0x17: background 1 from the 44 sent before, foreground still 7. An
        // untouched cell keeps its row letter or x with 0x1F, which proves that setting a colour
        // alone recolours nothing.
        Cell expected =
            c.blank(row, column)
                ? Cell{' ', 0x17}
                : Cell{column == 1 ? static_cast<std::uint8_t>('A' + row - 1) : static_cast<std::uint8_t>('x'), 0x1F};
        if (pc.console.frame().at(row, column) != expected) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << c.bytes + 1;
  }
}

// --- Colours ---

TEST(AnsiRendition, AttributeOfTheNextGlyph) {
  // The low three bits of an attribute are the foreground, 8 is bright, the next three bits the
  // background and 0x80 blinking. For 1;31;42;7 the foreground is 4 and the background 2; reverse
  // swaps them and leaves bright alone, giving 0x4A. Code 8 hides text by making the foreground
  // equal to the background, as in 0x11. Parameters act from left to right, so a 0 in the middle
  // discards what came before it.
  struct Case {
    const char* bytes;
    int attribute;
  } cases[] = {
      {"", 0x07},
      {"\x1b[m", 0x07},
      {"\x1b[0m", 0x07},
      {"\x1b[1m", 0x0F},
      {"\x1b[5m", 0x87},
      {"\x1b[30m", 0x00},
      {"\x1b[31m", 0x04},  // ANSI red is PC colour 4
      {"\x1b[32m", 0x02},
      {"\x1b[33m", 0x06},
      {"\x1b[34m", 0x01},  // ANSI blue is PC colour 1
      {"\x1b[35m", 0x05},
      {"\x1b[36m", 0x03},
      {"\x1b[37m", 0x07},
      {"\x1b[40m", 0x07},
      {"\x1b[41m", 0x47},
      {"\x1b[44m", 0x17},
      {"\x1b[46m", 0x37},
      {"\x1b[47m", 0x77},
      {"\x1b[1;33;44m", 0x1E},
      {"\x1b[1m\x1b[31m", 0x0C},
      {"\x1b[7m", 0x70},
      {"\x1b[31;42;7m", 0x42},
      {"\x1b[1;31;42;7m", 0x4A},
      {"\x1b[8m", 0x00},
      {"\x1b[37;44;8m", 0x11},
      {"\x1b[1;5;31;44m\x1b[0m", 0x07},
      {"\x1b[1;31;0;32m", 0x02},
      {"\x1b[;31m", 0x04},
      {"\x1b[4m", 0x07},
      {"\x1b[99m", 0x07},
      {"\x1b[31;\"x\"m", 0x07},  // a text parameter spoils the whole sequence
  };
  for (const auto& c : cases) {
    ConsoleOnDriver pc(true);
    pc.driver.Write(c.bytes);
    pc.driver.Write("Q");
    EXPECT_EQ(pc.console.frame().at(1, 1), (Cell{'Q', static_cast<std::uint8_t>(c.attribute)})) << c.bytes;
  }
}

TEST(AnsiRendition, ScrollBlanksTheNewRowInTheCurrentAttribute) {
  ConsoleOnDriver pc(true, Frame{}, 25, 1);
  // Code 33 gives foreground 6 and 41 background 4, so the line feed on row 25 fills the new row
  // with 0x46. The old rows move up with their own attributes, which is why row 24 still has 0x07.
  pc.driver.Write("\x1b[33;41m\n");
  EXPECT_EQ(pc.console.frame().at(25, 40), (Cell{' ', 0x46}));
  EXPECT_EQ(pc.console.frame().at(24, 40), (Cell{' ', 0x07}));
}

// --- Keyboard reassignment ---

const std::string kAltA = "\0\x1e"s;

struct ReassignCase {
  const char* name;
  std::string bytes;
  KeyTable table;
};

// The first character is the key, unless it is code 0, which joins the next code to make a
// two-character key. All that follows is strung together: 0;120;"c1";13;"c2";13 gives c1, CR, c2,
// CR. A key with nothing behind it leaves the table, and one bad parameter drops the whole
// sequence. The s suffix keeps zero bytes in the expected strings; a plain literal would end at
// the first.
const ReassignCase kReassignCases[] = {
    {"load line", "\x1b[0;30;\"dir\";13p", {{kAltA, "dir\r"}}},
    {"two commands", "\x1b[0;120;\"c1\";13;\"c2\";13p", {{"\0x"s, "c1\rc2\r"}}},
    {"unload line", "\x1b[0;30;\"\";10p", {{kAltA, "\n"}}},
    {"unload after load", "\x1b[0;30;\"dir\";13p\x1b[0;30;\"\";10p", {{kAltA, "\n"}}},
    {"codes mixed with texts", "\x1b[0;30;\"dir \";124;\" more\";13p", {{kAltA, "dir | more\r"}}},
    {"letters and ESC-like text inside quotes", "\x1b[0;30;\"a[2J;m H\";13p", {{kAltA, "a[2J;m H\r"}}},
    {"quotes of the other kind inside",
     "\x1b[0;59;'say \"hi\"';13p\x1b[0;60;\"it's\"p",
     {{"\0;"s, "say \"hi\"\r"}, {"\0<"s, "it's"}}},
    {"single quotes hide semicolons", "\x1b['A';'x;y'p", {{"A", "x;y"}}},
    {"ordinary key by code", "\x1b[65;66p", {{"A", "B"}}},
    {"ordinary key by text", "\x1b[\"a\";\"hello\";13p", {{"a", "hello\r"}}},
    {"a longer first text: its first character is the key", "\x1b[\"qrs\"p", {{"q", "rs"}}},
    {"code 0 inside the produced text", "\x1b[65;0;66p", {{"A", "\0B"s}}},
    {"an empty definition gives the key back", "\x1b[65;66p\x1b[65p", {}},
    {"two keys", "\x1b[0;30;\"a\"p\x1b[0;129;\"b\";13p", {{kAltA, "a"}, {"\0\x81"s, "b\r"}}},
    {"leading zeros", "\x1b[000;030;\"x\"p", {{kAltA, "x"}}},
    {"a code above 255 spoils it", "\x1b[0;30;256p", {}},
    {"a key code above 255", "\x1b[300;65p", {}},
    {"text glued to a number", "\x1b[0;30;\"dir\"13p", {}},
    {"number glued to a text", "\x1b[0;30;13\"dir\"p", {}},
    {"an empty parameter", "\x1b[0;30;;13p", {}},
    {"a trailing separator", "\x1b[0;30;\"x\";p", {}},
    {"a blank between parameters", "\x1b[0;30; \"x\"p", {}},
    {"no key", "\x1b[p", {}},
    {"half an extended key", "\x1b[0p", {}},
    {"a mode prefix", "\x1b[=0;30;\"x\"p", {}},
    {"no closing quote before the line ends", "\x1b[0;30;\"dir;13p\r\n", {}},
};

TEST(AnsiReassign, KeyTableAfterSequences) {
  for (const auto& c : kReassignCases) {
    ConsoleOnDriver pc(true, LetteredScreen(), 10, 1);
    Frame before = pc.console.frame();
    pc.driver.Write(c.bytes);
    EXPECT_EQ(pc.driver.key_table(), c.table) << c.name;
    // A reassignment shows nothing (the unterminated case ends in CR LF, which still acts).
    EXPECT_EQ(pc.console.frame().cells, before.cells) << c.name;
  }
}

TEST(AnsiReassign, LongCommandsBind) {
  std::string command(255, 'c');
  std::string bytes = "\x1b[0;30";
  // Only the first text follows the key directly; each later one gets a 13 in front, and the last
  // 13 is added after the loop. Eight commands of 255 characters with a CR each bind 2048 bytes.
  for (int i = 0; i < 8; ++i) bytes += (i ? ";13;\"" : ";\"") + command + "\"";
  bytes += ";13p";
  ConsoleOnDriver pc(true);
  pc.driver.Write(bytes);
  std::string expected;
  for (int i = 0; i < 8; ++i) expected += command + "\r";
  EXPECT_EQ(pc.driver.key_table(), (KeyTable{{kAltA, expected}}));
}

// --- Malformed input ---

TEST(AnsiMalformed, WhatShowsAfterwards) {
  // A sequence spoiled by a bad byte is still swallowed up to its final letter, while a control
  // byte or a new ESC ends it at once. In ESC ESC [ C X the first ESC shows in column 1, the
  // second moves the cursor from column 2 to 3, and X lands there. The high byte is octal because
  // \200 stops after three digits, whereas a hex escape would also take the 2 behind it.
  struct Case {
    const char* name;
    std::string bytes;
    std::string row1, row2;
    int end_row, end_column;
  } cases[] = {
      {"unterminated text ends at the line end", "\x1b[0;30;\"dir\r\nX", "", "X", 2, 2},
      {"a control byte ends a sequence and acts", "ab\x1b[12\rX", "Xb", "", 1, 2},
      {"a new ESC starts over", "\x1b[1;2\x1b[3CX", "   X", "", 1, 5},
      {"a stray byte spoils the sequence up to its final", "\x1b[5 AX", "X", "", 1, 2},
      {"a high byte spoils it", "\x1b[\2002CX", "X", "", 1, 2},
      {"ESC without [ shows", "\033X", "\x1bX", "", 1, 3},
      {"ESC ESC [", "\x1b\x1b[CX", "\x1b X", "", 1, 4},
      {"ESC at the end shows with the line end", "a\x1b\r\n", "a\x1b", "", 2, 1},
      {"overlong numbers", "\x1b[" + std::string(10000, '7') + "CX", "X", "", 1, 2},
      {"overlong text", "\x1b[0;30;\"" + std::string(10000, 'a') + "\";13pX", "X", "", 1, 2},
      {"overlong text with letters and a line end", "\x1b[\"" + std::string(10000, 'p') + "\r\nX", "", "X", 2, 2},
  };
  for (const auto& c : cases) {
    ConsoleOnDriver pc(true);
    pc.driver.Write(c.bytes);
    EXPECT_EQ(RowText(pc.console, 1), c.row1) << c.name;
    EXPECT_EQ(RowText(pc.console, 2), c.row2) << c.name;
    EXPECT_EQ(pc.cursor(), std::make_pair(c.end_row, c.end_column)) << c.name;
    // The text of 10000 bytes must be dropped and not bound in part, whereas the 2048 bytes of
    // LongCommandsBind are kept.
    EXPECT_TRUE(pc.driver.key_table().empty()) << c.name;
  }
}

// What a script run sends, as one stream; split anywhere, it must end the same.
const std::string kStream =
    "@\x1b[2J\x1b[1;33;44mHi\x1b[5;10H\x1b[s\tx\x1b[0;30;\"dir \";124;' more';13p\r\n"
    "\x1b[2A\r\n\x1b[u\x1b[0m\x1b[K\x1b\x1b[3Cend\x1b[0;30;\"\";10p\a\x1b[=7h\x1b[31mred";

TEST(AnsiSplit, AnySplitEndsLikeOneWrite) {
  ConsoleOnDriver whole(true, LetteredScreen(), 12, 40);
  whole.driver.Write(kStream);
  // The stream binds Alt+A and later rebinds it to a lone LF. Checking this first keeps the
  // comparisons below from passing merely because both sides bound nothing.
  ASSERT_EQ(whole.driver.key_table(), (KeyTable{{kAltA, "\n"}}));
  // Cut 0 and the full length are included, so one of the two writes is empty there. Other cuts
  // fall between ESC and [, inside a number, inside quotes and between CR and LF.
  for (std::size_t cut = 0; cut <= kStream.size(); ++cut) {
    ConsoleOnDriver split(true, LetteredScreen(), 12, 40);
    split.driver.Write(kStream.substr(0, cut));
    split.driver.Write(kStream.substr(cut));
    ASSERT_EQ(split.console.frame().cells, whole.console.frame().cells) << "cut at " << cut;
    ASSERT_EQ(split.cursor(), whole.cursor()) << "cut at " << cut;
    ASSERT_EQ(split.driver.key_table(), whole.driver.key_table()) << "cut at " << cut;
  }
  ConsoleOnDriver bytewise(true, LetteredScreen(), 12, 40);
  for (char c : kStream) bytewise.driver.Write(std::string(1, c));
  EXPECT_EQ(bytewise.console.frame().cells, whole.console.frame().cells);
  EXPECT_EQ(bytewise.cursor(), whole.cursor());
  EXPECT_EQ(bytewise.device.beeps(), 1);
}

TEST(AnsiSplit, KeyTableGrowsOnlyAtTheFinalByte) {
  const std::string bytes = "\x1b[0;30;\"dir\";13p";
  ConsoleOnDriver pc(true);
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
    pc.driver.Write(bytes.substr(i, 1));
    ASSERT_TRUE(pc.driver.key_table().empty()) << i;
  }
  pc.driver.Write("p");
  EXPECT_EQ(pc.driver.key_table(), (KeyTable{{kAltA, "dir\r"}}));
}

TEST(AnsiFuzz, RandomBytesKeepTheCursorOnTheScreenAndALineEndRecovers) {
  // A fixed seed makes a failing round come back on the next run with the same standard library.
  std::mt19937 random(20240611);
  // ESC, [ and ; are repeated so that they are drawn more often and whole sequences turn up, which
  // evenly spread bytes would rarely form.
  const std::string alphabet = "\x1b\x1b\x1b[[[[;;;;\"\"''0123456789=?ABCDHfJKmsuhlpnZ \r\n\t\b\a\x80\xff";
  std::uniform_int_distribution<int> length(0, 40);
  std::uniform_int_distribution<int> pick(0, static_cast<int>(alphabet.size()) - 1);
  std::uniform_int_distribution<int> any_byte(0, 255);
  for (int round = 0; round < 300; ++round) {
    // Spreads the start positions over the screen: round 30 begins at row 6, column 51. Later
    // writes of a round start from whatever state the earlier ones left, an open quote included.
    ConsoleOnDriver pc(true, LetteredScreen(), 1 + round % kRows, 1 + (round * 7) % kColumns);
    for (int write = 0; write < 20; ++write) {
      std::string bytes;
      int n = length(random);
      for (int i = 0; i < n; ++i)
        bytes.push_back(round % 3 == 0 ? static_cast<char>(any_byte(random)) : alphabet[pick(random)]);
      ASSERT_NO_THROW(pc.driver.Write(bytes));
      ASSERT_GE(pc.console.HardwareRow(), 1);
      ASSERT_LE(pc.console.HardwareRow(), kRows);
      ASSERT_GE(pc.console.HardwareColumn(), 1);
      ASSERT_LE(pc.console.HardwareColumn(), kColumns);
      // A key is one character, or a zero and one more. Its text cannot be empty, since an empty
      // definition removes the entry.
      for (const auto& [key, produced] : pc.driver.key_table()) {
        ASSERT_TRUE(key.size() == 1 || (key.size() == 2 && key[0] == '\0'));
        ASSERT_FALSE(produced.empty());
      }
    }
    // Whatever state the garbage left, a line end brings the driver back to plain output.
    pc.driver.Write("\r\n\x1b[0m\x1b[1;1HZ");
    // The line end closes an open sequence first; only then can the 0m and the move to 1, 1 be
    // read as sequences, giving attribute 7 and a cursor one column past the Z.
    ASSERT_EQ(pc.console.frame().at(1, 1), (Cell{'Z', 7})) << "round " << round;
    ASSERT_EQ(pc.cursor(), std::make_pair(1, 2)) << "round " << round;
  }
}

}  // namespace
}  // namespace keyvane
