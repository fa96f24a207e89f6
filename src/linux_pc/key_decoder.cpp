#include "linux_pc/key_decoder.h"

#include <array>
#include <vector>

#include "linux_pc/cp437.h"
#include "pc/pc_keys.h"

namespace keyvane {
namespace {

using namespace scan_code;

constexpr unsigned char kEsc = 0x1B;
constexpr std::uint8_t kShift = shift_flag::kLeft;  // a Shift key down, as the keyboard status byte has it

// A sequence that never ends (a stuck terminal, noise on the line) is cut off here and swallowed.
constexpr std::size_t kLongestSequence = 256;
constexpr std::size_t kLongestString = 65536;

struct Modifiers {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
};

// The xterm modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta). Meta counts as Alt.
Modifiers ModifiersOf(int parameter) {
  Modifiers m;
  if (parameter < 2) return m;
  int bits = parameter - 1;
  m.shift = (bits & 1) != 0;
  m.alt = (bits & 2) != 0 || (bits & 8) != 0;
  m.ctrl = (bits & 4) != 0;
  return m;
}

enum class Nav { kHome, kUp, kPgUp, kLeft, kRight, kEnd, kDown, kPgDn, kIns, kDel };

struct NavCodes {
  unsigned char plain, ctrl, alt;
};
constexpr std::array<NavCodes, 10> kNavCodes = {{
    {kHome, kCtrlHome, kAltHome},
    {kUp, kCtrlUp, kAltUp},
    {kPgUp, kCtrlPgUp, kAltPgUp},
    {kLeft, kCtrlLeft, kAltLeft},
    {kRight, kCtrlRight, kAltRight},
    {kEnd, kCtrlEnd, kAltEnd},
    {kDown, kCtrlDown, kAltDown},
    {kPgDn, kCtrlPgDn, kAltPgDn},
    {kIns, kCtrlIns, kAltIns},
    {kDel, kCtrlDel, kAltDel},
}};

// A PC gives Shift+Home as the plain scan code with Shift down; Alt wins over Ctrl as in the BIOS.
KeyStroke NavKey(Nav key, Modifiers m) {
  const NavCodes& codes = kNavCodes[static_cast<std::size_t>(key)];
  unsigned char scan = m.alt ? codes.alt : m.ctrl ? codes.ctrl : codes.plain;
  return ScanKey(scan, m.shift ? kShift : 0);
}

// F1..F12 (number 1..12): the BIOS checks Alt, then Ctrl, then Shift.
KeyStroke FunctionKey(int number, Modifiers m) {
  unsigned char plain, shift, ctrl, alt;
  if (number <= 10) {
    int i = number - 1;
    plain = static_cast<unsigned char>(kF1 + i);
    shift = static_cast<unsigned char>(kShiftF1 + i);
    ctrl = static_cast<unsigned char>(kCtrlF1 + i);
    alt = static_cast<unsigned char>(kAltF1 + i);
  } else {
    int i = number - 11;
    plain = static_cast<unsigned char>(kF11 + i);
    shift = static_cast<unsigned char>(kShiftF11 + i);
    ctrl = static_cast<unsigned char>(kCtrlF11 + i);
    alt = static_cast<unsigned char>(kAltF11 + i);
  }
  unsigned char scan = m.alt ? alt : m.ctrl ? ctrl : m.shift ? shift : plain;
  return ScanKey(scan, m.shift ? kShift : 0);
}

// The US keyboard's shifted forms of its punctuation and digit keys, with the PC scan code of Alt
// on that key.
struct Punct {
  char plain, shifted;
  unsigned char scan;
};
constexpr Punct kPunct[] = {
    {'1', '!', kAlt1},           {'2', '@', kAlt2},
    {'3', '#', kAlt3},           {'4', '$', kAlt4},
    {'5', '%', kAlt5},           {'6', '^', kAlt6},
    {'7', '&', kAlt7},           {'8', '*', kAlt8},
    {'9', '(', kAlt9},           {'0', ')', kAlt0},
    {'-', '_', kAltMinus},       {'=', '+', kAltEquals},
    {'[', '{', kAltLeftBracket}, {']', '}', kAltRightBracket},
    {';', ':', kAltSemicolon},   {'\'', '"', kAltQuote},
    {'`', '~', kAltBackquote},   {'\\', '|', kAltBackslash},
    {',', '<', kAltComma},       {'.', '>', kAltPeriod},
    {'/', '?', kAltSlash},
};

// The PC scan code of Alt with a printable ASCII key, on a US keyboard; 0 where there is none.
// Shifted forms (capitals, "!" for 1) give the same scan code with Shift down.
struct AltCode {
  unsigned char scan;
  bool shifted;
};
AltCode AltCodeOf(unsigned char c) {
  if (c < 0x80) {
    if (unsigned char scan = AltOf(static_cast<char>(c))) return {scan, c >= 'A' && c <= 'Z'};
  }
  for (const Punct& p : kPunct) {
    if (c == static_cast<unsigned char>(p.plain)) return {p.scan, false};
    if (c == static_cast<unsigned char>(p.shifted)) return {p.scan, true};
  }
  return {0, false};
}

// What a US keyboard types for `code_point` with Shift down; the code point itself where Shift
// changes nothing we know of.
char32_t ShiftedOf(char32_t code_point) {
  if (code_point >= 'a' && code_point <= 'z') return code_point - 'a' + 'A';
  for (const Punct& p : kPunct) {
    if (code_point == static_cast<unsigned char>(p.plain)) return static_cast<unsigned char>(p.shifted);
  }
  return code_point;
}

bool IsParameterByte(unsigned char c) { return c >= 0x30 && c <= 0x3F; }
bool IsIntermediateByte(unsigned char c) { return c >= 0x20 && c <= 0x2F; }
bool IsFinalByte(unsigned char c) { return c >= 0x40 && c <= 0x7E; }
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The numbers of a parameter string "1;5" (an empty field is 0; sub-parameters after ':' dropped).
std::vector<int> NumbersOf(std::string_view parameters) {
  std::vector<int> numbers(1, 0);
  bool in_sub = false;
  for (char ch : parameters) {
    if (ch == ';') {
      numbers.push_back(0);
      in_sub = false;
    } else if (ch == ':') {
      in_sub = true;
    } else if (ch >= '0' && ch <= '9' && !in_sub) {
      int& n = numbers.back();
      if (n < 100000) n = n * 10 + (ch - '0');
    }
  }
  return numbers;
}

int ParameterOr(const std::vector<int>& numbers, std::size_t index, int fallback) {
  if (index >= numbers.size() || numbers[index] == 0) return fallback;
  return numbers[index];
}

// A CSI parameter string as fields (';') of sub-parameters (':'), as the kitty keyboard protocol
// writes "97:65;2:1u" (key code and its shifted form; modifiers and the event). An empty one is 0.
// Big enough for any Unicode code point; nothing longer means anything to us.
using Fields = std::vector<std::vector<int>>;
Fields FieldsOf(std::string_view parameters) {
  Fields fields(1, std::vector<int>(1, 0));
  for (char ch : parameters) {
    if (ch == ';') {
      fields.push_back(std::vector<int>(1, 0));
    } else if (ch == ':') {
      fields.back().push_back(0);
    } else if (ch >= '0' && ch <= '9') {
      int& n = fields.back().back();
      if (n < 10'000'000) n = n * 10 + (ch - '0');
    }
  }
  return fields;
}

int FieldOr(const Fields& fields, std::size_t index, std::size_t sub, int fallback) {
  if (index >= fields.size() || sub >= fields[index].size() || fields[index][sub] == 0) return fallback;
  return fields[index][sub];
}

// The kitty protocol's event sub-parameter of the modifiers: 1 press, 2 repeat, 3 release.
constexpr int kReleaseEvent = 3;

std::optional<Nav> NavOfFinal(unsigned char final_byte) {
  switch (final_byte) {
    case 'A': return Nav::kUp;
    case 'B': return Nav::kDown;
    case 'C': return Nav::kRight;
    case 'D': return Nav::kLeft;
    case 'H': return Nav::kHome;
    case 'F': return Nav::kEnd;
    default: return std::nullopt;
  }
}

int FunctionOfFinal(unsigned char final_byte) {
  if (final_byte >= 'P' && final_byte <= 'S') return final_byte - 'P' + 1;
  return 0;
}

// CSI n ~ : the editing block (xterm, tmux; 7 and 8 as rxvt sends Home and End) and F1..F12.
std::optional<KeyStroke> TildeKey(int n, Modifiers m) {
  switch (n) {
    case 1:
    case 7: return NavKey(Nav::kHome, m);
    case 2: return NavKey(Nav::kIns, m);
    case 3: return NavKey(Nav::kDel, m);
    case 4:
    case 8: return NavKey(Nav::kEnd, m);
    case 5: return NavKey(Nav::kPgUp, m);
    case 6: return NavKey(Nav::kPgDn, m);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return FunctionKey(n - 10, m);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return FunctionKey(n - 11, m);
    case 23:
    case 24: return FunctionKey(n - 12, m);
    default: return std::nullopt;
  }
}

// The PC keystroke of a character key: what Ctrl or Alt makes of it, or the character it types.
// `shifted` is the terminal's own shifted form of the key, `text` the text it says the key types
// (0 for either: not given).
std::optional<KeyStroke> TextKey(char32_t code, Modifiers m, bool caps_lock, char32_t shifted, char32_t text) {
  // Alt wins over Ctrl, as in the BIOS; the BIOS gives Alt+Space as a plain blank.
  if (m.alt) {
    if (code == ' ') return CharKey(' ');
    if (code > 0x7E) return std::nullopt;
    AltCode alt = AltCodeOf(static_cast<unsigned char>(code));
    if (alt.scan == 0) return std::nullopt;
    return ScanKey(alt.scan, alt.shifted || m.shift ? kShift : 0);
  }
  if (m.ctrl) {
    if ((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z')) {
      return CharKey(static_cast<unsigned char>(code & 0x1F));
    }
    switch (code) {
      case '[': return CharKey(key_char::kEsc);
      case '\\': return CharKey(28);
      case ']': return CharKey(29);
      case '6':
      case '^': return CharKey(30);
      case '-':
      case '_': return CharKey(31);
      case ' ':
      case '2':
      case '@': return ScanKey(kCtrlAt);  // as Ctrl+@ arrives as NUL
      default: return std::nullopt;
    }
  }
  char32_t typed = code;
  if (text != 0) {
    typed = text;
  } else if (m.shift) {
    typed = shifted != 0 ? shifted : ShiftedOf(code);
  }
  const bool letter = (typed >= 'a' && typed <= 'z') || (typed >= 'A' && typed <= 'Z');
  if (text == 0 && caps_lock && letter) typed ^= 0x20;
  // As for typed UTF-8: only codes 32 and up, never a control key.
  if (auto pc = UnicodeToCp437(typed); pc && *pc >= 32) return CharKey(*pc);
  return std::nullopt;
}

// CSI key-code[:shifted[:base]] ; modifiers[:event] ; text u : a key in the kitty keyboard
// protocol. Its key codes are Unicode code points, except for the keys that type none, which have
// numbers of their own in the private use area.
std::optional<KeyStroke> KittyKey(const Fields& fields) {
  const int code = FieldOr(fields, 0, 0, 0);
  const int modifier = FieldOr(fields, 1, 0, 1);
  const Modifiers m = ModifiersOf(modifier);
  const std::uint8_t shift = m.shift ? kShift : 0;
  switch (code) {
    case 27: return CharKey(key_char::kEsc);  // Esc, told from Alt+key by its own code, with no wait
    case 13:
    case 57414:  // Enter, the keypad's Enter
      return m.alt ? ScanKey(kAltEnter) : CharKey(key_char::kEnter);
    case 9:
      if (m.alt) return ScanKey(kAltTab, shift);
      if (m.ctrl) return ScanKey(kCtrlTab, shift);
      if (m.shift) return ScanKey(kShiftTab, kShift);
      return CharKey(key_char::kTab);
    case 127:
      return m.alt ? ScanKey(kAltBackspace) : CharKey(key_char::kBackspace);  // Backspace
    // The keypad, as its keys come in application mode: the characters they stand for.
    case 57409: return CharKey('.');
    case 57410: return CharKey('/');
    case 57411: return CharKey('*');
    case 57412: return CharKey('-');
    case 57413: return CharKey('+');
    case 57415: return CharKey('=');
    case 57416: return CharKey(',');
    case 57417: return NavKey(Nav::kLeft, m);
    case 57418: return NavKey(Nav::kRight, m);
    case 57419: return NavKey(Nav::kUp, m);
    case 57420: return NavKey(Nav::kDown, m);
    case 57421: return NavKey(Nav::kPgUp, m);
    case 57422: return NavKey(Nav::kPgDn, m);
    case 57423: return NavKey(Nav::kHome, m);
    case 57424: return NavKey(Nav::kEnd, m);
    case 57425: return NavKey(Nav::kIns, m);
    case 57426: return NavKey(Nav::kDel, m);
    default: break;
  }
  if (code >= 57399 && code <= 57408) return CharKey(static_cast<unsigned char>('0' + (code - 57399)));
  // Control codes are no key codes, and the rest of the private use area holds keys a PC lacks
  // (F13 and up, the lock keys, media keys, the modifiers on their own).
  if (code < 32 || code == 127 || (code >= 0xE000 && code <= 0xF8FF) || code > 0x10FFFF) return std::nullopt;
  if (code >= 0xD800 && code <= 0xDFFF) return std::nullopt;
  auto code_point = [](int n) { return n > 0 && n <= 0x10FFFF ? static_cast<char32_t>(n) : char32_t{0}; };
  const bool caps_lock = modifier >= 2 && ((modifier - 1) & 64) != 0;
  return TextKey(static_cast<char32_t>(code), m, caps_lock, code_point(FieldOr(fields, 0, 1, 0)),
                 code_point(FieldOr(fields, 2, 0, 0)));
}

std::optional<KeyStroke> CsiKey(std::string_view parameters, std::string_view intermediates, unsigned char final_byte) {
  if (!intermediates.empty()) return std::nullopt;
  // Private parameter strings (mouse reports, replies to queries) are never keys we know.
  if (!parameters.empty() &&
      (parameters[0] == '<' || parameters[0] == '=' || parameters[0] == '>' || parameters[0] == '?')) {
    return std::nullopt;
  }
  const Fields fields = FieldsOf(parameters);
  // The kitty protocol says when a key goes up; only presses (and repeats) are keystrokes.
  if (FieldOr(fields, 1, 1, 1) == kReleaseEvent) return std::nullopt;
  if (final_byte == 'u') return KittyKey(fields);
  Modifiers m = ModifiersOf(FieldOr(fields, 1, 0, 1));
  if (final_byte == '~') return TildeKey(FieldOr(fields, 0, 0, 0), m);
  if (final_byte == 'Z') return ScanKey(kShiftTab, kShift);
  // CSI 1;5A and friends: the first parameter is 1 (or absent); anything else is not a key.
  if (FieldOr(fields, 0, 0, 1) != 1) return std::nullopt;
  if (auto nav = NavOfFinal(final_byte)) return NavKey(*nav, m);
  if (int f = FunctionOfFinal(final_byte)) return FunctionKey(f, m);
  return std::nullopt;
}

std::optional<KeyStroke> Ss3Key(std::string_view parameters, unsigned char final_byte) {
  std::vector<int> numbers = NumbersOf(parameters);
  // Old xterms put the modifier straight after SS3 ("ESC O 2 P"); others write "1;2".
  int modifier = numbers.size() > 1 ? ParameterOr(numbers, 1, 1) : ParameterOr(numbers, 0, 1);
  Modifiers m = ModifiersOf(modifier);
  if (auto nav = NavOfFinal(final_byte)) return NavKey(*nav, m);
  if (int f = FunctionOfFinal(final_byte)) return FunctionKey(f, m);
  // The keypad in application mode: the characters its keys stand for.
  if (final_byte >= 'p' && final_byte <= 'y') return CharKey(static_cast<unsigned char>('0' + (final_byte - 'p')));
  switch (final_byte) {
    case 'M': return CharKey(key_char::kEnter);
    case 'I': return CharKey(key_char::kTab);
    case 'j': return CharKey('*');
    case 'k': return CharKey('+');
    case 'l': return CharKey(',');
    case 'm': return CharKey('-');
    case 'n': return CharKey('.');
    case 'o': return CharKey('/');
    case 'X': return CharKey('=');
    default: return std::nullopt;
  }
}

}  // namespace

void KeyDecoder::SetSingleByteCharset(const std::array<char32_t, 128>& high_bytes) {
  single_byte_charset_ = true;
  high_bytes_ = high_bytes;
}

void KeyDecoder::Feed(std::string_view bytes, std::uint64_t now_ms) {
  // What waited before these bytes came may have timed out already: an Esc pressed a while ago and
  // a letter now are two keys, not Alt+letter.
  Decode(now_ms);
  if (bytes.empty()) return;
  // A pause ends an overlong sequence as it ends any unfinished one.
  if (skipping_ != Skipping::kNone && now_ms >= last_byte_ms_ + kEscapeTimeoutMs) skipping_ = Skipping::kNone;
  pending_.append(bytes);
  last_byte_ms_ = now_ms;
  Decode(now_ms);
}

void KeyQueue::push_back(const KeyStroke& key) {
  if (key.text.size() == 1 && key.text[0] != '\0' && key.shift_flags == 0) {
    bytes_.push_back(key.text[0]);
    return;
  }
  bytes_.push_back('\0');
  bytes_.push_back(static_cast<char>(key.text.size()));
  bytes_.append(key.text);
  bytes_.push_back(static_cast<char>(key.shift_flags));
}

KeyStroke KeyQueue::Pop() {
  KeyStroke key;
  if (bytes_[begin_] != '\0') {
    key.text.assign(1, bytes_[begin_++]);
  } else {
    const auto length = static_cast<unsigned char>(bytes_[begin_ + 1]);
    key.text.assign(bytes_, begin_ + 2, length);
    key.shift_flags = static_cast<std::uint8_t>(bytes_[begin_ + 2 + length]);
    begin_ += 3u + length;
  }
  // What has been read goes once it is the larger part: each byte is moved a bounded number of
  // times, however long the queue.
  if (begin_ == bytes_.size()) {
    bytes_.clear();
    begin_ = 0;
  } else if (begin_ >= 4096 && begin_ > bytes_.size() / 2) {
    bytes_.erase(0, begin_);
    begin_ = 0;
  }
  return key;
}

std::optional<KeyStroke> KeyDecoder::Next(std::uint64_t now_ms) {
  Decode(now_ms);
  if (ready_.empty()) return std::nullopt;
  return ready_.Pop();
}

std::optional<std::uint64_t> KeyDecoder::DeadlineMs() const {
  if (pending_.empty()) return std::nullopt;
  return last_byte_ms_ + kEscapeTimeoutMs;
}

void KeyDecoder::Decode(std::uint64_t now_ms) {
  bool at_timeout = !pending_.empty() && now_ms >= last_byte_ms_ + kEscapeTimeoutMs;
  std::size_t done = 0;
  while (done < pending_.size()) {
    std::size_t used = ParseFront(std::string_view(pending_).substr(done), at_timeout);
    if (used == 0) break;
    done += used;
  }
  pending_.erase(0, done);
}

std::size_t KeyDecoder::ParseFront(std::string_view in, bool at_timeout) {
  if (skipping_ != Skipping::kNone) {
    if (std::size_t used = SkipOverlong(in, at_timeout)) return used;
    if (skipping_ != Skipping::kNone) return 0;  // an ESC that may yet close the string
  }
  bool was_cr = after_cr_;
  after_cr_ = false;
  auto b = static_cast<unsigned char>(in[0]);
  if (b == kEsc) return ParseEscape(in, at_timeout);
  if (b >= 0x80 && single_byte_charset_ && high_bytes_[b - 0x80] >= 0xA0) return ParseCharsetByte(b);
  if (b == 0x9B) return ParseCsi(in, 1, at_timeout);  // 8-bit CSI
  if (b == 0x8F) return ParseSs3(in, 1, at_timeout);  // 8-bit SS3
  if (b >= 0x80) return ParseHighByte(in, at_timeout);
  if (b == '\n' && was_cr) return 1;  // CR LF is one Enter
  after_cr_ = b == '\r';
  EmitPlain(b);
  return 1;
}

void KeyDecoder::EmitPlain(unsigned char b) {
  switch (b) {
    case '\r':
    case '\n': ready_.push_back(CharKey(key_char::kEnter)); return;
    case 0x7F:
    case 0x08: ready_.push_back(CharKey(key_char::kBackspace)); return;
    case 0x00: ready_.push_back(ScanKey(kCtrlAt)); return;  // Ctrl+@ (Ctrl+Space) as the PC gives it
    default: ready_.push_back(CharKey(b)); return;
  }
}

void KeyDecoder::EmitAlt(unsigned char c) {
  if (c == ' ') {
    ready_.push_back(CharKey(' '));  // the BIOS gives Alt+Space as a plain blank
    return;
  }
  AltCode code = AltCodeOf(c);
  if (code.scan != 0) ready_.push_back(ScanKey(code.scan, code.shifted ? kShift : 0));
}

std::size_t KeyDecoder::ParseEscape(std::string_view in, bool at_timeout) {
  if (in.size() == 1) {
    if (!at_timeout) return 0;
    ready_.push_back(CharKey(kEsc));
    return 1;
  }
  auto c = static_cast<unsigned char>(in[1]);
  switch (c) {
    case '[':
      if (in.size() == 2 && at_timeout) {
        EmitAlt('[');
        return 2;
      }
      return ParseCsi(in, 2, at_timeout);
    case 'O':
      if (in.size() == 2 && at_timeout) {
        EmitAlt('O');
        return 2;
      }
      return ParseSs3(in, 2, at_timeout);
    case ']':
      if (in.size() == 2 && at_timeout) {
        EmitAlt(']');
        return 2;
      }
      return ParseString(in, 2, at_timeout);
    case 'P':  // DCS
    case 'X':  // SOS
    case '^':  // PM
    case '_':  // APC
      return ParseControlString(in, at_timeout);
    case 0x7F:
    case 0x08: ready_.push_back(ScanKey(kAltBackspace)); return 2;
    case '\r':
    case '\n': ready_.push_back(ScanKey(kAltEnter)); return 2;
    case '\t': ready_.push_back(ScanKey(kAltTab)); return 2;
    default: break;
  }
  if (c >= 0x20 && c <= 0x7E) {
    EmitAlt(c);
    return 2;
  }
  // Esc followed by another Esc, a control character or a non-ASCII byte: the Esc key, then that
  // byte decoded on its own.
  ready_.push_back(CharKey(kEsc));
  return 1;
}

std::size_t KeyDecoder::ParseCsi(std::string_view in, std::size_t start, bool at_timeout) {
  std::size_t i = start;
  // The Linux console's F1..F5: ESC [ [ A .. ESC [ [ E.
  if (i < in.size() && in[i] == '[') {
    if (i + 1 >= in.size()) return at_timeout ? in.size() : 0;
    auto f = static_cast<unsigned char>(in[i + 1]);
    if (f >= 'A' && f <= 'E') ready_.push_back(FunctionKey(f - 'A' + 1, Modifiers{}));
    return i + 2;
  }
  // CSI M with no parameters is the old X10 mouse report, whose three bytes follow raw.
  if (i < in.size() && in[i] == 'M') return ParseX10Mouse(in, i + 1, at_timeout);
  std::size_t parameters_begin = i;
  while (i < in.size() && IsParameterByte(static_cast<unsigned char>(in[i]))) ++i;
  std::size_t intermediates_begin = i;
  while (i < in.size() && IsIntermediateByte(static_cast<unsigned char>(in[i]))) ++i;
  std::size_t intermediates_end = i;
  // A parameter byte after an intermediate one makes the sequence malformed; it still runs to its
  // final byte, and gives no key, rather than leaving its tail to be typed as text.
  while (i < in.size() && (IsParameterByte(static_cast<unsigned char>(in[i])) ||
                           IsIntermediateByte(static_cast<unsigned char>(in[i])))) {
    ++i;
  }
  const bool malformed = i != intermediates_end;
  if (i >= kLongestSequence) return CutOverlong(in, i, at_timeout);
  if (i == in.size()) return at_timeout ? in.size() : 0;
  auto final_byte = static_cast<unsigned char>(in[i]);
  // A byte that cannot be part of the sequence ends it as malformed; that byte stands on its own.
  if (!IsFinalByte(final_byte)) return i;
  if (malformed) return i + 1;
  std::string_view parameters = in.substr(parameters_begin, intermediates_begin - parameters_begin);
  if (intermediates_begin == i && !parameters.empty() && parameters[0] == '?') NoteReply(parameters, final_byte);
  if (auto key = CsiKey(parameters, in.substr(intermediates_begin, i - intermediates_begin), final_byte)) {
    ready_.push_back(*key);
  }
  return i + 1;
}

std::size_t KeyDecoder::ParseSs3(std::string_view in, std::size_t start, bool at_timeout) {
  std::size_t i = start;
  while (i < in.size() && IsParameterByte(static_cast<unsigned char>(in[i]))) ++i;
  if (i >= kLongestSequence) return CutOverlong(in, i, at_timeout);
  if (i == in.size()) return at_timeout ? in.size() : 0;
  auto final_byte = static_cast<unsigned char>(in[i]);
  if (!IsFinalByte(final_byte)) return i;
  if (auto key = Ss3Key(in.substr(start, i - start), final_byte)) ready_.push_back(*key);
  return i + 1;
}

// The terminal's answers to the queries the device sends when it opens: CSI ? flags u to CSI ? u
// (the kitty keyboard protocol's flags), CSI ? ... c to the primary device attributes request.
void KeyDecoder::NoteReply(std::string_view parameters, unsigned char final_byte) {
  constexpr std::size_t kMostAnswers = 16;
  if (answers_.size() >= kMostAnswers) return;
  if (final_byte == 'u') {
    answers_.push_back({Answer::Kind::kKittyFlags, FieldOr(FieldsOf(parameters), 0, 0, 0)});
  } else if (final_byte == 'c') {
    answers_.push_back({Answer::Kind::kDeviceAttributes, 0});
  }
}

std::optional<KeyDecoder::Answer> KeyDecoder::NextAnswer() {
  if (answers_.empty()) return std::nullopt;
  Answer answer = answers_.front();
  answers_.pop_front();
  return answer;
}

// The three bytes of an X10 mouse report after its CSI M: the button and the column and row, each
// 32 plus its value; all swallowed. A terminal in mode 1005 writes a value past 95 as UTF-8, so a
// UTF-8 lead byte followed by a continuation byte is one value. (Raw, such a pair would need a
// click past column 161 on row 95 or below of a terminal that large.)
std::size_t KeyDecoder::ParseX10Mouse(std::string_view in, std::size_t start, bool at_timeout) {
  std::size_t i = start;
  for (int value = 0; value < 3; ++value) {
    if (i >= in.size()) return at_timeout ? in.size() : 0;
    auto b = static_cast<unsigned char>(in[i]);
    ++i;
    if (b >= 0xC2 && b <= 0xDF) {
      if (i >= in.size()) {
        if (!at_timeout) return 0;
      } else if (IsContinuation(static_cast<unsigned char>(in[i]))) {
        ++i;
      }
    }
  }
  return i;
}

// A byte of 128 and up that is a character of the terminal's single-byte charset.
std::size_t KeyDecoder::ParseCharsetByte(unsigned char b) {
  if (auto code = UnicodeToCp437(high_bytes_[b - 0x80]); code && *code >= 32) ready_.push_back(CharKey(*code));
  return 1;
}

// OSC strings (a terminal's replies): up to BEL or ST, all swallowed.
std::size_t KeyDecoder::ParseString(std::string_view in, std::size_t start, bool at_timeout) {
  for (std::size_t i = start; i < in.size(); ++i) {
    auto c = static_cast<unsigned char>(in[i]);
    if (c == 0x07) return i + 1;
    if (c == kEsc) {
      if (i + 1 == in.size()) return at_timeout ? in.size() : 0;
      // ESC \ ends the string; any other ESC starts something new and the string was cut short.
      return in[i + 1] == '\\' ? i + 2 : i;
    }
    if (i >= kLongestString) {
      // Swallowed whole, up to its BEL or ST however late that comes.
      if (!at_timeout) skipping_ = Skipping::kString;
      return i;
    }
  }
  return at_timeout ? in.size() : 0;
}

// DCS, SOS, PM and APC strings (unsolicited replies of a terminal, XTVERSION's among them): swallowed
// whole once their ST or BEL has come. Their first two bytes are also what Alt+Shift+P, Alt+Shift+X,
// Alt+Shift+6 and Alt+Shift+- send: one whose end has not come by the pause (or within the longest
// string) was that key, as Alt+] is told from an OSC string, and what follows it is typed.
std::size_t KeyDecoder::ParseControlString(std::string_view in, bool at_timeout) {
  const std::size_t end = std::min(in.size(), kLongestString);
  for (std::size_t i = 2; i < end; ++i) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c == 0x07) return i + 1;
    if (c == kEsc && i + 1 < in.size() && in[i + 1] == '\\') return i + 2;
  }
  if (!at_timeout && in.size() < kLongestString) return 0;
  EmitAlt(static_cast<unsigned char>(in[1]));
  return 2;
}

