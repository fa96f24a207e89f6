#include "pc/console.h"

#include <algorithm>
#include <source_location>

#include "pc/dos_error.h"
#include "pc/error_path.h"
#include "pc/line_editor.h"

namespace keyvane {
namespace {

constexpr int kScrollBottom = 24;  // only rows 1 to 24 scroll

[[noreturn]] void IllegalFunctionCall(const std::source_location& where = std::source_location::current()) {
  RaiseDosError(kIllegalFunctionCall, where);
}

void CheckRow(int row) {
  if (row < 1 || row > kRows) IllegalFunctionCall();
}
void CheckColumn(int column) {
  if (column < 1 || column > kColumns) IllegalFunctionCall();
}

}  // namespace

std::uint8_t AttributeOf(int foreground, int background) {
  int attribute = (foreground & 15) + 16 * (background & 7);
  if (foreground >= 16) attribute += 128;
  return static_cast<std::uint8_t>(attribute);
}

Console::Console(Device& device, const Frame& start) : device_(device), frame_(start) {
  row_ = start.cursor_row;
  column_ = start.cursor_column;
  if (row_ < 1 || row_ > kRows) row_ = 1;
  if (column_ < 1 || column_ > kColumns) column_ = 1;
  // DOS left the cursor on the last row: the console takes row 24 and scrolls once before it is
  // first used for anything but reading the cursor or the keyboard.
  if (row_ == kRows) {
    row_ = kScrollBottom;
    start_scroll_due_ = true;
  }
  frame_.cursor_shown = false;
  SyncCursor();
}

void Console::StartRule() {
  if (!start_scroll_due_) return;
  start_scroll_due_ = false;
  ScrollRaw(1, kScrollBottom, CurrentAttribute());
}

void Console::SyncCursor() {
  frame_.cursor_row = row_;
  frame_.cursor_column = column_;
}

void Console::SetColor(int foreground, std::optional<int> background) {
  StartRule();
  if (foreground < 0 || foreground > 31) IllegalFunctionCall();
  if (background && (*background < 0 || *background > 15)) IllegalFunctionCall();
  foreground_ = foreground;
  if (background) background_ = *background & 7;
}

void Console::MoveCursor(std::optional<int> row, std::optional<int> column, std::optional<int> shown,
                         std::optional<int> scan_first, std::optional<int> scan_last) {
  StartRule();
  if (row) CheckRow(*row);
  if (column) CheckColumn(*column);
  if (shown && *shown != 0 && *shown != 1) IllegalFunctionCall();
  if (scan_first && (*scan_first < 0 || *scan_first > 31)) IllegalFunctionCall();
  if (scan_last && (*scan_last < 0 || *scan_last > 31)) IllegalFunctionCall();
  if (scan_last && !scan_first) IllegalFunctionCall();
  if (row || column) {
    int new_row = row ? *row : CursorRow();
    int new_column = column ? *column : CursorColumn();
    waiting_past_end_ = false;
    row_ = new_row;
    column_ = new_column;
  }
  if (shown) frame_.cursor_shown = *shown == 1;
  if (scan_first) {
    frame_.scan_first = *scan_first;
    frame_.scan_last = scan_last ? *scan_last : *scan_first;
  }
  SyncCursor();
}

void Console::ClearScreen() {
  StartRule();
  ClearRaw(1, 1, kRows, kColumns, CurrentAttribute());
  row_ = 1;
  column_ = 1;
  waiting_past_end_ = false;
  SyncCursor();
}

void Console::LineBreak() {
  waiting_past_end_ = false;
  column_ = 1;
  if (row_ >= kScrollBottom) {
    ScrollRaw(1, kScrollBottom, CurrentAttribute());
    row_ = kScrollBottom;
  } else {
    ++row_;
  }
}

void Console::PutGlyph(std::uint8_t character) {
  if (waiting_past_end_) LineBreak();
  frame_.at(row_, column_) = Cell{character, CurrentAttribute()};
  if (column_ == kColumns) {
    waiting_past_end_ = true;
  } else {
    ++column_;
  }
}

void Console::WriteCharacter(std::uint8_t character) {
  switch (character) {
    case 7: device_.Beep(); return;
    case 9:
      if (waiting_past_end_) LineBreak();
      do {
        PutGlyph(' ');
      } while (!waiting_past_end_ && (column_ - 1) % 8 != 0);
      return;
    case 10:
    case 13: LineBreak(); return;
    case 11:
      row_ = 1;
      column_ = 1;
      waiting_past_end_ = false;
      return;
    case 12:
      ClearRaw(1, 1, kRows, kColumns, CurrentAttribute());
      row_ = 1;
      column_ = 1;
      waiting_past_end_ = false;
      return;
    case 28:
    case 29:
    case 30:
    case 31:
      waiting_past_end_ = false;
      if (character == 28 && column_ < kColumns) ++column_;
      if (character == 29 && column_ > 1) --column_;
      if (character == 30 && row_ > 1) --row_;
      if (character == 31 && row_ < kRows) ++row_;
      return;
    default: PutGlyph(character);
  }
}

void Console::WriteText(std::string_view text, bool line_break) {
  StartRule();
  int room = kColumns - column_ + 1;
  if (!waiting_past_end_ && column_ != 1 && static_cast<int>(text.size()) > room) LineBreak();
  for (char c : text) WriteCharacter(static_cast<std::uint8_t>(c));
  if (line_break) LineBreak();
  SyncCursor();
}

int Console::ReadCell(int row, int column, CellPart part) {
  StartRule();
  CheckRow(row);
  CheckColumn(column);
  const Cell& cell = frame_.at(row, column);
  if (part == CellPart::kAttribute) return cell.attribute;
  return cell.character == 0 ? 32 : cell.character;
}

void Console::CheckSpan(int row, int column, int count) {
  StartRule();
  CheckRow(row);
  CheckColumn(column);
  if (count < 0) IllegalFunctionCall();
  if (count > 0) CheckColumn(column + count - 1);
}

void Console::ReadCells(int row, int column, int count, std::uint8_t* characters, std::uint8_t* attributes) {
  CheckSpan(row, column, count);
  const Cell* cell = &frame_.at(row, column);
  for (int k = 0; k < count; ++k, ++cell) {
    characters[k] = cell->character == 0 ? 32 : cell->character;
    attributes[k] = cell->attribute;
  }
}

void Console::PutCells(int row, int column, int count, const std::uint8_t* characters, const std::uint8_t* attributes) {
  CheckSpan(row, column, count);
  Cell* cell = &frame_.at(row, column);
  for (int k = 0; k < count; ++k, ++cell) *cell = Cell{characters[k], attributes[k]};
}

void Console::PutCell(int row, int column, int character, int attribute) {
  StartRule();
  CheckRow(row);
  CheckColumn(column);
  if (character < 0 || character > 255 || attribute < 0 || attribute > 255) IllegalFunctionCall();
  frame_.at(row, column) = Cell{static_cast<std::uint8_t>(character), static_cast<std::uint8_t>(attribute)};
}

int Console::CursorRow() {
  if (waiting_past_end_) return row_ >= kScrollBottom ? kScrollBottom : row_ + 1;
  return row_;
}

int Console::CursorColumn() { return waiting_past_end_ ? 1 : column_; }

// One key at a time: the keys typed ahead wait in the device's own bounded buffer (the BIOS's on
// the real PC), never in a queue of the console's that grows as fast as they come.
void Console::FillKeys() {
  if (!key_) key_ = device_.PollKey();
}

std::optional<KeyStroke> Console::TakeKey() {
  FillKeys();
  std::optional<KeyStroke> key = std::move(key_);
  key_.reset();
  if (key) keyboard_flags_ = key->shift_flags;
  return key;
}

std::string Console::ReadKey() {
  if (auto key = TakeKey()) return key->text;
  Idle();
  return {};
}

bool Console::KeyWaiting() {
  FillKeys();
  return key_.has_value();
}

void Console::Idle() {
  SyncCursor();
  device_.Idle(frame_);
  // Shown at the start of the wait, and nothing changed during it: the screen is up to date now.
  shown_at_tick_ = device_.Ticks();
}

void Console::IdleUntil(std::uint64_t tick) {
  SyncCursor();
  device_.IdleUntil(frame_, tick);
  // As Idle: the screen is up to date at the end of the wait, so work that follows a timed pause
  // does not show it again at once, half drawn, for a tick that passed while nothing changed.
  shown_at_tick_ = device_.Ticks();
}

void Console::Present() {
  SyncCursor();
  shown_at_tick_ = device_.Ticks();
  device_.Present(frame_);
}

// The line being typed, echoed on the screen from where it started. It wraps at column 80, and
// rows 1 to 24 scroll up as the console scrolls them when a line runs past the last of them.
class Console::LineEcho {
 public:
  explicit LineEcho(Console& console) : console_(console), start_row_(console.row_), start_column_(console.column_) {}

