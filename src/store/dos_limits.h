// What a real DOS takes of the scripts. COMMAND.COM reads at most 127 characters of a batch line, so
// a longer LoadLine is cut and its reassignment never ends; ANSI.SYS keeps every reassignment in one
// small buffer, so a store can hold more than the driver will bind. Keyvane writes such macros all the
// same (our own PC binds them) and says so on the screens.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace keyvane {

// The longest batch line COMMAND.COM reads whole: the LoadLine as it stands in MACROS.BAT, from
// "echo " to the closing "p".
inline constexpr std::size_t kDosBatchLineLimit = 127;
// The reassignment buffer of ANSI.SYS, taken on the small side of what MS-DOS 3.3 to 6.22 keep
// (about 200 bytes): a store within it binds on each of them.
inline constexpr std::size_t kAnsiReassignBufferBytes = 200;

// The bytes the console driver keeps for the reassignment a line makes: one for each number (the
// key's two code bytes, then a character code such as 13) and one for each character of a quoted
// text. Nothing for a line that does not begin with a whole reassignment ("echo " ESC "[" ... "p").
std::optional<std::size_t> ReassignmentBytes(std::string_view line);

// The warning lines, empty where the limit holds. For a LoadLine about to be saved:
std::string BatchLineWarning(std::string_view load_line);
// For the reassignments a store holds together:
std::string ReassignBufferWarning(std::size_t stored_bytes);

}  // namespace keyvane