// A CSI or SS3 sequence whose parameters ran to the limit at `i`: swallowed with its final byte,
// which may come in a later read; a byte that cannot belong to it ends it and stands on its own.
std::size_t KeyDecoder::CutOverlong(std::string_view in, std::size_t i, bool at_timeout) {
  if (i < in.size() || !at_timeout) skipping_ = Skipping::kSequence;
  return i;
}

std::size_t KeyDecoder::SkipOverlong(std::string_view in, bool at_timeout) {
  std::size_t i = 0;
  if (skipping_ == Skipping::kSequence) {
    while (i < in.size()) {
      auto c = static_cast<unsigned char>(in[i]);
      if (IsParameterByte(c) || IsIntermediateByte(c)) {
        ++i;
        continue;
      }
      skipping_ = Skipping::kNone;
      return IsFinalByte(c) ? i + 1 : i;
    }
    return i;
  }
  while (i < in.size()) {
    auto c = static_cast<unsigned char>(in[i]);
    if (c == 0x07) {
      skipping_ = Skipping::kNone;
      return i + 1;
    }
    if (c == kEsc) {
      if (i + 1 == in.size() && !at_timeout) return i;  // ST or something new: the next byte says
      skipping_ = Skipping::kNone;
      return i + 1 < in.size() && in[i + 1] == '\\' ? i + 2 : i;
    }
    ++i;
  }
  return i;
}

