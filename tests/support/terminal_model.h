// A terminal for the frame encoder's tests: replays the bytes the encoder writes and shows what a
// terminal would then hold, cell by cell, in the terminal's own terms (glyphs, ANSI or RGB colours,
// blink, the cursor) and as PC attributes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pc/device.h"

namespace keyvane::support {

// What each PC colour must look like, written out here rather than derived from the encoder.
constexpr int kAnsiOfPc[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
constexpr int kRgbOfPc[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                              0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// A colour as the terminal holds it: its default, one of the 16 ANSI colours, or RGB.
struct TermColor {
  enum Kind { kDefault, kAnsi, kRgb } kind = kDefault;
  int value = 0;  // ANSI index 0..15, or 0xRRGGBB
  friend bool operator==(const TermColor&, const TermColor&) = default;
};

struct TermCell {
  char32_t glyph = U' ';
  TermColor foreground, background;
  bool blink = false;
};

// Just enough of an xterm to replay what the frame encoder writes. Anything else it meets is a
// fault of the encoder and fails the test: another escape, bad UTF-8, a control byte, a cell drawn
// in the terminal's own colours (no PC colour), a move that scrolls the screen (LF, IND or RI at
// the edge). Writing into the
// last column leaves the cursor waiting there, as xterm does; the next character wraps. Erasing
// fills in the background set where the terminal says so (bce), else in the terminal's own. DECSC
// saves the place and the colours, DECRC brings them back. Newline mode (LNM) is not known until
// it is set or reset (ESC [ 20 h or l): while it is not, an LF anywhere but at the first column
// fails, since in newline mode it would also go back there; set, an LF is a CR and an LF.
class TermModel {
 public:
  explicit TermModel(bool erases_in_background = true)
      : erases_in_background_(erases_in_background), cells_(kRows * kColumns) {}

  void Replay(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      auto b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1B) {
        i = Escape(bytes, i);
      } else if (b == '\r' || b == '\n' || b == '\b') {
        Control(b);
        ++i;
      } else if (b < 0x20 || b == 0x7F) {
        ADD_FAILURE() << "control byte " << int(b) << " at " << i;
        ++i;
      } else {
        char32_t cp = 0;
        std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        cp = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; k < length; ++k) {
          if (i + k >= bytes.size() || (static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) {
            ADD_FAILURE() << "bad UTF-8 at " << i;
            return;
          }
          cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
        }
        Print(cp);
        i += length;
      }
    }
  }

  const TermCell& at(int row, int column) const { return cells_[(row - 1) * kColumns + (column - 1)]; }
  // The PC attribute the cell shows (foreground, background, blink); nothing where a colour is the
  // terminal's own or no PC colour.
  std::optional<std::uint8_t> PcAttribute(int row, int column) const {
    const TermCell& cell = at(row, column);
    const int foreground = PcColorOf(cell.foreground), background = PcColorOf(cell.background);
    if (foreground < 0 || background < 0 || background > 7) return std::nullopt;
    return static_cast<std::uint8_t>(foreground | (background << 4) | (cell.blink ? 0x80 : 0));
  }
  // True while the cursor waits past the last column for the next character.
  bool waiting_to_wrap() const { return wrap_pending_; }
  int cursor_row = 1;
  int cursor_column = 1;
  bool cursor_visible = true;
  int cursor_style = 0;
  // Newline mode: not known (the model's start, as a terminal an earlier program may have left in
  // it), off or on.
  enum class NewlineMode { kUnknown, kOff, kOn } newline_mode = NewlineMode::kUnknown;

 private:
  void Print(char32_t cp) {
    EXPECT_TRUE(foreground_.kind != TermColor::kDefault && background_.kind != TermColor::kDefault)
        << "a cell drawn in the terminal's own colours";
    if (wrap_pending_) {
      wrap_pending_ = false;
      cursor_column = 1;
      EXPECT_LT(cursor_row, kRows) << "the encoder made the screen scroll";
      cursor_row = std::min(cursor_row + 1, kRows);
    }
    TermCell& cell = cells_[(cursor_row - 1) * kColumns + (cursor_column - 1)];
    cell.glyph = cp;
    cell.foreground = foreground_;
    cell.background = background_;
    cell.blink = blink_;
    if (cursor_column == kColumns) {
      wrap_pending_ = true;
    } else {
      ++cursor_column;
    }
  }

  // CR, LF and BS as xterm takes them. Terminals differ on BS while the cursor waits to wrap (one
  // cell back from the last column, or the last column itself), and in newline mode an LF is also
  // a CR: the encoder must leave both cases alone.
  void Control(unsigned char b) {
    if (b == '\r') {
      cursor_column = 1;
      wrap_pending_ = false;
    } else if (b == '\n') {
      if (newline_mode == NewlineMode::kUnknown) {
        EXPECT_EQ(cursor_column, 1) << "LF but after CR";
      }
      EXPECT_FALSE(wrap_pending_) << "LF while the cursor waits to wrap";
      EXPECT_LT(cursor_row, kRows) << "LF on the last row scrolls";
      cursor_row = std::min(cursor_row + 1, kRows);
      if (newline_mode == NewlineMode::kOn) cursor_column = 1;
    } else {
      EXPECT_FALSE(wrap_pending_) << "BS while the cursor waits to wrap";
      cursor_column = std::max(cursor_column - 1, 1);
    }
  }

  std::size_t Escape(const std::string& bytes, std::size_t i) {
    // IND and RI: a row down or up in the same column; at the bottom or top they scroll, and
    // terminals differ on what they do to a cursor waiting to wrap.
    if (i + 1 < bytes.size() && (bytes[i + 1] == 'D' || bytes[i + 1] == 'M')) {
      EXPECT_FALSE(wrap_pending_) << "IND or RI while the cursor waits to wrap";
      if (bytes[i + 1] == 'D') {
        EXPECT_LT(cursor_row, kRows) << "IND on the last row scrolls";
        cursor_row = std::min(cursor_row + 1, kRows);
      } else {
        EXPECT_GT(cursor_row, 1) << "RI on the first row scrolls";
        cursor_row = std::max(cursor_row - 1, 1);
      }
      return i + 2;
    }
    // DECSC and DECRC: the place and the colours saved and brought back. Terminals differ on
    // whether a cursor waiting to wrap is saved as waiting: the encoder must not save one.
    if (i + 1 < bytes.size() && bytes[i + 1] == '7') {
      EXPECT_FALSE(wrap_pending_) << "DECSC while the cursor waits to wrap";
      saved_ = Saved{cursor_row, cursor_column, foreground_, background_, blink_};
      return i + 2;
    }
    if (i + 1 < bytes.size() && bytes[i + 1] == '8') {
      EXPECT_TRUE(saved_.has_value()) << "DECRC with nothing saved";
      if (saved_) {
        cursor_row = saved_->row;
        cursor_column = saved_->column;
        foreground_ = saved_->foreground;
        background_ = saved_->background;
        blink_ = saved_->blink;
      }
      wrap_pending_ = false;
      return i + 2;
    }
    if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
      ADD_FAILURE() << "escape other than CSI at " << i;
      return i + 1;
    }
    std::size_t j = i + 2;
    bool is_private = j < bytes.size() && bytes[j] == '?';
    if (is_private) ++j;
    std::vector<int> params(1, -1);
    while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';')) {
      if (bytes[j] == ';') {
        params.push_back(-1);
      } else {
        params.back() = (params.back() < 0 ? 0 : params.back() * 10) + (bytes[j] - '0');
      }
      ++j;
    }
    std::string intermediate;
    while (j < bytes.size() && bytes[j] == ' ') intermediate += bytes[j++];
    if (j >= bytes.size()) {
      ADD_FAILURE() << "unfinished CSI at " << i;
      return j;
    }
    char final_byte = bytes[j];
    auto p = [&params](std::size_t k, int fallback) {
      return k < params.size() && params[k] >= 0 ? params[k] : fallback;
    };
    if (is_private) {
      EXPECT_EQ(p(0, 0), 25) << "private mode other than DECTCEM";
      EXPECT_TRUE(final_byte == 'h' || final_byte == 'l');
      cursor_visible = final_byte == 'h';
    } else if (intermediate.empty() && (final_byte == 'h' || final_byte == 'l')) {
      EXPECT_EQ(p(0, 0), 20) << "mode other than LNM";
      newline_mode = final_byte == 'h' ? NewlineMode::kOn : NewlineMode::kOff;
    } else if (intermediate == " " && final_byte == 'q') {
      cursor_style = p(0, 0);
    } else if (!intermediate.empty()) {
      ADD_FAILURE() << "unexpected intermediate at " << i;
    } else if (final_byte == 'H') {
      cursor_row = std::clamp(p(0, 1), 1, kRows);
      cursor_column = std::clamp(p(1, 1), 1, kColumns);
      wrap_pending_ = false;
    } else if (final_byte == 'G') {
      cursor_column = std::clamp(p(0, 1), 1, kColumns);
      wrap_pending_ = false;
    } else if (final_byte >= 'A' && final_byte <= 'D') {
      EXPECT_FALSE(wrap_pending_) << "relative move while the cursor waits to wrap";
      const int n = std::max(p(0, 1), 1);
      if (final_byte == 'A') cursor_row = std::max(cursor_row - n, 1);
      if (final_byte == 'B') cursor_row = std::min(cursor_row + n, kRows);
      if (final_byte == 'C') cursor_column = std::min(cursor_column + n, kColumns);
      if (final_byte == 'D') cursor_column = std::max(cursor_column - n, 1);
    } else if (final_byte == 'J') {
      EXPECT_EQ(p(0, 0), 2) << "only whole-screen erase expected";
      const TermColor erased = erases_in_background_ ? background_ : TermColor{};
      for (TermCell& cell : cells_)
        cell = TermCell{U' ', erases_in_background_ ? foreground_ : TermColor{}, erased, false};
    } else if (final_byte == 'm') {
      Sgr(params);
    } else {
      ADD_FAILURE() << "unexpected CSI final '" << final_byte << "' at " << i;
    }
    return j + 1;
  }

  void Sgr(const std::vector<int>& params) {
    for (std::size_t k = 0; k < params.size(); ++k) {
      int n = params[k] < 0 ? 0 : params[k];
      if (n == 0) {
        foreground_ = background_ = TermColor{};
        blink_ = false;
      } else if (n == 5) {
        blink_ = true;
      } else if (n == 25) {
        blink_ = false;
      } else if (n >= 30 && n <= 37) {
        foreground_ = {TermColor::kAnsi, n - 30};
      } else if (n >= 90 && n <= 97) {
        foreground_ = {TermColor::kAnsi, n - 90 + 8};
      } else if (n >= 40 && n <= 47) {
        background_ = {TermColor::kAnsi, n - 40};
      } else if ((n == 38 || n == 48) && k + 4 < params.size() && params[k + 1] == 2) {
        TermColor c{TermColor::kRgb, (params[k + 2] << 16) | (params[k + 3] << 8) | params[k + 4]};
        (n == 38 ? foreground_ : background_) = c;
        k += 4;
      } else {
        ADD_FAILURE() << "unexpected SGR " << n;
      }
    }
  }

  // The PC colour of a colour as written, from the tables above (not from the encoder's own).
  static int PcColorOf(const TermColor& color) {
    for (int pc = 0; pc < 16; ++pc) {
      if (color.kind == TermColor::kAnsi && color.value == kAnsiOfPc[pc]) return pc;
      if (color.kind == TermColor::kRgb && color.value == kRgbOfPc[pc]) return pc;
    }
    return -1;
  }

  bool erases_in_background_;
  std::vector<TermCell> cells_;
  TermColor foreground_, background_;
  bool blink_ = false;
  bool wrap_pending_ = false;
  struct Saved {
    int row, column;
    TermColor foreground, background;
    bool blink;
  };
  std::optional<Saved> saved_;
};

}  // namespace keyvane::support
