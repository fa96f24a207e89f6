// Linux PC: the emulated PC on a Linux host, the Linux program only.
// Code page 437: the PC's 256 glyphs as Unicode, so that the terminal can show every character code
// (control codes included) at width one, and typed Unicode text can become PC characters again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace keyvane {

// The glyph the PC shows for `code`. Code 0 shows as a blank and 255 as a no-break space, so both
// keep their width of one.
char32_t Cp437ToUnicode(std::uint8_t code);

// The character code whose glyph is `code_point`, if the PC has that glyph. A few look-alikes
// (Greek beta for the sharp s, Greek mu for the micro sign, ...) are taken as well.
std::optional<std::uint8_t> UnicodeToCp437(char32_t code_point);

// Appends `code_point` to `out` in UTF-8. Surrogates and values past U+10FFFF become U+FFFD.
void AppendUtf8(std::string& out, char32_t code_point);

}  // namespace keyvane
