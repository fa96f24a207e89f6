// Stores written out by hand for the store tests: entries as the program writes them, and the
// scripts they make.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "store/hotkeys.h"
#include "store/maintenance.h"
#include "store/scripts.h"
#include "support/virtual_pc.h"

namespace keyvane::support {

// Gives the two bytes an extended key sends: a zero, then the scan code, which the table holds
// negated. 'A' has key_code -30, so its text is 0 and 30. A name outside the table aborts the
// whole test run.
inline std::string KeyTextOf(char key_name) {
  for (const HotKeyRow& row : kHotKeyTable) {
    if (row.key_name == key_name) return std::string(1, '\0') + static_cast<char>(-row.key_code);
  }
  std::abort();
}

struct Macro {
  char key_name;
  std::string note;
  std::vector<std::string> commands;

  // Commands are joined in order and the chain is closed once, after the last: "cd \" and "ver"
  // give ;"cd \";13;"ver";13p behind the key's codes.
  std::string LoadLine() const {
    std::string chain;
    for (const std::string& command : commands) chain = AppendCommand(std::move(chain), command);
    return ComposeLoadLine(KeyTextOf(key_name), CloseCommandChain(chain));
  }
  std::string UnloadLine() const { return ComposeUnloadLine(KeyTextOf(key_name)); }
  // What the store keeps of this macro.
  MacroEntry Entry() const { return MacroEntry{key_name, note, LoadLine(), UnloadLine()}; }
  // What the key types once the LoadLine has run: each command and Enter.
  std::string Typed() const {
    // The last command gets its Enter too, matching the 13 that closes the chain.
    std::string typed;
    for (const std::string& command : commands) typed += command + "\r";
    return typed;
  }
};

// The last line is ended as well, so a script can grow by plain concatenation.
inline std::string Crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Two header lines, then three lines for each macro: entry i, counted from 0, starts at index 2 +
// 3 * i. Tests that cut or edit lines by index rely on this, such as 5 for the second entry.
inline std::vector<std::string> LoadLines(const std::vector<Macro>& macros) {
  std::vector<std::string> lines = {std::string(kEchoOff), std::string(kLoadHeader)};
  for (const Macro& macro : macros) {
    lines.push_back(CommentLine(macro.key_name, macro.note));
    lines.push_back(macro.LoadLine());
    lines.push_back(std::string(kCursorUpLine));
  }
  return lines;
}

// Has the same line count and CommentLines as LoadLines, which is what the in-step check compares.
inline std::vector<std::string> UnloadLines(const std::vector<Macro>& macros) {
  std::vector<std::string> lines = {std::string(kEchoOff), std::string(kUnloadHeader)};
  for (const Macro& macro : macros) {
    lines.push_back(CommentLine(macro.key_name, macro.note));
    lines.push_back(macro.UnloadLine());
    lines.push_back(std::string(kCursorUpLine));
  }
  return lines;
}

// Both scripts of a store in step.
struct Store {
  std::string load, unload;
  friend bool operator==(const Store&, const Store&) = default;
};
inline Store StoreOf(const std::vector<Macro>& macros) {
  return Store{Crlf(LoadLines(macros)), Crlf(UnloadLines(macros))};
}
inline void WriteStore(const TempDrive& drive, const Store& store) {
  drive.Write("MACROS.BAT", store.load);
  drive.Write("UNMAC.BAT", store.unload);
}
inline Store ReadStore(const TempDrive& drive) {
  // A missing script gets a visible marker, so it can't compare equal to an empty one.
  return Store{drive.Read("MACROS.BAT").value_or("<missing>"), drive.Read("UNMAC.BAT").value_or("<missing>")};
}

// The names of the files in a folder, sorted.
inline std::vector<std::string> DriveFiles(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator gives no fixed order, and callers compare with a literal list.
  std::sort(names.begin(), names.end());
  return names;
}

inline std::ostream& operator<<(std::ostream& out, const Store& store) {
  auto show = [&out](const std::string& text) {
    // Unsigned, because a negative char would index before the digits below: byte 0xB3 must give
    // 11 and 3.
    for (unsigned char c : text) {
      if (c == '\n') {
        // Shows the line feed and also breaks the output, one script line to a row; a CR appears
        // as \x0d.
        out << "\\n\n    ";
      } else if (c < 32 || c >= 127) {
        out << "\\x"
            << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
      } else {
        out << c;
      }
    }
  };
  out << "\n  LoadScript:\n    ";
  show(store.load);
  out << "\n  UnloadScript:\n    ";
  show(store.unload);
  return out;
}

}  // namespace keyvane::support
