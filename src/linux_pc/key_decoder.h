// Linux PC: the emulated PC on a Linux host, the Linux program only.
// Turns the bytes a terminal sends for key presses into PC keystrokes. Pure: it is fed bytes with
// the time they were read and hands out keystrokes; it does no I/O and reads no clock of its own.
//
// Understood: the xterm and tmux forms (ESC prefix or 8-bit meta for Alt, CSI and SS3 sequences with
// the xterm modifier parameter, CSI n ~, the keypad in application mode, the Linux console's F1..F5),
// the kitty keyboard protocol's CSI ... u keys (releases ignored, repeats taken as presses), control
// characters, and UTF-8 text (or, where the terminal's charset is another one, the characters of that
// charset), which becomes code page 437 where the PC has the glyph. Anything else that starts like
// a sequence is swallowed whole, never typed as text: mouse reports too, the old X10 form (ESC [ M
// and three bytes) included, and OSC, DCS, SOS, PM and APC strings; the terminal's answers to the
// device's queries are handed out apart (NextAnswer) and give no key.
//
// A lone ESC is the Esc key only once no further byte has come for kEscapeTimeoutMs: until then it
// may be the start of Alt+key or of a sequence. DeadlineMs() says when to ask again.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "pc/device.h"

namespace keyvane {

// Keystrokes decoded and waiting to be read, kept as bytes rather than as events, so that keys
// typed ahead (a paste) cost about their own bytes: a character key without Shift state is its one
// byte; any other key is a 0 byte, its text's length, its text and its Shift state.
class KeyQueue {
 public:
  void push_back(const KeyStroke& key);
  bool empty() const { return begin_ == bytes_.size(); }
  // The first key, taken off the queue; the queue must not be empty.
  KeyStroke Pop();
  // The bytes the waiting keys take.
  std::size_t size_in_bytes() const { return bytes_.size() - begin_; }

 private:
  std::string bytes_;
  std::size_t begin_ = 0;  // what has been read is let go of in steps, not a key at a time
};

class KeyDecoder {
 public:
  static constexpr std::uint64_t kEscapeTimeoutMs = 50;

  // For a terminal whose charset is not UTF-8 but one byte a character: the character that each
  // byte 128 to 255 stands for in it, 0 where it stands for none (such a byte is taken as a key
  // with 8-bit meta, Alt setting the high bit). Without this, bytes of 128 and up are UTF-8.
  void SetSingleByteCharset(const std::array<char32_t, 128>& high_bytes);

  // Bytes read from the terminal at `now_ms` (any monotonic clock, in milliseconds).
  void Feed(std::string_view bytes, std::uint64_t now_ms);
  // The next decoded keystroke, if any, as of `now_ms`.
  std::optional<KeyStroke> Next(std::uint64_t now_ms);
  // When an undecided start of a sequence turns into keys by itself (absolute, same clock as
  // Feed); nothing when no bytes wait.
  std::optional<std::uint64_t> DeadlineMs() const;
  // True when keystrokes are ready without further bytes or time.
  bool HasKey() const { return !ready_.empty(); }
  // The bytes that keys typed ahead hold here, decoded or not: what the reader bounds.
  std::size_t WaitingBytes() const { return pending_.size() + ready_.size_in_bytes(); }

  // An answer of the terminal to the device's queries: the flags of the kitty keyboard protocol
  // (to CSI ? u), or the primary device attributes (to CSI c). Every terminal answers the second,
  // and answers in the order asked, so a terminal whose device attributes come with no kitty answer
  // before them does not speak the protocol.
  struct Answer {
    enum class Kind { kKittyFlags, kDeviceAttributes };
    Kind kind;
    int kitty_flags = 0;
    friend bool operator==(const Answer&, const Answer&) = default;
  };
  // The next answer, in the order they came; they are kept apart from the keys.
  std::optional<Answer> NextAnswer();

 private:
  void Decode(std::uint64_t now_ms);
  // Each parser looks at the undecoded bytes `in` and returns how many it used up (keys go to
  // ready_), or 0 when the sequence is still incomplete; with `at_timeout` it always decides.
  std::size_t ParseFront(std::string_view in, bool at_timeout);
  std::size_t ParseEscape(std::string_view in, bool at_timeout);
  std::size_t ParseCsi(std::string_view in, std::size_t start, bool at_timeout);
  std::size_t ParseSs3(std::string_view in, std::size_t start, bool at_timeout);
  std::size_t ParseString(std::string_view in, std::size_t start, bool at_timeout);
  std::size_t ParseControlString(std::string_view in, bool at_timeout);
  std::size_t ParseHighByte(std::string_view in, bool at_timeout);
  std::size_t ParseCharsetByte(unsigned char b);
  std::size_t ParseX10Mouse(std::string_view in, std::size_t start, bool at_timeout);
  // While the rest of an overlong sequence is still coming: how many bytes of `in` belong to it
  // (its final byte included, which ends the skip); 0 once a byte that cannot be part of it comes.
  std::size_t SkipOverlong(std::string_view in, bool at_timeout);
  std::size_t CutOverlong(std::string_view in, std::size_t i, bool at_timeout);
  void NoteReply(std::string_view parameters, unsigned char final_byte);
  void EmitPlain(unsigned char byte);
  void EmitAlt(unsigned char byte);

  std::string pending_;
  std::uint64_t last_byte_ms_ = 0;
  bool after_cr_ = false;  // an LF straight after a CR is the same Enter
  // An overlong sequence was cut off at the limit; the rest of it is swallowed as it arrives.
  enum class Skipping { kNone, kSequence, kString };
  Skipping skipping_ = Skipping::kNone;
  KeyQueue ready_;
  std::deque<Answer> answers_;  // a few at most: a terminal that sends more than asked loses them
  bool single_byte_charset_ = false;
  std::array<char32_t, 128> high_bytes_{};
};

}  // namespace keyvane
