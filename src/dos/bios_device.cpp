#include "dos/bios_device.h"

#include <string>

#include "dos/runtime.h"

// In speaker.asm: register arguments, 32-bit returns.
extern "C" void speaker_start();
extern "C" void speaker_stop();

namespace keyvane::dos {
namespace {

constexpr std::uint16_t kBiosData = 0x40;
constexpr std::uint16_t kTextScreen = 0xB800;
// In the BIOS data segment.
constexpr std::uint16_t kShiftStatus = 0x17;
constexpr std::uint16_t kPageOffset = 0x4E;
constexpr std::uint16_t kActivePage = 0x62;
constexpr std::uint16_t kRowsLessOne = 0x84;
constexpr std::uint16_t kTickCount = 0x6C;

// The BIOS's count wraps to 0 at midnight, after this many ticks.
constexpr std::uint32_t kTicksPerDay = 0x1800B0;
constexpr std::uint32_t kPitHz = 1193182;
constexpr std::uint8_t kEitherShift = 0x03;
// Bits 5 and 6 of the cursor's first scan line at 01: no cursor.
constexpr std::uint32_t kCursorOff = 0x2000;

// Far memory goes through FS, which the compiler never uses: a segment is loaded once and the
// reads and writes after it use it.
void PointFsAt(std::uint16_t segment) { asm volatile("movw %w0, %%fs" : : "r"(std::uint32_t{segment}) : "memory"); }

std::uint8_t FsByte(std::uint16_t offset) {
  std::uint32_t value;
  asm volatile("movzbl %%fs:(%1), %0" : "=r"(value) : "r"(std::uint32_t{offset}) : "memory");
  return static_cast<std::uint8_t>(value);
}

std::uint16_t FsWord(std::uint16_t offset) {
  std::uint32_t value;
  asm volatile("movzwl %%fs:(%1), %0" : "=r"(value) : "r"(std::uint32_t{offset}) : "memory");
  return static_cast<std::uint16_t>(value);
}

void SetFsWord(std::uint16_t offset, std::uint16_t value) {
  asm volatile("movw %w0, %%fs:(%1)" : : "r"(std::uint32_t{value}), "r"(std::uint32_t{offset}) : "memory");
}

// One instruction, so the timer interrupt cannot change it halfway through the read.
std::uint32_t RawTicks() {
  PointFsAt(kBiosData);
  std::uint32_t value;
  asm volatile("movl %%fs:(%1), %0" : "=r"(value) : "r"(std::uint32_t{kTickCount}) : "memory");
  return value;
}

struct Screen {
  std::uint8_t page;
  std::uint16_t offset;  // of the page in the text screen's memory
};

Screen ShownScreen() {
  PointFsAt(kBiosData);
  return Screen{FsByte(kActivePage), FsWord(kPageOffset)};
}

// INT 10h. Some video BIOSes do not keep BP, SI or DI; the upper halves of the registers they do
// not know about.
std::uint32_t Video(std::uint32_t ax, std::uint32_t bx, std::uint32_t& cx, std::uint32_t& dx) {
  asm volatile(
      "pushl %%ebp\n\t"
      "int $0x10\n\t"
      "popl %%ebp"
      : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
      :
      : "esi", "edi", "cc", "memory");
  return ax;
}

struct Cursor {
  std::uint32_t shape;  // first scan line high, last low
  std::uint32_t place;  // row high, column low, from 0
};

Cursor ReadCursor(std::uint8_t page) {
  std::uint32_t cx = 0, dx = 0;
  Video(0x0300, std::uint32_t{page} << 8, cx, dx);
  return Cursor{cx & 0xFFFF, dx & 0xFFFF};
}

int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

bool KeyWaiting() {
  std::uint32_t ax = 0x0100;
  bool none;
  asm volatile("int $0x16" : "+a"(ax), "=@ccz"(none) : : "memory");
  return !none;
}

void StopTone() { asm volatile("calll speaker_stop" : : : "cc", "memory"); }

}  // namespace

BiosDevice::BiosDevice() : last_raw_ticks_(RawTicks()) {}

BiosDevice::~BiosDevice() { StopTone(); }

Frame BiosDevice::StartScreen() const { return ReadScreen(); }

void UseColourText() {
  std::uint32_t cx = 0, dx = 0;
  const std::uint32_t mode = Video(0x0F00, 0, cx, dx);
  PointFsAt(kBiosData);
  // The rows less one, kept by EGA and later BIOSes; 0 where an older one keeps nothing: 25 rows.
  const int rows = FsByte(kRowsLessOne) == 0 ? kRows : FsByte(kRowsLessOne) + 1;
  const int shown_mode = static_cast<int>(mode & 0x7F);
  if ((shown_mode == 2 || shown_mode == 3) && ((mode >> 8) & 0xFF) == kColumns && rows == kRows) return;
  Video(0x0003, 0, cx, dx);
}

namespace {

std::uint32_t shape_at_start = 0;

// The shape's word as INT 10h AH=01h takes it: first scan line high, last low.
std::uint32_t ShapeOf(const Frame& frame) {
  return static_cast<std::uint32_t>(frame.scan_first & 0x1F) << 8 | static_cast<std::uint32_t>(frame.scan_last & 0x1F) |
         (frame.cursor_shown ? 0 : kCursorOff);
}

void SetCursorShape(std::uint32_t shape) {
  std::uint32_t dx = 0;
  Video(0x0100, 0, shape, dx);
}

void GiveBackCursorShape() { SetCursorShape(shape_at_start); }

}  // namespace

void GiveBackCursorShapeAtExit(const Frame& start) {
  shape_at_start = ShapeOf(start);
  AddExitHook(&GiveBackCursorShape);
}

void PlaceHardwareCursor(int row, int column) {
  const Screen screen = ShownScreen();
  std::uint32_t cx = 0;
  std::uint32_t place = static_cast<std::uint32_t>(Clamp(row, 1, kRows) - 1) << 8 |
                        static_cast<std::uint32_t>(Clamp(column, 1, kColumns) - 1);
  Video(0x0200, std::uint32_t{screen.page} << 8, cx, place);
}

Frame ReadScreen() {
  Frame frame;
  const Screen screen = ShownScreen();
  PointFsAt(kTextScreen);
  for (std::size_t i = 0; i < frame.cells.size(); ++i) {
    const std::uint16_t word = FsWord(static_cast<std::uint16_t>(screen.offset + i * 2));
    frame.cells[i] = Cell{static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8)};
  }
  const Cursor cursor = ReadCursor(screen.page);
  frame.cursor_row = Clamp(static_cast<int>(cursor.place >> 8) + 1, 1, kRows);
  frame.cursor_column = Clamp(static_cast<int>(cursor.place & 0xFF) + 1, 1, kColumns);
  frame.cursor_shown = (cursor.shape & 0x6000) != kCursorOff;
  frame.scan_first = static_cast<int>((cursor.shape >> 8) & 0x1F);
  frame.scan_last = static_cast<int>(cursor.shape & 0x1F);
  return frame;
}

