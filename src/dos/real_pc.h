// DOS PC: the real PC under KEYVANE.EXE, the DOS build only.
// The real PC as the screens and the store see it: the same Pc, Dos and FileTable as on Linux, made of
// this PC's own parts. Drive C: is DOS's own; the console driver is whatever DOS has installed
// (ANSI.SYS), reached through standard output; the command interpreter is the one COMSPEC names,
// started by EXEC; the environment is the program's DOS environment block.
#pragma once

#include <string>
#include <string_view>

#include "pc/console.h"
#include "pc/dos.h"
#include "pc/pc.h"

namespace keyvane {

struct PcSettings {
  DosVersion dos_version;
  // Standard input and output are the console (no redirection), so the report waits for a key.
  bool stdio_is_console = true;
};

// Drive C: needs nothing of its own here: DOS keeps it.
class DriveC {};

// The program's environment block, read where DOS left it (its segment is in the PSP).
class Environment {
 public:
  // The value of `name` (matched as DOS sets names, in upper case), or nothing when it is not set.
  bool Find(std::string_view name, std::string& value) const;
};

// Standard output through DOS, which the console driver reads. What it writes goes to the screen
// itself, so the console takes the screen and cursor back from the PC afterwards.
class AnsiDriver {
 public:
  explicit AnsiDriver(Console& console) : console_(console) {}
  void Write(std::string_view bytes);

 private:
  Console& console_;
};

// The command interpreter, started by EXEC with "/C" and the command; its screen output becomes the
// console's as AnsiDriver's does.
class CommandInterpreter {
 public:
  explicit CommandInterpreter(Console& console) : console_(console) {}
  // 0 when the program ran, else the program's error number (7 when memory is short, 5 otherwise).
  int Run(std::string_view program, std::string_view command);

 private:
  Console& console_;
};

namespace dos {

// The console takes what the PC's screen shows now (after DOS or a program wrote to it) and the
// cursor where the BIOS has it.
void AdoptScreen(Console& console);

// The DOS version (INT 21h AH=30h).
DosVersion CurrentDosVersion();
// Standard input and standard output are both the console device (IOCTL).
bool StdioIsConsole();

}  // namespace dos
}  // namespace keyvane
