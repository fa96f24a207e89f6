// The screen and keyboard kit every screen is built from. Callers rely on where each operation leaves
// the cursor and which colours it leaves set, as noted at each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/console.h"

namespace keyvane {

// Clears the screen to background 1 and draws the title frame on rows 1 to 4.
// Leaves foreground 4 on background 1; the cursor hidden on row 4, column 54.
void ShowBanner(Console& console);

// Writes `text` centred on the cursor's row, then a line break. Colours unchanged; the cursor hidden,
// at column 1 of the row below the last row the text reached.
void CenterText(Console& console, std::string_view text);

// `text` in the current colours where CenterText would put it, but never past `rows` rows: a text
// of 80 characters or more runs from column 1 over the rows and is cut after the last. Every
// character shows as its glyph (no code acts), and the cursor stays where it is.
void ShowCut(Console& console, int row, int rows, std::string_view text);

// A double-line frame. Colours and cursor visibility unchanged; the cursor on row `bottom`, column
// `right` + 1.
void DrawBox(Console& console, std::int16_t top, std::int16_t left, std::int16_t bottom, std::int16_t right);

// Waits for a keystroke (typed-ahead keys first) and gives its text with a..z upper-cased.
std::string WaitKey(Console& console);
// The same, the text as it came (an Alt+digit's scan code can be a byte of a..z).
std::string ReadKeyWaiting(Console& console);

// Throws away waiting keys, waits for a fresh one, stores its raw text in `key_text` and gives its
// KeyCode: the character code, or minus the scan code (minus 128 more for the keypad keys 71 to 83
// while a Shift key is down).
std::int16_t GetKey(Console& console, std::string& key_text);

}  // namespace keyvane
