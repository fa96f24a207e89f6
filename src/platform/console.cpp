/*
 * Keeps the text screen as a frame of character and attribute cells, writes to it by the PC's
 * cursor and scrolling rules, and hands it to the device when idling or presenting. Text passes
 * from WriteText through WriteCharacter to PutGlyph, which puts off the wrap after the last column
 * by setting waiting_past_end_; whatever moves the cursor must clear or honour that flag. The row
 * and column members are the working cursor, and SyncCursor copies them into the frame. Calls that
 * touch cells or place the cursor run StartRule first, so a scroll owed from the start happens
 * before them.
 */
#include "platform/console.h"

#include <algorithm>
#include <source_location>

#include "platform/dos_error.h"

namespace keyvane {
namespace {

constexpr int kScrollBottom = 24;  // only rows 1 to 24 scroll
constexpr std::size_t kLineLimit = 255;

[[noreturn]] void IllegalFunctionCall(const std::source_location& where = std::source_location::current()) {
  RaiseDosError(kIllegalFunctionCall, where);
}

void CheckRow(int row) {
  if (row < 1 || row > kRows) IllegalFunctionCall();
}
void CheckColumn(int column) {
  if (column < 1 || column > kColumns) IllegalFunctionCall();
}

// PC scan codes of the line editor's keys.
constexpr unsigned char kScanHome = 71, kScanLeft = 75, kScanRight = 77, kScanEnd = 79, kScanIns = 82,
                        kScanDel = 83;

}  // namespace

// Foreground 0 to 15 fills the low four bits and background 0 to 7 the next three; a foreground of
// 16 or more also sets the top bit. Foreground 30 on background 1 gives 14 + 16 + 128 = 158.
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

// Does the owed scroll once. Since callers run it before their own work, SetColor's new colours do
// not reach the row blanked here.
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
  // Both values are checked before either is stored, so a refused call leaves the colours alone.
  // Backgrounds 8 to 15 pass but lose their high bit: 12 is kept as 4.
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
    // An omitted half comes from the reported position, not from row_ and column_, so it must be
    // read before the waiting flag is cleared. With the cursor waiting after column 80 of row 5,
    // giving only a column lands on row 6.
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

// From row 24 or below, the text scrolls and the cursor ends on row 24. The frame's cursor is not
// updated here; that is left to the callers.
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
  // Filling the last column leaves the cursor there until another glyph comes, so a character in
  // the last cell of row 24 does not scroll the screen by itself.
  if (column_ == kColumns) {
    waiting_past_end_ = true;
  } else {
    ++column_;
  }
}

void Console::WriteCharacter(std::uint8_t character) {
  switch (character) {
    case 7:
      device_.Beep();
      return;
    case 9:
      if (waiting_past_end_) LineBreak();
      // Writes at least one blank, then goes on to column 9, 17 and so on: column 3 takes six
      // blanks, column 9 eight. The waiting flag stops it at the row's end, where column_ no
      // longer advances.
      do {
        PutGlyph(' ');
      } while (!waiting_past_end_ && (column_ - 1) % 8 != 0);
      return;
    // Either character is a whole line break, so a CR LF pair moves down twice.
    case 10:
    case 13:
      LineBreak();
      return;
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
    default:
      PutGlyph(character);
  }
}

void Console::WriteText(std::string_view text, bool line_break) {
  StartRule();
  // Text that does not fit in the rest of the row starts on a new one: at column 75 there is room
  // for 6, so 7 bytes break first. Control characters count towards the length. At column 1 a
  // break would gain nothing, and when waiting, the first glyph makes it.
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
  // A cell holding character 0 reads back as a blank, as in ReadCells.
  return cell.character == 0 ? 32 : cell.character;
}

void Console::ReadCells(int row, int column, int count, std::int16_t* characters, std::int16_t* attributes) {
  StartRule();
  CheckRow(row);
  CheckColumn(column);
  if (count < 0) IllegalFunctionCall();
  // The run must end on the same row: column 78 with count 4 would reach 81 and is refused. A
  // count of 0 skips the test, which would otherwise refuse column 1.
  if (count > 0) CheckColumn(column + count - 1);
  const Cell* cell = &frame_.at(row, column);
  for (int k = 0; k < count; ++k, ++cell) {
    characters[k] = static_cast<std::int16_t>(cell->character == 0 ? 32 : cell->character);
    attributes[k] = static_cast<std::int16_t>(cell->attribute);
  }
}

void Console::PutCells(int row, int column, int count, const std::int16_t* characters,
                       const std::int16_t* attributes) {
  StartRule();
  CheckRow(row);
  CheckColumn(column);
  if (count < 0) IllegalFunctionCall();
  if (count > 0) CheckColumn(column + count - 1);
  // Every value is checked before the first cell is written, so a bad one leaves the row
  // untouched.
  for (int k = 0; k < count; ++k) {
    if (characters[k] < 0 || characters[k] > 255 || attributes[k] < 0 || attributes[k] > 255) IllegalFunctionCall();
  }
  Cell* cell = &frame_.at(row, column);
  for (int k = 0; k < count; ++k, ++cell) {
    *cell = Cell{static_cast<std::uint8_t>(characters[k]), static_cast<std::uint8_t>(attributes[k])};
  }
}

