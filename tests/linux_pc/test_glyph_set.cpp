// The glyphs for a terminal whose charset is not UTF-8, and the frame encoder writing with them:
// never a byte the charset lacks, the line graphics switched in and always out again, and a view of
// fewer rows than the PC's screen drawn in those rows only.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "linux_pc/frame_encoder.h"
#include "linux_pc/glyph_set.h"

namespace keyvane {
namespace {

std::optional<std::string> Ascii(char32_t c) {
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  return std::nullopt;
}

std::optional<std::string> Latin1(char32_t c) {
  if (c < 0x100) return std::string(1, static_cast<char>(c));
  return std::nullopt;
}

struct Expected {
  std::uint8_t code;
  std::string ascii;  // bytes under ASCII
  bool ascii_graphics;
  std::string latin1;  // bytes under Latin-1
  bool latin1_graphics;
};

TEST(GlyphSet, EachGlyphInTheCharsetOrTheLineGraphicsOrAscii) {
  const GlyphSet ascii = GlyphSet::ForCharset(Ascii);
  const GlyphSet latin1 = GlyphSet::ForCharset(Latin1);
  const Expected cases[] = {
      {'A', "A", false, "A", false},
      {201, "l", true, "l", true},  // the double frame's corners and lines, drawn single
      {205, "q", true, "q", true},
      {187, "k", true, "k", true},
      {186, "x", true, "x", true},
      {200, "m", true, "m", true},
      {188, "j", true, "j", true},
      {196, "q", true, "q", true},  // the listing's rules
      {179, "x", true, "x", true},
      {197, "n", true, "n", true},
      {177, "a", true, "a", true},       // a shade as the checkerboard
      {219, "0", true, "0", true},       // a solid block as the block
      {130, "e", false, "\xe9", false},  // e acute
      {248, "f", true, "\xb0", false},   // the degree sign: Latin-1 has its own
      {241, "g", true, "\xb1", false},   // plus-minus
      {227, "{", true, "{", true},       // pi: not in Latin-1, but in the graphics set
      {1, "o", false, "o", false},       // a face: the nearest ASCII
      {0, " ", false, " ", false},
      {255, " ", false, "\xa0", false},  // no-break space
      {158, "P", false, "P", false},     // the peseta sign
  };
  for (const Expected& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    EXPECT_EQ(ascii.of(c.code).bytes, c.ascii);
    EXPECT_EQ(ascii.of(c.code).line_drawing, c.ascii_graphics);
    EXPECT_EQ(latin1.of(c.code).bytes, c.latin1);
    EXPECT_EQ(latin1.of(c.code).line_drawing, c.latin1_graphics);
  }
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    const Glyph& a = ascii.of(static_cast<std::uint8_t>(code));
    ASSERT_EQ(a.bytes.size(), 1u);
    EXPECT_GE(a.bytes[0], 0x20);
    EXPECT_LT(a.bytes[0], 0x7F);
    const Glyph& l = latin1.of(static_cast<std::uint8_t>(code));
    ASSERT_EQ(l.bytes.size(), 1u);
    const auto byte = static_cast<unsigned char>(l.bytes[0]);
    EXPECT_TRUE((byte >= 0x20 && byte < 0x7F) || byte >= 0xA0) << "a C1 control or DEL: " << int(byte);
  }
}

TEST(GlyphSet, FramesSwitchTheLineGraphicsInAndOut) {
  const GlyphSet ascii = GlyphSet::ForCharset(Ascii);
  Frame frame;
  const std::uint8_t text[] = {201, 205, 187, ' ', 'e', 130};
  for (int i = 0; i < 6; ++i) frame.at(2, 1 + i) = Cell{text[i], 0x1E};
  frame.at(5, 80) = Cell{196, 0x07};
  FrameEncoder encoder(false, &ascii);
  const std::string full = encoder.Encode(frame);
  for (unsigned char c : full) EXPECT_LT(c, 0x80);
  // G0 is made ASCII first (it may hold anything), then the frame's three glyphs go through the
  // graphics set, and the flush leaves it ASCII.
  EXPECT_LT(full.find("\x1b(B"), full.find("\x1b(0"));
  EXPECT_NE(full.find("\x1b(0lqk\x1b(B ee"), std::string::npos);
  EXPECT_GT(full.rfind("\x1b(B"), full.rfind("\x1b(0"));

  // Only a changed glyph of the graphics set: switched in and out again within the flush.
  Frame next = frame;
  next.at(5, 80) = Cell{179, 0x07};
  const std::string change = encoder.Encode(next);
  EXPECT_NE(change.find("\x1b(0x\x1b(B"), std::string::npos);
  // In UTF-8 the graphics set is never used.
  EXPECT_EQ(FrameEncoder().Encode(frame).find("\x1b(0"), std::string::npos);
}

// A view of 24 rows is drawn in rows 1 to 24; row 25 of the frame it is laid into is never drawn
// nor addressed.
TEST(FrameEncoderRows, DrawsOnlyTheRowsGiven) {
  Frame previous;
  Frame next;
  for (int row = 1; row <= kRows; ++row) next.at(row, 1) = Cell{static_cast<std::uint8_t>('A' + row - 1), 0x07};
  next.cursor_row = 24;
  next.cursor_shown = true;
  FrameEncoder painting;
  FrameEncoder changing;
  changing.Assume(previous, std::nullopt, 24);
  for (const std::string& bytes : {std::string(painting.Encode(next, 24)), std::string(changing.Encode(next, 24))}) {
    EXPECT_EQ(bytes.find("\x1b[25;"), std::string::npos) << "row 25 addressed";
    EXPECT_EQ(bytes.find('Y'), std::string::npos) << "row 25 drawn";
    EXPECT_NE(bytes.find('X'), std::string::npos) << "row 24 not drawn";
  }
}

}  // namespace
}  // namespace keyvane
