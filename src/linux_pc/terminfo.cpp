#include "linux_pc/terminfo.h"

// Last: the library's header defines a macro for every capability's long name.
#include <term.h>

namespace keyvane {
namespace {

constexpr int kSetUp = 0;  // setupterm's OK

// tigetstr gives null for a capability that is absent or cancelled, and (char*)-1 for a name that
// is no string capability.
bool HasString(const char* name) {
  const char* value = ::tigetstr(name);
  return value != nullptr && value != reinterpret_cast<const char*>(-1);
}

// tigetflag gives 1 for a flag that is set, 0 for one that is not, -1 for a name that is no flag.
bool HasFlag(const char* name) { return ::tigetflag(name) > 0; }

}  // namespace

std::optional<TerminalDescription> LookUpTerminal(const char* term) {
  if (term == nullptr || *term == '\0') return std::nullopt;
  // No file descriptor: the library is asked to read the description, not to look at a terminal.
  // With a place for the status it reports nothing on its own; 1 is found, 0 not found (or a
  // generic type, which is not a terminal), -1 no database at all.
  int status = 0;
  const int result = ::setupterm(term, -1, &status);
  if (status != 1 || (result != kSetUp && cur_term == nullptr)) return std::nullopt;
  TerminalDescription description;
  description.moves_cursor = HasString("cup");
  description.background_erase = HasFlag("bce");
  description.wraps_after_last_column = HasFlag("am") && HasFlag("xenl");
  ::del_curterm(cur_term);  // and the library forgets it
  return description;
}

std::optional<std::string> FullScreenRefusal(const char* term, const std::optional<TerminalDescription>& description) {
  if (term == nullptr || *term == '\0') return std::string("TERM is not set, so the terminal's kind is not known");
  const std::string name = term;
  if (name == "dumb" || (description && !description->moves_cursor)) {
    return "the terminal (TERM=" + name + ") cannot move the cursor";
  }
  return std::nullopt;
}

}  // namespace keyvane