  // Draws `line` from place `from` to the end of the longer of it and what was drawn before (so a
  // shorter line leaves blanks), and puts the cursor at place `cursor`.
  void Show(const std::string& line, std::size_t from, std::size_t cursor) {
    const std::size_t end = std::max(line.size(), drawn_length_);
    KeepVisible(end);
    const std::uint8_t attribute = console_.CurrentAttribute();
    for (std::size_t i = from; i < end; ++i) {
      int row = 0, column = 0;
      PlaceOf(i, row, column);
      if (row > kRows) break;
      const std::uint8_t character = i < line.size() ? static_cast<std::uint8_t>(line[i]) : ' ';
      console_.frame_.at(row, column) = Cell{character, attribute};
    }
    drawn_length_ = line.size();
    PlaceCursor(cursor);
  }

  // The line is done and the cursor at its end. A line that ends exactly in column 80 leaves the
  // cursor waiting there, as written text does, so the line break after it moves down one row,
  // not two.
  void Close(std::size_t length) {
    if (length == 0 || (start_column_ - 1 + static_cast<int>(length)) % kColumns != 0) return;
    PlaceCursor(length - 1);
    console_.waiting_past_end_ = true;
  }

 private:
  // Screen place of the character at `index` of the line.
  void PlaceOf(std::size_t index, int& row, int& column) const {
    const int offset = start_column_ - 1 + static_cast<int>(index);
    row = start_row_ + offset / kColumns;
    column = offset % kColumns + 1;
  }
  void PlaceCursor(std::size_t index) {
    int row = 0, column = 0;
    PlaceOf(index, row, column);
    console_.row_ = std::min(row, kRows);
    console_.column_ = column;
    console_.SyncCursor();
  }
  // Keeps `length` characters (and the cell after them, where the cursor may stand) on the screen.
  void KeepVisible(std::size_t length) {
    int row = 0, column = 0;
    PlaceOf(length, row, column);
    while (row > kScrollBottom && start_row_ > 1 && row > start_row_) {
      console_.ScrollRaw(1, kScrollBottom, console_.CurrentAttribute());
      --start_row_;
      --row;
    }
  }

