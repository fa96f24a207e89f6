#include "pc/dos.h"

// What DOS does the same way on every PC: the tone and the pause over the console's clock, the
// error trap, and the ways a program ends. The services that reach the PC's own parts (the command
// interpreter, the console driver, the interrupts) are each PC's own: host_dos.cpp on Linux.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>

#include "pc/console.h"

namespace keyvane {
namespace {

std::string Hex4(std::uint16_t value) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(4, '0');
  for (int k = 3; k >= 0; --k, value = static_cast<std::uint16_t>(value >> 4)) text[k] = kDigits[value & 15];
  return text;
}

// seconds x 18.2, rounded to the nearest tick, worked out in whole numbers from the bits of the
// double: the PC's build has no floating-point unit to count on, nor a library that stands in for
// one.
std::uint64_t TicksIn(double seconds) {
  const auto bits = std::bit_cast<std::uint64_t>(seconds);
  const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  if ((bits >> 63) != 0 || exponent == 0) return 0;  // negative, zero or too small to count
  constexpr std::uint64_t kForever = std::uint64_t{1} << 62;
  if (exponent == 0x7FF) return (bits & ((std::uint64_t{1} << 52) - 1)) != 0 ? 0 : kForever;  // NaN; infinity
  // seconds = mantissa x 2^shift, and 18.2 = 91 / 5.
  const std::uint64_t mantissa = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const std::uint64_t scaled = mantissa * 91;  // below 2^60
  const int shift = exponent - 1075;
  if (shift >= 0) return shift > 2 ? kForever : (scaled << shift) / 5;
  if (shift < -61) return 0;
  const std::uint64_t divisor = std::uint64_t{5} << -shift;
  return scaled / divisor + ((scaled % divisor) * 2 >= divisor ? 1 : 0);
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

void Dos::Tone(int frequency_hz, int duration_ticks) {
  Device& device = console_.device();
  while (device.Ticks() < tone_ends_at_) console_.IdleUntil(tone_ends_at_);
  device.Tone(frequency_hz, duration_ticks);
  tone_ends_at_ = device.Ticks() + static_cast<std::uint64_t>(std::max(duration_ticks, 0));
}

void Dos::Pause(double seconds) {
  Device& device = console_.device();
  const std::uint64_t ticks = TicksIn(seconds);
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
