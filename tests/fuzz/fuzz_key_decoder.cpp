// Fuzz target: the terminal key decoder (terminal bytes and time -> PC keystrokes).
//
// Invariants, each checked below (a broken one aborts):
//  1. Any bytes, read in any pieces at any times, the high bytes as UTF-8 or as a single-byte
//     charset: no crash, no undefined behaviour; every keystroke is one non-NUL character, or
//     character 0 and a non-zero scan code, with no Shift bit but left Shift; once the Esc timeout
//     has passed nothing is left undecided.
//  2. Bytes that arrive together decode the same however the reads cut them.
//  3. The decoder never types an escape sequence as text. Over a stream built from whole pieces
//     (typed characters, CSI and SS3 sequences, kitty protocol keys, Alt+key, OSC strings, UTF-8,
//     control keys, a lone Esc followed by a pause), each piece gives exactly what it stands for: a
//     typed character itself; a CSI sequence at most one key, and a character only where it is a
//     kitty protocol key (CSI ... u, which names its key by number); an SS3 sequence at most one
//     key, a character only where it is a keypad key; Alt+key at most one extended key (or the
//     blank of Alt+Space); an OSC string nothing; a mouse report (X10, its UTF-8 form, SGR, urxvt)
//     nothing; a kitty protocol key built from a known key, its
//     modifiers and its event exactly the PC keystroke of that key, or nothing for a release or a
//     key the PC lacks. So no ESC (27) and no '[' come out of a sequence's own bytes as text; the
//     only Esc keys are the lone Esc after its pause and the kitty protocol's Esc, CSI 27 u.
//
// The first byte picks the part: even for the raw stream (1 and 2), odd for the built one (3).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "linux_pc/key_decoder.h"
#include "pc/pc_keys.h"

namespace keyvane::fuzz {
namespace {

constexpr std::uint64_t kTimeout = KeyDecoder::kEscapeTimeoutMs;

std::string Describe(const std::vector<KeyStroke>& keys) {
  std::string out;
  for (const KeyStroke& key : keys) out += "[" + Visible(key.text) + "/" + std::to_string(key.shift_flags) + "]";
  return out;
}

// `context` gives the text of a failure message; it is called only when a check fails.
template <typename Context>
void CheckWellFormed(const KeyStroke& key, const Context& context) {
  const std::string& text = key.text;
  bool one_character = text.size() == 1 && text[0] != '\0';
  bool extended = text.size() == 2 && text[0] == '\0' && text[1] != '\0';
  FUZZ_CHECK(one_character || extended, "keystroke " + Visible(text) + " from " + context());
  FUZZ_CHECK(key.shift_flags == 0 || key.shift_flags == 2, "shift " + std::to_string(key.shift_flags));
}

std::vector<KeyStroke> Drain(KeyDecoder& decoder, std::uint64_t now_ms) {
  std::vector<KeyStroke> keys;
  while (auto key = decoder.Next(now_ms)) keys.push_back(*key);
  return keys;
}

// Invariants 1 and 2.
void RawStream(Input& input) {
  Rng rng(input.Byte());
  const std::string bytes(input.Rest());
  auto show_bytes = [&] { return Visible(bytes); };

  // All at once, then with the timeout passed.
  KeyDecoder whole;
  whole.Feed(bytes, 0);
  std::vector<KeyStroke> at_once = Drain(whole, 0);
  for (const KeyStroke& key : Drain(whole, kTimeout)) at_once.push_back(key);
  FUZZ_CHECK(!whole.DeadlineMs().has_value(), "bytes left after the timeout: " + Visible(bytes));

  // The same bytes in pieces of 1 to 16, at the same moment, keys taken between the pieces.
  KeyDecoder pieces;
  std::vector<KeyStroke> in_pieces;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t n = 1 + rng.Below(16);
    pieces.Feed(std::string_view(bytes).substr(at, n), 0);
    at += n;
    for (const KeyStroke& key : Drain(pieces, 0)) in_pieces.push_back(key);
  }
  for (const KeyStroke& key : Drain(pieces, kTimeout)) in_pieces.push_back(key);
  FUZZ_CHECK(at_once == in_pieces,
             "bytes " + Visible(bytes) + "\nat once:   " + Describe(at_once) + "\nin pieces: " + Describe(in_pieces));

