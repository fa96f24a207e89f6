// Linux PC: the emulated PC on a Linux host, the Linux program only.
// What the terminal description says about a terminal's cursor and its erasing, as the system's
// terminfo library (ncurses' libtinfo) finds and reads it.
#pragma once

#include <optional>
#include <string>

namespace keyvane {

// The capabilities of a terminal description that Keyvane asks about.
struct TerminalDescription {
  bool moves_cursor = false;  // cup: the cursor can be moved to any row and column
  // bce: erasing fills with the background colour set, not the terminal's default one.
  bool background_erase = false;
  // am and xenl both: a glyph written into the last column leaves the cursor waiting there, and
  // the next glyph goes on at the start of the next row (am alone wraps at once).
  bool wraps_after_last_column = false;
};

// The description of terminal type `term` wherever the library looks ($TERMINFO, ~/.terminfo,
// $TERMINFO_DIRS, the system's folders, hashed databases), or nothing when none is found. A
// description the library finds but will not set up (a hardcopy terminal) is read all the same.
std::optional<TerminalDescription> LookUpTerminal(const char* term);

// Why a terminal of type `term` cannot run a full-screen program, or nothing when it can (as far as
// its `description` tells; a type with no description to be found is given the benefit of the
// doubt, so that a user on a terminal the host does not know is not locked out).
std::optional<std::string> FullScreenRefusal(const char* term, const std::optional<TerminalDescription>& description);

}  // namespace keyvane
