#include "platform/dos.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>

#include "platform/ansi_driver.h"
#include "platform/ascii.h"
#include "platform/command_interpreter.h"
#include "platform/console.h"

namespace keyvane {
namespace {

constexpr std::size_t kCommandLimit = 124;

std::string Hex4(std::uint16_t value) {
  char text[5];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
  return text;
}

bool NamesCommandCom(std::string_view program) {
  auto slash = program.find_last_of("\\/:");
  std::string_view name = slash == std::string_view::npos ? program : program.substr(slash + 1);
  return SameTextIgnoringCase(name, "COMMAND.COM") || SameTextIgnoringCase(name, "COMMAND");
}

}  // namespace

Dos::Dos(Console& console, AnsiDriver& driver, DriveC& drive, CommandInterpreter& shell, const Environment& environment,
         DosVersion version, bool stdio_is_console)
    : FileTable(drive),
      console_(console),
      driver_(driver),
      shell_(shell),
      environment_(environment),
      version_(version),
      stdio_is_console_(stdio_is_console) {
  // Work on files (a search of a large LoadScript, a rewrite) shows what it drew while it runs.
  // The console, not this, is held: it outlives the file table, whose end closes what is open.
  set_work_hook([&console = console_] { console.Busy(); });
}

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

void Dos::Tone(int frequency_hz, int duration_ticks) {
  Device& device = console_.device();
  while (device.Ticks() < tone_ends_at_) console_.IdleUntil(tone_ends_at_);
  device.Tone(frequency_hz, duration_ticks);
  tone_ends_at_ = device.Ticks() + static_cast<std::uint64_t>(std::max(duration_ticks, 0));
}

void Dos::Pause(double seconds) {
  Device& device = console_.device();
  const auto ticks = static_cast<std::uint64_t>(std::llround(std::max(seconds, 0.0) * 18.2));
  const std::uint64_t start = device.Ticks();
  while (device.Ticks() - start < ticks) {
    if (console_.KeyWaiting()) return;
    console_.IdleUntil(start + ticks);
  }
}

void Dos::SetErrorTrap(ErrorHandler handler) { trap_ = std::move(handler); }
void Dos::ClearErrorTrap() { trap_ = nullptr; }

void Dos::RetryFailedOperation() { RequestRetry(); }

void Dos::Guard(CallRef<void()> operation) {
  for (bool retry = true; retry;) {
    retry = false;
    Attempt(operation, [&](const DosError& error) {
      if (!trap_ || in_handler_ || trap_has_run_) RaiseAgain(error);
      in_handler_ = true;
      trap_has_run_ = true;
      CutBackOnError([&] { retry = RunTrapHandler(trap_, error); }, [&] { in_handler_ = false; });
      in_handler_ = false;
    });
  }
}

void Dos::EndProgram() {
  CloseAllFiles();
  EndRun(0);
}

void Dos::WriteStdout(std::string_view bytes) {
  driver_.Write(bytes);
  console_.AppendFarewell(bytes);
}

void Dos::CloseAllFilesQuietly() {
  // The program is ending over an earlier error, which is the one to report; every channel has
  // been let go all the same.
  Attempt([this] { CloseAllFiles(); }, [](const DosError&) {});
}

int Dos::FatalErrorReport(const DosError& error) {
  reported_host_failure_ = error.host();
  std::string report = "\r\n";
  report += DosErrorMessage(error.number());
  report += " in ";
  report += "line ";
  report += "0";
  report += " of ";
  report += "module ";
  std::string module = kModuleName;
  module.resize(8, ' ');
  report += module;
  report += " at address ";
  report += Hex4(error.where().segment) + ":" + Hex4(error.where().offset);
  report += "\r\n";
  WriteStdout(report);
  EndAfterReport();
  return kStatusAfterReport;
}

int Dos::EndAfterBreak() {
  EndAfterReport();
  return kStatusAfterBreak;
}

void Dos::EndAfterReport() {
  CloseAllFilesQuietly();
  if (!stdio_is_console_) return;
  WriteStdout("\r\nHit any key to return to system");
  Device& device = console_.device();
  // A short wait, so that a key still held from before the failure does not answer the question.
  const std::uint64_t start = device.Ticks();
  while (device.Ticks() - start < 4) console_.IdleUntil(start + 4);
  while (console_.KeyWaiting()) console_.ReadKey();
  while (console_.ReadKey().empty()) {}
  WriteStdout("\r\n");
  console_.Present();
}

bool Dos::VersionSupported() {
  if (version_.major < 2) return false;
  if (version_.major == 2 && version_.minor < 10) {
    WriteStdout("\r\nRequires DOS 2.10 or later\r\n");
    console_.Present();
    return false;
  }
  return true;
}

}  // namespace keyvane