std::optional<KeyStroke> BiosDevice::PollKey() {
  if (!KeyWaiting()) return std::nullopt;
  std::uint32_t ax = 0x0000;
  asm volatile("int $0x16" : "+a"(ax) : : "cc", "memory");
  PointFsAt(kBiosData);
  const std::uint8_t shift = FsByte(kShiftStatus) & kEitherShift;
  const auto character = static_cast<char>(ax & 0xFF);
  std::string text(1, character);
  if (character == '\0') text.push_back(static_cast<char>((ax >> 8) & 0xFF));
  return KeyStroke{text, shift};
}

void BiosDevice::Idle(const Frame& frame) {
  Present(frame);
  const std::uint32_t start = RawTicks();
  while (!KeyWaiting() && RawTicks() == start) {
    // DOS's idle hook, for whatever resident program works in the background; then a halt until
    // the next interrupt, the clock's or the keyboard's (STI's shadow keeps the two together).
    asm volatile("int $0x28" : : : "cc", "memory");
    asm volatile("sti\n\thlt" : : : "memory");
  }
}

void BiosDevice::Present(const Frame& frame) {
  const Screen screen = ShownScreen();
  PointFsAt(kTextScreen);
  for (std::size_t i = 0; i < frame.cells.size(); ++i) {
    const Cell cell = frame.cells[i];
    const auto word = static_cast<std::uint16_t>(cell.character | cell.attribute << 8);
    const auto at = static_cast<std::uint16_t>(screen.offset + i * 2);
    if (FsWord(at) != word) SetFsWord(at, word);
  }

  const Cursor now = ReadCursor(screen.page);
  const auto row = static_cast<std::uint32_t>(Clamp(frame.cursor_row, 1, kRows) - 1);
  const auto column = static_cast<std::uint32_t>(Clamp(frame.cursor_column, 1, kColumns) - 1);
  std::uint32_t place = row << 8 | column;
  if (now.place != place) {
    std::uint32_t cx = 0;
    Video(0x0200, std::uint32_t{screen.page} << 8, cx, place);
  }
  // A hidden cursor keeps its shape in the BIOS, so that what reads it back sees the shape too.
  const std::uint32_t shape = ShapeOf(frame);
  if (now.shape != shape) SetCursorShape(shape);
}

std::uint64_t BiosDevice::Ticks() {
  const std::uint32_t raw = RawTicks();
  if (raw < last_raw_ticks_) earlier_days_ticks_ += kTicksPerDay;
  last_raw_ticks_ = raw;
  return earlier_days_ticks_ + raw;
}

void BiosDevice::Tone(int frequency_hz, int duration_ticks) {
  if (frequency_hz <= 0 || duration_ticks <= 0) return;
  const auto divisor = static_cast<std::uint32_t>(Clamp(static_cast<int>(kPitHz / frequency_hz), 1, 0xFFFF));
  const auto ticks = static_cast<std::uint32_t>(Clamp(duration_ticks, 1, 0xFFFF));
  // The handler must not outlive the program, however the run ends.
  AddExitHook(&StopTone);
  asm volatile("calll speaker_start" : : "a"(divisor), "c"(ticks) : "cc", "memory");
}

void BiosDevice::Beep() {
  std::uint32_t cx = 0, dx = 0;
  Video(0x0E07, std::uint32_t{ShownScreen().page} << 8, cx, dx);
}

}  // namespace keyvane::dos
