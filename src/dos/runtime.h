// DOS PC: the real PC under KEYVANE.EXE, the DOS build only.
// The freestanding runtime of the DOS programs: the few DOS services the runtime itself needs, the
// heap behind operator new, and the end of a run that cannot go on. Everything here runs in real
// mode with DS = ES = SS; pointers are offsets in the data segment.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
// The PSP of the running program, saved by the start-up.
extern std::uint16_t dos_psp_segment;
}

namespace keyvane::dos {

// Writes bytes to a DOS file handle (1 is standard output, 2 standard error); the count written,
// or -1 when DOS refused.
int WriteHandle(std::uint16_t handle, const char* bytes, std::size_t count);
void WriteText(std::uint16_t handle, const char* text);

// Ends the program with the status (INT 21h AH=4Ch), after running the exit hooks.
[[noreturn]] void Exit(std::uint8_t status);

// Adds a function that Exit runs before the program ends, whichever way it ends through Exit: for
// what must not outlive the program (an interrupt vector pointing into it). At most four; a
// function already added is not added twice. Each runs once, the last added first.
void AddExitHook(void (*hook)());

// Writes CR LF, the message and CR LF to standard error and ends the program with status 255: the
// end of a run that met something it cannot go on from (a standard library precondition, memory
// that is not there).
[[noreturn]] void Fatal(const char* message);

// The program's command tail from the PSP, without the leading blanks, as a copy of at most
// `size` - 1 bytes ending in a NUL.
void CommandTail(char* out, std::size_t size);

// The heap between bss and the stack. Blocks are 4-byte aligned; Allocate returns nullptr when no
// free block is large enough, so the caller decides what that means.
void* Allocate(std::size_t bytes);
void Free(void* block);
// The bytes of the largest block Allocate could hand out now, and of all the free ones.
std::size_t LargestFree();
std::size_t TotalFree();

}  // namespace keyvane::dos
