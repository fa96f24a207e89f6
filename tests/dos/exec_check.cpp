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

int main() {
  keyvane::dos::ShrinkToImage();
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
