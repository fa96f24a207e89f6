// The C++ start of a DOS program, its heap, operator new and delete over it, the C++ ABI's stubs and
// the standard library's error helpers. Without exceptions a standard library precondition that
// fails ends the program with a message saying which one.
#include "dos/runtime.h"

#include <bits/functexcept.h>

#include <cstdarg>
#include <new>

extern "C" {
// Placed by the linker script.
extern char __heap_start[];
extern char __heap_end[];
using Initializer = void (*)();
extern Initializer __init_array_start[];
extern Initializer __init_array_end[];
}

// The program's own main, called by its assembler name: C++ does not let a program call main.
extern "C" int program_main() asm("main");

namespace keyvane::dos {

int WriteHandle(std::uint16_t handle, const char* bytes, std::size_t count) {
  std::uint32_t result;
  bool failed;
  asm volatile("int $0x21"
               : "=a"(result), "=@ccc"(failed)
               : "a"(0x4000u), "b"(std::uint32_t{handle}), "c"(count), "d"(bytes)
               : "memory");
  return failed ? -1 : static_cast<int>(result & 0xFFFFu);
}

void WriteText(std::uint16_t handle, const char* text) {
  std::size_t n = 0;
  while (text[n] != '\0') ++n;
  WriteHandle(handle, text, n);
}

namespace {
constexpr int kMostExitHooks = 4;
void (*exit_hooks[kMostExitHooks])() = {};
int exit_hook_count = 0;
}  // namespace

void AddExitHook(void (*hook)()) {
  for (int i = 0; i < exit_hook_count; ++i) {
    if (exit_hooks[i] == hook) return;
  }
  if (exit_hook_count == kMostExitHooks) Fatal("Program error: too many exit hooks");
  exit_hooks[exit_hook_count++] = hook;
}

void Exit(std::uint8_t status) {
  // Taken off the list before it runs, so that a hook that ends the run itself does not loop.
  while (exit_hook_count > 0) exit_hooks[--exit_hook_count]();
  // DOS 1 knows no AH=4Ch (and leaves AL 0 for the version call): a program ends there by INT 20h
  // with CS at its PSP, which the PSP's first two bytes hold.
  std::uint32_t version = 0x3000;
  asm volatile("int $0x21" : "+a"(version) : : "ebx", "ecx", "cc");
  if ((version & 0xFF) == 0) {
    asm volatile("pushw %w0\n\tpushw $0\n\tlretw" : : "r"(std::uint32_t{dos_psp_segment}) : "memory");
  }
  asm volatile("int $0x21" : : "a"(0x4C00u | status));
  __builtin_unreachable();
}

void Fatal(const char* message) {
  WriteText(2, "\r\n");
  WriteText(2, message);
  WriteText(2, "\r\n");
  Exit(255);
}

void CommandTail(char* out, std::size_t size) {
  if (size == 0) return;
  // The PSP holds the tail's length at 80h and its bytes from 81h, ended by CR.
  std::uint8_t tail[128];
  void* to = tail;
  std::uint32_t count = sizeof tail;
  asm volatile(
      "pushw %%ds\n\t"
      "mov %w[psp], %%ds\n\t"
      "mov $0x80, %%esi\n\t"
      "rep movsb\n\t"
      "popw %%ds"
      : "+D"(to), "+c"(count)
      : [psp] "r"(std::uint32_t{dos_psp_segment})
      : "esi", "memory");
  std::size_t length = tail[0] < 127 ? tail[0] : 127;
  std::size_t from = 1;
  while (from <= length && (tail[from] == ' ' || tail[from] == '\t')) ++from;
  std::size_t n = 0;
  for (std::size_t i = from; i <= length && tail[i] != '\r' && n + 1 < size; ++i) out[n++] = static_cast<char>(tail[i]);
  out[n] = '\0';
}

// The heap: blocks in address order, each behind a header of its size (header included); the free
// ones are chained through the word after the size and merged with free neighbours on release.
namespace {

struct Block {
  std::size_t size;
  Block* next;
};
constexpr std::size_t kHeader = sizeof(Block);
constexpr std::size_t kGrain = 8;
constexpr std::size_t kLeast = 2 * kGrain;

Block* free_list = nullptr;
bool heap_ready = false;

void PrepareHeap() {
  heap_ready = true;
  std::size_t start = (reinterpret_cast<std::size_t>(__heap_start) + kGrain - 1) & ~(kGrain - 1);
  std::size_t end = reinterpret_cast<std::size_t>(__heap_end) & ~(kGrain - 1);
  if (end <= start + kLeast) return;
  free_list = reinterpret_cast<Block*>(start);
  free_list->size = end - start;
  free_list->next = nullptr;
}

}  // namespace

void* Allocate(std::size_t bytes) {
  if (!heap_ready) PrepareHeap();
  // Larger than the whole segment cannot fit, and must not wrap the sum below.
  if (bytes > 0xFFFFu) return nullptr;
  std::size_t need = (bytes + kHeader + kGrain - 1) & ~(kGrain - 1);
  if (need < kLeast) need = kLeast;
  Block** link = &free_list;
  for (Block* block = free_list; block != nullptr; link = &block->next, block = block->next) {
    if (block->size < need) continue;
    if (block->size - need >= kLeast) {
      Block* rest = reinterpret_cast<Block*>(reinterpret_cast<char*>(block) + need);
      rest->size = block->size - need;
      rest->next = block->next;
      *link = rest;
      block->size = need;
    } else {
      *link = block->next;
    }
    return reinterpret_cast<char*>(block) + kHeader;
  }
  return nullptr;
}

void Free(void* pointer) {
  if (pointer == nullptr) return;
  Block* block = reinterpret_cast<Block*>(static_cast<char*>(pointer) - kHeader);
  Block* before = nullptr;
  Block* after = free_list;
  while (after != nullptr && after < block) before = after, after = after->next;
  block->next = after;
  if (after != nullptr && reinterpret_cast<char*>(block) + block->size == reinterpret_cast<char*>(after)) {
    block->size += after->size;
    block->next = after->next;
  }
  if (before == nullptr) {
    free_list = block;
  } else if (reinterpret_cast<char*>(before) + before->size == reinterpret_cast<char*>(block)) {
    before->size += block->size;
    before->next = block->next;
  } else {
    before->next = block;
  }
}

std::size_t LargestFree() {
  if (!heap_ready) PrepareHeap();
  std::size_t largest = 0;
  for (Block* block = free_list; block != nullptr; block = block->next) {
    if (block->size > largest) largest = block->size;
  }
  return largest > kHeader ? largest - kHeader : 0;
}

std::size_t TotalFree() {
  if (!heap_ready) PrepareHeap();
  std::size_t total = 0;
  for (Block* block = free_list; block != nullptr; block = block->next) total += block->size - kHeader;
  return total;
}

}  // namespace keyvane::dos

