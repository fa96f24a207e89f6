// Linux PC: the emulated PC on a Linux host, the Linux program only.
// Turns what the terminal shows into the next frame: the bytes that repaint only what changed.
// Pure: no I/O. Every code page 437 glyph has width one.
//
// The bytes used: CUP (ESC [ r ; c H, ESC [ r H, ESC [ H), CHA (ESC [ c G), CUU, CUD, CUF, CUB
// (ESC [ n A, B, C, D), IND, RI (ESC D, ESC M), CR, LF, BS, ED 2 (ESC [ 2 J, full paint only), SGR
// (ESC [ ... m: 0, 5, 25, 30-37, 90-97, 40-47, 38;2 and 48;2), DECTCEM (ESC [ ? 25 h / l), DECSCUSR
// (ESC [ n SP q), DECSC and DECRC (ESC 7, ESC 8: back to the cursor's place and the pen there,
// after the cells beyond it), SCS (ESC ( 0, ESC ( B, with a GlyphSet only) and the glyphs' text.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>

#include "pc/device.h"
#include "linux_pc/glyph_set.h"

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

// Turns each frame the PC shows into the bytes that make the terminal show it, knowing what the
// terminal shows from the frames before: the picture (every cell as it was drawn), the pen (the
// colours set) and the cursor (where it stands, whether shown, its shape).
//
// The terminal is made to look like the frame, which is not to show it exactly: a blank cell (but
// the one under a shown cursor) is drawn only when it shows something new, and then in whatever
// foreground and blink cost least. A blank that a shown cursor comes onto is drawn again when the
// picture has it in other colours, and so are the blanks after it in the same colours, where
// typing takes the cursor next.
//
// Glyphs are written in UTF-8, or with a GlyphSet where the terminal's charset is another; then the
// DEC special graphics set is switched in and out as the glyphs need, and never left in. Only the
// top `rows` rows are drawn (a terminal of fewer rows than the PC's screen shows a view of it that
// the caller lays into those rows). Moves take the fewest bytes: CUP, CHA, CUU, CUD, CUF, CUB, IND,
// RI, CR, LF (after a CR only, so that a terminal in newline mode goes the same way, unless it is
// known not to be in it), BS (never while the cursor waits to wrap), or the cells between written
// again where the pen draws them as they show (on across a row's end too, where a hidden cursor
// wraps there); or none, where a hidden cursor waits after the last column and the terminal wraps
// on from there.
// A shown cursor whose cell is drawn, and cells beyond it, goes back by DECRC where no move is
// shorter, and finds the pen as it was before its cell: mostly the colours typing goes on in.
// Where an LF is bare, the start of a row's cells is noted the same way (DECSC), and the next row
// starting in the same column (a box's rows) is reached by DECRC and LFs where that is shorter,
// counting in what the pen that comes back with it costs or saves.
class FrameEncoder {
 public:
  // `glyphs`: the charset's glyphs (taken in a table of the encoder's own); none for UTF-8.
  explicit FrameEncoder(bool true_color = false, const GlyphSet* glyphs = nullptr);

  // The bytes that make the terminal show the top `rows` rows of `next`, and its cursor: nothing
  // when it shows them already; a full paint (the screen cleared first) when the terminal's state
  // is not known. Valid until the next call.
  const std::string& Encode(const Frame& next, int rows = kRows);
  // The terminal's state is lost (a resize, a return from a stop, something else drawn on it):
  // the next Encode paints it all afresh.
  void Invalidate();
  // Whether the terminal erases in the background colour set (terminfo's bce) rather than its
  // default one, and its screen is no larger than the PC's: then a full paint clears the screen in
  // the background most cells have and draws only the rest.
  void SetBackgroundErase(bool fills_background);
  // Whether the terminal is as wide as the PC's screen and wraps as xterm does (terminfo's am and
  // xenl): a glyph written into the last column leaves the cursor waiting there, and the next one
  // goes on at the start of the next row. Then a hidden cursor draws on from one row into the next
  // without a move.
  void SetWrapsAtTheEdge(bool wraps);
  // Whether an LF takes the cursor a row down and nothing else: the terminal is known not to be in
  // newline mode (LNM reset on entry) and the output is raw. Then a move a few rows down from
  // where the cursor stands is an LF a row.
  void SetBareLineFeed(bool bare);
  // The terminal's size, where it is known (0 where not). A terminal of exactly the PC's 80 columns
  // and the rows Encode is given has every cell drawn by a full paint, which then does not clear
  // it first (the first pen's SGR resets the attributes with its colours).
  void SetTerminalSize(int columns, int rows);
  // The terminal has just been sent the bytes of taking it, which hide its cursor and reset the
  // scrolling region, which takes the cursor to the top left: the next full paint starts drawing
  // there without a move, and if it ends with the cursor hidden, does not hide it again.
  void AssumeTaken();
  // Takes the terminal to show `frame` exactly (its top `rows` rows), its cursor included, with
  // `pen` set (none: not known); as after a paint of `frame` by someone else.
  void Assume(const Frame& frame, TerminalPen pen = std::nullopt, int rows = kRows);

