#include "platform/frame_encoder.h"

#include <cstring>

#include "platform/cp437.h"

namespace keyvane {
namespace {

// Rows are compared as bytes: a cell is its two bytes and nothing else.
static_assert(sizeof(Cell) == 2);
// What the terminal shows is handed back field by field: a new field of Frame must be added there.
static_assert(sizeof(Frame) == sizeof(Frame::cells) + 5 * sizeof(int));

// Attribute bits: 0-3 foreground, 4-6 background, 7 blink.
constexpr std::uint8_t kBackgroundBits = 0x70;

// The terminal's pen, as the attribute it draws in; -1 while unknown.
using Pen = int;
constexpr Pen kUnknownPen = -1;

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

void MoveTo(std::string& out, int row, int column) {
  out += "\x1b[";
  AppendNumber(out, row);
  out += ';';
  AppendNumber(out, column);
  out += 'H';
}

void MoveToColumn(std::string& out, int column) {
  out += "\x1b[";
  AppendNumber(out, column);
  out += 'G';
}

// Sets the pen to `want`, which it does not hold yet.
void ChangePen(std::string& out, Pen& pen, std::uint8_t want, bool true_color) {
  const int foreground = want & 0x0F;
  const int background = (want >> 4) & 0x07;
  const bool blink = (want & 0x80) != 0;
  std::string params;
  auto add = [&params](const std::string& p) {
    if (!params.empty()) params += ';';
    params += p;
  };
  if (pen == kUnknownPen) {
    add("0");
    if (blink) add("5");
    add(SgrColor(foreground, false, true_color));
    add(SgrColor(background, true, true_color));
  } else {
    if ((pen ^ want) & 0x80) add(blink ? "5" : "25");
    if ((pen ^ want) & 0x0F) add(SgrColor(foreground, false, true_color));
    if ((pen ^ want) & kBackgroundBits) add(SgrColor(background, true, true_color));
  }
  out += "\x1b[";
  out += params;
  out += 'm';
  pen = want;
}

// A short run of unchanged cells in the pen already set is cheaper to write again than to jump.
constexpr int kLongestRewrite = 4;

}  // namespace

const std::array<Rgb, 16>& CgaPalette() {
  static constexpr std::array<Rgb, 16> kPalette = {{
      {0x00, 0x00, 0x00},
      {0x00, 0x00, 0xAA},
      {0x00, 0xAA, 0x00},
      {0x00, 0xAA, 0xAA},
      {0xAA, 0x00, 0x00},
      {0xAA, 0x00, 0xAA},
      {0xAA, 0x55, 0x00},
      {0xAA, 0xAA, 0xAA},
      {0x55, 0x55, 0x55},
      {0x55, 0x55, 0xFF},
      {0x55, 0xFF, 0x55},
      {0x55, 0xFF, 0xFF},
      {0xFF, 0x55, 0x55},
      {0xFF, 0x55, 0xFF},
      {0xFF, 0xFF, 0x55},
      {0xFF, 0xFF, 0xFF},
  }};
  return kPalette;
}

int AnsiColorOf(int pc_color) {
  int low = pc_color & 7;
  int swapped = ((low & 1) << 2) | (low & 2) | ((low & 4) >> 2);
  return (pc_color & 8) | swapped;
}

std::string SgrColor(int pc_color, bool background, bool true_color) {
  if (true_color) {
    const Rgb& rgb = CgaPalette()[static_cast<std::size_t>(pc_color & 15)];
    std::string s = background ? "48;2;" : "38;2;";
    s += std::to_string(rgb.red) + ';' + std::to_string(rgb.green) + ';' + std::to_string(rgb.blue);
    return s;
  }
  int ansi = AnsiColorOf(pc_color);
  int base = background ? (ansi >= 8 ? 100 : 40) : (ansi >= 8 ? 90 : 30);
  return std::to_string(base + (ansi & 7));
}

int CursorStyleOf(int scan_first, int scan_last) { return scan_first >= 6 && scan_last >= 6 ? 3 : 1; }

bool IsBlank(std::uint8_t character) { return character == 32 || character == 0 || character == 255; }

std::string EncodeFrame(const Frame* previous, const Frame& next, bool true_color, TerminalPen* terminal_pen,
                        Frame* shown, const GlyphSet* glyphs, int rows) {
  std::string out;
  rows = rows < 1 ? 1 : rows > kRows ? kRows : rows;
  // Whether G0 holds the DEC special graphics set now; each flush leaves it holding ASCII.
  bool line_drawing = false;
  auto put_glyph = [&](std::uint8_t character) {
    if (!glyphs) {
      AppendUtf8(out, Cp437ToUnicode(character));
      return;
    }
    const Glyph& glyph = glyphs->of(character);
    if (glyph.line_drawing != line_drawing) {
      out += glyph.line_drawing ? "\x1b(0" : "\x1b(B";
      line_drawing = glyph.line_drawing;
    }
    out += glyph.bytes;
  };
  Pen pen = previous && terminal_pen && *terminal_pen ? **terminal_pen : kUnknownPen;
  // What the terminal shows now: the last frame with its blanks as they were drawn, or (not
  // carried) the last frame exactly.
  const Frame* const picture = shown && previous ? shown : previous;
  if (shown && !previous) shown->cells = next.cells;  // every cell is drawn, and recorded as drawn
  bool cursor_hidden_now = false;
  if (!previous) {
    // The pen after SGR 0 is the terminal's default colours, not a PC colour: it stays unknown.
    out += "\x1b[0m\x1b[2J";
    if (glyphs) out += "\x1b(B";  // and G0 may hold anything
  }
  auto cell_at = [](const Frame& frame, int i) -> const Cell& { return frame.cells[static_cast<std::size_t>(i)]; };
  // Terminals draw a shown cursor in the foreground of the cell under it: that cell is drawn in
  // its exact colours. Every other blank needs only its background.
  const int cursor_at = next.cursor_shown ? (next.cursor_row - 1) * kColumns + (next.cursor_column - 1) : -1;
  auto background_only = [&](int i) { return i != cursor_at && IsBlank(cell_at(next, i).character); };
  // Whether the pen draws cell `i` as `next` wants it shown.
  auto pen_fits = [&](int i) {
    const std::uint8_t want = cell_at(next, i).attribute;
    return pen == want || (pen != kUnknownPen && ((pen ^ want) & kBackgroundBits) == 0 && background_only(i));
  };
  // Whether cell `i` shows already as `next` wants it. A cell as it was in the last frame does,
  // but under the cursor, where its colours must be exact; so does a blank that stays blank on
  // the same background, whatever else changed.
  auto shows_already = [&](int i) {
    const Cell& was = cell_at(*picture, i);
    const Cell& cell = cell_at(next, i);
    return was == cell ||
           (IsBlank(was.character) && ((was.attribute ^ cell.attribute) & kBackgroundBits) == 0 && background_only(i));
  };

  // The cells to draw, in the order they are drawn, so that a blank can choose its pen for the
  // cells after it.
  std::array<std::uint16_t, kRows * kColumns> to_draw;
  int count = 0;
  // A blank that the cursor comes onto in another foreground than its own is drawn again; so are
  // the blanks after it in the same colours, where the cursor goes next as text is typed, so that
  // each character typed does not cost that again.
  const std::uint8_t cursor_attribute = cursor_at >= 0 ? cell_at(next, cursor_at).attribute : 0;
  auto to_repair = [&](int i) {
    const Cell& cell = cell_at(next, i);
    return IsBlank(cell.character) && cell.attribute == cursor_attribute && !(cell_at(*picture, i) == cell);
  };
  // A full paint draws every cell.
  for (int i = 0; !previous && i < rows * kColumns; ++i) {
    to_draw[static_cast<std::size_t>(count++)] = static_cast<std::uint16_t>(i);
  }
  for (int row = 1; previous && row <= rows; ++row) {
    const int first = (row - 1) * kColumns;
    const bool cursor_here = cursor_at >= first && cursor_at < first + kColumns;
    // Most rows of a frame are as they were: one comparison passes each of them. In such a row
    // only the cursor's cell, and the blanks after it, can need drawing.
    const bool as_it_was = std::memcmp(&next.at(row, 1), &previous->at(row, 1), sizeof(Cell) * kColumns) == 0;
    if (as_it_was && !cursor_here) continue;
    bool repairing = false;
    for (int i = as_it_was ? cursor_at : first; i < first + kColumns; ++i) {
      const bool shows = (cell_at(*previous, i) == cell_at(next, i) && i != cursor_at) || shows_already(i);
      if (i == cursor_at) {
        repairing = !shows && IsBlank(cell_at(next, i).character);
      } else if (repairing) {
        repairing = to_repair(i);
      }
      if (shows && !repairing) {
        if (as_it_was) break;
        continue;
      }
      to_draw[static_cast<std::size_t>(count++)] = static_cast<std::uint16_t>(i);
    }
  }

  // The pen for the k-th cell drawn. A blank keeps the pen's foreground and blink; when its
  // background must be set anyway, the foreground and blink come along for the first cell after it
  // that needs them, if no other background comes between; else a pen not yet known takes the
  // blank's own foreground, without blink.
  auto pen_for = [&](int k) -> std::uint8_t {
    const int i = to_draw[static_cast<std::size_t>(k)];
    const std::uint8_t own = cell_at(next, i).attribute;
    if (!background_only(i)) return own;
    if (pen != kUnknownPen && ((pen ^ own) & kBackgroundBits) == 0) return static_cast<std::uint8_t>(pen);
    for (int j = k + 1; j < count; ++j) {
      const int later = to_draw[static_cast<std::size_t>(j)];
      const std::uint8_t wanted = cell_at(next, later).attribute;
      if ((wanted ^ own) & kBackgroundBits) break;
      if (!background_only(later)) return wanted;
    }
    const int kept = pen != kUnknownPen ? pen & ~kBackgroundBits : own & 0x0F;
    return static_cast<std::uint8_t>(kept | (own & kBackgroundBits));
  };
  // What the terminal shows of cell `i` once it is drawn with the pen.
  auto record = [&](int i) {
    if (shown) {
      shown->cells[static_cast<std::size_t>(i)] = Cell{cell_at(next, i).character, static_cast<std::uint8_t>(pen)};
    }
  };

  const bool was_shown = previous && previous->cursor_shown;
  // Where the terminal's cursor stands; row 0 while unknown. A shown cursor stands where the last
  // frame put it. After the last column it waits to wrap, and is taken as unknown.
  int at_row = was_shown ? previous->cursor_row : 0;
  int at_column = was_shown ? previous->cursor_column : 0;
  // A shown cursor is hidden before it is made to jump, so it never shows in the wrong place while
  // cells are drawn; drawing on from where it stands (a typed character) needs no hiding. When the
  // new frame hides it anyway, it goes before anything is drawn.
  bool visible = was_shown;
  // Gets the cursor a few cells on along its row by writing them again, where the pen draws them
  // as they show: cheaper than a jump, and a shown cursor needs no hiding for it.
  auto write_on_to = [&](int row, int column) {
    if (at_row != row || at_column >= column || column - at_column > kLongestRewrite) return false;
    const int from = (row - 1) * kColumns + (at_column - 1);
    const int to = from + (column - at_column);
    for (int c = from; c < to; ++c) {
      if (!pen_fits(c)) return false;
    }
    for (int c = from; c < to; ++c) {
      put_glyph(cell_at(next, c).character);
      record(c);
    }
    at_column = column;
    return true;
  };
  for (int k = 0; k < count; ++k) {
    const int i = to_draw[static_cast<std::size_t>(k)];
    const int row = i / kColumns + 1;
    const int column = i % kColumns + 1;
    if (visible && !next.cursor_shown) {
      out += "\x1b[?25l";
      visible = false;
      cursor_hidden_now = true;
    }
    if (at_row != row || at_column != column) {
      if (!write_on_to(row, column)) {
        if (visible) {
          out += "\x1b[?25l";
          visible = false;
          cursor_hidden_now = true;
        }
        if (at_row == row) {
          MoveToColumn(out, column);
        } else {
          MoveTo(out, row, column);
        }
      }
    }
    const std::uint8_t want = pen_for(k);
    if (pen != want) ChangePen(out, pen, want, true_color);  // mostly it holds it: a run in one colour
    put_glyph(cell_at(next, i).character);
    record(i);
    at_row = column < kColumns ? row : 0;
    at_column = column + 1;
  }

  if (line_drawing) out += "\x1b(B";
  if (next.cursor_shown) {
    int style = CursorStyleOf(next.scan_first, next.scan_last);
    bool shape_known =
        previous && previous->cursor_shown && CursorStyleOf(previous->scan_first, previous->scan_last) == style;
    if (!shape_known) {
      out += "\x1b[";
      AppendNumber(out, style);
      out += " q";
    }
    if ((at_row != next.cursor_row || at_column != next.cursor_column) &&
        !write_on_to(next.cursor_row, next.cursor_column)) {
      MoveTo(out, next.cursor_row, next.cursor_column);
    }
    if (!was_shown || cursor_hidden_now) out += "\x1b[?25h";
  } else if (!previous || was_shown) {
    if (!cursor_hidden_now) out += "\x1b[?25l";
  }
  if (terminal_pen) *terminal_pen = pen != kUnknownPen ? TerminalPen(static_cast<std::uint8_t>(pen)) : std::nullopt;
  if (shown) {
    shown->cursor_row = next.cursor_row;
    shown->cursor_column = next.cursor_column;
    shown->cursor_shown = next.cursor_shown;
    shown->scan_first = next.scan_first;
    shown->scan_last = next.scan_last;
  }
  return out;
}

}  // namespace keyvane
