// What the dialogue scenarios share: a store written by hand, byte for byte, and checks of a centred
// text at its row with its colour.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

#include "support/scenario.h"

namespace keyvane::scenes {

using support::AltKey;
using support::kEmptyLoadScript;
using support::kEmptyUnloadScript;
using support::kEnter;
using support::kEsc;
using support::kF1;
using support::RunProgram;
using support::TempDrive;
using support::VirtualPc;

inline constexpr std::string_view kCursorUp = "ECHO \x1b[2A\r\n";

// On background 1, where every screen but the listing's prompt stands.
constexpr int OnBlue(int foreground) { return (foreground & 15) + 16 + (foreground >= 16 ? 128 : 0); }

// Both scripts, written out as the store writes them. `chain` is what follows "0;<scan>" in the
// LoadLine, e.g. ;"dir";13p, where <scan> is the scan code of Alt with `key_name`.
struct Store {
  std::string load = kEmptyLoadScript;
  std::string unload = kEmptyUnloadScript;

  Store& Add(char key_name, std::string_view note, std::string_view chain) {
    const int scan = scan_code::AltOf(key_name);
    const std::string comment = std::string("REM -- ALT+") + key_name + " = " + std::string(note) + "\r\n";
    load += comment + "echo \x1b[0;" + std::to_string(scan) + std::string(chain) + "\r\n" + std::string(kCursorUp);
    unload += comment + "echo \x1b[0;" + std::to_string(scan) + ";\"\";10p\r\n" + std::string(kCursorUp);
    return *this;
  }
  void WriteTo(const TempDrive& drive) const {
    drive.Write("MACROS.BAT", load);
    drive.Write("UNMAC.BAT", unload);
  }
  void Expect(const TempDrive& drive) const {
    EXPECT_EQ(drive.Read("MACROS.BAT"), load);
    EXPECT_EQ(drive.Read("UNMAC.BAT"), unload);
    EXPECT_FALSE(drive.Exists("MACROS.FIX"));
    EXPECT_FALSE(drive.Exists("UNMAC.FIX"));
  }
};

// The column where CenterText starts a text shorter than 80 characters.
inline int CentreColumn(std::string_view text) { return 40 - static_cast<int>(text.size() / 2); }

// `text` centred on `row`, in `attribute` from its first to its last character. The row is blank
// left of it as far as column 17 (the frames of the dialogues begin at column 18 or later).
inline void ExpectCentred(const VirtualPc& vpc, int row, std::string_view text, int attribute) {
  SCOPED_TRACE(::testing::Message() << "row " << row << ": " << text);
  const int column = CentreColumn(text);
  EXPECT_EQ(vpc.Text(row, column, static_cast<int>(text.size())), std::string(text));
  const int blank = std::min(column - 1, 17);
  EXPECT_EQ(vpc.Text(row, 1, blank), std::string(static_cast<std::size_t>(blank), ' '));
  EXPECT_EQ(vpc.Attribute(row, column), attribute);
  EXPECT_EQ(vpc.Attribute(row, column + static_cast<int>(text.size()) - 1), attribute);
}

inline void ExpectBanner(const VirtualPc& vpc) {
  EXPECT_EQ(vpc.Text(2, 35, 11), "Keyvane 3.0");
  EXPECT_EQ(vpc.Text(3, 35, 10), "by Pellory");
  EXPECT_EQ(vpc.Text(1, 26, 28), "\xC9" + std::string(26, '\xCD') + "\xBB");
}

// A double-line frame drawn in `attribute`.
inline void ExpectBox(const VirtualPc& vpc, int top, int left, int bottom, int right, int attribute) {
  SCOPED_TRACE(::testing::Message() << "box " << top << "," << left << "," << bottom << "," << right);
  const std::string line(static_cast<std::size_t>(right - left - 1), '\xCD');
  EXPECT_EQ(vpc.Text(top, left, right - left + 1), "\xC9" + line + "\xBB");
  EXPECT_EQ(vpc.Text(bottom, left, right - left + 1), "\xC8" + line + "\xBC");
  for (int row = top + 1; row < bottom; ++row) {
    EXPECT_EQ(vpc.Text(row, left, 1), "\xBA");
    EXPECT_EQ(vpc.Text(row, right, 1), "\xBA");
  }
  EXPECT_EQ(vpc.Attribute(top, left), attribute);
  EXPECT_EQ(vpc.Attribute(bottom, right), attribute);
}

// The main menu, drawn from nothing: the banner, the choices in their frame, and nothing else on
// background 1.
inline void ExpectMenu(const VirtualPc& vpc) {
  ExpectBanner(vpc);
  ExpectCentred(vpc, 10, "A)dd    D)elete    V)iew    Q)uit", OnBlue(14));
  ExpectBox(vpc, 9, 22, 11, 58, OnBlue(4));
  EXPECT_EQ(vpc.Row(10), std::string(21, ' ') + "\xBA A)dd    D)elete    V)iew    Q)uit \xBA");
  EXPECT_EQ(vpc.Find(10, "A)dd"), 24);
  for (int row : {5, 6, 7, 8, 12, 13, 20, 25}) EXPECT_EQ(vpc.Row(row), "") << row;
  EXPECT_EQ(vpc.Attribute(25, 80), OnBlue(11));
  EXPECT_FALSE(vpc.frame().cursor_shown);
}

}  // namespace keyvane::scenes

