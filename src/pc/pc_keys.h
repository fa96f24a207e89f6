// Shared PC, compiled by both PCs (the Linux program and KEYVANE.EXE).
// The PC keyboard's codes, named once: the scan codes the BIOS gives with character 0 for an
// extended key, the characters of the control keys, and the Shift bits of the keyboard status byte.
// Everything that makes or reads a keystroke uses these names rather than the numbers.
#pragma once

#include <cstdint>

namespace keyvane {

namespace scan_code {

// Alt with the letter keys, row by row as they lie on a US keyboard.
inline constexpr unsigned char kAltQ = 16, kAltW = 17, kAltE = 18, kAltR = 19, kAltT = 20, kAltY = 21, kAltU = 22,
                               kAltI = 23, kAltO = 24, kAltP = 25;
inline constexpr unsigned char kAltA = 30, kAltS = 31, kAltD = 32, kAltF = 33, kAltG = 34, kAltH = 35, kAltJ = 36,
                               kAltK = 37, kAltL = 38;
inline constexpr unsigned char kAltZ = 44, kAltX = 45, kAltC = 46, kAltV = 47, kAltB = 48, kAltN = 49, kAltM = 50;
// Alt with the digit row.
inline constexpr unsigned char kAlt1 = 120, kAlt2 = 121, kAlt3 = 122, kAlt4 = 123, kAlt5 = 124, kAlt6 = 125,
                               kAlt7 = 126, kAlt8 = 127, kAlt9 = 128, kAlt0 = 129;
// Alt with the punctuation keys.
inline constexpr unsigned char kAltMinus = 130, kAltEquals = 131, kAltLeftBracket = 26, kAltRightBracket = 27,
                               kAltSemicolon = 39, kAltQuote = 40, kAltBackquote = 41, kAltBackslash = 43,
                               kAltComma = 51, kAltPeriod = 52, kAltSlash = 53;
// Alt and Ctrl with the big keys; Ctrl+@ (Ctrl+2, Ctrl+Space) is the extended key 3.
inline constexpr unsigned char kCtrlAt = 3, kAltBackspace = 14, kShiftTab = 15, kAltEnter = 28, kCtrlTab = 148,
                               kAltTab = 165;

// The function keys: F1 to F10 in a run for each modifier, F11 and F12 apart.
inline constexpr unsigned char kF1 = 59, kF2 = 60, kF3 = 61, kF4 = 62, kF5 = 63, kF6 = 64, kF7 = 65, kF8 = 66, kF9 = 67,
                               kF10 = 68;
inline constexpr unsigned char kShiftF1 = 84, kShiftF2 = 85, kShiftF3 = 86, kShiftF4 = 87, kShiftF5 = 88, kShiftF6 = 89,
                               kShiftF7 = 90, kShiftF8 = 91, kShiftF9 = 92, kShiftF10 = 93;
inline constexpr unsigned char kCtrlF1 = 94, kCtrlF2 = 95, kCtrlF3 = 96, kCtrlF4 = 97, kCtrlF5 = 98, kCtrlF6 = 99,
                               kCtrlF7 = 100, kCtrlF8 = 101, kCtrlF9 = 102, kCtrlF10 = 103;
inline constexpr unsigned char kAltF1 = 104, kAltF2 = 105, kAltF3 = 106, kAltF4 = 107, kAltF5 = 108, kAltF6 = 109,
                               kAltF7 = 110, kAltF8 = 111, kAltF9 = 112, kAltF10 = 113;
inline constexpr unsigned char kF11 = 133, kF12 = 134, kShiftF11 = 135, kShiftF12 = 136, kCtrlF11 = 137, kCtrlF12 = 138,
                               kAltF11 = 139, kAltF12 = 140;

// The editing and cursor keys (on a PC, the keypad's): plain, then with Ctrl, then with Alt.
inline constexpr unsigned char kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79, kDown = 80,
                               kPgDn = 81, kIns = 82, kDel = 83;
inline constexpr unsigned char kCtrlLeft = 115, kCtrlRight = 116, kCtrlEnd = 117, kCtrlPgDn = 118, kCtrlHome = 119,
                               kCtrlPgUp = 132, kCtrlUp = 141, kCtrlDown = 145, kCtrlIns = 146, kCtrlDel = 147;
inline constexpr unsigned char kAltHome = 151, kAltUp = 152, kAltPgUp = 153, kAltLeft = 155, kAltRight = 157,
                               kAltEnd = 159, kAltDown = 160, kAltPgDn = 161, kAltIns = 162, kAltDel = 163;
// The keypad's keys run from Home to Del (the grey 5 and the grey minus and plus among them).
inline constexpr unsigned char kKeypadFirst = kHome, kKeypadLast = kDel;

// The scan code of Alt with a letter (either case) or a digit; 0 for any other character.
constexpr unsigned char AltOf(char letter_or_digit) {
  constexpr unsigned char kLetters[26] = {kAltA, kAltB, kAltC, kAltD, kAltE, kAltF, kAltG, kAltH, kAltI,
                                          kAltJ, kAltK, kAltL, kAltM, kAltN, kAltO, kAltP, kAltQ, kAltR,
                                          kAltS, kAltT, kAltU, kAltV, kAltW, kAltX, kAltY, kAltZ};
  constexpr unsigned char kDigits[10] = {kAlt0, kAlt1, kAlt2, kAlt3, kAlt4, kAlt5, kAlt6, kAlt7, kAlt8, kAlt9};
  if (letter_or_digit >= 'a' && letter_or_digit <= 'z') return kLetters[letter_or_digit - 'a'];
  if (letter_or_digit >= 'A' && letter_or_digit <= 'Z') return kLetters[letter_or_digit - 'A'];
  if (letter_or_digit >= '0' && letter_or_digit <= '9') return kDigits[letter_or_digit - '0'];
  return 0;
}

}  // namespace scan_code

// The characters of the control keys as the keyboard types them.
namespace key_char {
inline constexpr unsigned char kCtrlC = 3, kBackspace = 8, kTab = 9, kEnter = 13, kEsc = 27;
}  // namespace key_char

// The Shift bits of the keyboard status byte (0040h:0017h).
namespace shift_flag {
inline constexpr std::uint8_t kRight = 0x01, kLeft = 0x02, kEither = kRight | kLeft;
}  // namespace shift_flag

}  // namespace keyvane
