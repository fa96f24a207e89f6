// The frame encoder: what it writes, replayed into a small model of a terminal, must show the new
// frame; and it writes only what changed.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "linux_pc/cp437.h"
#include "linux_pc/frame_encoder.h"
#include "support/terminal_model.h"

namespace keyvane {
namespace {

// The bytes of a full paint of `frame`, on a terminal in a state not known.
std::string Paint(const Frame& frame, bool true_color) {
  FrameEncoder encoder(true_color);
  return encoder.Encode(frame);
}

// The bytes that take a terminal that shows `before` exactly, its pen not known, to `after`.
std::string Change(const Frame& before, const Frame& after, bool true_color) {
  FrameEncoder encoder(true_color);
  encoder.Assume(before);
  return encoder.Encode(after);
}

using support::kAnsiOfPc;
using support::kRgbOfPc;
using support::TermCell;
using support::TermColor;
using support::TermModel;

TermColor Expected(int pc_color, bool true_color) {
  if (true_color) return {TermColor::kRgb, kRgbOfPc[pc_color]};
  return {TermColor::kAnsi, kAnsiOfPc[pc_color]};
}

bool IsBlankGlyph(char32_t glyph) { return glyph == U' ' || glyph == U'\u00A0'; }

// What the terminal shows of `want`: a blank cell only its background (its foreground and blink do
// not show, but under a shown cursor, which is drawn in the cell's foreground); any other cell its
// glyph and every attribute.
bool Looks(const TermCell& got, const Cell& want, bool under_cursor, bool true_color) {
  const bool background = got.background == Expected((want.attribute >> 4) & 7, true_color);
  if (IsBlank(want.character) && !under_cursor) return IsBlankGlyph(got.glyph) && background;
  return got.glyph == Cp437ToUnicode(want.character) && background &&
         got.foreground == Expected(want.attribute & 15, true_color) && got.blink == ((want.attribute & 0x80) != 0);
}

void ExpectShows(const TermModel& term, const Frame& frame, bool true_color, const std::string& where) {
  int wrong = 0;
  for (int row = 1; row <= kRows && wrong < 5; ++row) {
    for (int column = 1; column <= kColumns && wrong < 5; ++column) {
      const Cell& want = frame.at(row, column);
      const TermCell& got = term.at(row, column);
      const bool under_cursor = frame.cursor_shown && frame.cursor_row == row && frame.cursor_column == column;
      if (!Looks(got, want, under_cursor, true_color)) {
        ++wrong;
        ADD_FAILURE() << where << ": cell " << row << "," << column << " should be character " << int(want.character)
                      << " attribute " << int(want.attribute) << (under_cursor ? " (under the cursor)" : "")
                      << ", shows U+" << std::hex << static_cast<unsigned>(got.glyph) << std::dec << " blink "
                      << got.blink;
      }
    }
  }
  EXPECT_EQ(term.cursor_visible, frame.cursor_shown) << where;
  if (frame.cursor_shown) {
    EXPECT_EQ(term.cursor_row, frame.cursor_row) << where;
    EXPECT_EQ(term.cursor_column, frame.cursor_column) << where;
    EXPECT_EQ(term.cursor_style, CursorStyleOf(frame.scan_first, frame.scan_last)) << where;
  }
}

// The picture the encoder says the terminal shows is what it shows, cell for cell, blanks' colours
// included: the next flush is worked out from it.
void ExpectPicture(const TermModel& term, const Frame& picture, bool true_color, const std::string& where) {
  int wrong = 0;
  for (int row = 1; row <= kRows && wrong < 5; ++row) {
    for (int column = 1; column <= kColumns && wrong < 5; ++column) {
      const Cell& want = picture.at(row, column);
      const TermCell& got = term.at(row, column);
      if (!Looks(got, want, true, true_color)) {
        ++wrong;
        ADD_FAILURE() << where << ": the picture has character " << int(want.character) << " attribute "
                      << int(want.attribute) << " at " << row << "," << column << ", the terminal U+" << std::hex
                      << static_cast<unsigned>(got.glyph) << std::dec << " blink " << got.blink;
      }
    }
  }
}

// Change, replayed on a terminal that shows `before` (painted by another encoder): the terminal
// must show `after` then. The bytes, for a look at their order and their cost.
std::string CheckedChange(const Frame& before, const Frame& after, const std::string& where) {
  TermModel term;
  term.Replay(Paint(before, false));
  const std::string bytes = Change(before, after, false);
  term.Replay(bytes);
  ExpectShows(term, after, false, where);
  return bytes;
}

// Random changes in the shapes a text screen changes: single cells, runs, whole rows, the cursor;
// and blanks, which show only their background: cleared runs, blanks in another foreground.
void Mutate(Frame& frame, std::mt19937& rng) {
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  constexpr std::uint8_t kBlanks[] = {32, 0, 255};
  auto blank = [&]() { return kBlanks[pick(0, 2)]; };
  int edits = pick(0, 6);
  for (int e = 0; e < edits; ++e) {
    int row = pick(1, kRows);
    int column = pick(1, kColumns);
    switch (pick(0, 6)) {
      case 0: {
        frame.at(row, column) = Cell{static_cast<std::uint8_t>(pick(0, 255)), static_cast<std::uint8_t>(pick(0, 255))};
        break;
      }
      case 1: {  // a word in one attribute
        auto attribute = static_cast<std::uint8_t>(pick(0, 255));
        int length = pick(1, 12);
        for (int c = column; c < column + length && c <= kColumns; ++c) {
          frame.at(row, c) = Cell{static_cast<std::uint8_t>(pick(32, 126)), attribute};
        }
        break;
      }
      case 2: {  // a whole row
        auto attribute = static_cast<std::uint8_t>(pick(0, 255));
        for (int c = 1; c <= kColumns; ++c) frame.at(row, c) = Cell{static_cast<std::uint8_t>(pick(0, 255)), attribute};
        break;
      }
      case 3: {  // same characters, new attribute (a highlight moving)
        auto attribute = static_cast<std::uint8_t>(pick(0, 255));
        for (int c = column; c < column + 10 && c <= kColumns; ++c) frame.at(row, c).attribute = attribute;
        break;
      }
      case 4: {  // a run cleared to blanks in one attribute, with a word now and then
        auto attribute = static_cast<std::uint8_t>(pick(0, 255));
        for (int c = column; c < column + pick(1, 40) && c <= kColumns; ++c) {
          frame.at(row, c) = Cell{pick(0, 7) == 0 ? static_cast<std::uint8_t>(pick(33, 126)) : blank(), attribute};
        }
        break;
      }
      case 5: {  // new foreground or blink, the background kept
        auto bits = static_cast<std::uint8_t>(pick(0, 255) & 0x8F);
        for (int c = column; c < column + pick(1, 30) && c <= kColumns; ++c) {
          Cell& cell = frame.at(row, c);
          cell.attribute = static_cast<std::uint8_t>((cell.attribute & 0x70) | bits);
          if (IsBlank(cell.character)) cell.character = blank();
        }
        break;
      }
      default: {  // scattered cells with small gaps
        for (int c = column; c <= kColumns; c += pick(1, 6))
          frame.at(row, c).character = static_cast<std::uint8_t>(pick(0, 255));
        break;
      }
    }
  }
  if (pick(0, 2) == 0) {
    frame.cursor_row = pick(1, kRows);
    frame.cursor_column = pick(1, kColumns);
  }
  if (pick(0, 3) == 0) frame.cursor_shown = !frame.cursor_shown;
  if (pick(0, 4) == 0) {
    frame.scan_first = pick(0, 7);
    frame.scan_last = pick(frame.scan_first, 7);
  }
}

class FrameEncoderRoundTrip : public ::testing::TestWithParam<bool> {};

// Also where erasing fills with the background set, as the model's ED does: then every full paint
// (one now and then) clears in the background most cells have. And where the terminal wraps.
TEST_P(FrameEncoderRoundTrip, RandomChangesReplayToTheNewFrame) {
  bool true_color = GetParam();
  for (unsigned seed = 1; seed <= 60; ++seed) {
    std::mt19937 rng(seed);
    TermModel term;
    FrameEncoder encoder(true_color);  // what the terminal shows exactly, carried from flush to flush
    const bool background_erase = seed % 2 == 0;
    encoder.SetBackgroundErase(background_erase);
    // And where the terminal wraps after the last column, as the model does.
    const bool wraps = seed % 4 < 2;
    encoder.SetWrapsAtTheEdge(wraps);
    // And where newline mode was reset on entry, so that an LF is bare.
    const bool bare_line_feed = seed % 8 < 4;
    encoder.SetBareLineFeed(bare_line_feed);
    if (bare_line_feed) term.Replay("\x1b[20l");
    Frame shown;
    for (Cell& cell : shown.cells)
      cell = Cell{static_cast<std::uint8_t>(rng() % 256), static_cast<std::uint8_t>(rng() % 256)};
    // Blank stretches, so that blanks are drawn next to other blanks and to glyphs.
    for (int row = 1; row <= kRows; row += 3) {
      for (int column = 1; column <= 30; ++column) shown.at(row, column).character = 32;
    }
    term.Replay(encoder.Encode(shown));
    ExpectShows(term, shown, true_color, "seed " + std::to_string(seed) + " full paint");
    ExpectPicture(term, encoder.picture(), true_color, "seed " + std::to_string(seed) + " full paint");
    for (int step = 1; step <= 40; ++step) {
      Frame next = shown;
      Mutate(next, rng);
      const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step) +
                                (background_erase ? " (background erase)" : "") + (wraps ? " (wrapping)" : "") +
                                (bare_line_feed ? " (bare LF)" : "");
      if (step % 16 == 0) encoder.Invalidate();
      term.Replay(encoder.Encode(next));
      ExpectShows(term, next, true_color, where);
      ExpectPicture(term, encoder.picture(), true_color, where);
      if (HasFailure()) return;
      shown = next;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Colours, FrameEncoderRoundTrip, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param_info) {
                           return std::string(param_info.param ? "TrueColor" : "Ansi16");
                         });

// A full paint leaves no trace of what the terminal showed before: by clearing it first, or, on a
// terminal of exactly the rows it draws, by drawing every cell with a first pen that resets every
// attribute (the noise's blink included).
TEST(FrameEncoder, FullPaintCoversWhatWasThere) {
  struct Case {
    const char* name;
    int columns, rows;  // the terminal's size told the encoder; 0: not known
    int drawn_rows;
    bool clears;
  };
  const Case cases[] = {
      {"size not known", 0, 0, kRows, true},
      {"80x25", kColumns, kRows, kRows, false},
      {"80x24, 24 rows drawn", kColumns, 24, 24, false},
      {"81x25", kColumns + 1, kRows, kRows, true},
      {"80x26", kColumns, kRows + 1, kRows, true},
  };
  for (const Case& c : cases) {
    TermModel term;
    Frame noisy;
    for (Cell& cell : noisy.cells) cell = Cell{'#', 0xCE};
    noisy.cursor_shown = true;
    term.Replay(Paint(noisy, false));
    Frame blank;
    FrameEncoder encoder(false);
    encoder.SetTerminalSize(c.columns, c.rows);
    const std::string bytes = encoder.Encode(blank, c.drawn_rows);
    EXPECT_EQ(bytes.find("\x1b[2J") != std::string::npos, c.clears) << c.name;
    if (!c.clears) {
      EXPECT_NE(bytes.find("\x1b[0;"), std::string::npos) << c.name;
    }
    term.Replay(bytes);
    for (int row = 1; row <= c.drawn_rows; ++row) {
      for (int column = 1; column <= kColumns; ++column) {
        EXPECT_EQ(term.at(row, column).glyph, U' ') << c.name << " at " << row << "," << column;
        EXPECT_EQ(term.PcAttribute(row, column), std::optional<std::uint8_t>(0x07))
            << c.name << " at " << row << "," << column;
      }
    }
  }
}

// Just after the terminal is taken (its cursor hidden and at the top left by the bytes sent then),
// the first paint starts drawing without a move and does not hide the cursor again; a later paint
// afresh knows neither.
TEST(FrameEncoder, APaintJustAfterTakingTheTerminalNeitherMovesNorHidesAgain) {
  Frame frame;
  frame.at(1, 1) = Cell{'K', 0x1E};
  FrameEncoder encoder(false);
  encoder.SetTerminalSize(kColumns, kRows);
  encoder.AssumeTaken();
  const std::string first = encoder.Encode(frame);
  EXPECT_EQ(first.rfind("\x1b[0;", 0), 0u) << first.substr(0, 16);  // the pen first, no move
  EXPECT_EQ(first.find("\x1b[?25l"), std::string::npos);
  TermModel term;  // its cursor at the top left, as the terminal's after the bytes of taking it
  term.Replay("\x1b[?25l");
  term.Replay(first);
  ExpectShows(term, frame, false, "just taken");

  encoder.Invalidate();
  const std::string again = encoder.Encode(frame);
  EXPECT_NE(again.find("\x1b[H"), std::string::npos);
  EXPECT_NE(again.find("\x1b[?25l"), std::string::npos);
}

struct ColorCase {
  int pc;
  const char* ansi_foreground;
  const char* ansi_background;
  const char* rgb_foreground;
};

TEST(FrameEncoder, ColourTable) {
  const ColorCase cases[] = {
      {0, "30", "40", "38;2;0;0;0"},         {1, "34", "44", "38;2;0;0;170"},      {2, "32", "42", "38;2;0;170;0"},
      {3, "36", "46", "38;2;0;170;170"},     {4, "31", "41", "38;2;170;0;0"},      {5, "35", "45", "38;2;170;0;170"},
      {6, "33", "43", "38;2;170;85;0"},      {7, "37", "47", "38;2;170;170;170"},  {8, "90", "100", "38;2;85;85;85"},
      {9, "94", "104", "38;2;85;85;255"},    {10, "92", "102", "38;2;85;255;85"},  {11, "96", "106", "38;2;85;255;255"},
      {12, "91", "101", "38;2;255;85;85"},   {13, "95", "105", "38;2;255;85;255"}, {14, "93", "103", "38;2;255;255;85"},
      {15, "97", "107", "38;2;255;255;255"},
  };
  for (const ColorCase& c : cases) {
    EXPECT_EQ(SgrColor(c.pc, false, false), c.ansi_foreground) << "PC colour " << c.pc;
    EXPECT_EQ(SgrColor(c.pc, true, false), c.ansi_background) << "PC colour " << c.pc;
    EXPECT_EQ(SgrColor(c.pc, false, true), c.rgb_foreground) << "PC colour " << c.pc;
    EXPECT_EQ(SgrColor(c.pc, true, true), "48;2;" + std::string(c.rgb_foreground + 5)) << "PC colour " << c.pc;
    EXPECT_EQ(AnsiColorOf(c.pc), kAnsiOfPc[c.pc]);
  }
}

struct AttributeCase {
  std::uint8_t attribute;
  const char* sgr;  // what a cell in this attribute sets when the pen is unknown
};

// Bits 0-3 foreground, 4-6 background, bit 7 blink (never a bright background).
TEST(FrameEncoder, AttributeBits) {
  const AttributeCase cases[] = {
      {0x07, "\x1b[0;37;40m"},   {0x1F, "\x1b[0;97;44m"},   {0x4E, "\x1b[0;93;41m"},
      {0x8F, "\x1b[0;5;97;40m"}, {0xF0, "\x1b[0;5;30;47m"}, {0x70, "\x1b[0;30;47m"},
  };
  for (const AttributeCase& c : cases) {
    Frame before;
    before.at(1, 1) = Cell{'x', 0x07};
    Frame after = before;
    after.at(1, 1) = Cell{'A', c.attribute};
    EXPECT_EQ(Change(before, after, false), std::string("\x1b[H") + c.sgr + "A") << "attribute " << int(c.attribute);
  }
}

TEST(FrameEncoder, OnlyTheAttributesThatChange) {
  Frame before;
  Frame after = before;
  after.at(3, 5) = Cell{'A', 0x1E};  // yellow on blue
  after.at(3, 6) = Cell{'B', 0x1F};  // white on blue: only the foreground changes
  after.at(3, 7) = Cell{'C', 0x9F};  // and now it blinks
  after.at(3, 8) = Cell{'D', 0x2F};  // blink off, background green
  after.at(3, 9) = Cell{'E', 0x2F};  // nothing changes
  EXPECT_EQ(Change(before, after, false), "\x1b[3;5H\x1b[0;93;44mA\x1b[97mB\x1b[5mC\x1b[25;42mDE");
}

TEST(FrameEncoder, NothingChangedWritesNothing) {
  Frame frame;
  frame.at(10, 10) = Cell{'Q', 0x4F};
  EXPECT_EQ(Change(frame, frame, false), "");
  frame.cursor_shown = true;
  EXPECT_EQ(Change(frame, frame, true), "");
}

// Where erasing fills with the background set, a full paint clears in the background most cells
// have and draws only what differs from that.
TEST(FrameEncoder, AFullPaintClearsInTheCommonBackground) {
  Frame frame;
  for (Cell& cell : frame.cells) cell = Cell{' ', 0x1F};
  frame.at(1, 1) = Cell{' ', 0x47};
  frame.at(3, 5) = Cell{'A', 0x1E};
  FrameEncoder encoder;
  encoder.SetBackgroundErase(true);
  const std::string bytes = encoder.Encode(frame);
  TermModel term;
  term.Replay(bytes);
  ExpectShows(term, frame, false, "cleared in blue");
  // The clear comes with the blue background set, and leaves two cells to draw: a cost that a clear
  // in any other background, or blanks drawn over a clear, would pass many times over.
  const std::size_t clear = bytes.find("\x1b[2J");
  ASSERT_NE(clear, std::string::npos) << bytes;
  EXPECT_NE(bytes.rfind("44m", clear), std::string::npos) << bytes;
  EXPECT_LE(bytes.size(), 44u) << bytes;
}

TEST(FrameEncoder, OneCellCostsFarLessThanAFullPaint) {
  Frame before;
  for (int column = 1; column <= kColumns; ++column) before.at(5, column) = Cell{'=', 0x1F};
  Frame after = before;
  after.at(20, 40) = Cell{0xDB, 0x4E};
  std::string full = Paint(after, false);
  std::string one = Change(before, after, false);
  EXPECT_GT(full.size(), 2000u);
  EXPECT_LE(one.size(), 24u) << one;
}

TEST(FrameEncoder, MovesWithinARowByColumnOnly) {
  Frame before;
  Frame after = before;
  after.at(7, 10) = Cell{'a', 0x07};
  after.at(7, 40) = Cell{'b', 0x07};
  // The jump from column 11 to 40 is a column move, not a full cursor position.
  EXPECT_EQ(Change(before, after, false), "\x1b[7;10H\x1b[0;37;40ma\x1b[40Gb");
  // A short gap in the same colours is cheaper to write over.
  Frame near = before;
  near.at(7, 10) = Cell{'a', 0x07};
  near.at(7, 13) = Cell{'b', 0x07};
  EXPECT_EQ(Change(before, near, false), "\x1b[7;10H\x1b[0;37;40ma  b");
}

struct CursorCase {
  int first, last;
  int style;  // DECSCUSR: 3 blinking underline, 1 blinking block
};

TEST(FrameEncoder, CursorShape) {
  const CursorCase cases[] = {{6, 7, 3}, {7, 7, 3}, {6, 6, 3}, {0, 7, 1}, {4, 7, 1}, {5, 7, 1}, {0, 13, 1}, {0, 0, 1}};
  for (const CursorCase& c : cases) {
    EXPECT_EQ(CursorStyleOf(c.first, c.last), c.style) << c.first << ".." << c.last;
    Frame hidden;
    Frame shown = hidden;
    shown.cursor_shown = true;
    shown.scan_first = c.first;
    shown.scan_last = c.last;
    shown.cursor_row = 12;
    shown.cursor_column = 34;
    EXPECT_EQ(Change(hidden, shown, false), "\x1b[" + std::to_string(c.style) + " q\x1b[12;34H\x1b[?25h");
  }
}

TEST(FrameEncoder, CursorPositionComesLast) {
  Frame before;
  before.cursor_shown = true;
  Frame after = before;
  after.at(2, 2) = Cell{'z', 0x07};
  after.cursor_row = 9;
  after.cursor_column = 9;
  const std::string bytes = CheckedChange(before, after, "z drawn, the cursor moved");
  // Hidden while the glyph is drawn; placed, then shown, at the very end.
  EXPECT_EQ(bytes.rfind("\x1b[?25l", 0), 0u) << bytes;
  const std::string last = "\x1b[9;9H\x1b[?25h";
  ASSERT_GE(bytes.size(), last.size());
  EXPECT_EQ(bytes.substr(bytes.size() - last.size()), last) << bytes;
  // From 1,1 to 2,2 a CR, an LF and one column on cost less than a position: the whole at most 34.
  EXPECT_LE(bytes.size(), 34u) << bytes;
  Frame hide = after;
  hide.cursor_shown = false;
  EXPECT_EQ(Change(after, hide, false), "\x1b[?25l");
}

TEST(FrameEncoder, EveryGlyphIsOneCharacterOfUtf8) {
  Frame before;
  for (int code = 0; code < 256; ++code) {
    Frame after = before;
    after.at(1, 1) = Cell{static_cast<std::uint8_t>(code), 0x07};
    std::string glyph;
    AppendUtf8(glyph, Cp437ToUnicode(static_cast<std::uint8_t>(code)));
    std::string bytes = Change(before, after, false);
    if (IsBlank(static_cast<std::uint8_t>(code))) {
      EXPECT_EQ(bytes, "") << "code " << code;  // a blank on the same background as before
    } else {
      EXPECT_EQ(bytes, "\x1b[H\x1b[0;37;40m" + glyph) << "code " << code;
    }
  }
}

// The terminal across flushes, as the terminal device drives the encoder: the pen and the exact
// picture carried, the round trip checked at every flush.
class Flushes {
 public:
  // `bare_line_feed`: newline mode reset first, as on entry, and the encoder told so.
  explicit Flushes(const Frame& first, bool true_color = false, bool wraps = false, bool bare_line_feed = false)
      : true_color_(true_color), encoder_(true_color) {
    encoder_.SetWrapsAtTheEdge(wraps);
    encoder_.SetBareLineFeed(bare_line_feed);
    if (bare_line_feed) term_.Replay("\x1b[20l");
    full_paint_ = encoder_.Encode(first);
    Replay(full_paint_, first, "full paint");
  }
  const std::string& full_paint() const { return full_paint_; }
  std::string Flush(const Frame& next, const std::string& where) {
    std::string bytes = encoder_.Encode(next);
    Replay(bytes, next, where);
    return bytes;
  }
  const Frame& picture() const { return encoder_.picture(); }
  TerminalPen pen() const { return encoder_.pen(); }

