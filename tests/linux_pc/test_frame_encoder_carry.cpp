// The frame encoder across flushes: what it knows from the last flush (where a shown cursor stands,
// the pen it left) saves bytes, and must never make the terminal show anything but the new frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "linux_pc/cp437.h"
#include "linux_pc/frame_encoder.h"
#include "support/terminal_model.h"

namespace keyvane {
namespace {

using support::TermModel;

// The frame as it looks on the terminal: every glyph cell and the cell under a shown cursor
// exactly; any other blank cell as a blank on its background, whatever its foreground and blink.
// And its cursor when shown.
void ExpectShows(const TermModel& screen, const Frame& frame, const std::string& where) {
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const Cell& want = frame.at(row, column);
      const char32_t glyph = screen.at(row, column).glyph;
      const std::optional<std::uint8_t> attribute = screen.PcAttribute(row, column);
      const bool under_cursor = frame.cursor_shown && frame.cursor_row == row && frame.cursor_column == column;
      ASSERT_TRUE(attribute.has_value()) << where << ": no PC colours at " << row << "," << column;
      if (IsBlank(want.character) && !under_cursor) {
        ASSERT_TRUE(glyph == U' ' || glyph == U'\u00A0') << where << " at " << row << "," << column;
        ASSERT_EQ(*attribute & 0x70, want.attribute & 0x70) << where << " at " << row << "," << column;
        continue;
      }
      ASSERT_EQ(glyph, Cp437ToUnicode(want.character)) << where << " at " << row << "," << column;
      ASSERT_EQ(*attribute, want.attribute) << where << " at " << row << "," << column;
    }
  }
  ASSERT_EQ(screen.cursor_visible, frame.cursor_shown) << where;
  if (frame.cursor_shown) {
    ASSERT_EQ(screen.cursor_row, frame.cursor_row) << where;
    ASSERT_EQ(screen.cursor_column, frame.cursor_column) << where;
    ASSERT_FALSE(screen.waiting_to_wrap()) << where;
  }
}

// The picture the encoder says the terminal shows: every cell exactly, blanks' colours included.
void ExpectPicture(const TermModel& screen, const Frame& picture, const std::string& where) {
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const Cell& want = picture.at(row, column);
      ASSERT_EQ(screen.at(row, column).glyph, Cp437ToUnicode(want.character))
          << where << ", picture at " << row << "," << column;
      ASSERT_EQ(screen.PcAttribute(row, column), std::optional<std::uint8_t>(want.attribute))
          << where << ", picture at " << row << "," << column;
    }
  }
}

// An entry line as the console shows it: a prompt, then typed characters at a shown cursor that
// moves on with them, wrapping past column 80; now and then the screen is redrawn elsewhere, the
// colour changes or the cursor is hidden; a row is cleared to blanks in a new colour, or blanks
// take a new foreground on their old background (which does not show, but under the cursor).
void Step(Frame& frame, std::mt19937& rng) {
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  switch (pick(0, 11)) {
    case 0: {  // a whole row in a new colour
      const auto attribute = static_cast<std::uint8_t>(pick(0, 255));
      const int row = pick(1, kRows);
      for (int c = 1; c <= kColumns; ++c) frame.at(row, c) = Cell{static_cast<std::uint8_t>(pick(32, 126)), attribute};
      break;
    }
    case 1: frame.cursor_shown = !frame.cursor_shown; break;
    case 2:
      frame.cursor_row = pick(1, kRows);
      frame.cursor_column = pick(1, kColumns);
      break;
    case 3: {  // a row cleared from a column on, in a new colour
      const auto attribute = static_cast<std::uint8_t>(pick(0, 255));
      const int row = pick(1, kRows);
      for (int c = pick(1, kColumns); c <= kColumns; ++c) frame.at(row, c) = Cell{' ', attribute};
      break;
    }
    case 4: {  // the blanks of a row in a new foreground and blink
      const auto bits = static_cast<std::uint8_t>(pick(0, 255) & 0x8F);
      const int row = pick(1, kRows);
      for (int c = 1; c <= kColumns; ++c) {
        Cell& cell = frame.at(row, c);
        if (IsBlank(cell.character)) cell.attribute = static_cast<std::uint8_t>((cell.attribute & 0x70) | bits);
      }
      break;
    }
    default: {  // a typed character at the cursor, in the colour of the cell before it
      const Cell& before = frame.cursor_column > 1 ? frame.at(frame.cursor_row, frame.cursor_column - 1)
                                                   : frame.at(frame.cursor_row, frame.cursor_column);
      const std::uint8_t attribute = pick(0, 5) == 0 ? static_cast<std::uint8_t>(pick(0, 255)) : before.attribute;
      frame.at(frame.cursor_row, frame.cursor_column) = Cell{static_cast<std::uint8_t>(pick(33, 126)), attribute};
      if (frame.cursor_column < kColumns) {
        ++frame.cursor_column;
      } else if (frame.cursor_row < kRows) {
        frame.cursor_column = 1;
        ++frame.cursor_row;
      }
      break;
    }
  }
}

