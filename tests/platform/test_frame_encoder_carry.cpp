// The frame encoder across flushes: what it knows from the last flush (where a shown cursor stands,
// the pen it left) saves bytes, and must never make the terminal show anything but the new frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/frame_encoder.h"

namespace keyvane {
namespace {

// A terminal just able to replay the encoder's bytes, keeping PC attributes per cell: the SGR
// colours are mapped back to PC colours, so a wrong pen shows as a wrong attribute. Writing into
// the last column leaves the cursor waiting there; the next character wraps.
class Screen {
 public:
  Screen() : glyphs_(kRows * kColumns, U' '), attributes_(kRows * kColumns, 0xFF) {}

  void Replay(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      auto b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1B) {
        i = Csi(bytes, i);
        continue;
      }
      if (b == '\r') {
        column_ = 1;
        wrap_pending_ = false;
        ++i;
        continue;
      }
      if (b == '\n') {
        EXPECT_EQ(column_, 1) << "LF but after CR, at " << i;
        EXPECT_LT(row_, kRows) << "LF on the last row scrolls, at " << i;
        row_ = std::min(row_ + 1, kRows);
        ++i;
        continue;
      }
      if (b == '\b') {
        EXPECT_FALSE(wrap_pending_) << "BS while the cursor waits to wrap, at " << i;
        column_ = std::max(column_ - 1, 1);
        ++i;
        continue;
      }
      ASSERT_GE(b, 0x20) << "control byte at " << i;
      std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      char32_t cp = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
      for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
      Print(cp);
      i += length;
    }
  }

  // The frame as it looks: every glyph cell and the cell under a shown cursor exactly; any other
  // blank cell as a blank on its background, whatever its foreground and blink. And its cursor
  // when shown.
  void ExpectShows(const Frame& frame, const std::string& where) const {
    for (int row = 1; row <= kRows; ++row) {
      for (int column = 1; column <= kColumns; ++column) {
        const Cell& want = frame.at(row, column);
        const std::size_t i = static_cast<std::size_t>((row - 1) * kColumns + (column - 1));
        const bool under_cursor = frame.cursor_shown && frame.cursor_row == row && frame.cursor_column == column;
        if (IsBlank(want.character) && !under_cursor) {
          ASSERT_TRUE(glyphs_[i] == U' ' || glyphs_[i] == U'\u00A0') << where << " at " << row << "," << column;
          ASSERT_EQ(attributes_[i] & 0x70, want.attribute & 0x70) << where << " at " << row << "," << column;
          continue;
        }
        ASSERT_EQ(glyphs_[i], Cp437ToUnicode(want.character)) << where << " at " << row << "," << column;
        ASSERT_EQ(attributes_[i], want.attribute) << where << " at " << row << "," << column;
      }
    }
    ASSERT_EQ(cursor_visible_, frame.cursor_shown) << where;
    if (frame.cursor_shown) {
      ASSERT_EQ(row_, frame.cursor_row) << where;
      ASSERT_EQ(column_, frame.cursor_column) << where;
      ASSERT_FALSE(wrap_pending_) << where;
    }
  }

  // The picture the encoder says the terminal shows: every cell exactly, blanks' colours included.
  void ExpectPicture(const Frame& picture, const std::string& where) const {
    for (int row = 1; row <= kRows; ++row) {
      for (int column = 1; column <= kColumns; ++column) {
        const Cell& want = picture.at(row, column);
        const std::size_t i = static_cast<std::size_t>((row - 1) * kColumns + (column - 1));
        ASSERT_EQ(glyphs_[i], Cp437ToUnicode(want.character)) << where << ", picture at " << row << "," << column;
        ASSERT_EQ(attributes_[i], want.attribute) << where << ", picture at " << row << "," << column;
      }
    }
  }

 private:
  void Print(char32_t cp) {
    ASSERT_TRUE(pen_known_) << "a cell drawn while the pen holds no PC colours";
    if (wrap_pending_) {
      wrap_pending_ = false;
      column_ = 1;
      ASSERT_LT(row_, kRows) << "the encoder made the screen scroll";
      ++row_;
    }
    const std::size_t i = static_cast<std::size_t>((row_ - 1) * kColumns + (column_ - 1));
    glyphs_[i] = cp;
    attributes_[i] = static_cast<std::uint8_t>(foreground_ | (background_ << 4) | (blink_ ? 0x80 : 0));
    if (column_ == kColumns) {
      wrap_pending_ = true;
    } else {
      ++column_;
    }
  }

