// Shared PC, compiled by both PCs (the Linux program and KEYVANE.EXE).
// What a console sits on: the screen it shows, the keys it reads, the clock and the speaker.
// Two devices exist: the terminal (the user's real terminal) and the virtual one (headless, for tests).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace keyvane {

constexpr int kRows = 25;
constexpr int kColumns = 80;

struct Cell {
  std::uint8_t character = 32;
  std::uint8_t attribute = 7;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// What the screen shows: the cells, the cursor, and whether and how the cursor is shown.
struct Frame {
  std::array<Cell, kRows * kColumns> cells{};
  int cursor_row = 1;     // 1..25
  int cursor_column = 1;  // 1..80
  bool cursor_shown = false;
  int scan_first = 6;  // cursor shape, scan lines 0..31
  int scan_last = 7;
  Cell& at(int row, int column) { return cells[(row - 1) * kColumns + (column - 1)]; }
  const Cell& at(int row, int column) const { return cells[(row - 1) * kColumns + (column - 1)]; }
  friend bool operator==(const Frame&, const Frame&) = default;
};

// One PC keystroke: one character, or character 0 and the scan code; with the Shift state of the
// keystroke (bit 0 right Shift, bit 1 left Shift), which feeds the keyboard status byte.
struct KeyStroke {
  std::string text;
  std::uint8_t shift_flags = 0;
  friend bool operator==(const KeyStroke&, const KeyStroke&) = default;
};

inline KeyStroke CharKey(unsigned char c) { return KeyStroke{std::string(1, static_cast<char>(c)), 0}; }
inline KeyStroke ScanKey(unsigned char scan, std::uint8_t shift_flags = 0) {
  std::string text(1, '\0');
  text.push_back(static_cast<char>(scan));
  return KeyStroke{text, shift_flags};
}

class Device {
 public:
  virtual ~Device() = default;

  // The next keystroke if one is waiting; never waits.
  virtual std::optional<KeyStroke> PollKey() = 0;
  // Called when a keyboard read found nothing: show `frame` (only what changed) and sleep until
  // input arrives. A device may wake sooner (the virtual one at each clock tick); callers look
  // for a key again and come back.
  virtual void Idle(const Frame& frame) = 0;
  // The same for a wait that is timed: sleeps until input arrives or the clock reaches `tick`,
  // or sooner. The default suits a device whose Idle returns at every tick.
  virtual void IdleUntil(const Frame& frame, std::uint64_t tick) {
    (void)tick;
    Idle(frame);
  }
  // Shows `frame` now, without waiting.
  virtual void Present(const Frame& frame) = 0;
  // The 18.2 Hz clock, in ticks since some start.
  virtual std::uint64_t Ticks() = 0;
  // Starts a tone; returns at once.
  virtual void Tone(int frequency_hz, int duration_ticks) = 0;
  // The short beep of character 7.
  virtual void Beep() = 0;
};

}  // namespace keyvane
