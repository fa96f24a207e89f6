#include "dos/real_pc.h"

#include <memory>

#include "dos/bios_device.h"
#include "dos/dos_call.h"
#include "dos/runtime.h"
#include "pc/unparted.h"

// dos_interrupt and dos_exec are in dos_calls.asm.

namespace keyvane {

struct Pc::Parts {
  Parts(Device& device, const Frame& start_screen, PcSettings pc_settings)
      : settings(pc_settings),
        console(device, start_screen),
        driver(console),
        dos(console, driver, drive, shell, environment, settings.dos_version, settings.stdio_is_console),
        shell(console) {}

  PcSettings settings;
  Console console;
  AnsiDriver driver;
  DriveC drive;
  Environment environment;
  Dos dos;
  CommandInterpreter shell;
};

Pc::Pc(Device& device, const Frame& start_screen, PcSettings pc_settings)
    : parts_(std::make_unique<Parts>(device, start_screen, pc_settings)),
      settings(parts_->settings),
      console(parts_->console),
      driver(parts_->driver),
      drive(parts_->drive),
      dos(parts_->dos),
      files(parts_->dos),
      shell(parts_->shell) {}

Pc::~Pc() = default;

// DOS sends the program no request to end while it runs: Ctrl+C and Ctrl+Break reach it as keys,
// or, met by DOS during a call, are let go by the break handler. Nothing needs holding.
void HoldEndingSignals() {}
void ReleaseEndingSignals() {}

namespace {

// Far memory through FS, which the compiler never uses.
std::uint8_t FarByte(std::uint16_t segment, std::uint16_t offset) {
  std::uint32_t value;
  asm volatile(
      "movw %w1, %%fs\n\t"
      "movzbl %%fs:(%2), %0"
      : "=r"(value)
      : "r"(std::uint32_t{segment}), "r"(std::uint32_t{offset})
      : "memory");
  return static_cast<std::uint8_t>(value);
}

std::uint16_t FarWord(std::uint16_t segment, std::uint16_t offset) {
  return static_cast<std::uint16_t>(FarByte(segment, offset) | FarByte(segment, static_cast<std::uint16_t>(offset + 1))
                                                                   << 8);
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool Environment::Find(std::string_view name, std::string& value) const {
  const std::uint16_t block = FarWord(dos_psp_segment, 0x2C);
  if (block == 0) return false;
  // NAME=VALUE entries, each ended by a NUL, the block by an empty one; at most 32 KB.
  std::uint16_t at = 0;
  while (at < 0x8000 && FarByte(block, at) != 0) {
    std::uint16_t k = 0;
    while (k < name.size() &&
           Upper(static_cast<char>(FarByte(block, static_cast<std::uint16_t>(at + k)))) == Upper(name[k])) {
      ++k;
    }
    std::uint16_t end = at;
    while (end < 0x8000 && FarByte(block, end) != 0) ++end;
    if (k == name.size() && FarByte(block, static_cast<std::uint16_t>(at + k)) == '=') {
      value.clear();
      for (std::uint16_t i = static_cast<std::uint16_t>(at + k + 1); i < end; ++i) {
        value.push_back(static_cast<char>(FarByte(block, i)));
      }
      return true;
    }
    at = static_cast<std::uint16_t>(end + 1);
  }
  return false;
}

namespace dos {

void AdoptScreen(Console& console) {
  const Frame now = ReadScreen();
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const Cell cell = now.at(row, column);
      console.SetCellRaw(row, column, cell.character, cell.attribute);
    }
  }
  console.SetHardwareCursor(now.cursor_row, now.cursor_column);
}

DosVersion CurrentDosVersion() {
  // DOS 1 does not know the call and leaves AL 0.
  const DosRegisters out = CallDos(DosRegisters{.ax = 0x3000});
  return DosVersion{static_cast<int>(out.ax & 0xFF), static_cast<int>((out.ax >> 8) & 0xFF)};
}

bool StdioIsConsole() {
  // IOCTL: bit 7 a device, bit 0 the console's input, bit 1 its output.
  const DosRegisters in = CallDos(DosRegisters{.ax = 0x4400, .bx = 0});
  const DosRegisters out = CallDos(DosRegisters{.ax = 0x4400, .bx = 1});
  return !in.carry && !out.carry && (in.dx & 0x81) == 0x81 && (out.dx & 0x82) == 0x82;
}

}  // namespace dos

void AnsiDriver::Write(std::string_view bytes) {
  // The screen must hold what the console holds before DOS writes over it.
  console_.Present();
  dos::WriteHandle(1, bytes.data(), bytes.size());
  dos::AdoptScreen(console_);
}

namespace {

// The EXEC parameter block: the environment (0: the program's own), the command tail and the two
// FCBs, each a far pointer.
struct [[gnu::packed]] ExecBlock {
  std::uint16_t environment;
  std::uint16_t tail_offset, tail_segment;
  std::uint16_t fcb1_offset, fcb1_segment;
  std::uint16_t fcb2_offset, fcb2_segment;
};

// An FCB with no name: drive 0 and blanks.
struct Fcb {
  std::uint8_t bytes[16] = {0, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0, 0, 0, 0};
};

std::uint32_t Exec(const char* program, ExecBlock* block) {
  std::uint32_t result;
  auto path = reinterpret_cast<std::uintptr_t>(program);
  auto parameters = reinterpret_cast<std::uintptr_t>(block);
  asm volatile("calll dos_exec" : "=a"(result), "+d"(path), "+b"(parameters) : : "ecx", "cc", "memory");
  return result;
}

// KVKEYS.COM resident: its path into `path` (80 bytes), standard output put on NUL, and the handle
// of the standard output that was; -1 when it is not (dos_calls.asm).
int QuietForKeyProgram(char* path) {
  int saved;
  asm volatile("calll dos_quiet_keys" : "=a"(saved), "+d"(path) : : "ebx", "ecx", "esi", "edi", "cc", "memory");
  return saved;
}

void StdoutBack(int saved) {
  asm volatile("calll dos_stdout_back" : "+a"(saved) : : "ebx", "ecx", "edx", "cc", "memory");
}

}  // namespace

int CommandInterpreter::Run(std::string_view program, std::string_view command) {
  std::string path(program);
  std::string tail;
  tail.push_back('\0');
  tail += "/C ";
  tail += command;
  // "/C " and the longest command are 127 characters: DOS copies the length and 127 of them into the
  // program's PSP, where the CR after them no longer fits. Nothing is cut here; what DOS keeps is
  // the interpreter's to read.
  tail[0] = static_cast<char>(tail.size() - 1);
  tail.push_back('\r');
  static Fcb fcb1, fcb2;
  const std::uint16_t data = dos::DataSegment();
  ExecBlock block{0,    static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(tail.data())),
                  data, static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(&fcb1)),
                  data, static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(&fcb2)),
                  data};
  dos::TakeDiskFailure();
  const std::uint32_t result = Exec(path.c_str(), &block);
  // Whatever the program wrote is on the screen now, and the cursor where it left it.
  dos::AdoptScreen(console_);
  if ((result & 0x10000) == 0) return 0;
  return (result & 0xFFFF) == 0x08 ? kOutOfMemory : kIllegalFunctionCall;
}

