#include "store/dos_limits.h"

#include "store/hotkeys.h"

namespace keyvane {

std::optional<std::size_t> ReassignmentBytes(std::string_view line) {
  if (line.substr(0, kReassignPrefix.size()) != kReassignPrefix) return std::nullopt;
  line.remove_prefix(kReassignPrefix.size());
  std::size_t bytes = 0;
  std::size_t at = 0;
  for (;;) {
    if (at >= line.size()) return std::nullopt;
    if (line[at] == '"') {
      const std::size_t close = line.find('"', at + 1);
      if (close == std::string_view::npos) return std::nullopt;
      bytes += close - at - 1;
      at = close + 1;
    } else {
      const std::size_t digits_start = at;
      while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
      if (at == digits_start) return std::nullopt;
      ++bytes;
    }
    if (at >= line.size()) return std::nullopt;
    if (line[at] == 'p') return bytes;  // what follows is echoed as text
    if (line[at] != ';') return std::nullopt;
    ++at;
  }
}

std::string BatchLineWarning(std::string_view load_line) {
  if (load_line.size() <= kDosBatchLineLimit) return std::string();
  return "DOS reads " + std::to_string(kDosBatchLineLimit) + " characters of a line, this one has " +
         std::to_string(load_line.size());
}

std::string ReassignBufferWarning(std::size_t stored_bytes) {
  if (stored_bytes <= kAnsiReassignBufferBytes) return std::string();
  return "ANSI.SYS keeps " + std::to_string(kAnsiReassignBufferBytes) + " bytes of keys, these take " +
         std::to_string(stored_bytes);
}

}  // namespace keyvane
