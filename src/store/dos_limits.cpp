/*
 * Measures macro lines against the two DOS limits and words the warnings. ReassignmentBytes counts
 * a line's bytes without building a string; DriverRoom::Add takes that count with the line's
 * length and updates running totals and key lists, which Warnings later turns into text. Entries
 * must be added in script order, because what fits depends on what came before.
 */
#include "store/dos_limits.h"

#include "store/hotkeys.h"

namespace keyvane {

std::optional<std::size_t> ReassignmentBytes(std::string_view line) { return ScanReassignment(line, nullptr); }

namespace {

// The texts name the limits as written.
static_assert(kDosBatchLineLimit == 127 && kAnsiReassignBufferBytes == 200);

std::string WithNumber(std::string_view text, std::size_t number) {
  std::string line(text);
  line += std::to_string(number);
  return line;
}

// Each key after a blank.
void AppendKeys(std::string& text, std::string_view keys) {
  for (char key : keys) {
    text.push_back(' ');
    text.push_back(key);
  }
}

}  // namespace

std::string BatchLineText(std::size_t length) {
  return WithNumber("DOS reads 127 characters of a line, this one has ", length);
}

std::string ReassignBytesText(std::size_t bytes, bool kept) {
  return WithNumber(kept ? "ANSI.SYS keeps 200 bytes of keys, this one takes "
                         : "ANSI.SYS keeps 200 bytes of keys, no room is left for this one's ",
                    bytes);
}

std::string BatchLineWarning(std::string_view load_line) {
  if (load_line.size() <= kDosBatchLineLimit) return std::string();
  return BatchLineText(load_line.size());
}

std::string DriverRoom::Warnings() const {
  std::string text;
  if (!cut_.empty()) {
    text = "Too long for DOS:";
    AppendKeys(text, cut_);
  }
  if (!unbound_.empty()) {
    if (!text.empty()) text += "   ";
    text += WithNumber("ANSI.SYS keeps 200 of these ", asked_);
    text += " bytes, unbound:";
    AppendKeys(text, unbound_);
  }
  return text;
}

bool DriverRoom::Add(char key_name, std::size_t length, std::optional<std::size_t> bytes) {
  // Returning here leaves the room untouched, so an earlier reassignment of the same key keeps its
  // bytes.
  if (length > kDosBatchLineLimit) {
    if (cut_.find(key_name) == std::string::npos) cut_.push_back(key_name);
    return true;
  }
  if (!bytes) return false;
  asked_ += *bytes;
  // A key's entry again takes the place of the reassignment its first made.
  std::uint8_t& held = held_[static_cast<std::size_t>(key_name <= '9' ? key_name - '0' : key_name - 'A' + 10)];
  // The old bytes go back before the fit test: with only this key's 150 held, a new 180 is tested
  // as 0 + 180 and fits.
  kept_ -= held;
  held = 0;
  // Removed first, a key that fails again is listed once, at the end.
  const std::size_t at = unbound_.find(key_name);
  if (at != std::string::npos) unbound_.erase(at, 1);
  if (kept_ + *bytes > kAnsiReassignBufferBytes) {
    unbound_.push_back(key_name);
    return false;
  }
  kept_ += *bytes;
  // The test above caps this at 200, so it fits a byte.
  held = static_cast<std::uint8_t>(*bytes);
  return true;
}

}  // namespace keyvane
