// KEYVANE.EXE: the tool on the real PC. The same screens and store as on Linux, over this PC's own
// parts (dos/real_pc.h); what DOS needs settled before they start is settled here.
#include <memory>

#include "dos/bios_device.h"
#include "dos/dos_call.h"
#include "dos/real_pc.h"
#include "dos/runtime.h"
#include "screens/program.h"

namespace {

// The program's memory block gives back all it does not use (the loader may have given it all there
// is), so that the command interpreter it starts has room.
void ShrinkToImage() {
  const auto paragraphs = static_cast<std::uint32_t>(keyvane::dos::DataSegment() + 0x1000u - dos_psp_segment);
  std::uint32_t ax = 0x4A00, bx = paragraphs;
  asm volatile(
      "pushw %%es\n\t"
      "movw %w2, %%es\n\t"
      "int $0x21\n\t"
      "popw %%es"
      : "+a"(ax), "+b"(bx)
      : "r"(std::uint32_t{dos_psp_segment})
      : "cc", "memory");
}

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

}  // namespace

int main() {
  const keyvane::DosVersion version = keyvane::dos::CurrentDosVersion();
  keyvane::dos::HookBreakAndDiskFailure(version.major, version.minor);
  ShrinkToImage();
  TurnBreakCheckOff();
  keyvane::dos::UseColourText();
  // Off the stack, which is a few kilobytes: the device and the PC live for the whole run, the
  // start screen until the console has it.
  static keyvane::dos::BiosDevice device;
  const keyvane::PcSettings settings{version, keyvane::dos::StdioIsConsole()};
  auto start = std::make_unique<keyvane::Frame>(device.StartScreen());
  auto pc = std::make_unique<keyvane::Pc>(device, *start, settings);
  start.reset();
  const int status = keyvane::RunKeyvane(*pc);
  // What the run left on the console (the screen put back, a refusal, a report) is what DOS shows.
  pc->console.Present();
  return status;
}
