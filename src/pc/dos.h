// Shared PC, compiled by both PCs (the Linux program and KEYVANE.EXE).
// DOS services as the screens and the store see them on either PC: files on drive C:, the command interpreter, software interrupts,
// the clock with the tone and the pause, the error trap, and the ways the program ends.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "pc/dos_error.h"
#include "pc/error_path.h"
#include "pc/files.h"

namespace keyvane {

class AnsiDriver;
class CommandInterpreter;
class Console;
class DriveC;
class Environment;

struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, bp = 0, si = 0, di = 0, flags = 0;
  friend bool operator==(const Registers&, const Registers&) = default;
};

struct DosVersion {
  int major = 6;
  int minor = 22;
};

class Dos : public FileTable {
 public:
  // `shell` is only held here, so it may be made after this.
  Dos(Console& console, AnsiDriver& driver, DriveC& drive, CommandInterpreter& shell, const Environment& environment,
      DosVersion version, bool stdio_is_console);

  using Where = std::source_location;

  // The DOS file services (OpenFile, ReadFileLine, WriteFileLine, AtEndOfFile, CloseFile,
  // CloseAllFiles, DeleteFile, RenameFile, and the store's ReplaceFile, CheckWritable and
  // FinishReplaceFile) are the file table's, taken whole (pc/files.h): a new file operation is
  // declared and made there, once.

  // Runs COMSPEC (else "\COMMAND.COM") with "/C " and the command, and waits for its end.
  void RunCommand(std::string_view command, const Where& where = Where::current());

  // Issues software interrupt `number`; a number above 255 issues nothing and sets it to -1.
  Registers CallInterrupt(int& number, const Registers& in);

  // Starts a tone once an earlier one has ended; returns while it sounds.
  void Tone(int frequency_hz, int duration_ticks);
  // Waits seconds * 18.2 ticks (rounded) or until a key is pressed; the key stays to be read.
  void Pause(double seconds);

  // The error trap. Guard runs `operation`; while a trap is set and its handler is not running, an
  // error raised in it runs the handler, which is given the error. RetryFailedOperation (only inside
  // the handler) leaves the handler and runs `operation` again from its start; a handler that
  // returns resumes after it. The handler runs at most once in a run: an error of the retried
  // operation is not trapped again, so a failure that the handler cannot mend ends in the report
  // instead of going round for ever.
  using ErrorHandler = std::function<void(const DosError& error)>;
  void SetErrorTrap(ErrorHandler handler);
  void ClearErrorTrap();
  [[noreturn]] void RetryFailedOperation();
  void Guard(CallRef<void()> operation);

  // Closes every channel and ends the program with exit status 0.
  [[noreturn]] void EndProgram();
  // Writes the fatal-error report for `error` to standard output at the cursor, closes every
  // channel (a failure while closing them is not reported: the first error is the one that is),
  // and (when standard input and output are the console) waits for a key. Returns the exit status
  // the program ends with: on this PC, 1, so that the shell that started it sees the failure.
  int FatalErrorReport(const DosError& error);
  // The end of the report, alone: what a break runs after "*Break*". Returns the exit status after a
  // break: 130, as a shell reports an interrupted program.
  int EndAfterBreak();
  // False when the DOS version is too old to run; then the refusal has been written.
  bool VersionSupported();

  // The host's side of the failure the report was written for, when it came from the host (a
  // folder that cannot be made, a file that cannot be read or written): empty path otherwise.
  const HostFailure& reported_host_failure() const { return reported_host_failure_; }

  // The longest command RunCommand takes.
  static constexpr std::size_t kCommandLimit = 124;

  static constexpr int kStatusAfterReport = 1;
  static constexpr int kStatusAfterBreak = 130;

  // DOS standard output (the console through the console driver).
  void WriteStdout(std::string_view bytes);

  static constexpr const char* kModuleName = "KEYVANE";

 private:
  Console& console_;
  AnsiDriver& driver_;
  CommandInterpreter& shell_;
  const Environment& environment_;
  DosVersion version_;
  bool stdio_is_console_;
  ErrorHandler trap_;
  bool in_handler_ = false;
  bool trap_has_run_ = false;
  HostFailure reported_host_failure_;

  void CloseAllFilesQuietly();
  void EndAfterReport();
  std::uint64_t tone_ends_at_ = 0;
};

}  // namespace keyvane