  // Pieces at random moments: anything may come out, but only well-formed keys, and nothing stays.
  KeyDecoder timed;
  std::uint64_t now = 1000;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t n = 1 + rng.Below(8);
    timed.Feed(std::string_view(bytes).substr(at, n), now);
    at += n;
    now += rng.Below(2 * kTimeout);
    if (auto deadline = timed.DeadlineMs()) FUZZ_CHECK(*deadline > now - 2 * kTimeout, "deadline in the past");
    for (const KeyStroke& key : Drain(timed, now)) CheckWellFormed(key, show_bytes);
  }
  for (const KeyStroke& key : Drain(timed, now + kTimeout)) CheckWellFormed(key, show_bytes);
  FUZZ_CHECK(!timed.DeadlineMs().has_value(), "bytes left after the timeout: " + Visible(bytes));
  for (const KeyStroke& key : at_once) CheckWellFormed(key, show_bytes);

  // A terminal whose charset is one byte a character (Latin-1 here, with C1 controls in it): only
  // well-formed keys too, and nothing left undecided.
  std::array<char32_t, 128> latin1{};
  for (std::size_t b = 0; b < latin1.size(); ++b) latin1[b] = static_cast<char32_t>(0x80 + b);
  KeyDecoder single;
  single.SetSingleByteCharset(latin1);
  single.Feed(bytes, 0);
  for (const KeyStroke& key : Drain(single, kTimeout)) CheckWellFormed(key, show_bytes);
  FUZZ_CHECK(!single.DeadlineMs().has_value(), "bytes left after the timeout: " + Visible(bytes));
}

enum class Piece { kTyped, kCsi, kSs3, kAlt, kOsc, kUtf8, kControl, kLoneEsc, kKitty, kMouse };

struct Built {
  Piece piece;
  std::string bytes;
  std::vector<KeyStroke> expected = {};  // kKitty: the keystroke the key stands for, if any
};

constexpr std::uint8_t kShift = shift_flag::kLeft;

