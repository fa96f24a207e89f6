#include "linux_pc/glyph_set.h"

#include "linux_pc/cp437.h"

namespace keyvane {
namespace {

// The nearest ASCII of codes 0 to 31 and 127 to 255, row by row of sixteen.
constexpr char kLow[] =
    " oov****oOo0+dd*"   // 00..0F: blank, faces, suits, bullet, circles, signs, notes, sun
    "><|!PS_|^v><L-^v";  // 10..1F: triangles, arrows, pilcrow, section, bar, angle
constexpr char kHigh[] =
    "CueaaaaceeeiiiAA"   // 80..8F
    "EaAooouuyOUcLYPf"   // 90..9F
    "aiounNao?--%%!<>"   // A0..AF
    "###|++++++|+++++"   // B0..BF
    "++++-++++++++-++"   // C0..CF
    "++++++++++++####"   // D0..DF
    "aBGpSsutFTOd8oen"   // E0..EF
    "=+><()/~o..Vn2# ";  // F0..FF
static_assert(sizeof kLow == 33 && sizeof kHigh == 129);

// The DEC special graphics character for each line and block glyph (B0..DF): double lines are
// drawn single, shades as the checkerboard and solid blocks as the block.
constexpr char kLineDrawing[] =
    "aaaxuuukkuxkjjjk"   // B0..BF
    "mvwtqnttmlvwtqnv"   // C0..CF
    "vwwmmllnnjl00000";  // D0..DF
static_assert(sizeof kLineDrawing == 49);

// Other glyphs the graphics set has, for a charset that lacks them.
struct Extra {
  std::uint8_t code;
  char graphic;
};
constexpr Extra kExtras[] = {{0x04, '`'}, {0x9C, '}'}, {0xE3, '{'}, {0xF1, 'g'}, {0xF2, 'z'},
                             {0xF3, 'y'}, {0xF8, 'f'}, {0xF9, '~'}, {0xFA, '~'}};

}  // namespace

char NearestAscii(std::uint8_t code) {
  if (code >= 32 && code < 127) return static_cast<char>(code);
  if (code < 32) return kLow[code];
  if (code == 127) return '^';
  return kHigh[code - 128];
}

GlyphSet GlyphSet::ForCharset(const std::function<std::optional<std::string>(char32_t)>& encode) {
  GlyphSet set;
  for (int c = 0; c < 256; ++c) {
    const auto code = static_cast<std::uint8_t>(c);
    Glyph& glyph = set.glyphs_[code];
    if (code >= 0xB0 && code <= 0xDF) {
      glyph = {std::string(1, kLineDrawing[code - 0xB0]), true};
      continue;
    }
    if (code >= 32 && code < 127) {
      glyph = {std::string(1, static_cast<char>(code)), false};
      continue;
    }
    if (auto own = encode(Cp437ToUnicode(code)); own && own->size() == 1) {
      const auto byte = static_cast<unsigned char>((*own)[0]);
      // A control character of the charset would act, not show.
      if (byte >= 0xA0 || (byte >= 0x20 && byte < 0x7F)) {
        glyph = {*own, false};
        continue;
      }
    }
    glyph = {std::string(1, NearestAscii(code)), false};
    for (const Extra& extra : kExtras) {
      if (extra.code == code) glyph = {std::string(1, extra.graphic), true};
    }
  }
  return set;
}

}  // namespace keyvane
