// Shared PC, compiled by both PCs (the Linux program and KEYVANE.EXE).
// The PC's 80x25 colour text console and its keyboard: a pure cell model (no I/O of its own) over a
// Device that shows it and feeds it keys. Rows and columns count from 1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pc/device.h"

namespace keyvane {

// What RaiseBreak throws on this PC, from ReadLine after Ctrl+C has written "*Break*": the program
// ends the way the fatal-error report ends it.
struct BreakRequested {};

// Attribute byte of a colour pair: foreground 0..31 (16 and up blink), background 0..15 (8 and up
// act as 0..7).
std::uint8_t AttributeOf(int foreground, int background);

class Console {
 public:
  // `start` is the screen and cursor as the firmware left them.
  Console(Device& device, const Frame& start);

  void SetColor(int foreground, std::optional<int> background = std::nullopt);
  void MoveCursor(std::optional<int> row, std::optional<int> column = std::nullopt,
                  std::optional<int> shown = std::nullopt, std::optional<int> scan_first = std::nullopt,
                  std::optional<int> scan_last = std::nullopt);
  void ClearScreen();
  void WriteText(std::string_view text, bool line_break);
  enum class CellPart { kCharacter, kAttribute };
  int ReadCell(int row, int column, CellPart part);
  // `count` cells of `row` from `column`, as ReadCell gives them one by one: the character (0 read
  // as 32) and the attribute of each, as bytes. A whole screen read at start costs one call a row.
  void ReadCells(int row, int column, int count, std::uint8_t* characters, std::uint8_t* attributes);
  void PutCell(int row, int column, int character, int attribute);
  // `count` cells of `row` from `column`, as PutCell puts them one by one.
  void PutCells(int row, int column, int count, const std::uint8_t* characters, const std::uint8_t* attributes);
  int CursorRow();
  int CursorColumn();
  std::string ReadKey();
  std::uint8_t KeyboardFlags() const { return keyboard_flags_; }
  std::string ReadLine(std::string_view prompt);

  // True when a keystroke is waiting; it stays for the next ReadKey.
  bool KeyWaiting();
  // Lets the device show the screen and sleep until input arrives (or sooner).
  void Idle();
  // The same, for a timed wait: until input arrives or the clock reaches `tick` (or sooner).
  void IdleUntil(std::uint64_t tick);
  // Shows the screen now.
  void Present();
  // Called by work that goes on without waiting for a key (each host operation on a file): once a
  // clock tick (about 55 ms) has passed since the screen was last shown, it is shown again, so that
  // what the work drew meanwhile is seen while it runs.
  void Busy() {
    if (device_.Ticks() != shown_at_tick_) Present();
  }

  // --- For DOS console output (the console driver) and the command interpreter ---
  // The cursor as the hardware holds it, without the waiting-cursor interpretation.
  int HardwareRow() const { return row_; }
  int HardwareColumn() const { return column_; }
  void SetHardwareCursor(int row, int column);
  void SetCellRaw(int row, int column, std::uint8_t character, std::uint8_t attribute);
  // Scrolls rows top..bottom up by one and blanks the bottom row with `attribute`.
  void ScrollRaw(int top, int bottom, std::uint8_t attribute);
  void ClearRaw(int top, int left, int bottom, int right, std::uint8_t attribute);
  // After a run of the command interpreter: the console takes the cursor that the command left; on
  // row 25 a line break follows.
  void AdoptCursorAfterCommand();
  std::uint8_t CurrentAttribute() const { return AttributeOf(foreground_, background_); }

  // Text that ends a run without the screen being painted back (a report, "*Break*", a refusal to
  // start): the terminal device leaves it readable on the user's terminal.
  void AppendFarewell(std::string_view text) { farewell_ += text; }
  const std::string& farewell() const { return farewell_; }
  void ClearFarewell() { farewell_.clear(); }

  const Frame& frame() const { return frame_; }
  Device& device() { return device_; }
  int foreground() const { return foreground_; }
  int background() const { return background_; }

 private:
  class LineEcho;  // ReadLine's echo of the line being typed

  void StartRule();
  // The start rule, then a span of `count` cells of `row` from `column` that must lie on the screen.
  void CheckSpan(int row, int column, int count);
  void LineBreak();
  void PutGlyph(std::uint8_t character);
  void WriteCharacter(std::uint8_t character);
  void SyncCursor();
  void FillKeys();
  std::optional<KeyStroke> TakeKey();

  Device& device_;
  Frame frame_;
  int foreground_ = 7;
  int background_ = 0;
  int row_ = 1;
  int column_ = 1;
  bool waiting_past_end_ = false;  // the cursor waits past column 80
  bool start_scroll_due_ = false;  // the cursor started on row 25
  std::uint8_t keyboard_flags_ = 0;
  std::optional<KeyStroke> key_;  // polled by KeyWaiting and not yet read
  std::string farewell_;
  std::uint64_t shown_at_tick_ = 0;  // the clock when the screen was last shown
};

}  // namespace keyvane
