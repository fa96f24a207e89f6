// The DOS services that reach the Linux PC's own parts: the command interpreter, the console driver
// on standard output, and the interrupts this PC answers.
#include <string>

#include "linux_pc/ansi_driver.h"
#include "pc/ascii.h"
#include "linux_pc/command_interpreter.h"
#include "pc/console.h"
#include "pc/dos.h"

namespace keyvane {
namespace {

bool NamesCommandCom(std::string_view program) {
  auto slash = program.find_last_of("\\/:");
  std::string_view name = slash == std::string_view::npos ? program : program.substr(slash + 1);
  return SameTextIgnoringCase(name, "COMMAND.COM") || SameTextIgnoringCase(name, "COMMAND");
}

}  // namespace

void Dos::RunCommand(std::string_view command, const Where& where) {
  if (command.size() > kCommandLimit) RaiseDosError(kIllegalFunctionCall, where);
  auto comspec = environment_.find("COMSPEC");
  std::string program = comspec != environment_.end() ? comspec->second : "\\COMMAND.COM";
  // Our COMMAND.COM is the only program this PC can start.
  if (!NamesCommandCom(program)) RaiseDosError(kIllegalFunctionCall, where);
  console_.Present();
  shell_.Run(command);
  console_.AdoptCursorAfterCommand();
}

Registers Dos::CallInterrupt(int& number, const Registers& in) {
  if (number < 0 || number > 255) {
    number = -1;
    return in;
  }
  Registers out = in;
  // The console driver's installation check on the multiplex interrupt.
  if (number == 0x2F && in.ax == 0x1A00 && driver_.installed()) out.ax = 0x1AFF;
  return out;
}

void Dos::WriteStdout(std::string_view bytes) {
  driver_.Write(bytes);
  console_.AppendFarewell(bytes);
}

}  // namespace keyvane