  std::size_t Csi(const std::string& bytes, std::size_t i) {
    EXPECT_EQ(bytes.at(i + 1), '[');
    std::size_t j = i + 2;
    const bool is_private = bytes.at(j) == '?';
    if (is_private) ++j;
    std::vector<int> params(1, 0);
    while (std::isdigit(static_cast<unsigned char>(bytes.at(j))) || bytes[j] == ';') {
      if (bytes[j] == ';') {
        params.push_back(0);
      } else {
        params.back() = params.back() * 10 + (bytes[j] - '0');
      }
      ++j;
    }
    const bool space = bytes[j] == ' ';
    if (space) ++j;
    const char final_byte = bytes.at(j);
    if (is_private) {
      cursor_visible_ = final_byte == 'h';
    } else if (space) {
      EXPECT_EQ(final_byte, 'q');
    } else if (final_byte == 'H') {
      row_ = params[0];
      column_ = params.size() > 1 ? params[1] : 1;
      wrap_pending_ = false;
    } else if (final_byte == 'G') {
      column_ = params[0];
      wrap_pending_ = false;
    } else if (final_byte >= 'A' && final_byte <= 'D') {
      EXPECT_FALSE(wrap_pending_) << "relative move while the cursor waits to wrap";
      const int n = std::max(params[0], 1);
      if (final_byte == 'A') row_ = std::max(row_ - n, 1);
      if (final_byte == 'B') row_ = std::min(row_ + n, kRows);
      if (final_byte == 'C') column_ = std::min(column_ + n, kColumns);
      if (final_byte == 'D') column_ = std::max(column_ - n, 1);
    } else if (final_byte == 'J') {
      std::fill(glyphs_.begin(), glyphs_.end(), U' ');
      std::fill(attributes_.begin(), attributes_.end(), 0xFF);
    } else if (final_byte == 'm') {
      Sgr(params);
    } else {
      ADD_FAILURE() << "unexpected CSI " << final_byte;
    }
    return j + 1;
  }

  void Sgr(const std::vector<int>& params) {
    for (std::size_t k = 0; k < params.size(); ++k) {
      const int n = params[k];
      if (n == 0) {
        pen_known_ = false;  // the terminal's own colours: no PC colour until both are set again
        fore_set_ = back_set_ = false;
        blink_ = false;
      } else if (n == 5 || n == 25) {
        blink_ = n == 5;
      } else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) {
        foreground_ = PcOfAnsi(n >= 90 ? n - 90 + 8 : n - 30);
        fore_set_ = true;
      } else if (n >= 40 && n <= 47) {
        background_ = PcOfAnsi(n - 40);
        back_set_ = true;
      } else if ((n == 38 || n == 48) && k + 4 < params.size() && params[k + 1] == 2) {
        const Rgb rgb{static_cast<std::uint8_t>(params[k + 2]), static_cast<std::uint8_t>(params[k + 3]),
                      static_cast<std::uint8_t>(params[k + 4])};
        const auto& palette = CgaPalette();
        const int pc = static_cast<int>(std::find(palette.begin(), palette.end(), rgb) - palette.begin());
        EXPECT_LT(pc, 16) << "not a CGA colour";
        (n == 38 ? foreground_ : background_) = pc;
        (n == 38 ? fore_set_ : back_set_) = true;
        k += 4;
      } else {
        ADD_FAILURE() << "unexpected SGR " << n;
      }
    }
    pen_known_ = fore_set_ && back_set_;
  }

  static int PcOfAnsi(int ansi) {
    for (int pc = 0; pc < 16; ++pc) {
      if (AnsiColorOf(pc) == ansi) return pc;
    }
    return -1;
  }

  std::vector<char32_t> glyphs_;
  std::vector<std::uint8_t> attributes_;
  int row_ = 1, column_ = 1;
  bool wrap_pending_ = false;
  bool cursor_visible_ = true;
  int foreground_ = 0, background_ = 0;
  bool blink_ = false;
  bool fore_set_ = false, back_set_ = false, pen_known_ = false;
};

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
    Screen screen;
    FrameEncoder encoder(true_color);  // the pen and what the terminal shows exactly, carried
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
    screen.ExpectShows(shown, "seed " + std::to_string(seed) + " full paint");
    screen.ExpectPicture(encoder.picture(), "seed " + std::to_string(seed) + " full paint");
    for (int step = 1; step <= 200 && !HasFailure(); ++step) {
      Frame next = shown;
      Step(next, rng);
      const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
      screen.Replay(encoder.Encode(next));
      screen.ExpectShows(next, where);
      screen.ExpectPicture(encoder.picture(), where);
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
  const std::string start = "\x1b[0m\x1b[2J\x1b[1;1H\x1b[0;93;41mA";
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