namespace keyvane::scenes {

// GetKey throws away what was typed before it asks, so a key meant for the hot-key capture comes a
// moment after the keys before it.
inline VirtualDevice& AtCapture(VirtualDevice& device, const KeyStroke& key) { return device.Wait(3).Key(key); }

// From the menu: "A", each command and Enter, and the empty entry that ends them.
inline VirtualDevice& TypeCommands(VirtualDevice& device, std::initializer_list<std::string_view> commands) {
  device.Type("a");
  for (std::string_view command : commands) device.Type(command).Type("\r");
  return device.Type("\r");
}

// A whole add dialogue on a free key, saved with S.
inline VirtualDevice& AddMacro(VirtualDevice& device, std::initializer_list<std::string_view> commands, char key,
                               std::string_view note) {
  TypeCommands(device, commands);
  AtCapture(device, AltKey(key));
  return device.Type(note).Type("\r").Type("s");
}

// The store a user's whole session leaves (add A and B, replace A, delete B), on the virtual PC and
// in a real terminal alike.
inline const std::string kSessionLoadScript =
    "@echo off\r\n"
    "REM Load Hot-Keys\r\n"
    "REM -- ALT+A = tools, paged\r\n"
    "echo \x1b[0;30;\"cd \\tools\";13;\"dir /w \";124;\" more\";13p\r\n"
    "ECHO \x1b[2A\r\n";
inline const std::string kSessionUnloadScript =
    "@echo off\r\n"
    "REM UnLoad Hot-Keys\r\n"
    "REM -- ALT+A = tools, paged\r\n"
    "echo \x1b[0;30;\"\";10p\r\n"
    "ECHO \x1b[2A\r\n";

// A store past the console driver's room, for the screens where a macro is decided about, the same
// on the virtual PC, in a real terminal and on DOS: Alt+D types "cd \games" and "doom" (17 bytes in
// the driver), then eight keys type 21 characters and Enter each (24 bytes): the last of them, I,
// finds no room left.
inline Store PastTheRoomStore() {
  Store store = Store().Add('D', "Play Doom", ";\"cd \\games\";13;\"doom\";13p");
  for (const char key : std::string_view("QWERTYUI")) {
    store.Add(key, std::string("key ") + key, ";\"echo " + std::string(16, key) + "\";13p");
  }
  return store;
}
inline constexpr std::string_view kPastTheRoomWarning = "ANSI.SYS keeps 200 of these 209 bytes, unbound: I";

}  // namespace keyvane::scenes
