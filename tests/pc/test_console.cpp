/*
 * Drives a Console over a simulated device and checks what it draws, where its cursor stands, what
 * it reads and what it refuses. Each test builds its own device and a start Frame, puts the
 * console on top, and looks at the console's frame, its cursor, a thrown error or the device's
 * count of beeps. Keys are queued on the device before ReadKey or ReadLine asks for them. Two
 * pieces of hidden state run through the cases: a cursor that waits after a filled row, and a
 * scroll still owed when the start cursor is on row 25.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pc/console.h"
#include "pc/dos_error.h"
#include "pc/pc_keys.h"
#include "linux_pc/virtual_device.h"

namespace keyvane {
namespace {

// Reads through frame() rather than ReadCell, because ReadCell carries out the scroll owed after a
// start on row 25 and would change what is being checked. Only blanks at the end are dropped; a
// blank at the start or in the middle stays in the result.
std::string RowText(const Console& console, int row) {
  std::string text;
  for (int c = 1; c <= kColumns; ++c) text.push_back(static_cast<char>(console.frame().at(row, c).character));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Puts one letter in column 1 of each row, 'A' on row 1 up to 'Y' on row 25, so a scroll shows as
// a shifted letter: after one, row 1 reads "B". The cursor column is 5 rather than 1, which lets a
// test see that the start column is kept.
Frame NumberedScreen(int cursor_row) {
  Frame frame;
  for (int row = 1; row <= kRows; ++row) frame.at(row, 1).character = static_cast<std::uint8_t>('A' + row - 1);
  frame.cursor_row = cursor_row;
  frame.cursor_column = 5;
  return frame;
}

// A foreground of 16 or more sets the attribute's top bit, and the background counts only by its
// low three bits. So 28 on 4 gives 128 + 4 * 16 + 12 = 204, and 4 on 9 gives the same as 4 on 1,
// 16 + 4 = 20. The console and AttributeOf must agree on every case.
TEST(ConsoleColours, AttributeFromColours) {
  struct Case {
    int foreground, background, attribute;
  } cases[] = {{7, 0, 7}, {28, 4, 204}, {15, 1, 31}, {16, 0, 128}, {31, 7, 255}, {4, 9, 20}, {0, 15, 112}};
  for (const auto& c : cases) {
    VirtualDevice device;
    Console console(device, Frame{});
    console.SetColor(c.foreground, c.background);
    console.WriteText("x", false);
    EXPECT_EQ(console.frame().at(1, 1).attribute, c.attribute) << c.foreground << " on " << c.background;
    EXPECT_EQ(AttributeOf(c.foreground, c.background), c.attribute);
  }
}

// The second SetColor changes the foreground alone, so background 1 stays and the cleared cells
// get 4 + 16 = 20. Looking at row 25, column 80 also shows that clearing reaches the bottom row,
// which scrolling leaves alone.
TEST(ConsoleColours, BackgroundIsKeptWhenOmitted) {
  VirtualDevice device;
  Console console(device, Frame{});
  console.SetColor(14, 1);
  console.SetColor(4);
  console.ClearScreen();
  EXPECT_EQ(console.frame().at(25, 80).attribute, 4 + 16);
}

TEST(ConsoleErrors, OutOfRangeArgumentsAreIllegalFunctionCalls) {
  using Op = std::function<void(Console&)>;
  // One entry for each argument just outside its range, plus two that depend on a combination: a
  // last scan line given without a first, and a span that starts in range but runs off the row.
  const std::vector<std::pair<const char*, Op>> cases = {
      {"foreground 32", [](Console& c) { c.SetColor(32); }},
      {"foreground -1", [](Console& c) { c.SetColor(-1); }},
      {"background 16", [](Console& c) { c.SetColor(7, 16); }},
      {"row 0", [](Console& c) { c.MoveCursor(0); }},
      {"row 26", [](Console& c) { c.MoveCursor(26); }},
      {"column 0", [](Console& c) { c.MoveCursor(1, 0); }},
      {"column 81", [](Console& c) { c.MoveCursor(std::nullopt, 81); }},
      {"shown 2", [](Console& c) { c.MoveCursor(std::nullopt, std::nullopt, 2); }},
      {"scan line 32", [](Console& c) { c.MoveCursor(std::nullopt, std::nullopt, 1, 32); }},
      {"last scan line 32", [](Console& c) { c.MoveCursor(std::nullopt, std::nullopt, 1, 7, 32); }},
      {"last without first", [](Console& c) { c.MoveCursor(std::nullopt, std::nullopt, 1, std::nullopt, 7); }},
      {"read row 26", [](Console& c) { c.ReadCell(26, 1, Console::CellPart::kCharacter); }},
      {"read column 81", [](Console& c) { c.ReadCell(1, 81, Console::CellPart::kAttribute); }},
      {"read a row past column 80",
       [](Console& c) {
         // The buffers hold all 80 cells asked for; what makes the call illegal is the start at
         // column 2, which would put the last cell in column 81.
         std::uint8_t characters[80], attributes[80];
         c.ReadCells(1, 2, 80, characters, attributes);
       }},
      {"put row 0", [](Console& c) { c.PutCell(0, 1, 65, 7); }},
      {"put character 256", [](Console& c) { c.PutCell(1, 1, 256, 7); }},
      {"put attribute 256", [](Console& c) { c.PutCell(1, 1, 65, 256); }},
  };
  for (const auto& [name, op] : cases) {
    // A new console for each case keeps an earlier refused call from affecting the next one.
    VirtualDevice device;
    Console console(device, Frame{});
    try {
      op(console);
      ADD_FAILURE() << name << ": no error";
    } catch (const DosError& error) {
      // Only a DosError is caught here, so an exception of another kind fails the test instead of
      // passing as a refusal.
      EXPECT_EQ(error.number(), 5) << name;
      EXPECT_STREQ(error.what(), "Illegal function call") << name;
    }
  }
}

// The accepted ends of the ranges refused above. The first scan line may lie below the last: 31
// with 0 is taken, so there is no rule about their order.
TEST(ConsoleErrors, BoundsAreAccepted) {
  VirtualDevice device;
  Console console(device, Frame{});
  EXPECT_NO_THROW(console.SetColor(31, 15));
  EXPECT_NO_THROW(console.MoveCursor(25, 80, 1, 31, 0));
  EXPECT_NO_THROW(console.MoveCursor(1, 1, 0, 0));
  EXPECT_NO_THROW(console.PutCell(25, 80, 255, 255));
}

TEST(ConsoleCursor, FirstScanLineAloneSetsTheLast) {
  VirtualDevice device;
  Console console(device, Frame{});
  console.MoveCursor(std::nullopt, std::nullopt, 1, 3);
  EXPECT_EQ(console.frame().scan_first, 3);
  EXPECT_EQ(console.frame().scan_last, 3);
  EXPECT_TRUE(console.frame().cursor_shown);
  // Giving the row alone leaves the column as it was, here still 1.
  console.MoveCursor(5);
  EXPECT_EQ(console.CursorRow(), 5);
  EXPECT_EQ(console.CursorColumn(), 1);
}

// WriteText from a given place: where the text lands and where the cursor stands afterwards.
struct WriteCase {
  const char* name;
  int row, column;
  std::string text;
  // Handed to WriteText as its second argument: true ends the line after the text, false leaves
  // the cursor behind it.
  bool line_break;
  int expect_row, expect_column;  // the cursor as CursorRow/CursorColumn report it
  int check_row, check_column;    // a cell that must hold `check_char`
  char check_char;
};

TEST(ConsoleWriteText, Placement) {
  // A text too long for the rest of the row starts on the next one: at column 78 three cells are
  // left, so "12345" goes to row 6 and ends at column 6. From column 1 there is no such break, and
  // 85 characters run on as 80 and 5. Tabs go to columns 9, 17 and so on. The control codes are
  // octal since an octal escape ends after three digits, while a hex one would swallow a following
  // 'b'.
  const WriteCase cases[] = {
      {"plain", 3, 10, "abc", false, 3, 13, 3, 10, 'a'},
      {"line break", 3, 10, "abc", true, 4, 1, 3, 12, 'c'},
      {"too long for the row breaks first", 5, 78, "12345", false, 6, 6, 6, 1, '1'},
      {"fits exactly at the end of the row", 5, 78, "123", false, 6, 1, 5, 80, '3'},
      {"at column 1 no break first", 5, 1, std::string(85, 'x'), false, 6, 6, 6, 5, 'x'},
      {"80 characters wait past column 80", 10, 1, std::string(80, 'y'), false, 11, 1, 10, 80, 'y'},
      {"waiting cursor then line break moves one row", 10, 1, std::string(80, 'y'), true, 11, 1, 11, 1, ' '},
      {"filling row 24 waits without scrolling", 24, 1, std::string(80, 'z'), false, 24, 1, 24, 1, 'z'},
      {"tab", 2, 1, "a\tb", false, 2, 10, 2, 9, 'b'},
      {"tab from column 9", 2, 9, "\tb", false, 2, 18, 2, 17, 'b'},
      {"line feed", 2, 5, "a\nb", false, 3, 2, 3, 1, 'b'},
      {"carriage return", 2, 5, "a\rb", false, 3, 2, 3, 1, 'b'},
      {"home", 7, 7, "a\013b", false, 1, 2, 1, 1, 'b'},
      {"cursor right", 2, 5, "\034b", false, 2, 7, 2, 6, 'b'},
      {"cursor left", 2, 5, "\035b", false, 2, 5, 2, 4, 'b'},
      {"cursor up", 2, 5, "\036b", false, 1, 6, 1, 5, 'b'},
      {"cursor down", 2, 5, "\037b", false, 3, 6, 3, 5, 'b'},
      {"left stops at column 1", 2, 1, "\035b", false, 2, 2, 2, 1, 'b'},
      {"up stops at row 1", 1, 3, "\036b", false, 1, 4, 1, 3, 'b'},
      {"beep shows nothing", 2, 5, "\x07", false, 2, 5, 2, 5, ' '},
  };
  // Every case starts on a blank screen, so an expected ' ' means that nothing was drawn in that
  // cell.
  for (const auto& c : cases) {
    VirtualDevice device;
    Console console(device, Frame{});
    console.MoveCursor(c.row, c.column);
    console.WriteText(c.text, c.line_break);
    EXPECT_EQ(console.CursorRow(), c.expect_row) << c.name;
    EXPECT_EQ(console.CursorColumn(), c.expect_column) << c.name;
    EXPECT_EQ(static_cast<char>(console.frame().at(c.check_row, c.check_column).character), c.check_char) << c.name;
  }
}

TEST(ConsoleWriteText, BeepReachesTheDevice) {
  VirtualDevice device;
  Console console(device, Frame{});
  console.WriteText("\x07\x07", false);
  EXPECT_EQ(device.beeps(), 2);
}

// Form feed inside a text acts as a clear: the letters go, the last cell takes 2 + 16 = 18, and
// the cursor returns to row 1.
TEST(ConsoleWriteText, FormFeedClearsInCurrentColours) {
  VirtualDevice device;
  Console console(device, NumberedScreen(3));
  console.SetColor(2, 1);
  console.WriteText("\x0c", false);
  EXPECT_EQ(RowText(console, 1), "");
  EXPECT_EQ(console.frame().at(25, 80).attribute, 2 + 16);
  EXPECT_EQ(console.CursorRow(), 1);
}

// Filling row 24 must not scroll by itself; the cursor waits and the next line break uses up that
// wait. If both scrolled, the full row would end on row 22 with an empty row below it, instead of
// on row 23.
TEST(ConsoleScrolling, EightyCharactersOnRow24ThenLineBreakScrollsOnce) {
  VirtualDevice device;
  Console console(device, NumberedScreen(1));
  console.MoveCursor(24, 1);
  console.WriteText(std::string(80, 'z'), false);
  EXPECT_EQ(RowText(console, 1), "A");  // not scrolled yet
  console.WriteText("", true);
  EXPECT_EQ(RowText(console, 1), "B");
  EXPECT_EQ(RowText(console, 23), std::string(80, 'z'));
  EXPECT_EQ(RowText(console, 24), "");
  EXPECT_EQ(RowText(console, 25), "Y");  // row 25 never scrolls
  EXPECT_EQ(console.CursorRow(), 24);
  EXPECT_EQ(console.CursorColumn(), 1);
}

// Row 25 keeps its text, and the break moves the rows above it instead. The new blank row 24 takes
// the current colours, 7 + 2 * 16 = 39, and the cursor lands there, not back on row 25.
TEST(ConsoleScrolling, LineBreakFromRow25ScrollsRows1To24) {
  VirtualDevice device;
  Console console(device, NumberedScreen(1));
  console.SetColor(7, 2);
  console.MoveCursor(25, 1);
  console.WriteText("last", true);
  EXPECT_EQ(RowText(console, 25), "last");
  EXPECT_EQ(RowText(console, 1), "B");
  EXPECT_EQ(RowText(console, 24), "");
  EXPECT_EQ(console.frame().at(24, 40).attribute, 7 + 32);
  EXPECT_EQ(console.CursorRow(), 24);
}

// The scroll is owed from the start but put off. Asking for the cursor or polling for a key leaves
// it pending, while the first ReadCell performs it before reading, so it returns 'B' and not 'A'.
TEST(ConsoleStart, CursorOnRow25IsTakenAsRow24AndScrollsBeforeFirstUse) {
  VirtualDevice device;
  Console console(device, NumberedScreen(25));
  EXPECT_EQ(console.CursorRow(), 24);
  EXPECT_EQ(console.CursorColumn(), 5);
  EXPECT_EQ(console.ReadKey(), "");
  EXPECT_EQ(RowText(console, 1), "A");  // reading the cursor and the keyboard does not scroll
  EXPECT_EQ(console.ReadCell(1, 1, Console::CellPart::kCharacter), 'B');
  EXPECT_EQ(RowText(console, 23), "X");
  EXPECT_EQ(RowText(console, 24), "");
  EXPECT_EQ(RowText(console, 25), "Y");
}

TEST(ConsoleStart, OtherRowsDoNotScroll) {
  VirtualDevice device;
  Console console(device, NumberedScreen(24));
  EXPECT_EQ(console.ReadCell(1, 1, Console::CellPart::kCharacter), 'A');
  EXPECT_EQ(console.CursorRow(), 24);
}

// A row read at once gives what ReadCell gives cell by cell, the start's scroll included.
TEST(ConsoleCells, ARowReadAtOnceIsWhatEachCellReads) {
  VirtualDevice device;
  // With the cursor on row 25 a scroll is owed, so the two cells set on row 3 are the ones read
  // from row 2 below.
  Frame start = NumberedScreen(25);
  start.at(3, 7) = Cell{0, 0x9E};
  start.at(3, 80) = Cell{'z', 0x4F};
  Console console(device, start);
  std::uint8_t characters[80], attributes[80];
  console.ReadCells(2, 1, 80, characters, attributes);  // the first use: rows 1 to 24 move up
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(characters[column - 1], console.ReadCell(2, column, Console::CellPart::kCharacter)) << column;
    EXPECT_EQ(attributes[column - 1], console.ReadCell(2, column, Console::CellPart::kAttribute)) << column;
  }
  EXPECT_EQ(characters[6], 32);  // code 0 reads as a blank
  EXPECT_EQ(attributes[79], 0x4F);

  // And put back at once: every code a glyph, every attribute whole; a span past the row puts
  // nothing.
  std::uint8_t glyphs[3] = {12, 0, 255}, colours[3] = {0xFF, 7, 0x80};
  // Three cells from column 78 end exactly at column 80, the longest span that still fits there.
  console.PutCells(5, 78, 3, glyphs, colours);
  EXPECT_EQ(console.frame().at(5, 78), (Cell{12, 0xFF}));
  EXPECT_EQ(console.frame().at(5, 80), (Cell{255, 0x80}));
  // A span from column 79 would need column 81. Its first cell fits, so finding that cell
  // unchanged shows the whole span is checked before anything is written.
  const Cell before = console.frame().at(6, 79);
  EXPECT_THROW(console.PutCells(6, 79, 3, glyphs, colours), DosError);
  EXPECT_EQ(console.frame().at(6, 79), before);
}

TEST(ConsoleCells, ReadAndPut) {
  VirtualDevice device;
  Frame start;
  start.at(2, 3) = Cell{0, 0x9E};
  Console console(device, start);
  EXPECT_EQ(console.ReadCell(2, 3, Console::CellPart::kCharacter), 32);  // code 0 reads as a blank
  EXPECT_EQ(console.ReadCell(2, 3, Console::CellPart::kAttribute), 0x9E);
  // Sets a cursor place and a colour that PutCell must leave as they are, although it draws
  // elsewhere with its own attribute.
  console.MoveCursor(4, 4);
  console.SetColor(2, 0);
  console.PutCell(1, 80, 12, 0xFF);  // a control code is only a glyph here
  EXPECT_EQ(console.frame().at(1, 80), (Cell{12, 0xFF}));
  EXPECT_EQ(console.CursorRow(), 4);
  EXPECT_EQ(console.CursorColumn(), 4);
  EXPECT_EQ(console.foreground(), 2);
}

TEST(ConsoleKeyboard, KeysInOrderWithTheirShiftState) {
  VirtualDevice device;
  device.Type("ab").Key(ScanKey(scan_code::kHome, shift_flag::kLeft));
  Console console(device, Frame{});
  EXPECT_EQ(console.ReadKey(), "a");
  // The flags belong to the key last read: still 0 here although a shifted Home is queued. They
  // change to the left shift only once that Home is read, and its text is the same as without
  // shift.
  EXPECT_EQ(console.KeyboardFlags(), 0);
  EXPECT_TRUE(console.KeyWaiting());
  EXPECT_EQ(console.ReadKey(), "b");
  EXPECT_EQ(console.ReadKey(), ScanKey(scan_code::kHome).text);
  EXPECT_EQ(console.KeyboardFlags(), shift_flag::kLeft);
  EXPECT_EQ(console.ReadKey(), "");
}

// ReadLine: keys in, the line out.
struct EditCase {
  const char* name;
  // Queued in this order before the console is built.
  std::vector<KeyStroke> keys;  // Enter is added at the end
  std::string expect;
};

KeyStroke Scan(unsigned char scan) { return ScanKey(scan); }
// The cast keeps codes above 127, such as 0x82, from turning negative where char is signed.
std::vector<KeyStroke> Chars(const std::string& text) {
  std::vector<KeyStroke> keys;
  for (char c : text) keys.push_back(CharKey(static_cast<unsigned char>(c)));
  return keys;
}
// Lets the cases below chain key sequences with +. The left side is taken by value and extended,
// so the caller's vectors stay unchanged.
std::vector<KeyStroke> operator+(std::vector<KeyStroke> a, const std::vector<KeyStroke>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ConsoleReadLine, Editing) {
  const KeyStroke left = Scan(scan_code::kLeft), right = Scan(scan_code::kRight), home = Scan(scan_code::kHome),
                  end = Scan(scan_code::kEnd), ins = Scan(scan_code::kIns), del = Scan(scan_code::kDel),
                  backspace = CharKey(key_char::kBackspace), esc = CharKey(key_char::kEsc),
                  tab = CharKey(key_char::kTab);
  // A tab fills with blanks up to the next multiple of 8 characters, counted from the start of the
  // line and not of the screen row: after "ab" it adds six, even though the prompt has pushed the
  // text five columns to the right. After eight characters it adds eight. Insert mode is off at
  // the start of every line read here, and each Ins turns it over.
  const EditCase cases[] = {
      {"typed", Chars("dir /w"), "dir /w"},
      {"empty", {}, ""},
      {"overwrite is the default", Chars("abc") + std::vector{home} + Chars("X"), "Xbc"},
      {"insert toggles", Chars("abc") + std::vector{home, ins} + Chars("X"), "Xabc"},
      {"insert toggles back", Chars("abc") + std::vector{home, ins, ins} + Chars("X"), "Xbc"},
      {"backspace", Chars("abc") + std::vector{backspace}, "ab"},
      {"backspace at start does nothing", Chars("a") + std::vector{home, backspace}, "a"},
      {"del", Chars("abc") + std::vector{home, del}, "bc"},
      {"del at end does nothing", Chars("abc") + std::vector{del}, "abc"},
      {"left then type overwrites", Chars("abc") + std::vector{left} + Chars("Z"), "abZ"},
      {"right past end stays", Chars("ab") + std::vector{home, right, right, right} + Chars("c"), "abc"},
      {"end", Chars("abc") + std::vector{home, end} + Chars("d"), "abcd"},
      {"esc erases the line", Chars("abc") + std::vector{esc} + Chars("x"), "x"},
      {"tab to a multiple of 8", Chars("ab") + std::vector{tab} + Chars("c"), "ab      c"},
      {"tab at 8", Chars("12345678") + std::vector{tab} + Chars("c"), "12345678        c"},
      {"other extended keys ignored",
       Chars("a") + std::vector{Scan(scan_code::kF1), Scan(scan_code::kAltA)} + Chars("b"), "ab"},
      {"control characters ignored", Chars("a\x01\002b"), "ab"},
      {"high characters kept", Chars("\x82\xff"), "\x82\xff"},
  };
  for (const auto& c : cases) {
    VirtualDevice device;
    for (const auto& key : c.keys) device.Key(key);
    device.Key(CharKey(key_char::kEnter));
    Console console(device, Frame{});
    console.MoveCursor(3, 1);
    EXPECT_EQ(console.ReadLine("C:\\> "), c.expect) << c.name;
    EXPECT_EQ(console.CursorRow(), 4) << c.name;
    EXPECT_EQ(console.CursorColumn(), 1) << c.name;
    // RowText drops blanks at the end, so the expected row must lose them too; for the empty line
    // even the prompt's own last blank goes.
    std::string shown = "C:\\> " + c.expect;
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    EXPECT_EQ(RowText(console, 3), shown) << c.name;
  }
}

// The line holds at most 255 characters. 'b' and 'c' are each refused with a beep and do not end
// the input; Enter still returns the 255.
TEST(ConsoleReadLine, The256thCharacterIsRefusedWithABeep) {
  VirtualDevice device;
  device.Type(std::string(255, 'a')).Type("bc").Key(CharKey(key_char::kEnter));
  Console console(device, Frame{});
  console.MoveCursor(2, 1);
  EXPECT_EQ(console.ReadLine(""), std::string(255, 'a'));
  EXPECT_EQ(device.beeps(), 2);
  EXPECT_EQ(console.CursorRow(), 6);  // 255 characters from column 1 fill rows 2 to 5
}

// What counts is whether the line would grow. With 255 characters, 'b' in insert mode is refused
// with the one beep; after the second Ins, 'c' replaces the first 'a' and the length stays 255.
TEST(ConsoleReadLine, InsertingIntoAFullLineIsRefused) {
  VirtualDevice device;
  device.Type(std::string(255, 'a')).Key(ScanKey(scan_code::kHome)).Key(ScanKey(scan_code::kIns)).Type("b");
  device.Key(ScanKey(scan_code::kIns))
      .Type("c")
      .Key(CharKey(key_char::kEnter));  // back to overwriting: that still fits
  Console console(device, Frame{});
  std::string line = console.ReadLine("");
  EXPECT_EQ(line, "c" + std::string(254, 'a'));
  EXPECT_EQ(device.beeps(), 1);
}

TEST(ConsoleReadLine, CursorShownWhileTypingThenRestored) {
  bool shown_while_waiting = false;
  // The device idles only while waiting for a key; watch the frame it is given.
  struct Spy : VirtualDevice {
    // Has no value of its own, so it must be set before anything can call Idle.
    bool* seen;
    void Idle(const Frame& frame) override {
      if (frame.cursor_shown) *seen = true;
      // Passes the call on so that the device's own idle handling still takes place.
      VirtualDevice::Idle(frame);
    }
  } spy;
  spy.seen = &shown_while_waiting;
  spy.Wait(1).Type("x").Key(CharKey(key_char::kEnter));
  Console watched(spy, Frame{});
  // Hides the cursor first, so that both showing it during input and hiding it again afterwards
  // can be seen.
  watched.MoveCursor(1, 1, 0);
  EXPECT_EQ(watched.ReadLine(""), "x");
  EXPECT_TRUE(shown_while_waiting);
  EXPECT_FALSE(watched.frame().cursor_shown);
}

TEST(ConsoleReadLine, LongLineWrapsAndEnterGoesBelowIt) {
  VirtualDevice device;
  device.Type(std::string(100, 'q')).Key(CharKey(key_char::kEnter));
  Console console(device, Frame{});
  console.MoveCursor(8, 1);
  EXPECT_EQ(console.ReadLine("            C:\\> ").size(), 100u);
  // The prompt takes 17 columns, leaving 63 on row 8; the other 37 of the 100 characters wrap to
  // row 9.
  EXPECT_EQ(RowText(console, 9), std::string(37, 'q'));
  EXPECT_EQ(console.CursorRow(), 10);
}

// The 80 characters fill row 5 exactly and leave the cursor waiting after it. Enter must use that
// wait and stop on row 6, not go on to row 7.
TEST(ConsoleReadLine, LineEndingInColumn80MovesDownOneRow) {
  VirtualDevice device;
  device.Type(std::string(80, 'q')).Key(CharKey(key_char::kEnter));
  Console console(device, Frame{});
  console.MoveCursor(5, 1);
  console.ReadLine("");
  EXPECT_EQ(console.CursorRow(), 6);
}

TEST(ConsoleReadLine, TypingOnRow24ScrollsTheLineUp) {
  VirtualDevice device;
  // After the two columns of the prompt, 78 characters fit on the first row and 12 go to the
  // second.
  device.Type(std::string(90, 'w')).Key(CharKey(key_char::kEnter));
  Console console(device, Frame{});
  console.MoveCursor(24, 1);
  console.WriteText("", false);
  EXPECT_EQ(console.ReadLine("> ").size(), 90u);
  // Typing scrolled once to make room for the second row, Enter once more.
  EXPECT_EQ(RowText(console, 22), "> " + std::string(78, 'w'));
  EXPECT_EQ(RowText(console, 23), std::string(12, 'w'));
  EXPECT_EQ(RowText(console, 24), "");
  EXPECT_EQ(console.CursorRow(), 24);
}

// The mark is written straight after what was typed and the cursor stays on that row. The typed
// text is not returned, since the call ends by throwing, and farewell() holds the mark for whoever
// ends the run.
TEST(ConsoleReadLine, CtrlCWritesBreakAndEnds) {
  VirtualDevice device;
  device.Type("abc\x03");
  Console console(device, Frame{});
  console.MoveCursor(3, 1);
  EXPECT_THROW(console.ReadLine("> "), BreakRequested);
  EXPECT_EQ(RowText(console, 3), "> abc*Break*");
  // The line end that follows is the one of what ends the run.
  EXPECT_EQ(console.farewell(), "*Break*");
  EXPECT_EQ(console.CursorRow(), 3);
}

// A device whose clock the test moves, counting what it is shown.
class ClockDevice : public Device {
 public:
  std::optional<KeyStroke> PollKey() override { return std::nullopt; }
  // Idle and Present are recorded alike, so the size of the list counts showings of either kind.
  void Idle(const Frame& frame) override { shown.push_back(frame); }
  void Present(const Frame& frame) override { shown.push_back(frame); }
  std::uint64_t Ticks() override { return now; }
  void Tone(int, int) override {}
  void Beep() override {}
  // Moves only when a test assigns it, so no tick can pass unnoticed between two calls.
  std::uint64_t now = 100;
  // Holds copies, so later drawing does not alter what an earlier showing recorded.
  std::vector<Frame> shown;
};

// Work that runs without a wait shows what it drew once a tick has passed since the screen was
// last shown; within the tick it costs nothing.
TEST(ConsoleBusy, ShowsTheScreenOnceATickHasPassed) {
  ClockDevice device;
  Console console(device, Frame{});
  // Starts the count at tick 100 with one showing. Busy adds none at 100, one at 101 and none when
  // called again at 101. At 102 Idle makes the third, and the Busy after it finds the screen
  // already shown in that tick.
  console.Present();
  console.WriteText("searching", false);
  console.Busy();
  EXPECT_EQ(device.shown.size(), 1u) << "shown again within the tick";
  device.now = 101;
  console.Busy();
  ASSERT_EQ(device.shown.size(), 2u);
  EXPECT_EQ(device.shown.back().at(1, 1).character, 's');
  console.Busy();
  EXPECT_EQ(device.shown.size(), 2u);
  device.now = 102;
  console.Idle();  // a wait shows it too, and the tick starts again from there
  console.Busy();
  EXPECT_EQ(device.shown.size(), 3u);
}

}  // namespace
}  // namespace keyvane
