// Linux PC: the emulated PC on a Linux host, the Linux program only.
// The device on the user's real terminal: the 80x25 screen drawn at the terminal's top left in the
// alternate screen, keys read raw and decoded into PC keystrokes, the bell for tones.
//
// A terminal of 24 rows (the usual default) shows 24 rows of the 25: rows 1 to 24 while row 25 is
// blank, else the 24 that hold the shown cursor or the latest drawing. A smaller one shows only a
// message saying the size needed; meanwhile no key reaches the PC, and Ctrl+C ends the run as
// SIGINT does. The glyphs are written in the charset of the locale (LC_CTYPE): UTF-8, or else that
// charset's own characters, the DEC special graphics set and the nearest ASCII.
//
// Whatever ends the run (Shutdown, the destructor, exit(), SIGTERM, SIGHUP, SIGINT, a crash), the
// terminal is put back as it was: alternate screen left, cursor shown, termios restored. SIGTSTP
// restores it before the stop and SIGCONT takes the screen again and repaints it all. The
// terminal's suspend key (Ctrl+Z, its VSUSP) arrives as a key, its signal keys being off, and
// stops the run as the terminal would have; Ctrl+C stays a key of the PC. Only one terminal device
// can be open at a time, since signal handlers serve it.
//
// Where the terminal speaks the kitty keyboard protocol (it answers CSI ? u), the device pushes
// flags 1 (disambiguate escape codes) once the answer comes, so Esc is told from Alt+key at once;
// every way of giving the terminal back pops them, and taking it again after a stop pushes them.
// xterm's metaSendsEscape (mode 1036) is saved and set the same way, so that Alt+key comes as ESC
// and the key rather than as a character with the high bit set, and is put back on the way out.
// Mouse reporting that an earlier program left on is turned off.
//
// A terminal that is gone (end of input, an error reading it, a hang-up seen by poll) ends the run
// as SIGHUP does, also where SIGHUP is ignored or the run has no controlling terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pc/device.h"
#include "linux_pc/frame_encoder.h"
#include "linux_pc/glyph_set.h"
#include "linux_pc/key_decoder.h"

namespace keyvane {

class TerminalDevice : public Device {
 public:
  // What can be told of the user's terminal without touching it, from its terminfo entry read
  // once: why it cannot be taken (not a terminal, or one that cannot move its cursor: TERM=dumb,
  // TERM unset, an entry without cursor addressing), and whether erasing fills in the background
  // colour set (bce), and whether a glyph written into the last column waits there for the next
  // one to wrap onto the next row (am and xenl).
  struct Look {
    std::optional<std::string> refusal;
    bool background_erase = false;
    bool wraps_at_edge = false;
  };
  static Look LookAtTerminal();
  // Takes the terminal (raw mode, alternate screen, cursor hidden). Returns null with a one-line
  // `error`, before anything is written, when `look` refuses it or it cannot be set up.
  static std::unique_ptr<TerminalDevice> Open(const Look& look, std::string& error);
  static std::unique_ptr<TerminalDevice> Open(std::string& error) { return Open(LookAtTerminal(), error); }
  ~TerminalDevice() override;
  TerminalDevice(const TerminalDevice&) = delete;
  TerminalDevice& operator=(const TerminalDevice&) = delete;

  // The screen the PC starts with. The user's real screen cannot be read back, so it is blank
  // (7 on 0) with the cursor at row 1, column 1.
  Frame StartScreen() const;

  std::optional<KeyStroke> PollKey() override;
  // Waits in poll for input, a signal's event or the deadline of an undecided Esc, with no
  // timeout when there is none: nothing wakes the run while nothing is timed.
  void Idle(const Frame& frame) override;
  void IdleUntil(const Frame& frame, std::uint64_t tick) override;
  void Present(const Frame& frame) override;
  std::uint64_t Ticks() override;
  void Tone(int frequency_hz, int duration_ticks) override;
  void Beep() override;

  // Gives the terminal back and then writes `farewell` (code page 437, CR LF line ends) on the
  // user's main screen, so that the last words of a run stay readable. Later calls do nothing.
  void Shutdown(std::string_view farewell);

  bool true_color() const { return true_color_; }

 private:
  TerminalDevice() = default;
  void Flush(const Frame& frame);
  void Wait(const Frame& frame, std::optional<std::uint64_t> until_us);
  // The timeout for poll until `until_us` or the Esc's deadline, in milliseconds; -1: none.
  int WaitTimeoutMs(std::optional<std::uint64_t> until_us) const;
  bool TooSmall() const { return width_ < kColumns || height_ < kRows - 1; }
  const Frame& ViewOf(const Frame& frame);
  void ReadInput(bool ready);
  void DropKeys();
  static bool IsSuspendKey(const KeyStroke& key);
  void Lost();
  void CheckInput(short revents);
  bool ServiceEvents();
  void QuerySize();
  void ServiceAnswers(bool push);
  void TakeLateAnswers();
  std::uint64_t NowMs() const;
  std::uint64_t NowUs() const;

  KeyDecoder decoder_;
  FrameEncoder encoder_;  // what the terminal shows, and the bytes that change it
  bool too_small_shown_ = false;
  // The 24-row view: the PC row shown on the terminal's first row, the last PC frame seen (to
  // tell where the latest drawing went) and the view drawn from it.
  int view_top_ = 1;
  std::optional<Frame> last_seen_;
  Frame view_;
  bool bell_due_ = false;
  std::optional<GlyphSet> glyphs_;  // none: UTF-8
  int width_ = kColumns;
  int height_ = kRows;
  bool true_color_ = false;
  bool background_erase_ = false;  // terminfo says erasing fills with the background set (bce)
  bool wraps_at_edge_ = false;     // terminfo says the last column waits to wrap (am, xenl)
  bool input_gone_ = false;
  bool shut_down_ = false;
  // The kitty keyboard protocol: asked at Open; then known to be there or not.
  enum class Kitty { kAsked, kSupported, kAbsent };
  Kitty kitty_ = Kitty::kAsked;
  bool attributes_answered_ = false;
  std::uint64_t asked_ms_ = 0;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace keyvane