  // What the terminal shows of the last frame exactly: its blanks in the colours they were drawn in.
  const Frame& picture() const { return picture_; }
  TerminalPen pen() const;

 private:
  // The terminal's pen, as the attribute it draws in; -1 while unknown.
  using Pen = int;
  static constexpr Pen kUnknownPen = -1;

  const Cell& NextAt(int i) const { return next_->cells[static_cast<std::size_t>(i)]; }
  bool BackgroundOnly(int i) const;
  bool PenFits(int i) const;
  static std::uint8_t CommonAttribute(const Frame& frame, int rows);
  // The phases of a flush: which cells to draw, the pen for each, the moves between them, the
  // cursor at the end.
  void ChooseCells(int rows);
  std::uint8_t PenFor(int k) const;
  std::uint8_t PenBeyondBlanks(int k) const;
  void SetPen(std::uint8_t want);
  // `k`: the cell drawn there, as it is counted in to_draw_; -1 for none. True where DECRC took
  // the cursor back to a row's start (and brought its pen back).
  bool MoveTo(int row, int column, int k = -1);
  bool WrapsTo(int row, int column) const;
  int WriteOnFrom(int row, int column) const;
  int WriteOnCost(int row, int column) const;
  struct RowMark;
  int BackDownCost(const RowMark& mark, bool saved, int row, int column, int k) const;
  int PenCost(Pen pen, int i) const;
  std::string MoveBytes(int row, int column) const;
  void PlaceCursor();
  void Draw(int i);
  void HideCursor();

  // A glyph's bytes, kept where writing them costs a copy of one to three bytes.
  struct GlyphBytes {
    char text[6];
    std::uint8_t size;
    bool line_drawing;
  };

  bool true_color_;
  bool switches_charset_;  // G0 is switched to the graphics set and back
  std::array<GlyphBytes, 256> glyphs_{};

  // What the terminal shows, carried from flush to flush.
  bool known_ = false;  // false: nothing is known, the next flush paints afresh
  int rows_ = kRows;    // the rows drawn
  Frame last_;          // the frame last encoded
  Frame picture_;       // what the terminal shows of it exactly
  // Cells erased by a full paint's clear and not drawn since: blanks on the pen's background, but
  // in a foreground that terminals choose differently, so never taken to be exact.
  std::bitset<kRows * kColumns> erased_;
  Pen pen_ = kUnknownPen;
  bool pen_reset_ = false;  // the pen is not known, but an SGR 0 has just reset it
  int cursor_style_ = 0;    // the DECSCUSR shape last set; 0 while unknown
  bool background_erase_ = false;
  bool wraps_ = false;
  bool bare_line_feed_ = false;
  int terminal_columns_ = 0;
  int terminal_rows_ = 0;
  bool taken_just_now_ = false;  // until the next Encode

  // The flush under way.
  std::string out_;
  const Frame* next_ = nullptr;
  bool full_paint_ = false;
  bool taken_at_start_ = false;  // the flush begins just after the terminal was taken
  bool cleared_ = false;         // the full paint began by clearing the screen in the pen's background
  int cursor_at_ = -1;           // the cell under a shown cursor
  // Where in the bytes the cursor stood on that cell before it was drawn, and the pen then; -1
  // while it has not.
  int saved_at_ = -1;
  Pen saved_pen_ = kUnknownPen;
  bool saved_pen_reset_ = false;
  // Where in the bytes the first cell of a row was drawn, its place and the pen it was drawn in;
  // `at` -1 for none. DECRC and LFs go from there a few rows down to the same column.
  struct RowMark {
    int at = -1;
    int row = 0;
    int column = 0;
    Pen pen = kUnknownPen;
  };
  RowMark row_start_;  // of the row last begun
  RowMark row_saved_;  // where DECSC has been put in, and nothing saved since
  std::array<std::uint16_t, kRows * kColumns> to_draw_{};
  int count_ = 0;
  // Where the terminal's cursor stands; row 0 while unknown. After the last column it waits to
  // wrap: column kColumns + 1.
  int at_row_ = 0;
  int at_column_ = 0;
  bool visible_ = false;       // the terminal shows its cursor now
  bool line_drawing_ = false;  // G0 holds the DEC special graphics set now
};

}  // namespace keyvane
