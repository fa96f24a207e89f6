// keyvane: the tool on the user's terminal. Answers --help and --version before anything else is
// touched, and reads no configuration; the emulated PC's own settings come from the environment
// (see PcSettings::FromEnvironment).
#include <cstdio>
#include <optional>
#include <string>

#include "platform/command_line.h"
#include "platform/pc.h"
#include "platform/terminal_device.h"
#include "screens/program.h"

int main(int argc, char** argv) {
  if (const std::optional<int> answered = keyvane::AnswerCommandLine(argc, argv, stdout, stderr)) return *answered;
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
