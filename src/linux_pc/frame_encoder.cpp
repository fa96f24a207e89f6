#include "linux_pc/frame_encoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "linux_pc/cp437.h"

namespace keyvane {
namespace {

// Rows are compared as bytes: a cell is its two bytes and nothing else.
static_assert(sizeof(Cell) == 2);
// Frames are compared, and the picture is kept, field by field: a new field of Frame must be added there.
static_assert(sizeof(Frame) == sizeof(Frame::cells) + 5 * sizeof(int));

// Attribute bits: 0-3 foreground, 4-6 background, 7 blink.
constexpr std::uint8_t kBackgroundBits = 0x70;

void AppendNumber(std::string& out, int n) {
  char digits[12];
  int length = 0;
  auto value = static_cast<unsigned>(n < 0 ? 0 : n);
  do {
    digits[length++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (length > 0) out.push_back(digits[--length]);
}

// CUP, its column left out where it is the first (and its row too where that is the first).
void AppendCup(std::string& out, int row, int column) {
  out += "\x1b[";
  if (row != 1 || column != 1) AppendNumber(out, row);
  if (column != 1) {
    out += ';';
    AppendNumber(out, column);
  }
  out += 'H';
}

void AppendCha(std::string& out, int column) {
  out += "\x1b[";
  AppendNumber(out, column);
  out += 'G';
}

// How many blanks after the cursor's are drawn again with it: enough that typing on costs a
// character a key for a while, few enough that a long entry line is not drawn whole for the few
// characters typed into most.
constexpr int kRepairAhead = 16;

// More bytes than any move: a way the cursor cannot go.
constexpr int kCannot = 1 << 20;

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

FrameEncoder::FrameEncoder(bool true_color, const GlyphSet* glyphs)
    : true_color_(true_color), switches_charset_(glyphs != nullptr) {
  for (int c = 0; c < 256; ++c) {
    const auto code = static_cast<std::uint8_t>(c);
    GlyphBytes& bytes = glyphs_[code];
    if (glyphs) {
      // A glyph is one character of its charset: a byte or two.
      const Glyph& glyph = glyphs->of(code);
      bytes.size = static_cast<std::uint8_t>(std::min(glyph.bytes.size(), sizeof bytes.text));
      std::memcpy(bytes.text, glyph.bytes.data(), bytes.size);
      bytes.line_drawing = glyph.line_drawing;
      continue;
    }
    // Every glyph of code page 437 lies below U+10000: one to three bytes of UTF-8.
    const char32_t u = Cp437ToUnicode(code);
    if (u < 0x80) {
      bytes.text[0] = static_cast<char>(u);
      bytes.size = 1;
    } else if (u < 0x800) {
      bytes.text[0] = static_cast<char>(0xC0 | (u >> 6));
      bytes.text[1] = static_cast<char>(0x80 | (u & 0x3F));
      bytes.size = 2;
    } else {
      bytes.text[0] = static_cast<char>(0xE0 | (u >> 12));
      bytes.text[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      bytes.text[2] = static_cast<char>(0x80 | (u & 0x3F));
      bytes.size = 3;
    }
  }
}

void FrameEncoder::Invalidate() { known_ = false; }

void FrameEncoder::SetBackgroundErase(bool fills_background) { background_erase_ = fills_background; }

void FrameEncoder::SetWrapsAtTheEdge(bool wraps) { wraps_ = wraps; }

void FrameEncoder::SetBareLineFeed(bool bare) { bare_line_feed_ = bare; }

void FrameEncoder::SetTerminalSize(int columns, int rows) {
  terminal_columns_ = columns;
  terminal_rows_ = rows;
}

void FrameEncoder::AssumeTaken() { taken_just_now_ = true; }

// The attribute of the first cell on the background that most of the top `rows` rows have.
std::uint8_t FrameEncoder::CommonAttribute(const Frame& frame, int rows) {
  std::array<int, 8> count{};
  std::array<std::uint8_t, 8> first{};
  for (int i = rows * kColumns - 1; i >= 0; --i) {
    const std::uint8_t attribute = frame.cells[static_cast<std::size_t>(i)].attribute;
    const int background = (attribute & kBackgroundBits) >> 4;
    ++count[static_cast<std::size_t>(background)];
    first[static_cast<std::size_t>(background)] = attribute;
  }
  std::size_t most = 0;
  for (std::size_t b = 1; b < count.size(); ++b) {
    if (count[b] > count[most]) most = b;
  }
  // Not blinking: erasing sets no blink.
  return static_cast<std::uint8_t>(first[most] & 0x7F);
}

void FrameEncoder::Assume(const Frame& frame, TerminalPen pen, int rows) {
  known_ = true;
  rows_ = rows;
  last_ = frame;
  picture_ = frame;
  pen_ = pen ? *pen : kUnknownPen;
  pen_reset_ = false;
  cursor_style_ = frame.cursor_shown ? CursorStyleOf(frame.scan_first, frame.scan_last) : 0;
  erased_.reset();
  at_row_ = at_column_ = 0;  // where a hidden cursor stands is not known
}

TerminalPen FrameEncoder::pen() const {
  return pen_ != kUnknownPen ? TerminalPen(static_cast<std::uint8_t>(pen_)) : std::nullopt;
}

// Terminals draw a shown cursor in the foreground of the cell under it: that cell is drawn in its
// exact colours. Every other blank needs only its background.
bool FrameEncoder::BackgroundOnly(int i) const { return i != cursor_at_ && IsBlank(NextAt(i).character); }

// Whether the pen draws cell `i` as the new frame wants it shown.
bool FrameEncoder::PenFits(int i) const {
  const std::uint8_t want = NextAt(i).attribute;
  return pen_ == want || (pen_ != kUnknownPen && ((pen_ ^ want) & kBackgroundBits) == 0 && BackgroundOnly(i));
}

// The cells to draw, in the order they are drawn, so that a blank can choose its pen for the cells
// after it. A full paint draws every cell.
void FrameEncoder::ChooseCells(int rows) {
  count_ = 0;
  if (full_paint_ && !cleared_) {
    for (int i = 0; i < rows * kColumns; ++i)
      to_draw_[static_cast<std::size_t>(count_++)] = static_cast<std::uint16_t>(i);
    return;
  }
  // A blank that the cursor comes onto in another foreground than its own is drawn again; so are
  // the blanks after it in the same colours (kRepairAhead of them at most), where the cursor goes
  // next as text is typed, so that each character typed does not cost that again.
  const std::uint8_t cursor_attribute = cursor_at_ >= 0 ? NextAt(cursor_at_).attribute : 0;
  auto to_repair = [&](int i) {
    const Cell& cell = NextAt(i);
    return IsBlank(cell.character) && cell.attribute == cursor_attribute &&
           (!(picture_.cells[static_cast<std::size_t>(i)] == cell) || erased_[static_cast<std::size_t>(i)]);
  };
  const Cell* nc = next_->cells.data();
  const Cell* lc = last_.cells.data();
  const Cell* pc = picture_.cells.data();
  for (int row = 1; row <= rows; ++row) {
    const int first = (row - 1) * kColumns;
    const bool cursor_here = cursor_at_ >= first && cursor_at_ < first + kColumns;
    // Most rows of a frame are as they were: one comparison passes each of them. In such a row
    // only the cursor's cell, and the blanks after it, can need drawing.
    const bool as_it_was = std::memcmp(&next_->at(row, 1), &last_.at(row, 1), sizeof(Cell) * kColumns) == 0;
    if (as_it_was && !cursor_here) continue;
    bool repairing = false;
    for (int i = as_it_was ? cursor_at_ : first; i < first + kColumns; ++i) {
      // Whether the cell shows already as the new frame wants it. A cell as it was in the last
      // frame does, but under the cursor, where its colours must be exact; so does a blank that
      // stays blank on the same background, whatever else changed.
      const Cell cell = nc[i];
      const Cell seen = pc[i];
      const bool shows = i == cursor_at_ ? seen == cell && !erased_[static_cast<std::size_t>(i)]
                                         : cell == lc[i] || seen == cell ||
                                               (IsBlank(seen.character) && IsBlank(cell.character) &&
                                                ((seen.attribute ^ cell.attribute) & kBackgroundBits) == 0);
      if (i == cursor_at_) {
        repairing = !shows && IsBlank(NextAt(i).character);
      } else if (repairing) {
        repairing = i - cursor_at_ <= kRepairAhead && to_repair(i);
      }
      if (shows && !repairing) {
        if (as_it_was) break;
        continue;
      }
      to_draw_[static_cast<std::size_t>(count_++)] = static_cast<std::uint16_t>(i);
    }
  }
}

// The pen for the k-th cell drawn. A blank keeps the pen's foreground and blink; when its
// background must be set anyway, the foreground and blink come along for the first cell after it
// that needs them, if no other background comes between; else a pen not yet known takes the
// blank's own foreground, without blink.
std::uint8_t FrameEncoder::PenFor(int k) const {
  const int i = to_draw_[static_cast<std::size_t>(k)];
  const std::uint8_t own = NextAt(i).attribute;
  if (!BackgroundOnly(i)) return own;
  if (pen_ != kUnknownPen && ((pen_ ^ own) & kBackgroundBits) == 0) return static_cast<std::uint8_t>(pen_);
  for (int j = k + 1; j < count_; ++j) {
    const int later = to_draw_[static_cast<std::size_t>(j)];
    const std::uint8_t wanted = NextAt(later).attribute;
    if ((wanted ^ own) & kBackgroundBits) break;
    if (!BackgroundOnly(later)) return wanted;
  }
  const int kept = pen_ != kUnknownPen ? pen_ & ~kBackgroundBits : own & 0x0F;
  return static_cast<std::uint8_t>(kept | (own & kBackgroundBits));
}

// The pen of the first cell after the k-th drawn, in the same row, that the pen does not draw as it
// is, where the cells between are blanks on the pen's background and it has that background too;
// else the pen. Not the shown cursor's cell: the pen before it is the pen its place is saved with.
std::uint8_t FrameEncoder::PenBeyondBlanks(int k) const {
  const auto pen = static_cast<std::uint8_t>(pen_);
  const int row = to_draw_[static_cast<std::size_t>(k)] / kColumns;
  for (int j = k + 1; j < count_; ++j) {
    const int i = to_draw_[static_cast<std::size_t>(j)];
    if (i / kColumns != row) break;
    const std::uint8_t want = NextAt(i).attribute;
    if ((want ^ pen) & kBackgroundBits) break;
    if (BackgroundOnly(i)) continue;
    return i != cursor_at_ ? want : pen;
  }
  return pen;
}

// Sets the pen to `want`, which it does not hold yet.
void FrameEncoder::SetPen(std::uint8_t want) {
  const int foreground = want & 0x0F;
  const int background = (want >> 4) & 0x07;
  const bool blink = (want & 0x80) != 0;
  out_ += "\x1b[";
  bool first = true;
  auto add = [&](const std::string& p) {
    if (!first) out_ += ';';
    out_ += p;
    first = false;
  };
  if (pen_ == kUnknownPen) {
    // After an SGR 0 the terminal holds its default colours and no blink: only the colours to set.
    if (!pen_reset_) add("0");
    if (blink) add("5");
    add(SgrColor(foreground, false, true_color_));
    add(SgrColor(background, true, true_color_));
  } else {
    if ((pen_ ^ want) & 0x80) add(blink ? "5" : "25");
    if ((pen_ ^ want) & 0x0F) add(SgrColor(foreground, false, true_color_));
    if ((pen_ ^ want) & kBackgroundBits) add(SgrColor(background, true, true_color_));
  }
  out_ += 'm';
  pen_ = want;
  pen_reset_ = false;
}

// Writes cell `i` with the pen, and records what the terminal now shows there.
void FrameEncoder::Draw(int i) {
  const std::uint8_t character = NextAt(i).character;
  const GlyphBytes& glyph = glyphs_[character];
  if (switches_charset_ && glyph.line_drawing != line_drawing_) {
    out_ += glyph.line_drawing ? "\x1b(0" : "\x1b(B";
    line_drawing_ = glyph.line_drawing;
  }
  if (glyph.size == 1) {
    out_.push_back(glyph.text[0]);
  } else {
    out_.append(glyph.text, glyph.size);
  }
  picture_.cells[static_cast<std::size_t>(i)] = Cell{character, static_cast<std::uint8_t>(pen_)};
  erased_[static_cast<std::size_t>(i)] = false;
}

void FrameEncoder::HideCursor() {
  out_ += "\x1b[?25l";
  visible_ = false;
}

// The first of the cells to write again to get the cursor to `row`, `column`: a few cells on
// along its row, or, where the cursor is hidden and the terminal wraps after the last column, a
// few on across the end of its row into the next; -1 where neither will do.
int FrameEncoder::WriteOnFrom(int row, int column) const {
  if (at_row_ == row && at_column_ < column && column - at_column_ <= kLongestRewrite)
    return (row - 1) * kColumns + (at_column_ - 1);
  const int from = (at_row_ - 1) * kColumns + (at_column_ - 1);  // past the last column: the next row's first
  const int to = (row - 1) * kColumns + (column - 1);
  if (wraps_ && !visible_ && !switches_charset_ && at_row_ > 0 && row == at_row_ + 1 && from < to &&
      to - from <= kLongestRewrite)
    return from;
  return -1;
}

// The bytes it takes to get the cursor to `row`, `column` by writing the cells before it again
// (WriteOnFrom), where the pen draws them as they show; -1 where that cannot be done. A shown
// cursor needs no hiding for it.
int FrameEncoder::WriteOnCost(int row, int column) const {
  const int from = WriteOnFrom(row, column);
  if (from < 0) return -1;
  int cost = 0;
  for (int c = from; c < (row - 1) * kColumns + (column - 1); ++c) {
    if (!PenFits(c)) return -1;
    const GlyphBytes& glyph = glyphs_[NextAt(c).character];
    if (switches_charset_ && glyph.line_drawing != line_drawing_) return -1;
    cost += glyph.size;
  }
  return cost;
}

namespace {

int Digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

// ESC [ n f, with n left out where it is 1.
void AppendRelative(std::string& out, int n, char final_byte) {
  out += "\x1b[";
  if (n != 1) AppendNumber(out, n);
  out += final_byte;
}
int RelativeCost(int n) { return n == 1 ? 3 : 3 + Digits(n); }

// A few rows up or down: IND (ESC D) or RI (ESC M) repeated, two bytes a row, where that is shorter
// than CUD or CUU. They scroll only at a margin, and the cursor never goes past the rows drawn.
int RowsCost(int n) { return std::min(2 * n, RelativeCost(n)); }
void AppendRows(std::string& out, int down) {
  const int n = down > 0 ? down : -down;
  if (2 * n < RelativeCost(n)) {
    for (int k = 0; k < n; ++k) {
      out.push_back('\x1b');
      out.push_back(down > 0 ? 'D' : 'M');
    }
  } else {
    AppendRelative(out, n, down > 0 ? 'B' : 'A');
  }
}

}  // namespace

// The fewest bytes that take the cursor from where it stands to `row`, `column`: an absolute
// position, or from where it stands (when that is known) by rows and columns, or from the start of
// its row. While it waits to wrap, only a CR or an absolute position is sure to go where wanted.
std::string FrameEncoder::MoveBytes(int row, int column) const {
  std::string best;
  if (at_row_ == 0) {
    AppendCup(best, row, column);
    return best;
  }
  const int absolute = column != 1 ? 4 + Digits(row) + Digits(column) : row != 1 ? 3 + Digits(row) : 3;
  const bool waiting = at_column_ > kColumns;
  const int down = row - at_row_;
  // From the start of the row: CR, then LF (or CUD) down or CUU up, then CUF or CHA.
  {
    int cost = 1;
    if (down > 0) cost += std::min(down, RelativeCost(down));
    if (down < 0) cost += RowsCost(-down);
    const int along = column == 1 ? 0 : std::min(RelativeCost(column - 1), 3 + Digits(column));
    cost += along;
    if (cost < absolute) {
      best.push_back('\r');  // still empty here
      if (down > 0 && down <= RelativeCost(down)) best.append(static_cast<std::size_t>(down), '\n');
      if (down > 0 && down > RelativeCost(down)) AppendRelative(best, down, 'B');
      if (down < 0) AppendRows(best, down);
      if (column > 1 && RelativeCost(column - 1) < 3 + Digits(column)) AppendRelative(best, column - 1, 'C');
      if (column > 1 && RelativeCost(column - 1) >= 3 + Digits(column)) AppendCha(best, column);
    }
  }
  if (waiting) {
    if (best.empty()) AppendCup(best, row, column);
    return best;
  }
  // From where it stands: CUU or CUD (or LFs down, where an LF is bare), then BS, CUB, CUF or CHA.
  const bool line_feeds = bare_line_feed_ && down > 0 && down <= RelativeCost(down);
  int cost = down == 0 ? 0 : line_feeds ? down : RowsCost(down > 0 ? down : -down);
  const int left = at_column_ - column;
  int along = 0;
  char how = 0;  // 'b' BS, 'D' CUB, 'C' CUF, 'G' CHA
  if (left != 0) {
    along = 3 + Digits(column);
    how = 'G';
    const int relative = RelativeCost(left > 0 ? left : -left);
    if (relative < along) {
      along = relative;
      how = left > 0 ? 'D' : 'C';
    }
    if (left > 0 && left < along) {
      along = left;
      how = 'b';
    }
  }
  if (cost + along < (best.empty() ? absolute : static_cast<int>(best.size()))) {
    best.clear();
    if (line_feeds) best.append(static_cast<std::size_t>(down), '\n');
    if (down != 0 && !line_feeds) AppendRows(best, down);
    if (how == 'b') best.append(static_cast<std::size_t>(left), '\b');
    if (how == 'D') AppendRelative(best, left, 'D');
    if (how == 'C') AppendRelative(best, -left, 'C');
    if (how == 'G') AppendCha(best, column);
  }
  if (best.empty()) AppendCup(best, row, column);
  return best;
}

// The bytes it takes to get the cursor to `row`, `column` for the k-th cell drawn by going back to
// the start of a row above (`mark`) by DECRC and on by LFs: a few rows down in the same column,
// where an LF is bare; less than 0 where the pen brought back saves more than that, and
// kCannot where that cannot be done. DECSC is put in at the mark where it is not
// there yet (`saved`: it is, and nothing has been saved since). DECRC brings back the pen of that
// row's start: what that costs, or saves, against the pen now is counted in, up to the first cell
// drawn that the two do not both draw as it is (a blank on both pens' background). Not once the
// shown cursor's place is noted (there is one place saved at a time), nor where G0 is switched
// (DECRC would bring the charset back).
int FrameEncoder::BackDownCost(const RowMark& mark, bool saved, int row, int column, int k) const {
  constexpr int kMostRows = 3;  // beyond that CUD is as short
  const int down = row - mark.row;
  if (!bare_line_feed_ || switches_charset_ || saved_at_ >= 0 || mark.at < 0 || column != mark.column || down < 1 ||
      down > kMostRows || pen_ == kUnknownPen || mark.pen == kUnknownPen) {
    return kCannot;
  }
  int pen_cost = 0;
  for (int j = k; j < count_ && pen_ != mark.pen; ++j) {
    const int i = to_draw_[static_cast<std::size_t>(j)];
    const std::uint8_t want = NextAt(i).attribute;
    if (BackgroundOnly(i) && ((pen_ ^ want) & kBackgroundBits) == 0 && ((mark.pen ^ want) & kBackgroundBits) == 0)
      continue;
    pen_cost = PenCost(mark.pen, i) - PenCost(pen_, i);
    break;
  }
  return (saved ? 2 : 4) + down + pen_cost;  // ESC 7, ESC 8 and the LFs, and the pen
}

// What setting the pen for cell `i` costs from `pen` (known): nothing where it draws the cell as it
// is; else the SGR of what the cell needs that the pen does not hold.
int FrameEncoder::PenCost(Pen pen, int i) const {
  const std::uint8_t want = NextAt(i).attribute;
  if (pen == want || (((pen ^ want) & kBackgroundBits) == 0 && BackgroundOnly(i))) return 0;
  int cost = 2;  // ESC [ and m, less the first ';'
  if ((pen ^ want) & 0x80) cost += (want & 0x80) ? 2 : 3;
  if ((pen ^ want) & 0x0F) cost += 1 + static_cast<int>(SgrColor(want & 0x0F, false, true_color_).size());
  if ((pen ^ want) & kBackgroundBits) cost += 1 + static_cast<int>(SgrColor((want >> 4) & 7, true, true_color_).size());
  return cost;
}

// Takes the cursor to `row`, `column` for the next cell drawn, the cheapest way: by writing the
// cells between again, or by a move. A shown cursor is hidden before it is made to jump, so it
// never shows in the wrong place while cells are drawn; drawing on from where it stands (a typed
// character), or a step of a few cells along its row, needs no hiding.
bool FrameEncoder::MoveTo(int row, int column, int k) {
  if (at_row_ == row && at_column_ == column) return false;
  if (WrapsTo(row, column)) {
    // The glyph drawn next goes there by itself.
    at_row_ = row;
    at_column_ = column;
    return false;
  }
  const std::string move = MoveBytes(row, column);
  const bool step = at_row_ == row && at_column_ <= kColumns && std::abs(at_column_ - column) <= kLongestRewrite;
  // Hiding a shown cursor costs its hiding now and its showing at the end.
  const int hide_cost = visible_ && !step ? 12 : 0;
  const int write_on = WriteOnCost(row, column);
  if (write_on >= 0 && write_on <= static_cast<int>(move.size()) + hide_cost) {
    for (int c = WriteOnFrom(row, column); c < (row - 1) * kColumns + (column - 1); ++c) Draw(c);
    at_row_ = row;
    at_column_ = column;
    return false;
  }
  // Back to the start of a row above: the one saved already, or the last begun.
  const int back_saved = k >= 0 ? BackDownCost(row_saved_, true, row, column, k) : kCannot;
  const int back_last = k >= 0 ? BackDownCost(row_start_, false, row, column, k) : kCannot;
  const int by_move = static_cast<int>(move.size());
  const bool from_saved = back_saved < by_move && back_saved <= back_last;
  const bool from_last = !from_saved && back_last < by_move;
  if (visible_ && !step) HideCursor();
  if (from_saved || from_last) {
    if (from_last) {
      out_.insert(static_cast<std::size_t>(row_start_.at), "\0337");  // DECSC
      row_saved_ = row_start_;
    }
    out_ += "\0338";  // DECRC
    out_.append(static_cast<std::size_t>(row - row_saved_.row), '\n');
    pen_ = row_saved_.pen;
  } else {
    out_ += move;
  }
  at_row_ = row;
  at_column_ = column;
  return from_saved || from_last;
}

// Whether the next glyph written goes to `row`, `column` by itself: the start of the row after the
// one whose last column the hidden cursor waits after. Only where the terminal is known to wrap
// so, and never with a charset switch between (terminals differ on what that does to the wait).
bool FrameEncoder::WrapsTo(int row, int column) const {
  return wraps_ && !visible_ && !switches_charset_ && at_column_ > kColumns && row == at_row_ + 1 && column == 1;
}

// The cursor's shape, place and visibility, once the cells are drawn.
void FrameEncoder::PlaceCursor() {
  const Frame& next = *next_;
  if (next.cursor_shown) {
    const int style = CursorStyleOf(next.scan_first, next.scan_last);
    if (style != cursor_style_) {
      out_ += "\x1b[";
      AppendNumber(out_, style);
      out_ += " q";
      cursor_style_ = style;
    }
    if (at_row_ != next.cursor_row || at_column_ != next.cursor_column) {
      const int write_on = WriteOnCost(next.cursor_row, next.cursor_column);
      const std::string move = MoveBytes(next.cursor_row, next.cursor_column);
      const int cost =
          write_on >= 0 ? std::min(write_on, static_cast<int>(move.size())) : static_cast<int>(move.size());
      // Back to the noted place: four bytes, and the pen as it was there, which is mostly the one
      // the next typed character is in.
      constexpr int kSaveAndRestore = 4;
      if (saved_at_ >= 0 && (cost > kSaveAndRestore || (cost == kSaveAndRestore && saved_pen_ != pen_))) {
        out_.insert(static_cast<std::size_t>(saved_at_), "\0337");  // DECSC
        out_ += "\0338";                                            // DECRC
        pen_ = saved_pen_;
        pen_reset_ = saved_pen_reset_;
      } else if (write_on >= 0 && write_on <= static_cast<int>(move.size())) {
        const int to = (next.cursor_row - 1) * kColumns + (next.cursor_column - 1);
        for (int c = WriteOnFrom(next.cursor_row, next.cursor_column); c < to; ++c) Draw(c);
      } else {
        out_ += move;
      }
      at_row_ = next.cursor_row;
      at_column_ = next.cursor_column;
    }
    if (!visible_) out_ += "\x1b[?25h";
  } else if (visible_ || (full_paint_ && !taken_at_start_)) {
    out_ += "\x1b[?25l";
  }
}

const std::string& FrameEncoder::Encode(const Frame& next, int rows) {
  out_.clear();
  rows = rows < 1 ? 1 : rows > kRows ? kRows : rows;
  if (known_ && rows != rows_) known_ = false;
  // Most waits come with the frame shown already.
  if (known_ && next.cursor_row == last_.cursor_row && next.cursor_column == last_.cursor_column &&
      next.cursor_shown == last_.cursor_shown && next.scan_first == last_.scan_first &&
      next.scan_last == last_.scan_last &&
      std::memcmp(next.cells.data(), last_.cells.data(), sizeof(Cell) * kColumns * rows) == 0) {
    return out_;
  }
  next_ = &next;
  full_paint_ = !known_;
  taken_at_start_ = taken_just_now_;
  taken_just_now_ = false;
  saved_at_ = -1;
  row_start_.at = -1;
  row_saved_.at = -1;
  cursor_at_ = next.cursor_shown ? (next.cursor_row - 1) * kColumns + (next.cursor_column - 1) : -1;
  line_drawing_ = false;  // each flush leaves G0 holding ASCII
  if (full_paint_) {
    out_.reserve(static_cast<std::size_t>(rows) * kColumns * 2);
    pen_ = kUnknownPen;
    pen_reset_ = false;
    cursor_style_ = 0;
    // Where the cursor stands is known only just after the terminal was taken.
    at_row_ = at_column_ = taken_at_start_ ? 1 : 0;
    visible_ = false;
    cleared_ = background_erase_;
    if (cleared_) {
      // Cleared in the background that most cells have, the screen is a frame of blanks in that
      // pen, and only what differs from it is drawn.
      const std::uint8_t pen = CommonAttribute(next, rows);
      SetPen(pen);
      out_ += "\x1b[2J";
      for (Cell& cell : last_.cells) cell = Cell{' ', pen};
      picture_.cells = last_.cells;
      erased_.set();
    } else if (terminal_columns_ == kColumns && terminal_rows_ == rows) {
      // Every cell the terminal has is drawn below, so nothing needs clearing; the first pen set
      // begins with SGR 0, which leaves no attribute of an earlier program behind.
      picture_.cells = next.cells;
      erased_.reset();
    } else {
      // The pen after SGR 0 is the terminal's default colours, not a PC colour: it stays unknown.
      out_ += "\x1b[0m\x1b[2J";
      pen_reset_ = true;
      picture_.cells = next.cells;  // every cell is drawn, and recorded as drawn
      erased_.reset();
    }
    if (switches_charset_) out_ += "\x1b(B";  // and G0 may hold anything
  } else {
    // A shown cursor stands where the last frame put it; a hidden one where the last flush left
    // it (nothing else moves it between flushes), or nowhere known after an Assume.
    visible_ = last_.cursor_shown;
    if (visible_) {
      at_row_ = last_.cursor_row;
      at_column_ = last_.cursor_column;
    }
  }
  ChooseCells(rows);
  for (int k = 0; k < count_; ++k) {
    const int i = to_draw_[static_cast<std::size_t>(k)];
    const int row = i / kColumns + 1;
    const int column = i % kColumns + 1;
    // A cursor that the new frame hides goes before anything is drawn.
    if (visible_ && !next.cursor_shown) HideCursor();
    bool wraps_there = false;
    bool restored = false;  // by DECRC, from the start of a row above
    if (at_row_ != row || at_column_ != column) {
      wraps_there = WrapsTo(row, column);
      restored = MoveTo(row, column, k);
    }
    // Where the shown cursor is to stand, the place and the pen are noted, so that the cursor can
    // come back to them (DECSC, put in here, and DECRC) after the cells drawn beyond it. Not while
    // the cursor still waits after the last column of the row before, nor where G0 is switched
    // (DECRC would bring the charset back as it was).
    if (i == cursor_at_ && !wraps_there && !switches_charset_) {
      saved_at_ = static_cast<int>(out_.size());
      saved_pen_ = pen_;
      saved_pen_reset_ = pen_reset_;
    }
    // Mostly the pen holds what the cell needs: a run in one colour.
    const std::uint8_t own = NextAt(i).attribute;
    if (pen_ != own) {
      // A blank on the pen's background is drawn with the pen as it is.
      const bool pen_draws_it = pen_ != kUnknownPen && ((pen_ ^ own) & kBackgroundBits) == 0 && BackgroundOnly(i);
      if (!pen_draws_it) {
        const std::uint8_t want = PenFor(k);
        if (pen_ != want) SetPen(want);
      } else if (row != row_start_.row && !wraps_there && bare_line_feed_ && !restored) {
        // Blanks that start a row, before cells that need another pen on the same background: the
        // pen is set before the blanks rather than after them, for as many bytes, so that the
        // row's start is noted with the pen the row goes on in. Not where DECRC has just brought a
        // pen back: the rows below may go back to that one.
        const std::uint8_t later = PenBeyondBlanks(k);
        if (later != pen_) SetPen(later);
      }
    }
    // The first cell of a row, where the cursor stands on it (not waiting after the row before),
    // is noted with the pen it is drawn in, for the rows below that start in the same column.
    if (row != row_start_.row && !wraps_there) row_start_ = RowMark{static_cast<int>(out_.size()), row, column, pen_};
    if (switches_charset_) {
      Draw(i);
      at_column_ = column + 1;  // past the last column: waiting to wrap
      continue;
    }
    // The cell, and the cells drawn after it that follow on in its row and that the pen draws as
    // they are, written in one go: most of a full paint is such runs.
    // Where the terminal wraps after the last column, a hidden cursor's run goes on into the next
    // row.
    const Cell* cells = next.cells.data();
    const auto pen = static_cast<std::uint8_t>(pen_);
    const int run_end = wraps_ && !visible_ ? rows * kColumns : i - (column - 1) + kColumns;
    char run[kRows * kColumns * 3 + 3];
    std::size_t size = 0;
    int last = i;
    for (;;) {
      const GlyphBytes& glyph = glyphs_[cells[last].character];
      std::memcpy(run + size, glyph.text, 3);  // UTF-8: three bytes at most
      size += glyph.size;
      if (k + 1 >= count_) break;
      const int following = to_draw_[static_cast<std::size_t>(k + 1)];
      if (following != last + 1 || following >= run_end) break;
      const std::uint8_t attribute = cells[following].attribute;
      const bool fits = attribute == pen || (((attribute ^ pen) & kBackgroundBits) == 0 && following != cursor_at_ &&
                                             IsBlank(cells[following].character));
      if (!fits) break;
      ++k;
      last = following;
    }
    out_.append(run, size);
    for (int c = i; c <= last; ++c) {
      picture_.cells[static_cast<std::size_t>(c)] = Cell{cells[c].character, pen};
      erased_[static_cast<std::size_t>(c)] = false;
    }
    at_row_ = last / kColumns + 1;
    at_column_ = last % kColumns + 2;  // past the last column: waiting to wrap
  }
  if (line_drawing_) out_ += "\x1b(B";
  line_drawing_ = false;
  PlaceCursor();
  known_ = true;
  rows_ = rows;
  last_ = next;
  picture_.cursor_row = next.cursor_row;
  picture_.cursor_column = next.cursor_column;
  picture_.cursor_shown = next.cursor_shown;
  picture_.scan_first = next.scan_first;
  picture_.scan_last = next.scan_last;
  return out_;
}

}  // namespace keyvane
