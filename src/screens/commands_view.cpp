/*
 * Reads a LoadLine back into its echoed commands and draws text cell by cell, cut to a number of
 * rows.
 */
#include "screens/commands_view.h"

#include "store/hotkeys.h"

namespace keyvane {

std::string EchoLine(std::string_view command_echo) {
  std::string line = "C:\\> ";
  line += command_echo;
  return line;
}

std::string CommandsShown(std::string_view load_line) {
  if (const std::optional<std::string> echo = CommandEchoOf(load_line)) return EchoLine(*echo);
  return std::string(load_line);
}

void ShowCut(Console& console, int row, int rows, std::string_view text) {
  constexpr std::size_t kWidth = 80;
  const int attribute = console.CurrentAttribute();
  std::size_t at = 0;
  // 11 characters start at 40 - 5 = 35 and 79 at 40 - 39 = 1.
  int column = text.size() < kWidth ? 40 - static_cast<int>(text.size() / 2) : 1;
  for (; at < text.size() && row <= 25; ++at) {
    console.PutCell(row, column, static_cast<unsigned char>(text[at]), attribute);
    if (++column > static_cast<int>(kWidth)) {
      column = 1;
      ++row;
      // Counts down only when a row is full, so rows must come in as 1 or more.
      if (--rows == 0) break;
    }
  }
}

}  // namespace keyvane