class FrameEncoderCarry : public ::testing::TestWithParam<bool> {};

TEST_P(FrameEncoderCarry, TypingAndRedrawsReplayToTheNewFrame) {
  const bool true_color = GetParam();
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    TermModel screen(false);                   // a terminal that erases in its own colours
    FrameEncoder encoder(true_color);          // the pen and what the terminal shows exactly, carried
    encoder.SetWrapsAtTheEdge(seed % 2 == 0);  // as the model does, after the last column
    // Newline mode reset, as on entry, so that an LF is bare; or not known.
    encoder.SetBareLineFeed(seed % 4 < 2);
    if (seed % 4 < 2) screen.Replay("\x1b[20l");
    Frame shown;
    for (Cell& cell : shown.cells)
      cell = Cell{static_cast<std::uint8_t>(rng() % 256), static_cast<std::uint8_t>(rng() % 256)};
    // The entry line's row and the one after it are blank, as at a prompt.
    for (int row = 8; row <= 9; ++row) {
      for (int column = 1; column <= kColumns; ++column) shown.at(row, column) = Cell{' ', 0x17};
    }
    shown.cursor_shown = true;
    shown.cursor_row = 8;
    shown.cursor_column = 70;
    screen.Replay(encoder.Encode(shown));
    ExpectShows(screen, shown, "seed " + std::to_string(seed) + " full paint");
    ExpectPicture(screen, encoder.picture(), "seed " + std::to_string(seed) + " full paint");
    for (int step = 1; step <= 200 && !HasFailure(); ++step) {
      Frame next = shown;
      Step(next, rng);
      const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
      screen.Replay(encoder.Encode(next));
      ExpectShows(screen, next, where);
      ExpectPicture(screen, encoder.picture(), where);
      shown = next;
    }
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Colours, FrameEncoderCarry, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param_info) {
                           return std::string(param_info.param ? "TrueColor" : "Ansi16");
                         });

struct CarryCase {
  const char* name;
  int cursor_column_before;  // the shown cursor on row 8
  int drawn_column;          // 'x' in 7 on 1 drawn on row 8
  int cursor_row_after, cursor_column_after;
  bool shown_after;
  bool carry_pen;  // the pen left at 7 on 1
  const char* bytes;
};

TEST(FrameEncoderCarry, WhatACharacterCosts) {
  const CarryCase cases[] = {
      {"typed at the cursor, pen carried", 18, 18, 8, 19, true, true, "x"},
      {"typed at the cursor, pen unknown", 18, 18, 8, 19, true, false, "\x1b[0;37;44mx"},
      {"typed in column 80: the cursor waits to wrap", 80, 80, 9, 1, true, true, "x\r\n"},
      {"drawn away from the cursor", 18, 30, 8, 31, true, true, "\x1b[?25l\x1b[30Gx\x1b[?25h"},
      {"drawn at the cursor, cursor put back", 18, 18, 8, 18, true, true, "x\b"},
      {"drawn at the cursor that then hides", 18, 18, 8, 19, false, true, "\x1b[?25lx"},
  };
  for (const CarryCase& c : cases) {
    Frame before;
    for (Cell& cell : before.cells) cell = Cell{' ', 0x17};
    before.cursor_shown = true;
    before.cursor_row = 8;
    before.cursor_column = c.cursor_column_before;
    Frame after = before;
    after.at(8, c.drawn_column) = Cell{'x', 0x17};
    after.cursor_row = c.cursor_row_after;
    after.cursor_column = c.cursor_column_after;
    after.cursor_shown = c.shown_after;
    FrameEncoder encoder;
    encoder.Assume(before, c.carry_pen ? TerminalPen(0x17) : std::nullopt);
    EXPECT_EQ(encoder.Encode(after), c.bytes) << c.name;
    EXPECT_EQ(encoder.pen(), TerminalPen(0x17)) << c.name;
  }
}

TEST(FrameEncoderCarry, AFullPaintTrustsNoPenAndLeavesItsOwn) {
  Frame frame;
  frame.at(1, 1) = Cell{'A', 0x4E};
  FrameEncoder encoder;
  encoder.Assume(frame, 0x4E);
  encoder.Invalidate();
  const std::string bytes = encoder.Encode(frame);
  const std::string start = "\x1b[0m\x1b[2J\x1b[H\x1b[93;41mA";
  EXPECT_EQ(bytes.substr(0, start.size()), start);
  // The rest of the screen is blank on black: drawn with the background set, the foreground kept.
  EXPECT_EQ(bytes.substr(start.size(), 6), "\x1b[40m ");
  EXPECT_EQ(encoder.pen(), TerminalPen(0x0E));
  // Nothing drawn: the pen stays as the terminal holds it.
  EXPECT_EQ(encoder.Encode(frame), "");
  EXPECT_EQ(encoder.pen(), TerminalPen(0x0E));
}

}  // namespace
}  // namespace keyvane
