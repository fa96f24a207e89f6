/*
 * Turns what DOS reports after a call into the program's error numbers. Failures come by two ways
 * with separate numberings, hence two tables: the code kept by the INT 24h handler, and AX when
 * carry is set. ErrorAfterCall joins them. The rest sets up the handlers and trims the program's
 * memory block.
 */
#include "dos/dos_call.h"

#include "dos/runtime.h"
#include "pc/dos_error.h"

// dos_hook_handlers and dos_take_failure are in dos_calls.asm.

namespace keyvane::dos {

int TakeDiskFailure() {
  std::int32_t code;
  asm volatile("calll dos_take_failure" : "=a"(code) : : "cc", "memory");
  return code;
}

void HookBreakAndDiskFailure(int dos_major, int dos_minor) {
  // Failing the call is what DOS 3.1 and later offer; DOS 2 can only be told to ignore it.
  const bool can_fail = dos_major > 3 || (dos_major == 3 && dos_minor >= 10);
  // EAX carries the INT 24h answer: 3 fails the call, 0 ignores the error.
  asm volatile("calll dos_hook_handlers" : : "a"(can_fail ? 3u : 0u) : "cc", "memory");
}

namespace {

int DiskFailureNumber(int code) {
  switch (code) {
    case 0x00: return kPermissionDenied;  // write-protected
    case 0x02: return kDiskNotReady;
    case 0x07: return kDiskMediaError;  // unknown medium
    default: return kDeviceIoError;
  }
}

}  // namespace

int ErrorNumberOf(std::uint32_t code, DosCallKind kind, bool existed) {
  switch (code) {
    case 0x02: return kFileNotFound;
    case 0x03: return kPathNotFound;
    case 0x04: return kTooManyFiles;
    case 0x05:
      if (kind == DosCallKind::kRename) return kFileAlreadyExists;
      if (kind == DosCallKind::kCreate && !existed) return kTooManyFiles;  // the directory is full
      return kPathFileAccessError;
    case 0x06: return kBadFileNameOrNumber;
    case 0x08: return kOutOfMemory;
    case 0x0F: return kPathNotFound;  // no such drive
    case 0x11: return kRenameAcrossDisks;
    case 0x13: return kPermissionDenied;  // write-protected
    case 0x15: return kDiskNotReady;
    case 0x20:
    case 0x21: return kPermissionDenied;  // sharing or lock violation
    case 0x50: return kFileAlreadyExists;
    case 0x52: return kTooManyFiles;  // no directory entry left
    case 0x7B: return kBadFileName;
    default: return kind == DosCallKind::kRename ? kIllegalFunctionCall : kDeviceIoError;
  }
}

int ErrorAfterCall(const DosRegisters& out, DosCallKind kind, bool existed) {
  // Taken first, even without carry: an ignored failure leaves carry clear, and one left untaken
  // would be blamed on a later call.
  if (const int failure = TakeDiskFailure(); failure >= 0) return DiskFailureNumber(failure);
  if (out.carry) return ErrorNumberOf(out.ax, kind, existed);
  return 0;
}

void ShrinkToImage() {
  // Counted in 16-byte paragraphs from the PSP to the end of the 64 KB data segment: PSP 0x1000
  // and DS 0x1800 keep 0x1800 paragraphs, 96 KB.
  const auto paragraphs = static_cast<std::uint32_t>(DataSegment() + 0x1000u - dos_psp_segment);
  std::uint32_t ax = 0x4A00, bx = paragraphs;
  // AH=4Ah takes the block in ES, which compiled code expects to equal DS, so it is restored.
  asm volatile(
      "pushw %%es\n\t"
      "movw %w2, %%es\n\t"
      "int $0x21\n\t"
      "popw %%es"
      : "+a"(ax), "+b"(bx)
      : "r"(std::uint32_t{dos_psp_segment})
      : "cc", "memory");
}

}  // namespace keyvane::dos
