// What a real DOS takes of the scripts. COMMAND.COM reads at most 127 characters of a batch line, so
// a longer LoadLine is cut and its reassignment never ends; ANSI.SYS keeps every reassignment in one
// small buffer, so a store can hold more than the driver will bind. Keyvane writes such macros all the
// same (our own PC binds them) and says so on the screens.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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

// "DOS reads 127 characters of a line, this one has <length>".
std::string BatchLineText(std::size_t length);
// "ANSI.SYS keeps 200 bytes of keys, " and what one reassignment of `bytes` gets of them.
std::string ReassignBytesText(std::size_t bytes, bool kept);

// The warning for a LoadLine about to be saved, empty where the limit holds.
std::string BatchLineWarning(std::string_view load_line);

// The console driver's buffer as MACROS.BAT fills it when DOS starts, entry by entry in the order
// the script binds them: a key's reassignment takes the place of the one it had, and is kept where
// it fits in what is left, else the key stays unbound. A LoadLine that COMMAND.COM cuts makes no
// reassignment and takes nothing.
class DriverRoom {
 public:
  // One entry's LoadLine: the whole line's length, and ReassignmentBytes of it. False where the
  // driver's room leaves the reassignment out.
  bool Add(char key_name, std::size_t length, std::optional<std::size_t> bytes);
  // What the entries' reassignments take together.
  std::size_t asked() const { return asked_; }
  // Keys, one character each, in the order of their entries.
  const std::string& unbound() const { return unbound_; }
  const std::string& cut() const { return cut_; }
  // The warnings for the store, empty where every key is bound, three blanks apart where both are
  // due: the keys whose LoadLines DOS cuts ("Too long for DOS: D E"), then those past the room
  // ("ANSI.SYS keeps 200 of these 305 bytes, unbound: K L M").
  std::string Warnings() const;

 private:
  std::size_t asked_ = 0;
  std::size_t kept_ = 0;                 // what the driver keeps of them
  std::array<std::uint8_t, 36> held_{};  // what it keeps for each key: 0 to 9, then A to Z
  std::string unbound_;
  std::string cut_;
};

}  // namespace keyvane
