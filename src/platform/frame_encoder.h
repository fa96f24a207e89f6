// Turns what the terminal shows into the next frame: the bytes that repaint only what changed.
// Pure: no I/O. Output is UTF-8 whatever the locale; every code page 437 glyph has width one.
//
// The bytes used: CUP (ESC [ r ; c H), CHA (ESC [ c G), ED 2 (ESC [ 2 J, full paint only), SGR
// (ESC [ ... m: 0, 5, 25, 30-37, 90-97, 40-47, 38;2 and 48;2), DECTCEM (ESC [ ? 25 h / l),
// DECSCUSR (ESC [ n SP q) and UTF-8 text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/device.h"
#include "platform/glyph_set.h"

namespace keyvane {

struct Rgb {
  std::uint8_t red, green, blue;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The CGA colours in PC order (0 black, 1 blue, ..., 6 brown, 7 light grey, 8..15 the bright forms).
const std::array<Rgb, 16>& CgaPalette();

// The ANSI colour index (0..15: black, red, green, yellow, blue, magenta, cyan, white, then bright)
// that stands for PC colour 0..15: red and blue swap places.
int AnsiColorOf(int pc_color);

// The SGR parameters that set PC colour `pc_color` as foreground or background ("34", "38;2;0;0;170").
std::string SgrColor(int pc_color, bool background, bool true_color);

// The DECSCUSR shape for the PC's scan lines: the underline when the cursor sits in the bottom
// lines of the cell (6..7, 7..7), a block otherwise. Both blink, as the PC's cursor does.
int CursorStyleOf(int scan_first, int scan_last);

// The colours the terminal's pen holds between flushes, as the attribute byte they stand for; none
// while unknown.
using TerminalPen = std::optional<std::uint8_t>;

// Whether a cell with this character shows nothing but its background (space, 0, 255). Its
// foreground and blink do not show, except under a shown cursor, which terminals draw in the
// cell's foreground.
bool IsBlank(std::uint8_t character);

// The bytes that turn the terminal's display of `previous` into `next`; with no `previous`, a full
// paint of a terminal in an unknown state (screen cleared first). Without `pen` the terminal's pen
// is taken as unknown at the start, so the first cell drawn sets every attribute; with it, the pen
// that the last flush left is taken from there (not by a full paint) and this flush's is put back,
// so typing a character costs that character alone.
//
// The terminal is made to look like `next`, which is not to show it exactly: a blank cell (but the
// one under a shown cursor) is drawn only when it shows something new, and then in whatever
// foreground and blink cost least. `shown` carries what the terminal shows exactly from one flush
// to the next: on the way in, the picture of `previous` that the last flush left (ignored for a
// full paint); on the way out, the picture of `next`. A blank that a shown cursor comes onto is
// drawn again when the picture has it in other colours than `next`, and so are the blanks after
// it in the same colours, where typing takes the cursor next. Without `shown`, `previous` is
// taken to be shown exactly; a caller that flushes again and again carries `shown`, or a cursor
// may come to stand on a blank in a foreground that is not its own.
//
// Glyphs are written in UTF-8, or with `glyphs` where the terminal's charset is another; then the
// DEC special graphics set is switched in and out as the glyphs need, and never left in. Only the
// top `rows` rows are drawn (a terminal of fewer rows than the PC's screen shows a view of it that
// the caller lays into those rows).
std::string EncodeFrame(const Frame* previous, const Frame& next, bool true_color, TerminalPen* pen = nullptr,
                        Frame* shown = nullptr, const GlyphSet* glyphs = nullptr, int rows = kRows);

}  // namespace keyvane
