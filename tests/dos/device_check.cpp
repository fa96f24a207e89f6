// DEVCHECK.EXE: the real PC's device on DOS, driven as the console drives it. Writes one line for
// each thing it finds to standard output (redirected to a file by the test), reading back what
// the hardware holds where the device had the BIOS set it:
//   start: the start screen's first row, its first attribute and the cursor, as the device read them
//   ticks: whether the clock moved as Idle waited for it
//   tone: the speaker and the timer vector while a tone sounds, and after its ticks
//   keys: draws a test frame, takes keys (typed by KEYFEED) into its row 24 until Esc, beeping once
//         first; the screen itself is kept by KEYFEED's snapshot
//   cursor: where the video hardware put the cursor, after the frame and after a second one
// and ends with a tone still sounding, which the end of the program must silence and unhook.
// "DEVCHECK VECTOR" only writes the timer vector and the speaker's state, for a run after that.
#include <cstdint>
#include <cstring>
#include <string>

#include "check_text.h"
#include "dos/bios_device.h"
#include "dos/runtime.h"

namespace {

using keyvane::Frame;
using keyvane::dos::BiosDevice;

void Say(const std::string& line) {
  keyvane::dos::WriteText(1, line.c_str());
  keyvane::dos::WriteText(1, "\r\n");
}

std::string Hex(unsigned value, int digits) {
  std::string text;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) text += "0123456789ABCDEF"[(value >> shift) & 0xF];
  return text;
}

using keyvane::dos_check::Decimal;

std::uint8_t In(std::uint16_t port) {
  std::uint32_t value;
  asm volatile("inb %%dx, %%al" : "=a"(value) : "d"(std::uint32_t{port}));
  return static_cast<std::uint8_t>(value);
}

void Out(std::uint16_t port, std::uint8_t value) {
  asm volatile("outb %%al, %%dx" : : "a"(std::uint32_t{value}), "d"(std::uint32_t{port}));
}

// A word of real-mode memory, read here rather than through the device's own helpers.
std::uint16_t PeekWord(std::uint16_t segment, std::uint16_t offset) {
  std::uint32_t value;
  asm volatile("pushw %%gs\n\tmovw %w1, %%gs\n\tmovzwl %%gs:(%2), %0\n\tpopw %%gs"
               : "=r"(value)
               : "r"(std::uint32_t{segment}), "r"(std::uint32_t{offset})
               : "memory");
  return static_cast<std::uint16_t>(value);
}

std::string TimerVector() { return Hex(PeekWord(0, 0x1C * 4 + 2), 4) + ":" + Hex(PeekWord(0, 0x1C * 4), 4); }
bool SpeakerOn() { return (In(0x61) & 3) == 3; }

// The cursor as the CRT controller holds it (its place and whether it is off), with the shape the
// BIOS keeps: a VGA BIOS scales the shape it programs into the controller to the font.
std::string HardwareCursor() {
  const std::uint16_t crtc = PeekWord(0x40, 0x63);
  auto reg = [crtc](std::uint8_t index) {
    Out(crtc, index);
    return In(static_cast<std::uint16_t>(crtc + 1));
  };
  const unsigned place = static_cast<unsigned>(reg(0x0E)) << 8 | reg(0x0F);
  const std::uint8_t first = reg(0x0A), last = reg(0x0B);
  const bool off = (first & 0x20) != 0 || (first & 0x1F) > (last & 0x1F);
  const std::uint16_t shape = PeekWord(0x40, 0x60);
  return Decimal(place / 80 + 1) + "," + Decimal(place % 80 + 1) + (off ? " hidden " : " shown ") +
         Hex((shape >> 8) & 0x1F, 2) + "-" + Hex(shape & 0x1F, 2);
}

// Idles until the clock has moved `ticks` from now; false when it never got there.
bool IdleFor(BiosDevice& device, const Frame& frame, unsigned ticks) {
  const std::uint64_t start = device.Ticks();
  for (long looks = 0; looks < 2000000; ++looks) {
    if (device.Ticks() - start >= ticks) return true;
    device.Idle(frame);
  }
  return false;
}

// The test frame: every character and every attribute in rows 1 to 23, a title on row 25. The
// test that reads the snapshot draws the same.
void DrawPattern(Frame& frame) {
  for (int i = 0; i < 23 * 80; ++i) {
    frame.cells[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i % 256),
                                                static_cast<std::uint8_t>((i * 37 + 11) % 256)};
  }
  for (int column = 1; column <= 80; ++column) frame.at(24, column) = {' ', 0x1F};
  const char* title = " DEVCHECK ";
  for (int i = 0; title[i] != '\0'; ++i) frame.at(25, i + 1) = {static_cast<std::uint8_t>(title[i]), 0x70};
}

