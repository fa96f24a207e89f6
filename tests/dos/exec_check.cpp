// EXECCHK.EXE: the real PC's RunCommand, as the store runs the scripts, for a short command and for
// the longest one it takes. Run with COMSPEC naming the stand-in interpreter TAILREC.COM, which
// records the command tail each run was given; the test reads the records.
#include <cstdint>
#include <memory>
#include <string>

#include "dos/bios_device.h"
#include "dos/dos_call.h"
#include "dos/real_pc.h"
#include "dos/runtime.h"

namespace {

// The program's memory block gives back what it does not use, so that the interpreter has room.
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

}  // namespace

int main() {
  ShrinkToImage();
  static keyvane::dos::BiosDevice device;
  const keyvane::PcSettings settings{keyvane::dos::CurrentDosVersion(), false};
  auto start = std::make_unique<keyvane::Frame>(device.StartScreen());
  auto pc = std::make_unique<keyvane::Pc>(device, *start, settings);
  start.reset();
  pc->dos.RunCommand("C:\\UNMAC");
  std::string longest = "C:\\";
  while (longest.size() < keyvane::Dos::kCommandLimit) longest += static_cast<char>('A' + longest.size() % 26);
  pc->dos.RunCommand(longest);
  keyvane::dos::WriteText(1, "ran\r\n");
  return 0;
}