 private:
  void Replay(const std::string& bytes, const Frame& next, const std::string& where) {
    term_.Replay(bytes);
    ExpectShows(term_, next, true_color_, where);
    ExpectPicture(term_, encoder_.picture(), true_color_, where);
  }
  bool true_color_;
  TermModel term_;
  FrameEncoder encoder_;
  std::string full_paint_;
};

// A screen of blank rows 5 to 7 in white on blue, with a word on row 6; the cursor hidden.
Frame BlankBand() {
  Frame frame;
  for (int row = 5; row <= 7; ++row) {
    for (int column = 1; column <= kColumns; ++column) frame.at(row, column) = Cell{' ', 0x1F};
  }
  for (int column = 30; column < 35; ++column) frame.at(6, column) = Cell{'w', 0x1F};
  return frame;
}

struct BlankCase {
  const char* name;
  std::uint8_t character;  // the blanks of the band become this
  std::uint8_t attribute;  // and this
};

// Blanks that stay blank on the same background look as they did: nothing to draw, whatever their
// foreground, blink or kind of blank.
TEST(FrameEncoder, BlanksChangingOnlyInForegroundWriteNothing) {
  const BlankCase cases[] = {
      {"foreground", ' ', 0x1E}, {"blink", ' ', 0x9F},          {"foreground and blink", ' ', 0x94},
      {"blank 0", 0, 0x1F},      {"no-break space", 255, 0x10}, {"black on blue", ' ', 0x10},
  };
  for (bool true_color : {false, true}) {
    for (const BlankCase& c : cases) {
      const Frame before = BlankBand();
      Flushes terminal(before, true_color);
      const Frame picture_before = terminal.picture();
      const TerminalPen pen_before = terminal.pen();
      Frame after = before;
      after.cursor_shown = true;  // shown, but away from the band
      after.cursor_row = after.cursor_column = 1;
      for (int row = 5; row <= 7; ++row) {
        for (int column = 1; column <= kColumns; ++column) {
          Cell& cell = after.at(row, column);
          if (IsBlank(cell.character)) cell = Cell{c.character, c.attribute};
        }
      }
      Frame hidden_cursor = after;
      hidden_cursor.cursor_shown = false;
      EXPECT_EQ(Change(before, hidden_cursor, true_color), "") << c.name;
      // With the picture carried: the cursor is shown, and not a cell is drawn (its shape, place and
      // showing alone are 14 bytes).
      EXPECT_LE(terminal.Flush(after, c.name).size(), 14u) << c.name;
      EXPECT_EQ(terminal.picture().cells, picture_before.cells) << c.name << ": the blanks keep their colours";
      EXPECT_EQ(terminal.pen(), pen_before) << c.name;
    }
  }
}

// A blank is drawn for its background alone: the pen's foreground and blink stay, unless the
// first glyph after it on the same background needs others, which are set with the background.
TEST(FrameEncoder, BlanksSetOnlyTheirBackground) {
  Frame before;
  Frame after = before;
  after.at(3, 5) = Cell{'A', 0x1E};                                 // yellow on blue
  for (int c = 6; c <= 9; ++c) after.at(3, c) = Cell{' ', 0x17};    // blue blanks: the pen draws them
  for (int c = 10; c <= 12; ++c) after.at(3, c) = Cell{' ', 0x27};  // green blanks, then a glyph on green
  after.at(3, 13) = Cell{'B', 0x2F};
  for (int c = 14; c <= 15; ++c) after.at(3, c) = Cell{0, 0xDC};  // blanks on magenta, then cyan
  after.at(3, 16) = Cell{'C', 0x3F};
  EXPECT_EQ(Change(before, after, false), "\x1b[3;5H\x1b[0;93;44mA    \x1b[97;42m   B\x1b[45m  \x1b[46mC");
  // With the pen not known, a blank takes its own foreground and no blink.
  Frame blank_first = before;
  blank_first.at(1, 1) = Cell{255, 0xCE};
  EXPECT_EQ(Change(before, blank_first, false), "\x1b[H\x1b[0;93;41m\u00a0");
}

// A blank drawn in another foreground shows as it should until a shown cursor comes onto it, which
// terminals draw in the cell's foreground: then it is drawn again in its own, and so are the blanks
// after it in the same colours, where typing takes the cursor next. A glyph written where such a
// blank was is drawn in all its colours.
TEST(FrameEncoder, TheBlankUnderTheCursorIsDrawnInItsOwnForeground) {
  Frame first;
  first.at(4, 10) = Cell{'>', 0x1E};
  for (int c = 11; c <= 20; ++c) first.at(4, c) = Cell{' ', 0x17};  // drawn in the '>''s yellow
  Flushes terminal(first);
  for (int c = 11; c <= 20; ++c) EXPECT_EQ(terminal.picture().at(4, c), (Cell{' ', 0x1E})) << c;
  Frame typed = first;
  typed.at(4, 15) = Cell{'x', 0x17};
  EXPECT_LE(terminal.Flush(typed, "a glyph where a blank was").size(), 16u);
  Frame cursor_on_it = typed;
  cursor_on_it.cursor_shown = true;
  cursor_on_it.cursor_row = 4;
  cursor_on_it.cursor_column = 12;
  // Drawn again up to the glyph (from where the hidden cursor stood, after the x), and no further.
  EXPECT_LE(terminal.Flush(cursor_on_it, "the cursor onto the blank").size(), 21u);
  for (int c = 12; c <= 14; ++c) EXPECT_EQ(terminal.picture().at(4, c), (Cell{' ', 0x17})) << c;
  EXPECT_EQ(terminal.picture().at(4, 16), (Cell{' ', 0x1E}));
  // Past the glyph, written over from where the cursor stood (the pen draws the cells between as
  // they show), then drawn again up to the blanks in other colours.
  Frame moved = cursor_on_it;
  moved.cursor_column = 16;
  EXPECT_LE(terminal.Flush(moved, "the cursor onto another such blank").size(), 13u);
  // Onto blanks that show their own foreground already: each typed character costs itself.
  Frame back = moved;
  back.cursor_column = 12;
  EXPECT_LE(terminal.Flush(back, "the cursor back").size(), 4u);
  // The last is a space on a blank as it was: the cursor goes on by writing it.
  for (const char key : std::string("abcy ")) {
    back.at(4, back.cursor_column++) = Cell{static_cast<std::uint8_t>(key), 0x17};
    EXPECT_EQ(terminal.Flush(back, std::string("typed ") + key), std::string(1, key));
  }
}

// Backspace at the end of an entry line changes one cell and the cursor: back, a blank, back.
// Within the line the characters after the cursor move left with it.
TEST(FrameEncoder, BackspaceCostsBackABlankAndBack) {
  Frame line;
  for (int c = 1; c <= kColumns; ++c) line.at(8, c) = Cell{' ', 0x1B};
  line.cursor_shown = true;
  line.cursor_row = 8;
  line.cursor_column = 5;
  Flushes terminal(line);
  for (const char key : std::string("abcd")) {
    line.at(8, line.cursor_column++) = Cell{static_cast<std::uint8_t>(key), 0x1B};
    terminal.Flush(line, std::string("typed ") + key);
  }
  for (int n = 1; n <= 2; ++n) {
    line.at(8, --line.cursor_column) = Cell{' ', 0x1B};
    EXPECT_EQ(terminal.Flush(line, "Backspace " + std::to_string(n)), "\b \b") << n;
  }
  // "ab" with the cursor after the a: the b moves left under the cursor.
  line.cursor_column = 6;
  EXPECT_EQ(terminal.Flush(line, "the cursor after the a"), "\b");
  line.at(8, 5) = Cell{'b', 0x1B};
  line.at(8, 6) = Cell{' ', 0x1B};
  line.cursor_column = 5;
  EXPECT_EQ(terminal.Flush(line, "Backspace within the line"), "\bb \b\b");
}

struct RowMoveCase {
  const char* name;
  int row, column;       // the next cell drawn, after an 'a' at 7,10 (the cursor then at 7,11)
  const char* expected;  // its bytes
  const char* bare;      // and where an LF is known to be bare (newline mode reset)
};

// A hidden cursor stays where the last flush left it, so that the next flush moves on from there.
// One row down or up is IND or RI, two bytes, where CUD or CUU take three; more rows are CUD or
// CUU. Where an LF is bare, a few rows down are an LF each. While the cursor waits to wrap after
// the last column, only a CR or a position will do; after an Assume nobody knows where the cursor
// is.
TEST(FrameEncoder, MovesByRowsTheShortestWay) {
  const RowMoveCase cases[] = {
      {"a row down", 8, 10, "\033D\bb", "\n\bb"},
      {"a row up, a column on", 6, 11, "\033Mb", "\033Mb"},
      {"two rows down", 9, 11, "\x1b[2Bb", "\n\nb"},
      {"four rows down, a column on", 11, 12, "\x1b[4B\x1b[Cb", "\n\n\n\n\x1b[Cb"},
      {"five rows down", 12, 11, "\x1b[5Bb", "\x1b[5Bb"},
      {"three rows up", 4, 11, "\x1b[3Ab", "\x1b[3Ab"},
      {"onto the last row", 25, 11, "\x1b[18Bb", "\x1b[18Bb"},
      {"onto the first row", 1, 11, "\x1b[6Ab", "\x1b[6Ab"},
  };
  for (const RowMoveCase& c : cases) {
    for (const bool bare : {false, true}) {
      const std::string where = std::string(c.name) + (bare ? ", bare LF" : "");
      Frame first;
      Flushes terminal(first, false, false, bare);
      Frame a = first;
      a.at(7, 10) = Cell{'a', 0x07};
      EXPECT_EQ(terminal.Flush(a, where), "\x1b[7;10Ha") << where;
      Frame b = a;
      b.at(c.row, c.column) = Cell{'b', 0x07};
      EXPECT_EQ(terminal.Flush(b, where), bare ? c.bare : c.expected) << where;
    }
  }
  {
    // Waiting after the last column, a bare LF is not taken either: a CR comes first.
    Frame first;
    Flushes terminal(first, false, false, true);
    Frame c = first;
    c.at(7, 80) = Cell{'c', 0x07};
    EXPECT_EQ(terminal.Flush(c, "a c in the last column, bare LF"), "\x1b[7;80Hc");
    Frame d = c;
    d.at(9, 1) = Cell{'d', 0x07};
    EXPECT_EQ(terminal.Flush(d, "a d two rows down, bare LF"), "\r\n\nd");
  }
  Frame first;
  Flushes terminal(first);
  Frame c = first;
  c.at(7, 80) = Cell{'c', 0x07};
  EXPECT_EQ(terminal.Flush(c, "a c in the last column"), "\x1b[7;80Hc");
  Frame d = c;
  d.at(9, 1) = Cell{'d', 0x07};
  EXPECT_EQ(terminal.Flush(d, "a d two rows down"), "\r\n\nd");
  Frame e = d;
  e.at(9, 80) = Cell{'e', 0x07};
  e.at(10, 80) = Cell{'f', 0x07};
  EXPECT_EQ(terminal.Flush(e, "e and f in the last column"), "\x1b[80Ge\r\n\x1b[80Gf");
  FrameEncoder encoder;
  encoder.Assume(e, 0x07);
  Frame g = e;
  g.at(10, 3) = Cell{'g', 0x07};
  EXPECT_EQ(encoder.Encode(g), "\x1b[10;3Hg");
}

// The model's newline mode: an LF away from the first column fails until the mode is known; reset,
// an LF goes a row down in the same column; set, it goes to the next row's first column.
TEST(TermModel, TakesALineFeedAwayFromTheFirstColumnOnlyWhereNewlineModeIsKnown) {
  EXPECT_NONFATAL_FAILURE(
      {
        TermModel term;
        term.Replay("\x1b[5;5H\n");
      },
      "LF but after CR");
  struct {
    const char* bytes;
    int row, column;
  } const cases[] = {
      {"\x1b[5;5H\r\n", 6, 1},
      {"\x1b[20l\x1b[5;5H\n\n", 7, 5},
      {"\x1b[20h\x1b[5;5H\n", 6, 1},
      {"\x1b[20h\x1b[20l\x1b[5;5H\n", 6, 5},
  };
  for (const auto& c : cases) {
    TermModel term;
    term.Replay(c.bytes);
    EXPECT_EQ(term.cursor_row, c.row) << c.bytes;
    EXPECT_EQ(term.cursor_column, c.column) << c.bytes;
  }
}

struct WrapCase {
  const char* name;
  std::vector<std::pair<int, int>> cells;  // drawn as 'a', 'b', ... in 7 on 0, but the last in 14 on 4
  bool cursor_shown;                       // at 7,80 before, after the last cell after
  const char* wrapping;                    // the bytes where the terminal wraps after the last column
  const char* not_wrapping;                // and where it is not known to
};

// Where the terminal wraps after the last column (and its cursor waits there for the next glyph),
// a hidden cursor draws on from the end of one row into the next without a move, and a few cells
// that show already are written again to get past the edge where that is shorter than a move; a
// shown one is not made to wrap (it is hidden for the move).
TEST(FrameEncoder, DrawsOnAcrossTheEdgeWhereTheTerminalWraps) {
  Frame blank;
  for (Cell& cell : blank.cells) cell = Cell{' ', 0x07};
  {
    // A full paint on a terminal that erases in its own colours writes every cell, in one run.
    Frame frame = blank;
    frame.at(3, 80) = Cell{'x', 0x07};
    frame.at(4, 1) = Cell{'y', 0x4E};
    const std::string wrapping = Flushes(frame, false, true).full_paint();
    const std::string not_wrapping = Flushes(frame, false, false).full_paint();
    EXPECT_EQ(wrapping.find('\n'), std::string::npos);
    EXPECT_EQ(not_wrapping.size() - wrapping.size(), 2u * (kRows - 1));
    EXPECT_NE(wrapping.find("x\x1b[93;41my\x1b[40m "), std::string::npos);
  }
  const WrapCase cases[] = {
      {"a run across the edge",
       {{7, 79}, {7, 80}, {8, 1}, {8, 2}},
       false,
       "\x1b[7;79Habc\x1b[93;41md",
       "\x1b[7;79Hab\r\nc\x1b[93;41md"},
      {"a new colour at the next row's start",
       {{7, 80}, {8, 1}},
       false,
       "\x1b[7;80Ha\x1b[93;41mb",
       "\x1b[7;80Ha\r\n\x1b[93;41mb"},
      {"over a blank row", {{7, 80}, {9, 1}}, false, "\x1b[7;80Ha\r\n\n\x1b[93;41mb", "\x1b[7;80Ha\r\n\n\x1b[93;41mb"},
      {"over unchanged blanks across the edge",
       {{7, 79}, {8, 2}},
       false,
       "\x1b[7;79Ha  \x1b[93;41mb",
       "\x1b[7;79Ha\r\n\x1b[C\x1b[93;41mb"},
      {"not to the next row's first column",
       {{7, 80}, {8, 2}},
       false,
       "\x1b[7;80Ha \x1b[93;41mb",
       "\x1b[7;80Ha\r\n\x1b[C\x1b[93;41mb"},
      {"typed at a shown cursor",
       {{7, 80}, {8, 1}},
       true,
       "a\x1b[?25l\r\n\x1b[93;41mb\x1b[?25h",
       "a\x1b[?25l\r\n\x1b[93;41mb\x1b[?25h"},
  };
  for (const WrapCase& c : cases) {
    for (const bool wraps : {true, false}) {
      Frame before = blank;
      before.cursor_shown = c.cursor_shown;
      before.cursor_row = 7;
      before.cursor_column = 80;
      Flushes terminal(before, false, wraps);
      Frame after = before;
      char glyph = 'a';
      for (const auto& [row, column] : c.cells) after.at(row, column) = Cell{static_cast<std::uint8_t>(glyph++), 0x07};
      const auto [last_row, last_column] = c.cells.back();
      after.at(last_row, last_column).attribute = 0x4E;
      after.cursor_row = last_row;
      after.cursor_column = last_column + 1;
      const std::string where = std::string(c.name) + (wraps ? ", wrapping" : ", not wrapping");
      EXPECT_EQ(terminal.Flush(after, where), wraps ? c.wrapping : c.not_wrapping) << where;
    }
  }
}

// Where an LF is bare, the rows of a box are reached from the start of a row above (DECSC put in
// there, DECRC and LFs; the start saved already while it is two rows up), shorter than an LF and a
// CHA, with the pen of that row's start, where that costs no more after it than the pen at the
// row's end; not where an LF may go to the first column too, nor once the shown cursor's place is
// saved (there is one place saved at a time).
TEST(FrameEncoder, TheRowsOfABoxGoOnFromTheStartOfTheRowAbove) {
  Frame blank;
  for (Cell& cell : blank.cells) cell = Cell{' ', 0x07};
  const std::string save = "\x1b\x37", back = "\x1b\x38";  // DECSC, DECRC
  const std::string hashes(17, '#'), hashes_but_last(16, '#');
  struct {
    const char* name;
    bool bare, cursor_shown;
    std::uint8_t first, last;  // the attributes of the first row's first cell, the middle row's last
    std::string expected;
  } const cases[] = {
      {"bare LF", true, false, 0x4E, 0x4E,
       "\x1b[9;24H\x1b[93;41m" + save + hashes + back + "\n" + hashes + back + "\n\n" + hashes},
      {"LF after CR only", false, false, 0x4E, 0x4E,
       "\x1b[9;24H\x1b[93;41m" + hashes + "\r\n\x1b[24G" + hashes + "\r\n\x1b[24G" + hashes},
      {"the pen of the row's start saves a change", true, false, 0x4E, 0x4A,
       "\x1b[9;24H\x1b[93;41m" + save + hashes + back + "\n" + hashes_but_last + "\x1b[92m#" + back + "\n\n" + hashes},
      {"the pen of the row's start would cost a change", true, false, 0x4A, 0x4E,
       "\x1b[9;24H\x1b[92;41m#\x1b[93m" + hashes_but_last + "\n\x1b[24G" + save + hashes + back + "\n" + hashes},
      {"the cursor's place saved", true, true, 0x4E, 0x4E,
       "\x1b[?25l\x1b[9;24H" + save + "\x1b[93;41m" + hashes + "\n\x1b[24G" + hashes + "\n\x1b[24G" + hashes + back +
           "\x1b[?25h"},
  };
  for (const auto& c : cases) {
    Frame before = blank;
    before.cursor_shown = c.cursor_shown;
    before.cursor_row = 20;
    before.cursor_column = 1;
    Flushes terminal(before, false, true, c.bare);
    Frame after = before;
    for (int row = 9; row <= 11; ++row) {
      for (int column = 24; column <= 40; ++column) after.at(row, column) = Cell{'#', 0x4E};
    }
    after.at(9, 24).attribute = c.first;
    after.at(10, 40).attribute = c.last;
    if (c.cursor_shown) {
      after.cursor_row = 9;
      after.cursor_column = 24;
    }
    EXPECT_EQ(terminal.Flush(after, c.name), c.expected) << c.name;
  }
}

// A new prompt whose blanks ahead were drawn in another foreground: the cursor's cell and the
// blanks after it are drawn in their own, and the cursor comes back by DECRC to the place and the
// pen noted before them (DECSC), so that the first character typed costs itself. Where the way
// back is short (a Backspace, a CR), it is taken instead.
TEST(FrameEncoder, TheCursorComesBackToThePlaceAndThePenItLeft) {
  Frame first;
  first.at(9, 12) = Cell{'>', 0x17};
  for (int c = 13; c <= kColumns; ++c) first.at(9, c) = Cell{' ', 0x1B};  // drawn in the '>''s grey
  Flushes terminal(first);
  Frame prompt = first;
  const std::string text = "C:\\> ";
  for (std::size_t k = 0; k < text.size(); ++k)
    prompt.at(9, 13 + static_cast<int>(k)) = Cell{static_cast<std::uint8_t>(text[k]), 0x17};
  prompt.cursor_shown = true;
  prompt.cursor_row = 9;
  prompt.cursor_column = 18;
  EXPECT_EQ(terminal.Flush(prompt, "the prompt"),
            "\x1b[9;13H\x1b[44mC:\\> \x1b"
            "7\x1b[96m" +
                std::string(17, ' ') +
                "\x1b[3 q\x1b"
                "8\x1b[?25h");
  EXPECT_EQ(terminal.pen(), TerminalPen(0x17));
  Frame typed = prompt;
  typed.at(9, 18) = Cell{'d', 0x17};
  typed.cursor_column = 19;
  EXPECT_EQ(terminal.Flush(typed, "a character typed"), "d");
  // At the first column the way back is a CR.
  Frame start = typed;
  for (int c = 1; c <= 6; ++c) start.at(10, c) = Cell{' ', 0x1B};
  start.at(10, 1) = Cell{' ', 0x1E};
  start.cursor_row = 10;
  start.cursor_column = 1;
  const std::string bytes = terminal.Flush(start, "the cursor onto the next row's start");
  EXPECT_EQ(bytes.find("\x1b"
                       "7"),
            std::string::npos)
      << bytes;
}

}  // namespace
}  // namespace keyvane