// A key as the kitty keyboard protocol sends it, with what a PC gives for that key, written out
// from the PC's keyboard rather than taken from the decoder: ESC [ code ; modifiers : event u.
Built KittyPiece(Input& input) {
  const std::uint8_t which = input.Byte();
  const std::uint8_t bits = input.Byte();
  const std::uint8_t form = input.Byte();
  const bool shift = (bits & 1) != 0;
  const bool alt = (bits & 2) != 0;
  const bool ctrl = (bits & 4) != 0;
  // Num Lock (128) rides along on some keys and changes none of them.
  const int modifiers = 1 + (bits & 7) + ((bits & 0x80) != 0 ? 128 : 0);
  const int event = form % 4;  // 0: not written, 1 press, 2 repeat, 3 release
  int code = 0;
  std::vector<KeyStroke> expected;
  switch (which % 10) {
    case 0:
    case 1:
    case 2: {
      const unsigned char letter = static_cast<unsigned char>('a' + which / 10 % 26);
      code = letter;
      using namespace scan_code;
      static constexpr unsigned char kAltScan[26] = {kAltA, kAltB, kAltC, kAltD, kAltE, kAltF, kAltG, kAltH, kAltI,
                                                     kAltJ, kAltK, kAltL, kAltM, kAltN, kAltO, kAltP, kAltQ, kAltR,
                                                     kAltS, kAltT, kAltU, kAltV, kAltW, kAltX, kAltY, kAltZ};
      if (alt) {
        expected = {ScanKey(kAltScan[letter - 'a'], shift ? kShift : 0)};
      } else if (ctrl) {
        expected = {CharKey(static_cast<unsigned char>(letter - 'a' + 1))};
      } else {
        expected = {CharKey(shift ? static_cast<unsigned char>(letter - 'a' + 'A') : letter)};
      }
      break;
    }
    case 3: {
      const int digit = which / 10 % 10;
      code = '0' + digit;
      if (alt) {
        const int scan = digit == 0 ? scan_code::kAlt0 : scan_code::kAlt1 + digit - 1;
        expected = {ScanKey(static_cast<unsigned char>(scan), shift ? kShift : 0)};
      } else if (ctrl) {
        if (digit == 2) expected = {ScanKey(scan_code::kCtrlAt)};
        if (digit == 6) expected = {CharKey(30)};
      } else {
        expected = {CharKey(static_cast<unsigned char>(shift ? ")!@#$%^&*("[digit] : '0' + digit))};
      }
      break;
    }
    case 4:
      code = 27;
      expected = {CharKey(key_char::kEsc)};
      break;
    case 5:
      code = 13;
      expected = {alt ? ScanKey(scan_code::kAltEnter) : CharKey(key_char::kEnter)};
      break;
    case 6:
      code = 9;
      if (alt) {
        expected = {ScanKey(scan_code::kAltTab, shift ? kShift : 0)};
      } else if (ctrl) {
        expected = {ScanKey(scan_code::kCtrlTab, shift ? kShift : 0)};
      } else {
        expected = {shift ? ScanKey(scan_code::kShiftTab, kShift) : CharKey(key_char::kTab)};
      }
      break;
    case 7:
      code = 127;
      expected = {alt ? ScanKey(scan_code::kAltBackspace) : CharKey(key_char::kBackspace)};
      break;
    case 8:
      // The keypad's digits with Num Lock on: the digits, whatever else is held.
      code = 57399 + which / 10 % 10;
      expected = {CharKey(static_cast<unsigned char>('0' + which / 10 % 10))};
      break;
    default:
      // F13 to F35 (no PC has them) or e acute, which the PC types as 130 but not with Ctrl or Alt.
      if (which / 10 % 2 == 0) {
        code = 57376 + which / 20 % 23;
      } else {
        code = 0xE9;
        if (!alt && !ctrl) expected = {CharKey(130)};
      }
      break;
  }
  if (event == 3) expected.clear();
  std::string s = "\x1b[" + std::to_string(code);
  if (modifiers != 1 || event != 0 || form / 4 % 2 != 0) {
    s += ";";
    // An empty modifiers field says none, as the protocol allows; with an event it is written out.
    if (modifiers != 1 || event != 0) s += std::to_string(modifiers);
    if (event != 0) s += ":" + std::to_string(event);
  }
  s += "u";
  return {Piece::kKitty, s, expected};
}

