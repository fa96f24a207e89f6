// The commands of a macro shown as the add dialogue echoes them ("C:\> cd \games , doom"), on the
// screens where a macro is decided about: the add dialogue, the delete walk, the already-bound check
// and the listing's look at one key.
#pragma once

#include <string>
#include <string_view>

#include "pc/console.h"

namespace keyvane {

// "C:\> " and a CommandEcho.
std::string EchoLine(std::string_view command_echo);
// The commands a LoadLine types, as EchoLine shows them, read back as the console driver reads the
// line; a line that is no whole reassignment as it stands.
std::string CommandsShown(std::string_view load_line);
// `text` in the current colours where CenterText would put it, but never past `rows` rows: a text
// of 80 characters or more runs from column 1 over the rows and is cut after the last. Every
// character shows as its glyph (a code of the line never acts), and the cursor is left alone.
void ShowCut(Console& console, int row, int rows, std::string_view text);

}  // namespace keyvane
