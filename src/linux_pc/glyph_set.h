// Linux PC: the emulated PC on a Linux host, the Linux program only.
// How the PC's 256 glyphs are written to a terminal whose charset is not UTF-8: the line and block
// glyphs through the DEC special graphics set (ESC ( 0 ... ESC ( B), every other glyph as the
// charset's own character where it has one, else by the graphics set where that has it, else as
// the nearest ASCII character. Never a byte the charset does not hold, and every glyph one cell wide.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace keyvane {

struct Glyph {
  std::string bytes;          // what is written for it
  bool line_drawing = false;  // written with the DEC special graphics set in G0
};

class GlyphSet {
 public:
  // `encode` gives the charset's bytes for a Unicode character, or nothing where the charset has
  // no such character. Only characters of one byte are taken, so that none is wider than a cell.
  static GlyphSet ForCharset(const std::function<std::optional<std::string>(char32_t)>& encode);

  const Glyph& of(std::uint8_t code) const { return glyphs_[code]; }

 private:
  std::array<Glyph, 256> glyphs_;
};

// The ASCII character that looks most like the glyph of `code` (its letter without the accent, a
// line as - | +, ...). Printable ASCII is itself.
char NearestAscii(std::uint8_t code);

}  // namespace keyvane
