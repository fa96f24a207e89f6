// Linux PC: the emulated PC on a Linux host, the Linux program only.
// What the terminal description says about a terminal's cursor and its erasing, read from its
// compiled terminfo entry (term(5)) with no terminal library.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace keyvane {

// Whether a compiled terminfo entry (the legacy or the 32-bit format) has cursor_address (cup);
// nothing when the bytes are no such entry.
std::optional<bool> TerminfoHasCursorAddress(std::string_view compiled);

// Whether a compiled terminfo entry has back_color_erase (bce): erasing fills with the background
// colour set, not the terminal's default one. Nothing when the bytes are no such entry.
std::optional<bool> TerminfoHasBackColorErase(std::string_view compiled);

// Whether a compiled terminfo entry has auto_right_margin (am) and eat_newline_glitch (xenl): a
// glyph written into the last column leaves the cursor waiting there, and the next glyph goes on
// at the start of the next row. Nothing when the bytes are no such entry.
std::optional<bool> TerminfoWrapsAfterLastColumn(std::string_view compiled);

// Why a terminal of type `term` cannot run a full-screen program, or nothing when it can (as far as
// its compiled terminfo `entry` tells; a type with no entry to be found is given the benefit of the
// doubt).
std::optional<std::string> FullScreenRefusal(const char* term, const std::optional<std::string>& entry);

// The compiled entry of `term` from the places ncurses looks: $TERMINFO, ~/.terminfo,
// $TERMINFO_DIRS, /etc/terminfo, /lib/terminfo, /usr/share/terminfo.
std::optional<std::string> ReadTerminfoEntry(const std::string& term);

}  // namespace keyvane