// A mouse report in one of the forms a terminal left in a mouse mode sends: X10 (ESC [ M and three
// bytes of 32 plus the value), the same with values past 95 in UTF-8 (mode 1005), SGR (mode 1006)
// and urxvt's (mode 1015).
Built MousePiece(Input& input) {
  const std::uint8_t form = input.Byte();
  const int button = input.Byte() % 96;
  const int column = 1 + input.Byte() % 200;
  const int row = 1 + input.Byte() % 100;
  std::string s;
  switch (form % 4) {
    case 0:
      s = "\x1b[M";
      for (int value : {button, column % 95, row % 95}) s.push_back(static_cast<char>(32 + value));
      break;
    case 1:
      s = "\x1b[M";
      for (int value : {button, column, row}) {
        const int code = 32 + value;
        if (code < 0x80) {
          s.push_back(static_cast<char>(code));
        } else {
          s.push_back(static_cast<char>(0xC0 | (code >> 6)));
          s.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
      }
      break;
    case 2:
      s = "\x1b[<" + std::to_string(button) + ";" + std::to_string(column) + ";" + std::to_string(row) +
          (form / 4 % 2 ? "m" : "M");
      break;
    default:
      s = "\x1b[" + std::to_string(32 + button) + ";" + std::to_string(column) + ";" + std::to_string(row) + "M";
      break;
  }
  return {Piece::kMouse, s};
}

Built BuildPiece(Input& input) {
  const std::uint8_t kind = input.Byte();
  const std::uint8_t a = input.Byte();
  switch (kind % 8) {
    case 0: {
      // A typed character: printable ASCII.
      return {Piece::kTyped, std::string(1, static_cast<char>(0x20 + a % 95))};
    }
    case 1: {
      // ESC [ parameters intermediates final, as a terminal may send (the Linux console's
      // "ESC [ [" prefix aside, which takes one more byte as its own).
      std::string s = "\x1b[";
      std::size_t parameters = a % 12;
      for (std::size_t i = 0; i < parameters; ++i) s.push_back(static_cast<char>(0x30 + input.Byte() % 16));
      std::size_t intermediates = input.Byte() % 8 == 0 ? 1 + input.Byte() % 2 : 0;
      for (std::size_t i = 0; i < intermediates; ++i) s.push_back(static_cast<char>(0x20 + input.Byte() % 16));
      char final_byte = static_cast<char>(0x40 + input.Byte() % 63);
      if (s.size() == 2 && final_byte == '[') final_byte = 'A';
      // CSI M with no parameters begins an X10 mouse report: a piece of its own, below.
      if (s.size() == 2 && final_byte == 'M') final_byte = 'A';
      s.push_back(final_byte);
      return {Piece::kCsi, s};
    }
    case 2: {
      std::string s = "\x1bO";
      std::size_t parameters = a % 4;
      for (std::size_t i = 0; i < parameters; ++i) s.push_back(static_cast<char>(0x30 + input.Byte() % 16));
      s.push_back(static_cast<char>(0x40 + input.Byte() % 63));
      return {Piece::kSs3, s};
    }
    case 3: {
      // Alt with a printable key; '[', 'O' and ']' begin sequences and stand on their own above, and
      // 'P', 'X', '^' and '_' begin strings (DCS, SOS, PM, APC), which wait for the pause alone.
      char c = static_cast<char>(0x20 + a % 95);
      if (c == '[' || c == 'O' || c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') c = 'x';
      return {Piece::kAlt, std::string("\x1b") + c};
    }
    case 4: {
      std::string s = "\x1b]";
      std::size_t length = a % 24;
      for (std::size_t i = 0; i < length; ++i) s.push_back(static_cast<char>(0x20 + input.Byte() % 95));
      s += input.Byte() % 2 ? std::string("\x07") : std::string("\x1b\\");
      return {Piece::kOsc, s};
    }
    case 5: {
      // One UTF-8 character (U+0080 .. U+FFFF, surrogates left out).
      char32_t cp = static_cast<char32_t>(0x80 + ((a << 8 | input.Byte()) % 0xFF80));
      if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xE9;
      std::string s;
      if (cp < 0x800) {
        s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
      } else {
        s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
      }
      return {Piece::kUtf8, s};
    }
    case 6: {
      // A control key: 0..31 but ESC and LF (an LF after a CR is part of that Enter), or DEL.
      unsigned char c = static_cast<unsigned char>(a % 33);
      if (c == 27 || c == 10) c = 9;
      if (c == 32) c = 127;
      return {Piece::kControl, std::string(1, static_cast<char>(c))};
    }
    default:
      if (a % 2 == 1) return KittyPiece(input);
      if (a % 4 == 2) return MousePiece(input);
      return {Piece::kLoneEsc, "\x1b"};
  }
}

bool IsExtended(const KeyStroke& key) { return key.text.size() == 2 && key.text[0] == '\0'; }

// Invariant 3.
void BuiltStream(Input& input) {
  KeyDecoder decoder;
  std::uint64_t now = 0;
  std::string so_far;
  while (!input.empty()) {
    Built built = BuildPiece(input);
    so_far += built.bytes;
    decoder.Feed(built.bytes, now);
    if (built.piece == Piece::kLoneEsc) now += kTimeout;  // the pause that makes it the Esc key
    std::vector<KeyStroke> keys = Drain(decoder, now);
    // Built only when a check fails: most inputs never need it.
    auto context = [&] {
      return "piece " + Visible(built.bytes) + " gave " + Describe(keys) + "\nafter " + Visible(so_far);
    };
    FUZZ_CHECK(!decoder.DeadlineMs().has_value(), "a whole piece left undecided: " + context());
    for (const KeyStroke& key : keys) CheckWellFormed(key, context);
    switch (built.piece) {
      case Piece::kTyped:
        FUZZ_CHECK(keys.size() == 1 && keys[0] == CharKey(static_cast<unsigned char>(built.bytes[0])), context());
        break;
      case Piece::kCsi: {
        FUZZ_CHECK(keys.size() <= 1, context());
        // ESC [ then parameters (no private marker first), no intermediates, then u.
        const std::string_view body = std::string_view(built.bytes).substr(2);
        const bool kitty_form = body.back() == 'u' && body.find_first_of("<=>?") != 0 &&
                                body.find_first_of(" !\"#$%&'()*+,-./") == std::string_view::npos;
        FUZZ_CHECK(keys.empty() || IsExtended(keys[0]) || kitty_form, "a CSI sequence typed as text: " + context());
        break;
      }
      case Piece::kKitty:
        FUZZ_CHECK(keys == built.expected,
                   "a kitty key gave " + Describe(keys) + ", not " + Describe(built.expected) + ": " + context());
        break;
      case Piece::kSs3: {
        FUZZ_CHECK(keys.size() <= 1, context());
        if (!keys.empty() && !IsExtended(keys[0])) {
          const std::string keypad = "0123456789*+,-./=\r\t";
          FUZZ_CHECK(keypad.find(keys[0].text[0]) != std::string::npos, "an SS3 sequence typed as text: " + context());
        }
        break;
      }
      case Piece::kAlt:
        FUZZ_CHECK(keys.size() <= 1, context());
        FUZZ_CHECK(keys.empty() || IsExtended(keys[0]) || (built.bytes[1] == ' ' && keys[0] == CharKey(' ')),
                   "Alt+key typed as text: " + context());
        break;
      case Piece::kOsc: FUZZ_CHECK(keys.empty(), "an OSC string gave keys: " + context()); break;
      case Piece::kMouse: FUZZ_CHECK(keys.empty(), "a mouse report gave keys: " + context()); break;
      case Piece::kUtf8:
        FUZZ_CHECK(keys.size() <= 1, context());
        // A character, not an extended key. (The glyphs of codes 1 to 31 and 127 come back as those
        // codes, so a pasted U+2190 (an arrow) is character 27, the Esc key: a round trip of the screen's glyphs.)
        FUZZ_CHECK(keys.empty() || keys[0].text.size() == 1, "UTF-8 gave an extended key: " + context());
        break;
      case Piece::kControl: FUZZ_CHECK(keys.size() == 1, context()); break;
      case Piece::kLoneEsc:
        FUZZ_CHECK(keys.size() == 1 && keys[0] == CharKey(key_char::kEsc), "a lone Esc after its pause: " + context());
        break;
    }
  }
}

}  // namespace
}  // namespace keyvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  keyvane::fuzz::Input input(data, size);
  if (input.Byte() % 2 == 0) {
    keyvane::fuzz::RawStream(input);
  } else {
    keyvane::fuzz::BuiltStream(input);
  }
  return 0;
}
