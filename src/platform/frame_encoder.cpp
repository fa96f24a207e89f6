#include "platform/frame_encoder.h"

#include <cstring>
#include <optional>

#include "platform/cp437.h"

namespace keyvane {
namespace {

// Rows are compared as bytes: a cell is its two bytes and nothing else.
static_assert(sizeof(Cell) == 2);

// The terminal's current SGR state, as far as this flush has set it.
struct Pen {
  int foreground = 7;
  int background = 0;
  bool blink = false;
};

Pen PenOf(std::uint8_t attribute) {
  return Pen{attribute & 0x0F, (attribute >> 4) & 0x07, (attribute & 0x80) != 0};
}

std::uint8_t AttributeOfPen(const Pen& pen) {
  return static_cast<std::uint8_t>(pen.foreground | (pen.background << 4) | (pen.blink ? 0x80 : 0));
}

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

void SetPen(std::string& out, std::optional<Pen>& pen, const Pen& want, bool true_color) {
  if (pen && pen->foreground == want.foreground && pen->background == want.background && pen->blink == want.blink) {
    return;  // the common case, a run of cells in one colour
  }
  std::string params;
  auto add = [&params](const std::string& p) {
    if (!params.empty()) params += ';';
    params += p;
  };
  if (!pen) {
    add("0");
    if (want.blink) add("5");
    add(SgrColor(want.foreground, false, true_color));
    add(SgrColor(want.background, true, true_color));
  } else {
    if (pen->blink != want.blink) add(want.blink ? "5" : "25");
    if (pen->foreground != want.foreground) add(SgrColor(want.foreground, false, true_color));
    if (pen->background != want.background) add(SgrColor(want.background, true, true_color));
  }
  if (!params.empty()) {
    out += "\x1b[";
    out += params;
    out += 'm';
  }
  pen = want;
}

bool SamePen(const std::optional<Pen>& pen, std::uint8_t attribute) {
  if (!pen) return false;
  Pen want = PenOf(attribute);
  return pen->foreground == want.foreground && pen->background == want.background && pen->blink == want.blink;
}

// A short run of unchanged cells in the pen already set is cheaper to write again than to jump.
constexpr int kLongestRewrite = 4;

}  // namespace

const std::array<Rgb, 16>& CgaPalette() {
  static constexpr std::array<Rgb, 16> kPalette = {{
      {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
      {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
      {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
      {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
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

int CursorStyleOf(int scan_first, int scan_last) {
  return scan_first >= 6 && scan_last >= 6 ? 3 : 1;
}

std::string EncodeFrame(const Frame* previous, const Frame& next, bool true_color, TerminalPen* terminal_pen) {
  std::string out;
  std::optional<Pen> pen;
  if (previous && terminal_pen && *terminal_pen) pen = PenOf(**terminal_pen);
  bool cursor_hidden_now = false;
  if (!previous) {
    // The pen after SGR 0 is the terminal's default colours, not a PC colour: it stays unknown.
    out += "\x1b[0m\x1b[2J";
  }
  const bool was_shown = previous && previous->cursor_shown;
  // Where the terminal's cursor stands; row 0 while unknown. A shown cursor stands where the last
  // frame put it. After the last column it waits to wrap, and is taken as unknown.
  int at_row = was_shown ? previous->cursor_row : 0;
  int at_column = was_shown ? previous->cursor_column : 0;
  // A shown cursor is hidden before it is made to jump, so it never shows in the wrong place while
  // cells are drawn; drawing on from where it stands (a typed character) needs no hiding. When the
  // new frame hides it anyway, it goes before anything is drawn.
  bool visible = was_shown;
  for (int row = 1; row <= kRows; ++row) {
    // Most rows of a frame are as they were: one comparison passes each of them.
    if (previous && std::memcmp(&next.at(row, 1), &previous->at(row, 1), sizeof(Cell) * kColumns) == 0) continue;
    for (int column = 1; column <= kColumns; ++column) {
      const Cell& cell = next.at(row, column);
      if (previous && previous->at(row, column) == cell) continue;
      if (visible && !next.cursor_shown) {
        out += "\x1b[?25l";
        visible = false;
        cursor_hidden_now = true;
      }
      if (at_row != row || at_column != column) {
        bool rewrite = at_row == row && at_column < column && column - at_column <= kLongestRewrite;
        for (int c = at_column; rewrite && c < column; ++c) rewrite = SamePen(pen, next.at(row, c).attribute);
        if (rewrite) {
          for (int c = at_column; c < column; ++c) AppendUtf8(out, Cp437ToUnicode(next.at(row, c).character));
        } else {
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
      SetPen(out, pen, PenOf(cell.attribute), true_color);
      AppendUtf8(out, Cp437ToUnicode(cell.character));
      at_row = column < kColumns ? row : 0;
      at_column = column + 1;
    }
  }

  if (next.cursor_shown) {
    int style = CursorStyleOf(next.scan_first, next.scan_last);
    bool shape_known = previous && previous->cursor_shown &&
                       CursorStyleOf(previous->scan_first, previous->scan_last) == style;
    if (!shape_known) {
      out += "\x1b[";
      AppendNumber(out, style);
      out += " q";
    }
    if (at_row != next.cursor_row || at_column != next.cursor_column) MoveTo(out, next.cursor_row, next.cursor_column);
    if (!was_shown || cursor_hidden_now) out += "\x1b[?25h";
  } else if (!previous || was_shown) {
    if (!cursor_hidden_now) out += "\x1b[?25l";
  }
  if (terminal_pen) *terminal_pen = pen ? TerminalPen(AttributeOfPen(*pen)) : std::nullopt;
  return out;
}

}  // namespace keyvane
