// Shared PC, compiled by both PCs (the Linux program and KEYVANE.EXE).
// The one error type of both PCs: a DOS error number with its fixed message, and the place of
// the failing call, which the fatal-error report shows as a segment:offset address.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>

namespace keyvane {

// The error numbers the platform raises (the messages live in DosErrorMessage).
enum DosErrorNumber : int {
  kIllegalFunctionCall = 5,
  kOutOfMemory = 7,
  kOutOfStringSpace = 14,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kFileAlreadyOpen = 55,
  kDeviceIoError = 57,
  kFileAlreadyExists = 58,
  kDiskFull = 61,
  kInputPastEndOfFile = 62,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kRenameAcrossDisks = 74,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

// The fixed message of an error number ("Illegal function call" for 5); unknown numbers give
// "Unprintable error".
const char* DosErrorMessage(int number);

// The report's address of a call site: stable from run to run for the same source position.
struct CallAddress {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  static CallAddress Of(const std::source_location& where);
};

// What the host said when a DOS error stands for a failure of the host itself (a folder that
// cannot be made, a file that cannot be read): the host path and the host's reason, for the user's
// shell. The DOS side never shows it.
struct HostFailure {
  std::string path;
  std::string reason;
};

// No std::runtime_error under it: a freestanding build has none, and the message is the table's
// fixed text anyway, so nothing is kept but the number.
class DosError {
 public:
  DosError(int number, CallAddress where);
  DosError(int number, CallAddress where, HostFailure host);
  const char* what() const noexcept { return DosErrorMessage(number_); }
  int number() const { return number_; }
  CallAddress where() const { return where_; }
  // Empty path when the error did not come from the host.
  const HostFailure& host() const { return host_; }

 private:
  int number_;
  CallAddress where_;
  HostFailure host_;
};

// Raises error `number` as failing at `where`.
[[noreturn]] void RaiseDosError(int number, const std::source_location& where);
// The same, for a failure of the host at `host_path` for `reason`.
[[noreturn]] void RaiseDosError(int number, const std::source_location& where, HostFailure host);

// What EndRun throws on this PC to end the program (EndProgram). It is not a DosError, so no error
// trap ever catches it.
struct ProgramEnd {
  int status = 0;
};

}  // namespace keyvane