void Console::PutCell(int row, int column, int character, int attribute) {
  StartRule();
  CheckRow(row);
  CheckColumn(column);
  if (character < 0 || character > 255 || attribute < 0 || attribute > 255) IllegalFunctionCall();
  frame_.at(row, column) = Cell{static_cast<std::uint8_t>(character), static_cast<std::uint8_t>(attribute)};
}

// While the wrap is pending, this and CursorColumn report where the next glyph will land: after
// column 80 of row 10 that is row 11, column 1. On row 24 it stays 24, because the wrap will
// scroll.
int Console::CursorRow() {
  if (waiting_past_end_) return row_ >= kScrollBottom ? kScrollBottom : row_ + 1;
  return row_;
}

int Console::CursorColumn() { return waiting_past_end_ ? 1 : column_; }

void Console::FillKeys() {
  while (auto key = device_.PollKey()) keys_.push_back(std::move(*key));
}

std::optional<KeyStroke> Console::TakeKey() {
  FillKeys();
  if (keys_.empty()) return std::nullopt;
  KeyStroke key = std::move(keys_.front());
  keys_.pop_front();
  // The flags follow the key being taken, not later ones still in the queue.
  keyboard_flags_ = key.shift_flags;
  return key;
}

// Does not wait for a key: with none queued it idles once and returns an empty string, so a caller
// can poll in a loop.
std::string Console::ReadKey() {
  if (auto key = TakeKey()) return key->text;
  Idle();
  return {};
}

bool Console::KeyWaiting() {
  FillKeys();
  return !keys_.empty();
}

void Console::Idle() {
  SyncCursor();
  shown_at_tick_ = device_.Ticks();
  device_.Idle(frame_);
}

void Console::IdleUntil(std::uint64_t tick) {
  SyncCursor();
  shown_at_tick_ = device_.Ticks();
  device_.IdleUntil(frame_, tick);
}

void Console::Present() {
  SyncCursor();
  shown_at_tick_ = device_.Ticks();
  device_.Present(frame_);
}