// "c61/0" for a character key, "s3B/1" for an extended one: the code and the Shift state.
std::string KeyText(const keyvane::KeyStroke& key) {
  const bool extended = key.text.size() == 2 && key.text[0] == '\0';
  const auto code = static_cast<unsigned char>(extended ? key.text[1] : key.text[0]);
  return std::string(extended ? "s" : "c") + Hex(code, 2) + "/" + Decimal(key.shift_flags);
}

// Static: the run's frames stay off the stack.
Frame start_frame;
Frame frame;

void CheckStart(BiosDevice& device) {
  start_frame = device.StartScreen();
  std::string row;
  for (int column = 1; column <= 80; ++column) row += static_cast<char>(start_frame.at(1, column).character);
  row.erase(row.find_last_not_of(' ') + 1);
  Say("start: \"" + row + "\" " + Hex(start_frame.at(1, 1).attribute, 2) + ", cursor " +
      Decimal(static_cast<unsigned>(start_frame.cursor_row)) + "," +
      Decimal(static_cast<unsigned>(start_frame.cursor_column)) + (start_frame.cursor_shown ? " shown" : " hidden"));
}

// INT 1Ah AH=01h.
void SetBiosTicks(std::uint32_t ticks) {
  asm volatile("int $0x1a" : : "a"(0x0100u), "c"(ticks >> 16), "d"(ticks & 0xFFFF) : "cc", "memory");
}

void CheckTicks(BiosDevice& device) {
  const std::uint64_t before = device.Ticks();
  const bool moved = IdleFor(device, start_frame, 4);
  const std::uint64_t after = device.Ticks();
  Say(moved && after - before <= 6 ? "ticks: moved" : "ticks: did not move as waited for");

  // Midnight: a BIOS starts its count again from 0 there, and the device's goes on. DOSBox's own
  // BIOS counts on past the day's end, so the count is set back here as a PC's BIOS sets it.
  constexpr std::uint32_t kTicksPerDay = 0x1800B0;
  SetBiosTicks(kTicksPerDay - 1);
  const std::uint64_t before_midnight = device.Ticks();
  SetBiosTicks(0);
  const bool waited = IdleFor(device, start_frame, 2);
  const std::uint64_t past = device.Ticks();
  Say(waited && past > before_midnight && past - before_midnight <= 6
          ? "midnight: counted on"
          : "midnight: NOT counted on (" + Decimal(static_cast<unsigned>(past - before_midnight)) + " ticks)");
}

void CheckTone(BiosDevice& device, const std::string& vector_before) {
  device.Tone(1660, 2);
  device.Tone(880, 3);  // restarts the tone: still one handler in the chain
  const bool sounding = SpeakerOn() && TimerVector() != vector_before;
  IdleFor(device, start_frame, 5);
  const bool stopped = !SpeakerOn() && TimerVector() == vector_before;
  Say(std::string("tone: ") + (sounding ? "sounding, hooked" : "NOT sounding") + "; " +
      (stopped ? "stopped, unhooked" : "NOT stopped"));
}

void CheckKeysAndCursor(BiosDevice& device) {
  frame = Frame{};
  DrawPattern(frame);
  frame.cursor_row = 12;
  frame.cursor_column = 34;
  frame.cursor_shown = true;
  frame.scan_first = 2;
  frame.scan_last = 5;
  device.Present(frame);
  device.Beep();
  std::string log;
  for (;;) {
    auto key = device.PollKey();
    if (!key) {
      device.Idle(frame);
      continue;
    }
    if (key->text == "\x1B") break;
    if (!log.empty()) log += ' ';
    log += KeyText(*key);
    for (std::size_t i = 0; i < log.size() && i < 80; ++i) frame.at(24, static_cast<int>(i) + 1).character = log[i];
  }
  Say("keys: " + log);
  Say("cursor: " + HardwareCursor());
  frame.cursor_row = 25;
  frame.cursor_column = 80;
  frame.cursor_shown = false;
  frame.scan_first = 6;
  frame.scan_last = 7;
  device.Present(frame);
  Say("cursor: " + HardwareCursor());
}

}  // namespace

int main() {
  char tail[16];
  keyvane::dos::CommandTail(tail, sizeof tail);
  if (std::strcmp(tail, "VECTOR") == 0) {
    Say("vector " + TimerVector() + (SpeakerOn() ? ", speaker on" : ", speaker off"));
    return 0;
  }
  static BiosDevice device;
  const std::string vector_before = TimerVector();
  Say("vector " + vector_before);
  CheckStart(device);
  CheckTicks(device);
  CheckTone(device, vector_before);
  CheckKeysAndCursor(device);
  // Left sounding: the program's end must take the handler out of the chain.
  device.Tone(440, 1000);
  return 0;
}
