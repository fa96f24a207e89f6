// DOS PC: the real PC under KEYVANE.EXE, the DOS build only.
// INT 21h from C++, and the DOS error codes turned into the program's error numbers. A disk failure
// that DOS reports through INT 24h (hooked by the program's start, dos_calls.asm) fails the call;
// what the failure was is taken from the handler, so that the user is never asked "Abort, Retry,
// Ignore" and the call's caller gets error 70, 71, 72 or 57.
#pragma once

#include <cstdint>

namespace keyvane::dos {

struct DosRegisters {
  std::uint32_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
  bool carry = false;
};

// Issues INT 21h with the registers; they come back as DOS leaves them, the carry flag with them.
inline DosRegisters CallDos(DosRegisters in) {
  std::uint32_t ax = in.ax, bx = in.bx, cx = in.cx, dx = in.dx, si = in.si, di = in.di;
  bool carry;
  asm volatile(
      "pushl %%ebp\n\t"
      "int $0x21\n\t"
      "popl %%ebp"
      : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+S"(si), "+D"(di), "=@ccc"(carry)
      :
      : "memory");
  return DosRegisters{ax & 0xFFFF, bx & 0xFFFF, cx & 0xFFFF, dx & 0xFFFF, si & 0xFFFF, di & 0xFFFF, carry};
}

// The disk failure kept by the INT 24h handler since the last look (its error code: 0 the disk is
// write-protected, 2 the drive is not ready, 7 the medium is unknown, ...), then forgotten; -1 when
// there was none.
int TakeDiskFailure();

// Hooks INT 23h (Ctrl+C during a DOS call lets the call go on) and INT 24h (a disk failure fails the
// call, or before DOS 3.1, which cannot fail one, is ignored and still seen by TakeDiskFailure).
void HookBreakAndDiskFailure(int dos_major, int dos_minor);

// What a call that failed with DOS error `code` is for the program. `existed` tells an access denied
// on a file that is there (read-only: 75) from one on a file that could not be made (the directory
// is full: 67), where the call can tell them apart.
enum class DosCallKind { kOpen, kCreate, kRename, kOther };
int ErrorNumberOf(std::uint32_t code, DosCallKind kind = DosCallKind::kOther, bool existed = true);

// The program's error number for the call just made: the disk failure if INT 24h saw one (even when
// DOS says the call worked, as an ignored failure does), else the call's own error, else 0.
int ErrorAfterCall(const DosRegisters& out, DosCallKind kind = DosCallKind::kOther, bool existed = true);

// The data segment (DS = ES = SS), for far pointers that DOS is given.
inline std::uint16_t DataSegment() {
  std::uint32_t segment;
  asm volatile("movw %%ds, %w0" : "=r"(segment));
  return static_cast<std::uint16_t>(segment);
}

// The program's memory block gives back all it does not use (the loader may have given it all there
// is), so that a program it starts (the command interpreter) has room.
void ShrinkToImage();

}  // namespace keyvane::dos
