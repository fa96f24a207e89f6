// keyvane: the tool on the user's terminal. Takes no arguments and reads no configuration; the
// emulated PC's own settings come from the environment (see PcSettings::FromEnvironment).
#include <cstdio>
#include <string>

#include "platform/pc.h"
#include "platform/terminal_device.h"
#include "screens/program.h"

int main() {
  std::string error;
  auto terminal = keyvane::TerminalDevice::Open(error);
  if (!terminal) {
    std::fprintf(stderr, "keyvane: %s\n", error.c_str());
    return 1;
  }
  int status = 0;
  std::string farewell;
  {
    keyvane::Pc pc(*terminal, terminal->StartScreen(), keyvane::PcSettings::FromEnvironment());
    status = keyvane::RunKeyvane(pc);
    farewell = pc.console.farewell();
  }
  terminal->Shutdown(farewell);
  return status;
}
