#include "screens/text_entry.h"

namespace keyvane {

std::optional<std::string> ParseTextEntry(std::string_view line) {
  const std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::string();
  std::string_view rest = line.substr(start);
  if (rest.front() == '"') {
    rest.remove_prefix(1);
    const std::size_t close = rest.find('"');
    if (close == std::string_view::npos) return std::string(rest);
    // After the closing quote the line may hold blanks only.
    if (rest.find_first_not_of(' ', close + 1) != std::string_view::npos) return std::nullopt;
    return std::string(rest.substr(0, close));
  }
  if (rest.find(',') != std::string_view::npos) return std::nullopt;
  return std::string(rest.substr(0, rest.find_last_not_of(' ') + 1));
}

void RefuseEntry(Console& console, std::string_view message) {
  // ReadLine left the cursor at the start of the line under the entry; that line stays empty.
  console.WriteText("", true);
  console.WriteText(message, true);
}

std::string ReadTextEntry(Console& console, std::string_view prompt) {
  for (;;) {
    const std::string line = console.ReadLine(prompt);
    if (std::optional<std::string> text = ParseTextEntry(line)) return *text;
    RefuseEntry(console, kRedoFromStart);
  }
}

}  // namespace keyvane
