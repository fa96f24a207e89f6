// keyvane_termcheck: the terminal device on its own, for the tmux tests. It paints every code page
// 437 glyph and a few attributes, then shows each keystroke it gets on row 20 as
// "#<count> KEY <bytes> SHIFT <flags>", and ends on Esc followed by q. "%" also draws on row 25 and
// "^" on row 1, so that a test can see which rows a 24-row terminal shows after each.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "linux_pc/terminal_device.h"

namespace {

using keyvane::Cell;
using keyvane::Frame;

void Put(Frame& frame, int row, int column, const std::string& text, std::uint8_t attribute) {
  for (char c : text) {
    if (column > keyvane::kColumns) break;
    frame.at(row, column++) = Cell{static_cast<std::uint8_t>(c), attribute};
  }
}

void ClearRow(Frame& frame, int row) {
  for (int column = 1; column <= keyvane::kColumns; ++column) frame.at(row, column) = Cell{};
}

// Rows 3..10: "XX:" then 32 glyphs from code XX (hex) then "|".
// Row 12: "FG:" then 16 cells 'a'+n in foreground n on background 0.
// Row 13: "BG:" then 8 cells 'A'+n in foreground 15 on background n.
// Row 14: "BLINK:" then 'Z' in 0x8E and 'W' in 0xF1.
Frame TestScreen(Frame frame) {
  Put(frame, 1, 1, "KEYVANE TERMCHECK PID " + std::to_string(::getpid()), 0x1F);
  static const char kHex[] = "0123456789ABCDEF";
  for (int line = 0; line < 8; ++line) {
    int row = 3 + line;
    int first = line * 32;
    Put(frame, row, 1, std::string{kHex[first >> 4], kHex[first & 15], ':'}, 0x07);
    for (int k = 0; k < 32; ++k) frame.at(row, 4 + k) = Cell{static_cast<std::uint8_t>(first + k), 0x07};
    Put(frame, row, 36, "|", 0x07);
  }
  Put(frame, 12, 1, "FG:", 0x07);
  for (int n = 0; n < 16; ++n)
    frame.at(12, 4 + n) = Cell{static_cast<std::uint8_t>('a' + n), static_cast<std::uint8_t>(n)};
  Put(frame, 13, 1, "BG:", 0x07);
  for (int n = 0; n < 8; ++n)
    frame.at(13, 4 + n) = Cell{static_cast<std::uint8_t>('A' + n), static_cast<std::uint8_t>(0x0F | (n << 4))};
  Put(frame, 14, 1, "BLINK:", 0x07);
  frame.at(14, 7) = Cell{'Z', 0x8E};
  frame.at(14, 8) = Cell{'W', 0xF1};
  Put(frame, 20, 1, "#0 READY", 0x07);
  Put(frame, 22, 1, "Esc then q ends", 0x07);
  return frame;
}

}  // namespace

int main() {
  std::string error;
  auto terminal = keyvane::TerminalDevice::Open(error);
  if (!terminal) {
    std::fprintf(stderr, "keyvane_termcheck: %s\n", error.c_str());
    return 1;
  }
  Frame frame = TestScreen(terminal->StartScreen());
  int count = 0;
  bool after_esc = false;
  std::uint64_t shown_ticks = ~std::uint64_t{0};
  for (;;) {
    // The clock, so that a test can see the device wakes up by itself for a timed wait.
    std::uint64_t ticks = terminal->Ticks() / 18;
    if (ticks != shown_ticks) {
      shown_ticks = ticks;
      ClearRow(frame, 24);
      Put(frame, 24, 1, "SECONDS " + std::to_string(ticks), 0x07);
    }
    auto key = terminal->PollKey();
    if (!key) {
      terminal->IdleUntil(frame, (ticks + 1) * 18);
      continue;
    }
    ++count;
    std::string line = "#" + std::to_string(count) + " KEY";
    for (char c : key->text) line += " " + std::to_string(static_cast<unsigned char>(c));
    line += " SHIFT " + std::to_string(key->shift_flags);
    ClearRow(frame, 20);
    Put(frame, 20, 1, line, 0x07);
    if (key->text == "%") {
      ClearRow(frame, 25);
      Put(frame, 25, 1, "LAST ROW DRAWN " + std::to_string(count), 0x07);
    }
    if (key->text == "^") {
      ClearRow(frame, 1);
      Put(frame, 1, 1, "FIRST ROW DRAWN " + std::to_string(count), 0x1F);
    }
    terminal->Present(frame);
    if (after_esc && key->text == "q") break;
    after_esc = key->text == "\x1b";
  }
  terminal->Shutdown("TERMCHECK FAREWELL \x9a\r\nSECOND LINE\r\n");
  return 0;
}
