// Test support below the screens: a temporary drive C:, the virtual PC, readers for screen cells
// and files, and the PC keys the tests type.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>

#include "linux_pc/host_pc.h"
#include "pc/pc_keys.h"
#include "linux_pc/virtual_device.h"
#include "support/temp_folder.h"

namespace keyvane::support {

// DOS console output alone: the console and its driver on a virtual device, no drive, no DOS. The
// hardware cursor starts at (row, column), or where the start screen has it when none is given.
struct ConsoleOnDriver {
  explicit ConsoleOnDriver(bool installed, const Frame& start = Frame{}, std::optional<int> row = std::nullopt,
                           int column = 1)
      : console(device, start), driver(console, installed) {
    if (row) console.SetHardwareCursor(*row, column);
  }
  std::pair<int, int> cursor() const { return {console.HardwareRow(), console.HardwareColumn()}; }
  VirtualDevice device;
  Console console;
  AnsiDriver driver;
};

// A fresh folder that is drive C: for one test, removed afterwards.
using TempDrive = TempFolder;

// The empty store as a first start writes it.
inline const std::string kEmptyLoadScript = "@echo off\r\nREM Load Hot-Keys\r\n";
inline const std::string kEmptyUnloadScript = "@echo off\r\nREM UnLoad Hot-Keys\r\n";

// A blank DOS screen with the cursor at the given place.
inline Frame BlankScreen(int cursor_row = 1, int cursor_column = 1) {
  Frame frame;
  frame.cursor_row = cursor_row;
  frame.cursor_column = cursor_column;
  return frame;
}

// The virtual PC on a temporary drive C:.
struct VirtualPc {
  explicit VirtualPc(const TempDrive& drive, Frame start = BlankScreen(), bool ansi = true) {
    PcSettings settings;
    settings.drive_c = drive.path();
    settings.ansi_installed = ansi;
    pc = std::make_unique<Pc>(device, start, settings);
  }
  VirtualPc(VirtualDevice&&) = delete;

  Console& console() { return pc->console; }
  const Frame& frame() const { return pc->console.frame(); }

  // Text of `length` cells from (row, column).
  std::string Text(int row, int column, int length) const {
    std::string text;
    for (int c = column; c < column + length && c <= kColumns; ++c)
      text.push_back(static_cast<char>(frame().at(row, c).character));
    return text;
  }
  // The whole row with the blanks at its end removed.
  std::string Row(int row) const {
    std::string text = Text(row, 1, kColumns);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  int Attribute(int row, int column) const { return frame().at(row, column).attribute; }
  // The column where `text` starts on `row`, or 0.
  int Find(int row, const std::string& text) const {
    std::string line = Text(row, 1, kColumns);
    auto at = line.find(text);
    return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
  }

  VirtualDevice device;
  std::unique_ptr<Pc> pc;
};

inline KeyStroke AltKey(char letter_or_digit) {
  const unsigned char scan = scan_code::AltOf(letter_or_digit);
  if (scan == 0) std::abort();
  return ScanKey(scan);
}

inline const KeyStroke kEnter = CharKey(key_char::kEnter);
inline const KeyStroke kEsc = CharKey(key_char::kEsc);
inline const KeyStroke kF1 = ScanKey(scan_code::kF1);

}  // namespace keyvane::support