extern "C" [[noreturn]] void dos_start() {
  for (Initializer* init = __init_array_start; init != __init_array_end; ++init) (*init)();
  keyvane::dos::Exit(static_cast<std::uint8_t>(program_main()));
}

// operator new and delete. A request the heap cannot meet goes to the new-handler, which may free
// memory or leave by a jump of its own; with none set the program ends with "Out of memory".
namespace {
std::new_handler current_new_handler = nullptr;

void* AllocateOrHandle(std::size_t bytes, bool may_fail) {
  for (;;) {
    if (void* block = keyvane::dos::Allocate(bytes)) return block;
    std::new_handler handler = current_new_handler;
    if (handler == nullptr) {
      if (may_fail) return nullptr;
      std::__throw_bad_alloc();
    }
    handler();
  }
}
}  // namespace

namespace std {
const nothrow_t nothrow{};
new_handler set_new_handler(new_handler handler) noexcept {
  new_handler previous = current_new_handler;
  current_new_handler = handler;
  return previous;
}
new_handler get_new_handler() noexcept { return current_new_handler; }
}  // namespace std

void* operator new(std::size_t bytes) { return AllocateOrHandle(bytes, false); }
void* operator new[](std::size_t bytes) { return AllocateOrHandle(bytes, false); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return AllocateOrHandle(bytes, true); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return AllocateOrHandle(bytes, true); }
void operator delete(void* block) noexcept { keyvane::dos::Free(block); }
void operator delete[](void* block) noexcept { keyvane::dos::Free(block); }
void operator delete(void* block, std::size_t) noexcept { keyvane::dos::Free(block); }
void operator delete[](void* block, std::size_t) noexcept { keyvane::dos::Free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { keyvane::dos::Free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { keyvane::dos::Free(block); }

// The C++ ABI. Static objects are never destroyed: the program ends by DOS's exit, and nothing in a
// destructor of a static could be written anywhere that outlives it.
extern "C" {
void* __dso_handle = nullptr;
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }
[[noreturn]] void __cxa_pure_virtual() { keyvane::dos::Fatal("Program error: pure virtual function called"); }
[[noreturn]] void __cxa_deleted_virtual() { keyvane::dos::Fatal("Program error: deleted virtual function called"); }
[[noreturn]] void abort() { keyvane::dos::Fatal("Program error: abnormal program termination"); }
}

// The standard library's error helpers: where a hosted build would throw, this one ends the run,
// naming the failed precondition.
namespace {

char* Append(char* at, char* end, const char* text) {
  while (*text != '\0' && at < end) *at++ = *text++;
  return at;
}

char* AppendNumber(char* at, char* end, unsigned long value) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0 && at < end) *at++ = digits[--n];
  return at;
}

[[noreturn]] void EndWith(const char* kind, const char* what) {
  char message[160];
  char* end = message + sizeof message - 1;
  char* at = Append(message, end, "Program error: ");
  at = Append(at, end, kind);
  if (what != nullptr) at = Append(Append(at, end, ": "), end, what);
  *at = '\0';
  keyvane::dos::Fatal(message);
}

}  // namespace

namespace std {
void __throw_bad_alloc() { keyvane::dos::Fatal("Out of memory"); }
void __throw_bad_array_new_length() { EndWith("bad array new length", nullptr); }
void __throw_bad_function_call() { EndWith("empty function called", nullptr); }
void __throw_logic_error(const char* what) { EndWith("logic error", what); }
void __throw_invalid_argument(const char* what) { EndWith("invalid argument", what); }
void __throw_length_error(const char* what) { EndWith("length error", what); }
void __throw_out_of_range(const char* what) { EndWith("out of range", what); }

// The library's formats use %zu, %lu and %s only (and %%).
void __throw_out_of_range_fmt(const char* format, ...) {
  char what[120];
  char* end = what + sizeof what - 1;
  char* at = what;
  va_list arguments;
  va_start(arguments, format);
  for (const char* f = format; *f != '\0' && at < end; ++f) {
    if (*f != '%') {
      *at++ = *f;
      continue;
    }
    ++f;
    if (*f == 'z' || *f == 'l') ++f;
    if (*f == 's') {
      at = Append(at, end, va_arg(arguments, const char*));
    } else if (*f == 'u' || *f == 'd') {
      at = AppendNumber(at, end, va_arg(arguments, unsigned long));
    } else if (*f == '%') {
      *at++ = '%';
    } else {
      break;
    }
  }
  va_end(arguments);
  *at = '\0';
  EndWith("out of range", what);
}
}  // namespace std
