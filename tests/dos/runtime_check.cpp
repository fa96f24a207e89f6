// RTCHECK.EXE: the standard library parts the DOS build relies on, run on DOS over the freestanding
// runtime. Writes "ok <check>" or "fail <check>: <what>" for each, then "done", and ends with status
// 0 when all held, 1 otherwise. With an argument it instead breaks one rule of the library, to show
// how the run ends then: AT (an index past the end), EMPTY (an empty function called), HEAP (memory
// that is not there, with no new-handler); its error output goes where its standard output goes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check_text.h"
#include "dos/runtime.h"

namespace {

using keyvane::dos::WriteText;

bool all_passed = true;

void Report(const char* name, bool passed, const char* what = "") {
  WriteText(1, passed ? "ok " : "fail ");
  WriteText(1, name);
  if (!passed) {
    all_passed = false;
    WriteText(1, ": ");
    WriteText(1, what);
  }
  WriteText(1, "\r\n");
}

using keyvane::dos_check::Decimal;

// A static with a constructor: shows that the start-up ran the initialisers.
struct Started {
  Started() : value(Decimal(1234567)) {}
  std::string value;
};
Started started;

void CheckStaticInitialisers() { Report("static-initialisers", started.value == "1234567", started.value.c_str()); }

// The runtime's own memory functions, overlapping copies both ways included.
void CheckMemory() {
  char bytes[16] = "0123456789";
  std::memmove(bytes + 2, bytes, 6);  // upwards over itself
  const bool up = std::memcmp(bytes, "0101234589", 10) == 0;
  std::memmove(bytes, bytes + 3, 7);  // downwards over itself
  const bool down = std::memcmp(bytes, "1234589589", 10) == 0;
  std::memset(bytes + 4, '-', 3);
  std::memcpy(bytes + 8, "xy", 3);
  const bool passed = up && down && std::strcmp(bytes, "1234---5xy") == 0 && std::strlen(bytes) == 10 &&
                      std::memchr(bytes, '5', 10) == bytes + 7 && std::memchr(bytes, 'z', 10) == nullptr &&
                      std::strncmp(bytes, "1235", 3) == 0 && std::strncmp(bytes, "1235", 4) < 0 &&
                      std::strchr(bytes, 'x') == bytes + 8 && std::memcmp("ab", "ac", 2) < 0;
  Report("memory", passed, bytes);
}

void CheckString() {
  std::string text = "Alt+";
  text += 'A';
  text += " runs a macro of several commands";  // past the in-place buffer: on the heap
  std::string copy = text;
  copy.replace(0, 5, "Alt+Z");
  const bool passed = text.size() == 38 && text.find("macro") == 13 && text.substr(4, 1) == "A" &&
                      copy.compare(0, 5, "Alt+Z") == 0 && text < copy && text.rfind('s') == 37 &&
                      std::string(3, '-') + "x" == "---x";
  Report("string", passed, text.c_str());
}

void CheckVectorAndAlgorithms() {
  std::vector<std::string> lines;
  for (int i = 0; i < 40; ++i) lines.push_back("line " + Decimal(static_cast<std::uint64_t>(39 - i)));
  std::sort(lines.begin(), lines.end());
  lines.erase(std::remove_if(lines.begin(), lines.end(), [](const std::string& s) { return s.size() > 6; }),
              lines.end());
  lines.insert(lines.begin(), "first");
  std::array<int, 8> numbers{5, 3, 8, 1, 9, 2, 7, 4};
  std::sort(numbers.begin(), numbers.end());
  std::reverse(numbers.begin(), numbers.end());
  const auto found = std::lower_bound(numbers.rbegin(), numbers.rend(), 7);
  const bool passed = lines.size() == 11 && lines[0] == "first" && lines[1] == "line 0" && lines[10] == "line 9" &&
                      numbers[0] == 9 && numbers[7] == 1 && *found == 7 &&
                      std::count_if(numbers.begin(), numbers.end(), [](int n) { return n % 2 == 0; }) == 3 &&
                      *std::max_element(lines.begin(), lines.end()) == "line 9";
  Report("vector-array-algorithm", passed, lines.empty() ? "" : lines.back().c_str());
}

void CheckStringView() {
  constexpr std::string_view line = "ESC[0;30;\"DIR\";13p";
  const std::string_view inside = line.substr(line.find('"') + 1);
  const bool passed = line.starts_with("ESC[") && line.ends_with("p") && inside.substr(0, inside.find('"')) == "DIR" &&
                      line.find_first_of(";p") == 5 && std::string(line.substr(4, 4)) == "0;30";
  Report("string_view", passed);
}

void CheckOptional() {
  std::optional<std::string> none;
  std::optional<std::string> some = std::string("C:\\MACROS.BAT");
  const std::size_t length = some.has_value() ? some->size() : 0;
  some.reset();
  Report("optional", !none && none.value_or("none") == "none" && length == 13 && !some.has_value());
}

// Virtual calls go through vtables in the data segment holding code offsets.
struct Shape {
  virtual ~Shape() = default;
  virtual int Area() const = 0;
};
int destroyed = 0;
struct Square : Shape {
  explicit Square(int side) : side_(side) {}
  ~Square() override { ++destroyed; }
  int Area() const override { return side_ * side_; }
  int side_;
};
struct Strip : Shape {
  Strip(int w, int h) : w_(w), h_(h) {}
  ~Strip() override { ++destroyed; }
  int Area() const override { return w_ * h_; }
  int w_, h_;
};

int Twice(int n) { return 2 * n; }

void CheckFunctionAndUniquePtr() {
  std::vector<std::unique_ptr<Shape>> shapes;
  shapes.push_back(std::make_unique<Square>(4));
  shapes.push_back(std::make_unique<Strip>(3, 5));
  int areas = 0;
  for (const auto& shape : shapes) areas += shape->Area();
  std::unique_ptr<Shape> moved = std::move(shapes[0]);
  shapes.clear();
  const bool one_left = destroyed == 1 && moved->Area() == 16;
  moved.reset();

  // A capture too big for std::function's own buffer lives on the heap.
  const std::string a = "left ", b = "right";
  std::function<std::string(int)> join = [a, b](int n) { return a + b + Decimal(static_cast<std::uint64_t>(n)); };
  std::function<std::string(int)> copy = join;
  std::function<int(int)> pointer = Twice;
  std::function<int(int)> empty;
  const bool passed = areas == 31 && one_left && destroyed == 2 && copy(7) == "left right7" && pointer(21) == 42 &&
                      !empty && static_cast<bool>(join);
  Report("function-unique_ptr-virtual", passed);
}

// A dense switch becomes a jump table: offsets into the code, read from the data segment.
int Scan(int key) {
  switch (key) {
    case 0: return 11;
    case 1: return 19;
    case 2: return 7;
    case 3: return 13;
    case 4: return 2;
    case 5: return 31;
    case 6: return 5;
    case 7: return 23;
    case 8: return 3;
    default: return -1;
  }
}

void CheckJumpTable() {
  volatile int keys[] = {4, 8, 0, 7, 9, 5};
  int sum = 0;
  for (int key : keys) sum += Scan(key);
  Report("jump-table", sum == 2 + 3 + 11 + 23 - 1 + 31);
}

void CheckDivision64() {
  struct Case {
    std::int64_t a, b, quotient, remainder;
  };
  static const Case cases[] = {
      {1000000000000LL, 7, 142857142857LL, 1},
      {-1000000000000LL, 7, -142857142857LL, -1},
      {1000000000000LL, -3000000000LL, -333, 1000000000LL},
      {0x7FFFFFFFFFFFFFFFLL, 0x100000000LL, 0x7FFFFFFFLL, 0xFFFFFFFFLL},
      {-9, 4, -2, -1},
      {12, 1000000000000LL, 0, 12},
  };
  bool passed = true;
  for (const Case& c : cases) {
    volatile std::int64_t a = c.a, b = c.b;
    passed = passed && a / b == c.quotient && a % b == c.remainder;
  }
  volatile std::uint64_t big = 0xFFFFFFFFFFFFFFFFULL, by = 0x100000001ULL;
  passed = passed && big / by == 0xFFFFFFFFULL && big % by == 0 &&
           Decimal(18446744073709551615ULL) == "18446744073709551615";
  Report("division-64", passed);
}

// The heap hands out what it has, says nullptr to a nothrow request past that, and takes every
// block back so that the whole space is one block again.
void CheckHeap() {
  const std::size_t free_at_start = keyvane::dos::TotalFree();
  const std::size_t largest_at_start = keyvane::dos::LargestFree();
  std::vector<void*> blocks;
  blocks.reserve(4096);
  for (std::size_t size = 1;; size = size % 700 + 37) {
    void* block = ::operator new(size, std::nothrow);
    if (block == nullptr) break;
    std::fill_n(static_cast<char*>(block), size, 'x');
    blocks.push_back(block);
    if (blocks.size() == blocks.capacity()) break;
  }
  const bool filled = blocks.size() > 40 && keyvane::dos::LargestFree() < 800;
  // Every other block first, then the rest: the neighbours merge again.
  for (std::size_t i = 0; i < blocks.size(); i += 2) ::operator delete(blocks[i]);
  for (std::size_t i = 1; i < blocks.size(); i += 2) ::operator delete(blocks[i]);
  std::vector<void*>().swap(blocks);
  const bool whole_again =
      keyvane::dos::TotalFree() == free_at_start && keyvane::dos::LargestFree() == largest_at_start;
  void* too_big = ::operator new(free_at_start + 1, std::nothrow);
  Report("heap", filled && whole_again && too_big == nullptr && free_at_start > 20000,
         ("free " + Decimal(keyvane::dos::TotalFree()) + " of " + Decimal(free_at_start)).c_str());
}

// A new-handler that leaves by a jump: the caller sees that memory ran out and goes on. What the
// filling owns is not a local of the frame the jump lands in: the compiler may take such a local to
// hold what it held before the call, and its destructor would not run on the way out anyway.
void* out_of_memory_jump[5];
void LeaveByJump() { __builtin_longjmp(out_of_memory_jump, 1); }

std::vector<std::string> kept_lines;

[[gnu::noinline]] void FillPastTheHeap() {
  for (;;) kept_lines.push_back(std::string(1000, 'y'));
}

// True when the new-handler's jump came back here.
[[gnu::noinline]] bool RanOutOfMemory() {
  if (__builtin_setjmp(out_of_memory_jump) != 0) return true;
  FillPastTheHeap();
  return false;
}

void CheckNewHandler() {
  const std::size_t free_at_start = keyvane::dos::TotalFree();
  std::set_new_handler(LeaveByJump);
  const bool ran_out = RanOutOfMemory();
  std::set_new_handler(nullptr);
  const std::size_t lines = kept_lines.size();
  std::vector<std::string>().swap(kept_lines);
  // The one string being made when memory ran out is lost with its frame.
  const std::size_t lost = free_at_start - keyvane::dos::TotalFree();
  Report("new-handler", ran_out && lines > 20 && lost <= 1008 && std::get_new_handler() == nullptr,
         ("lines " + Decimal(lines) + ", lost " + Decimal(lost)).c_str());
}

// Standard error to wherever standard output goes (INT 21h AH=46h), so the ending can be captured.
void ErrorsToOutput() {
  std::uint32_t function = 0x4600;  // AX comes back changed when DOS refuses
  asm volatile("int $0x21" : "+a"(function) : "b"(1u), "c"(2u) : "memory", "cc");
}

}  // namespace

int main() {
  char argument[16];
  keyvane::dos::CommandTail(argument, sizeof argument);
  const std::string_view mode = argument;
  if (!mode.empty()) {
    ErrorsToOutput();
    if (mode == "AT") {
      std::vector<int> three(3);
      volatile std::size_t index = 5;
      WriteText(1, Decimal(static_cast<std::uint64_t>(three.at(index))).c_str());
    } else if (mode == "EMPTY") {
      std::function<void()> nothing;
      nothing();
    } else if (mode == "HEAP") {
      std::vector<std::string> kept;
      for (;;) kept.push_back(std::string(1000, 'z'));
    }
    WriteText(1, "the rule held\r\n");
    return 2;
  }
  CheckStaticInitialisers();
  CheckMemory();
  CheckString();
  CheckVectorAndAlgorithms();
  CheckStringView();
  CheckOptional();
  CheckFunctionAndUniquePtr();
  CheckJumpTable();
  CheckDivision64();
  CheckHeap();
  CheckNewHandler();
  WriteText(1, "done\r\n");
  return all_passed ? 0 : 1;
}