void Dos::RunCommand(std::string_view command, const Where& where) {
  if (command.size() > kCommandLimit) RaiseDosError(kIllegalFunctionCall, where);
  std::string program;
  if (!environment_.Find("COMSPEC", program)) program = "\\COMMAND.COM";
  console_.Present();
  // Where KVKEYS holds the hot keys, the console driver takes no reassignment: the scripts run with
  // their output on NUL, so that nothing of their lines is shown, and KVKEYS takes the new file.
  static char key_program[80];
  const int saved_stdout = QuietForKeyProgram(key_program);
  const int error = shell_.Run(program, command);
  if (saved_stdout >= 0) {
    shell_.Run(program, key_program);
    StdoutBack(saved_stdout);
  }
  console_.AdoptCursorAfterCommand();
  if (error != 0) RaiseDosError(error, where);
}

Registers Dos::CallInterrupt(int& number, const Registers& in) {
  if (number < 0 || number > 255) {
    number = -1;
    return in;
  }
  Registers record = in;
  auto code = static_cast<std::uint32_t>(number);
  asm volatile("calll dos_interrupt" : "+a"(code) : "d"(&record) : "ebx", "ecx", "esi", "edi", "cc", "memory");
  return record;
}

void Dos::WriteStdout(std::string_view bytes) { driver_.Write(bytes); }

}  // namespace keyvane
