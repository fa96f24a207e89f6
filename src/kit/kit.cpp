/*
 * Draws centred text and frames and reads keys, all through the Console the caller passes in.
 * Nothing is kept here between calls: cursor and colours live in the console, so the order of
 * calls matters. Key waits poll ReadKey until its text is not empty.
 */
#include "kit/kit.h"

#include "pc/ascii.h"
#include "pc/pc_keys.h"

namespace keyvane {

void ShowBanner(Console& console) {
  console.SetColor(11, 1);
  console.ClearScreen();
  console.MoveCursor(2);
  CenterText(console, "Keyvane 3.0");
  console.SetColor(3);
  CenterText(console, "by Pellory");
  console.SetColor(4);
  // Drawn last because CenterText's 34 leading blanks on rows 2 and 3 would wipe the left side at
  // column 26.
  DrawBox(console, 1, 26, 4, 53);
}

void CenterText(Console& console, std::string_view text) {
  console.MoveCursor(std::nullopt, 1, 0);
  const std::size_t half = text.size() / 2;
  // An 11-character text gets 39 - 5 = 34 blanks and starts at column 35; from 80 characters on,
  // none are written.
  if (half < 40) console.WriteText(std::string(39 - half, ' '), false);
  console.WriteText(text, true);
}

void ShowCut(Console& console, int row, int rows, std::string_view text) {
  const int attribute = console.CurrentAttribute();
  int column = text.size() < 80 ? 40 - static_cast<int>(text.size() / 2) : 1;
  for (const char c : text) {
    console.PutCell(row, column, static_cast<unsigned char>(c), attribute);
    if (++column > 80) {
      column = 1;
      if (--rows == 0 || ++row > 25) return;
    }
  }
}

void DrawBox(Console& console, std::int16_t top, std::int16_t left, std::int16_t bottom, std::int16_t right) {
  // One glyph more than the gap: for columns 26 to 53, 27 glyphs fill 27 to 53, and the corner
  // then overwrites the last.
  const std::string line(static_cast<std::size_t>(right - left), static_cast<char>(205));
  console.MoveCursor(top, left);
  console.WriteText("\xC9", false);
  console.MoveCursor(std::nullopt, left + 1);
  console.WriteText(line, false);
  console.MoveCursor(std::nullopt, right);
  console.WriteText("\xBB", false);
  for (int row = top + 1; row <= bottom - 1; ++row) {
    console.MoveCursor(row, left);
    console.WriteText("\xBA", false);
    console.MoveCursor(std::nullopt, right);
    console.WriteText("\xBA", false);
  }
  console.MoveCursor(bottom, left);
  console.WriteText("\xC8", false);
  console.MoveCursor(std::nullopt, left + 1);
  console.WriteText(line, false);
  console.MoveCursor(std::nullopt, right);
  console.WriteText("\xBC", false);
}

std::string WaitKey(Console& console) { return AsciiUpper(ReadKeyWaiting(console)); }

std::string ReadKeyWaiting(Console& console) {
  std::string text;
  while ((text = console.ReadKey()).empty()) {}
  return text;
}

std::int16_t GetKey(Console& console, std::string& key_text) {
  while (!console.ReadKey().empty()) {}
  std::string text;
  while ((text = console.ReadKey()).empty()) {}
  key_text = text;
  const auto first = static_cast<unsigned char>(text.front());
  if (first != 0) return static_cast<std::int16_t>(first);
  const auto scan = static_cast<unsigned char>(text.back());
  // The extra 128 keeps shifted keypad keys distinct: scan code 72 gives -72 alone, -200 with
  // Shift.
  if (scan >= scan_code::kKeypadFirst && scan <= scan_code::kKeypadLast &&
      (console.KeyboardFlags() & shift_flag::kEither) != 0)
    return static_cast<std::int16_t>(-scan - 128);
  return static_cast<std::int16_t>(-scan);
}

}  // namespace keyvane
