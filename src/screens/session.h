// What lives for the whole run: the screen saved at start, the last raw keystroke, and the values of
// the add dialogue. Owned by the program, out of its stack (the PC's is a few kilobytes), and passed by
// reference.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace keyvane {

constexpr int kSnapshotColumns = 79;
constexpr int kSnapshotCells = 25 * kSnapshotColumns;

// Kept as bytes, a cell's code and attribute being one each: on the PC the whole snapshot is some
// 4 KB of the program's one data segment.
struct ScreenSnapshot {
  std::int16_t cursor_column = 1;
  std::int16_t cursor_row = 1;
  std::array<std::uint8_t, kSnapshotCells> characters{};
  std::array<std::uint8_t, kSnapshotCells> attributes{};
};

struct AddDialogueState {
  std::string command_chain;
  std::string command_echo;
  std::string entry_text;
  std::int16_t key_code = 0;
  char key_name = 0;
  std::string load_line;
  std::string unload_line;
  std::string found_line;
  std::string found_load_line;  // the line after found_line, unless that begins another entry
  std::string note;
};

struct Session {
  ScreenSnapshot snapshot;
  std::string key_text;  // written only by GetKey
  AddDialogueState add;
};

// What a dialogue hands control to when it ends.
enum class Next { kMenu, kQuit };

}  // namespace keyvane