// A byte with the high bit set: UTF-8 text, or a key with 8-bit meta (Alt sets the high bit).
// A UTF-8 lead byte with no continuation after it is taken as meta once the timeout has passed.
std::size_t KeyDecoder::ParseHighByte(std::string_view in, bool at_timeout) {
  auto b = static_cast<unsigned char>(in[0]);
  if (single_byte_charset_) {
    // Not a character of the charset (those are taken before): meta, or a C1 control.
    if (b >= 0xA0 && b <= 0xFE) EmitAlt(static_cast<unsigned char>(b & 0x7F));
    return 1;
  }
  std::size_t length = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
  auto meta = [this, b]() {
    if (b >= 0xA0 && b <= 0xFE) EmitAlt(static_cast<unsigned char>(b & 0x7F));
  };
  if (length == 0) {
    meta();  // not a UTF-8 lead: meta, or a C1 control that means nothing to us
    return 1;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (k >= in.size()) {
      if (!at_timeout) return 0;
      if (k == 1) meta();
      return in.size();
    }
    if (!IsContinuation(static_cast<unsigned char>(in[k]))) {
      if (k == 1) meta();
      return k;
    }
  }
  char32_t cp = b & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(in[k]) & 0x3F);
  bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
  bool invalid = overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF);
  if (!invalid) {
    // The glyphs of codes 1 to 31 (a pasted heart or arrow) would arrive as control keys, Ctrl+C
    // among them, so typed text gives only codes 32 and up.
    if (auto code = UnicodeToCp437(cp); code && *code >= 32) ready_.push_back(CharKey(*code));
  }
  return length;
}

}  // namespace keyvane
