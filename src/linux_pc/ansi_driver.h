// Linux PC: the emulated PC on a Linux host, the Linux program only.
// The DOS console driver: everything written to DOS console output passes through it onto the
// screen. Installed, it interprets ANSI escape sequences, keyboard reassignment included; not
// installed, the bytes go to the screen as a plain DOS console shows them.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace keyvane {

class Console;

class AnsiDriver {
 public:
  AnsiDriver(Console& console, bool installed);
  bool installed() const { return installed_; }

  // DOS console output: bytes written at the hardware cursor, wrapping at column 80 and scrolling
  // the whole 25 rows as DOS does.
  void Write(std::string_view bytes);

  // The keyboard reassignments made so far: key (one character, or character 0 and the scan code)
  // -> the characters it produces.
  const std::map<std::string, std::string>& key_table() const { return key_table_; }

 private:
  Console& console_;
  bool installed_;
  std::map<std::string, std::string> key_table_;
  // Further state (a partial escape sequence, the saved cursor, the current attribute) is the
  // implementation's.
  std::string pending_;
  std::string flat_;  // a reassignment's parameters run together
  int saved_row_ = 1;
  int saved_column_ = 1;
  int attribute_ = 7;

  enum class State { kText, kEscape, kSequence };
  State state_ = State::kText;
  char quote_ = 0;         // inside a quoted parameter: the quote that closes it
  bool overflow_ = false;  // the sequence outgrew its buffer: it is consumed and dropped
  // The graphic rendition that attribute_ is made from, colours in PC order.
  int foreground_ = 7;
  int background_ = 0;
  bool bold_ = false;
  bool blink_ = false;
  bool reverse_ = false;
  bool concealed_ = false;

  void Take(unsigned char byte);
  void TakeInSequence(unsigned char byte);
  void Plain(unsigned char byte);
  void Glyph(unsigned char byte);
  // The length of the run of bytes at the start that are each shown as a glyph in text state.
  static std::size_t GlyphRun(std::string_view bytes);
  void Glyphs(std::string_view bytes);
  // The same in a sequence: the run of bytes at the start that TakeInSequence would only keep.
  std::size_t KeptRun(std::string_view bytes) const;
  void Keep(std::string_view bytes);
  void LineFeed();
  void Dispatch(char final_byte);
  void Reassign(const std::string& flat);
  void SelectRendition(int code);
  void UpdateAttribute();
};

}  // namespace keyvane
