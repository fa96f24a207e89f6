/*
 * Checks the screen drawing helpers and the two key readers against a scripted device instead of a
 * real console. The drawing tests run a helper, then read characters, attributes and cursor state
 * back from the console's frame, whose rows and columns count from 1. The key tests queue
 * keystrokes on the device first, then build a console over it and compare what each reader
 * returns. Timing is part of those scripts, because GetKey drops keys that came before it was
 * called.
 */
#include <gtest/gtest.h>

#include <string>

#include "kit/kit.h"
#include "pc/pc_keys.h"
#include "support/virtual_pc.h"

namespace keyvane {
namespace {

using support::AltKey;

// GoogleTest builds a new fixture for each test, so no colour or cursor position carries over. The
// device must stay declared before the console, which is constructed from it.
struct Kit : ::testing::Test {
  VirtualDevice device;
  Console console{device, Frame{}};
  // Reads characters only, so colours need their own checks. It does not wrap: column + length - 1
  // must stay within the row, as in Text(5, 57, 24), which ends at column 80.
  std::string Text(int row, int column, int length) {
    std::string text;
    for (int c = column; c < column + length; ++c)
      text.push_back(static_cast<char>(console.frame().at(row, c).character));
    return text;
  }
};

TEST_F(Kit, BannerStandsOnRows1To4AndEverythingElseIsBlankOnBlue) {
  console.SetColor(14, 4);
  // 2000 is 25 rows of 80, so every cell starts out wrong in both character and colour.
  console.WriteText(std::string(2000, 'x'), false);
  ShowBanner(console);
  EXPECT_EQ(Text(2, 35, 11), "Keyvane 3.0");
  // An attribute is the foreground plus 16 times the background: 11 + 16 is colour 11 on
  // background 1.
  EXPECT_EQ(console.frame().at(2, 35).attribute, 11 + 16);
  EXPECT_EQ(Text(3, 35, 10), "by Pellory");
  EXPECT_EQ(console.frame().at(3, 35).attribute, 3 + 16);
  EXPECT_EQ(Text(1, 26, 28), "\xC9" + std::string(26, '\xCD') + "\xBB");
  EXPECT_EQ(Text(4, 26, 28), "\xC8" + std::string(26, '\xCD') + "\xBC");
  EXPECT_EQ(Text(2, 26, 1), "\xBA");
  EXPECT_EQ(Text(3, 53, 1), "\xBA");
  EXPECT_EQ(console.frame().at(1, 26).attribute, 4 + 16);
  // ASSERT stops at the first wrong cell; EXPECT could report up to 1680 of them.
  for (int row = 5; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column)
      ASSERT_EQ(console.frame().at(row, column), (Cell{' ', 11 + 16})) << row << "," << column;
  EXPECT_EQ(console.foreground(), 4);
  EXPECT_EQ(console.background(), 1);
  EXPECT_FALSE(console.frame().cursor_shown);
  EXPECT_EQ(console.CursorRow(), 4);
  EXPECT_EQ(console.CursorColumn(), 54);
  console.WriteText("", true);
  EXPECT_EQ(console.CursorRow(), 5);
  EXPECT_EQ(console.CursorColumn(), 1);
}

TEST_F(Kit, CenterTextStartsAt40MinusHalfTheLength) {
  // Half the length is rounded down: 33 gives 40 - 16 = 24. At 80 the formula gives 0, so the text
  // starts at column 1 instead, and at 81 the last character wraps, leaving the cursor on row 9.
  struct Case {
    int length, first_column, next_row;
  } cases[] = {{0, 0, 8}, {1, 40, 8}, {33, 24, 8}, {78, 1, 8}, {79, 1, 8}, {80, 1, 8}, {81, 1, 9}};
  for (const auto& c : cases) {
    console.SetColor(7, 0);
    console.ClearScreen();
    console.MoveCursor(7, 60, 1);
    std::string text(static_cast<std::size_t>(c.length), 'T');
    CenterText(console, text);
    int first = 0;
    // Scanning leftwards leaves the leftmost T in `first`, or 0 for the empty text.
    for (int column = 80; column >= 1; --column)
      if (console.frame().at(7, column).character == 'T') first = column;
    EXPECT_EQ(first, c.first_column) << c.length;
    EXPECT_EQ(console.CursorRow(), c.next_row) << c.length;
    EXPECT_EQ(console.CursorColumn(), 1) << c.length;
    EXPECT_FALSE(console.frame().cursor_shown) << c.length;
  }
}

TEST_F(Kit, CenterTextBlanksOverwriteTheRowStart) {
  console.MoveCursor(5, 1);
  console.WriteText(std::string(80, 'o'), false);
  console.MoveCursor(5, 1);
  CenterText(console, "A)dd    D)elete    V)iew    Q)uit");
  EXPECT_EQ(Text(5, 1, 23), std::string(23, ' '));
  EXPECT_EQ(Text(5, 24, 33), "A)dd    D)elete    V)iew    Q)uit");
  EXPECT_EQ(Text(5, 57, 24), std::string(24, 'o'));  // beyond the text nothing changes
}

TEST_F(Kit, DrawBoxWithSides) {
  console.MoveCursor(10, 1);
  console.WriteText(std::string(80, '.'), false);
  // The cursor is shown beforehand so that the last check can tell whether DrawBox hides it.
  console.MoveCursor(1, 1, 1);
  DrawBox(console, 9, 22, 11, 58);
  EXPECT_EQ(Text(9, 22, 37), "\xC9" + std::string(35, '\xCD') + "\xBB");
  EXPECT_EQ(Text(10, 21, 3), ".\xBA.");
  EXPECT_EQ(Text(10, 23, 35), std::string(35, '.'));  // the inside is not touched
  EXPECT_EQ(Text(10, 58, 2), "\xBA.");
  EXPECT_EQ(Text(11, 22, 37), "\xC8" + std::string(35, '\xCD') + "\xBC");
  EXPECT_EQ(console.CursorRow(), 11);
  EXPECT_EQ(console.CursorColumn(), 59);
  EXPECT_TRUE(console.frame().cursor_shown);  // visibility is the caller's
}

TEST_F(Kit, DrawBoxWithoutSideRows) {
  DrawBox(console, 12, 18, 13, 63);
  EXPECT_EQ(Text(12, 18, 46), "\xC9" + std::string(44, '\xCD') + "\xBB");
  EXPECT_EQ(Text(13, 18, 46), "\xC8" + std::string(44, '\xCD') + "\xBC");
  EXPECT_EQ(console.CursorRow(), 13);
  EXPECT_EQ(console.CursorColumn(), 64);
}

TEST(KitKeys, WaitKeyUpperCasesOnlyLetters) {
  VirtualDevice device;
  // '{' directly follows 'z' in ASCII, so it catches a range that is one too wide.
  device.Type("q").Type("\x82").Type("z{").Key(ScanKey(scan_code::kUp));
  Console console(device, Frame{});
  EXPECT_EQ(WaitKey(console), "Q");
  EXPECT_EQ(WaitKey(console), "\x82");
  EXPECT_EQ(WaitKey(console), "Z");
  EXPECT_EQ(WaitKey(console), "{");
  EXPECT_EQ(WaitKey(console), ScanKey(scan_code::kUp).text);
}

// Extended keys give their scan code negated, and Shift adds 128 first where it counts: Home is
// 71, so Shift+Home is -(71 + 128) = -199. Character 255 must not turn into -1 through a signed
// char.
TEST(KitKeys, GetKeyCodes) {
  struct Case {
    const char* name;
    KeyStroke key;
    int code;
  } cases[] = {
      {"Alt+Z", AltKey('Z'), -44},
      {"Alt+A", AltKey('A'), -30},
      {"Alt+0", AltKey('0'), -129},
      {"F1", ScanKey(scan_code::kF1), -59},
      {"Home", ScanKey(scan_code::kHome), -71},
      {"Shift+Home", ScanKey(scan_code::kHome, shift_flag::kLeft), -199},
      {"right Shift+Del", ScanKey(scan_code::kDel, shift_flag::kRight), -211},
      {"Shift+F1 stays", ScanKey(scan_code::kShiftF1, shift_flag::kLeft), -84},
      {"Shift+Alt+Z stays", ScanKey(scan_code::kAltZ, shift_flag::kLeft), -44},
      {"Enter", CharKey(key_char::kEnter), 13},
      {"Esc", CharKey(key_char::kEsc), 27},
      {"a", CharKey('a'), 97},
      {"character 255", CharKey(255), 255},
  };
  for (const auto& c : cases) {
    VirtualDevice device;
    // Without the wait the key would already be there when GetKey starts, and be thrown away.
    device.Wait(1).Key(c.key);
    Console console(device, Frame{});
    std::string key_text;
    EXPECT_EQ(GetKey(console, key_text), c.code) << c.name;
    EXPECT_EQ(key_text, c.key.text) << c.name;
  }
}

TEST(KitKeys, GetKeyThrowsAwayKeysTypedBefore) {
  VirtualDevice device;
  device.Type("abc").Wait(3).Key(AltKey('M'));
  Console console(device, Frame{});
  std::string key_text;
  EXPECT_EQ(GetKey(console, key_text), -50);
  EXPECT_EQ(key_text, ScanKey(scan_code::kAltM).text);
}

}  // namespace
}  // namespace keyvane
