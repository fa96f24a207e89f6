// Shared PC, compiled by both PCs (the Linux program and KEYVANE.EXE).
// The editing of one typed line, as the console's ReadLine does it. Pure: it is fed keystrokes and
// says what each did to the line and the cursor; it draws nothing, beeps nothing and reads no keys.
//
// Characters overwrite (Ins toggles insertion); Backspace and Del delete; Left, Right, Home and End
// move; Tab enters blanks up to the next multiple of 8 characters; Esc erases the line; Enter and
// Ctrl+C end it. Other control characters, other extended keys and anything that is not a keystroke
// do nothing. A character that would make the line longer than kLongestLine is refused.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "pc/device.h"

namespace keyvane {

class LineEditor {
 public:
  static constexpr std::size_t kLongestLine = 255;
  static constexpr std::size_t kUnchanged = static_cast<std::size_t>(-1);

  enum class End {
    kNone,   // the line goes on
    kEnter,  // the line is typed; the cursor went to its end
    kBreak,  // Ctrl+C; the cursor went to the end of the line
  };
  // What one keystroke did.
  struct Step {
    End end = End::kNone;
    // The first place of the line whose character may differ from what it was before, the line
    // grown or shrunk included; kUnchanged when the line is as it was.
    std::size_t changed_from = kUnchanged;
    // A character was refused because the line is full (the PC answers with a beep, one a key).
    bool refused = false;
  };

  // `key_text`: one character, or character 0 and the scan code. Once a step has ended the line,
  // the editor takes no more keys: each further one changes nothing and ends it the same way.
  Step Take(std::string_view key_text);
  Step Take(const KeyStroke& key) { return Take(key.text); }

  const std::string& line() const { return line_; }
  // 0 to line().size(): the place the next character goes to.
  std::size_t cursor() const { return cursor_; }
  bool inserting() const { return inserting_; }
  End end() const { return end_; }

 private:
  Step Enter(std::string_view characters);
  Step Finish(End end);

  std::string line_;
  std::size_t cursor_ = 0;
  bool inserting_ = false;
  End end_ = End::kNone;
};

}  // namespace keyvane