std::string Console::ReadLine(std::string_view prompt) {
  StartRule();
  WriteText(prompt, false);
  // A prompt that fills its row is wrapped now, so that the start position read below is where the
  // first typed character really goes.
  if (waiting_past_end_) LineBreak();
  const bool was_shown = frame_.cursor_shown;
  frame_.cursor_shown = true;

  std::string line;
  std::size_t cursor = 0;
  bool inserting = false;
  int start_row = row_;
  const int start_column = column_;

  // Screen place of the character at `index` of the line; the line wraps at column 80.
  auto place_of = [&](std::size_t index, int& row, int& column) {
    // With start column 10, index 70 gives offset 79, column 80 of the first row; index 71 gives
    // offset 80, column 1 of the next.
    int offset = start_column - 1 + static_cast<int>(index);
    row = start_row + offset / kColumns;
    column = offset % kColumns + 1;
  };
  // Keeps the line (and the cell after it, where the cursor may stand) on the screen, scrolling rows
  // 1 to 24 as the console does when a line runs past the last of them.
  auto keep_visible = [&](std::size_t length) {
    int row = 0, column = 0;
    place_of(length, row, column);
    // Each scroll lifts the line's first row too, so start_row must follow or later places would
    // be one row off. A line of 100 characters begun at row 24, column 1 scrolls once and then
    // starts on row 23.
    while (row > kScrollBottom && start_row > 1 && row > start_row) {
      ScrollRaw(1, kScrollBottom, CurrentAttribute());
      --start_row;
      --row;
    }
  };
  // Remembers how many cells the last drawing covered, so that a line that shrank has its leftover
  // cells blanked: going from 10 characters to 9 blanks the tenth.
  std::size_t drawn_length = 0;
  auto redraw = [&](std::size_t from) {
    keep_visible(std::max(line.size(), drawn_length));
    const std::uint8_t attribute = CurrentAttribute();
    for (std::size_t i = from; i < std::max(line.size(), drawn_length); ++i) {
      int row = 0, column = 0;
      place_of(i, row, column);
      if (row > kRows) break;
      std::uint8_t character = i < line.size() ? static_cast<std::uint8_t>(line[i]) : ' ';
      frame_.at(row, column) = Cell{character, attribute};
    }
    drawn_length = line.size();
    int row = 0, column = 0;
    place_of(cursor, row, column);
    row_ = std::min(row, kRows);
    column_ = column;
    SyncCursor();
  };
  auto enter = [&](std::string_view text) {
    std::size_t from = cursor;
    std::size_t count = 0;
    for (char c : text) {
      if (inserting || cursor >= line.size()) {
        if (line.size() >= kLineLimit) {
          device_.Beep();
          break;
        }
        line.insert(line.begin() + static_cast<std::ptrdiff_t>(cursor), c);
      } else {
        line[cursor] = c;
      }
      ++cursor;
      ++count;
    }
    if (count > 0) redraw(from);
  };
  auto end_of_line = [&]() {
    cursor = line.size();
    redraw(line.size());
  };

  for (;;) {
    std::optional<KeyStroke> key = TakeKey();
    if (!key) {
      Idle();
      continue;
    }
    const std::string& text = key->text;
    if (text.size() == 2 && text[0] == '\0') {
      switch (static_cast<unsigned char>(text[1])) {
        case kScanLeft:
          if (cursor > 0) --cursor;
          break;
        case kScanRight:
          if (cursor < line.size()) ++cursor;
          break;
        case kScanHome:
          cursor = 0;
          break;
        case kScanEnd:
          cursor = line.size();
          break;
        case kScanIns:
          inserting = !inserting;
          break;
        case kScanDel:
          if (cursor < line.size()) {
            line.erase(cursor, 1);
            redraw(cursor);
          }
          break;
        default:
          break;
      }
      // Starting at the line's end redraws no text; it only brings the screen cursor to the new
      // place.
      redraw(line.size());
      continue;
    }
    if (text.size() != 1) continue;
    const auto c = static_cast<unsigned char>(text[0]);
    if (c == 13) {
      end_of_line();
      // A line that ends exactly in column 80 leaves the cursor waiting there, so Enter moves down
      // one row, not two.
      if (!line.empty() && (start_column - 1 + static_cast<int>(line.size())) % kColumns == 0) {
        // With 80 characters from column 1, the redraw has already put the cursor on the next row.
        // This takes it back to column 80 of the row just filled, and LineBreak then makes the one
        // move down.
        place_of(line.size() - 1, row_, column_);
        row_ = std::min(row_, kRows);
        waiting_past_end_ = true;
      }
      LineBreak();
      frame_.cursor_shown = was_shown;
      SyncCursor();
      return line;
    }
    if (c == 3) {
      // The cursor may stand inside the line; moving it to the end keeps the break text from
      // overwriting what was typed.
      end_of_line();
      // No line end of its own: what ends the run (the report's CR LF) writes the one that follows.
      WriteText("*Break*", false);
      AppendFarewell("*Break*");
      // Restored before the throw, which leaves the function at once.
      frame_.cursor_shown = was_shown;
      throw BreakRequested{};
    }
    if (c == 27) {
      line.clear();
      cursor = 0;
      redraw(0);
    } else if (c == 8) {
      if (cursor > 0) {
        --cursor;
        line.erase(cursor, 1);
        redraw(cursor);
      }
    } else if (c == 9) {
      // Tab stops count from the start of the typed line, not from the screen's edge: whatever the
      // prompt's length, Tab on an empty line enters 8 blanks.
      enter(std::string(8 - cursor % 8, ' '));
    } else if (c >= 32) {
      enter(text);
    }
  }
}

// Unlike MoveCursor, it pulls a position outside the screen to the nearest edge instead of raising
// an error: row 0 becomes 1.
void Console::SetHardwareCursor(int row, int column) {
  StartRule();
  row_ = std::clamp(row, 1, kRows);
  column_ = std::clamp(column, 1, kColumns);
  waiting_past_end_ = false;
  SyncCursor();
}

void Console::SetCellRaw(int row, int column, std::uint8_t character, std::uint8_t attribute) {
  StartRule();
  // A cell outside the screen is dropped without an error, though an owed scroll has already been
  // done.
  if (row < 1 || row > kRows || column < 1 || column > kColumns) return;
  frame_.at(row, column) = Cell{character, attribute};
}

void Console::ScrollRaw(int top, int bottom, std::uint8_t attribute) {
  // Rows are copied from the top down, so each is read before it is overwritten. The cursor is
  // left alone, and when top equals bottom that row is simply blanked.
  for (int row = top; row < bottom; ++row)
    for (int column = 1; column <= kColumns; ++column) frame_.at(row, column) = frame_.at(row + 1, column);
  for (int column = 1; column <= kColumns; ++column) frame_.at(bottom, column) = Cell{' ', attribute};
}

void Console::ClearRaw(int top, int left, int bottom, int right, std::uint8_t attribute) {
  for (int row = top; row <= bottom; ++row)
    for (int column = left; column <= right; ++column) frame_.at(row, column) = Cell{' ', attribute};
}

void Console::AdoptCursorAfterCommand() {
  StartRule();
  waiting_past_end_ = false;
  // On the last row the break scrolls and puts the cursor at row 24, column 1; on other rows it
  // keeps its place.
  if (row_ == kRows) LineBreak();
  SyncCursor();
}

}  // namespace keyvane
