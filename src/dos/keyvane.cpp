// KEYVANE.EXE: the tool on the real PC. The same screens and store as on Linux, over this PC's own
// parts (dos/real_pc.h); what DOS needs settled before they start is settled here.
#include <cstring>
#include <memory>
#include <optional>

#include "dos/bios_device.h"
#include "dos/dos_call.h"
#include "dos/real_pc.h"
#include "dos/runtime.h"
#include "screens/program.h"

namespace {

// DOS's Ctrl+C check during file calls (BREAK ON) would take a Ctrl+C meant for an entry line out of
// the keyboard and write "^C" over the screen: it is off for the run and put back as it was at the
// end, however the run ends.
std::uint32_t break_check_before = 0;

void RestoreBreakCheck() { keyvane::dos::CallDos(keyvane::dos::DosRegisters{.ax = 0x3301, .dx = break_check_before}); }

void TurnBreakCheckOff() {
  break_check_before = keyvane::dos::CallDos(keyvane::dos::DosRegisters{.ax = 0x3300}).dx & 0xFF;
  keyvane::dos::AddExitHook(&RestoreBreakCheck);
  keyvane::dos::CallDos(keyvane::dos::DosRegisters{.ax = 0x3301, .dx = 0});
}

// A resident KVKEYS.COM would type a bound key's commands into the program, which must see the key
// itself: it lets every key through while the program runs (INT 2Fh AX=CB01h, BL=1 on, 0 off).
void LetKeysThrough(std::uint32_t on) {
  std::uint32_t ax = 0xCB01;
  asm volatile("int $0x2F" : "+a"(ax), "+b"(on) : : "ecx", "edx", "cc", "memory");
}

void KeysActAgain() { LetKeysThrough(0); }

// Every line shorter than the screen's 80 columns: DOS wraps one of 80 before its CR LF, which
// would leave a blank line after it.
constexpr char kUsage[] =
    "Usage: KEYVANE [/?]\r\n"
    "\r\n"
    "Binds a sequence of DOS commands to an Alt+letter or Alt+digit hot key. Each\r\n"
    "binding is an ANSI.SYS keyboard reassignment written into C:\\MACROS.BAT; the\r\n"
    "one that undoes it goes into C:\\UNMAC.BAT. On quitting, both scripts are run so\r\n"
    "that ANSI.SYS holds the bindings; CALL C:\\MACROS in AUTOEXEC.BAT binds them at\r\n"
    "every start. Needs a 386, DOS 2.10 and ANSI.SYS, or in DOSBox KVKEYS.COM, which\r\n"
    "binds the keys of C:\\MACROS.BAT itself (KVKEYS in DOSBox's [autoexec]).\r\n"
    "\r\n"
    "Main menu:\r\n"
    "  A        add a macro: type the commands (Enter alone ends them), press the\r\n"
    "           Alt key, give a note, then (S)ave, (C)ancel or (Q)uit\r\n"
    "  D        walk the macros and answer Y to delete one\r\n"
    "  V        view the bound hot keys and their notes\r\n"
    "  Q, Esc   quit: run UNMAC.BAT and MACROS.BAT and put the screen back\r\n"
    "\r\n"
    "ERRORLEVEL: 0 a normal end, 1 after an error report, 2 a bad argument, 130\r\n"
    "after Ctrl+C in an entry line.\r\n";

// The command line: nothing runs the tool, /? asks for the usage; anything else is refused. Returns
// the exit status when the program is to end here.
std::optional<int> AnswerCommandLine() {
  char tail[128];
  keyvane::dos::CommandTail(tail, sizeof tail);
  std::size_t length = std::strlen(tail);
  while (length > 0 && (tail[length - 1] == ' ' || tail[length - 1] == '\t')) tail[--length] = '\0';
  if (length == 0) return std::nullopt;
  if (std::strcmp(tail, "/?") == 0) {
    keyvane::dos::WriteText(1, kUsage);
    return 0;
  }
  keyvane::dos::WriteText(1, "KEYVANE: unexpected argument '");
  keyvane::dos::WriteText(1, tail);
  keyvane::dos::WriteText(1, "'\r\nUsage: KEYVANE [/?]\r\n");
  return 2;
}

}  // namespace

int main() {
  if (const std::optional<int> answered = AnswerCommandLine()) return *answered;
  const keyvane::DosVersion version = keyvane::dos::CurrentDosVersion();
  keyvane::dos::HookBreakAndDiskFailure(version.major, version.minor);
  keyvane::dos::ShrinkToImage();
  TurnBreakCheckOff();
  LetKeysThrough(1);
  keyvane::dos::AddExitHook(&KeysActAgain);
  keyvane::dos::UseColourText();
  // Off the stack, which is a few kilobytes: the device and the PC live for the whole run, the
  // start screen until the console has it.
  static keyvane::dos::BiosDevice device;
  const keyvane::PcSettings settings{version, keyvane::dos::StdioIsConsole()};
  auto start = std::make_unique<keyvane::Frame>(device.StartScreen());
  keyvane::dos::GiveBackCursorShapeAtExit(*start);
  auto pc = std::make_unique<keyvane::Pc>(device, *start, settings);
  start.reset();
  const int status = keyvane::RunKeyvane(*pc);
  // What the run left on the console (the screen put back, a refusal, a report) is what DOS shows.
  pc->console.Present();
  return status;
}