  Console& console_;
  int start_row_;
  const int start_column_;
  std::size_t drawn_length_ = 0;
};

std::string Console::ReadLine(std::string_view prompt) {
  StartRule();
  WriteText(prompt, false);
  if (waiting_past_end_) LineBreak();
  const bool was_shown = frame_.cursor_shown;
  frame_.cursor_shown = true;

  LineEditor editor;
  LineEcho echo(*this);
  for (;;) {
    std::optional<KeyStroke> key = TakeKey();
    if (!key) {
      Idle();
      continue;
    }
    const LineEditor::Step step = editor.Take(*key);
    if (step.refused) device_.Beep();
    const std::string& line = editor.line();
    echo.Show(line, std::min(step.changed_from, line.size()), editor.cursor());
    switch (step.end) {
      case LineEditor::End::kNone: break;
      case LineEditor::End::kEnter:
        echo.Close(line.size());
        LineBreak();
        frame_.cursor_shown = was_shown;
        SyncCursor();
        return line;
      case LineEditor::End::kBreak:
        // No line end of its own: what ends the run (the report's CR LF) writes the one that follows.
        WriteText("*Break*", false);
        AppendFarewell("*Break*");
        frame_.cursor_shown = was_shown;
        RaiseBreak();
    }
  }
}

void Console::SetHardwareCursor(int row, int column) {
  StartRule();
  row_ = std::clamp(row, 1, kRows);
  column_ = std::clamp(column, 1, kColumns);
  waiting_past_end_ = false;
  SyncCursor();
}

void Console::SetCellRaw(int row, int column, std::uint8_t character, std::uint8_t attribute) {
  StartRule();
  if (row < 1 || row > kRows || column < 1 || column > kColumns) return;
  frame_.at(row, column) = Cell{character, attribute};
}

void Console::ScrollRaw(int top, int bottom, std::uint8_t attribute) {
  // The rows lie one after the other, so the scroll is one move of the rows below the top.
  Cell* const first = &frame_.at(top, 1);
  Cell* const last = &frame_.at(bottom, 1);
  std::copy(first + kColumns, last + kColumns, first);
  std::fill(last, last + kColumns, Cell{' ', attribute});
}

void Console::ClearRaw(int top, int left, int bottom, int right, std::uint8_t attribute) {
  for (int row = top; row <= bottom; ++row)
    for (int column = left; column <= right; ++column) frame_.at(row, column) = Cell{' ', attribute};
}

void Console::AdoptCursorAfterCommand() {
  StartRule();
  waiting_past_end_ = false;
  if (row_ == kRows) LineBreak();
  SyncCursor();
}

}  // namespace keyvane
