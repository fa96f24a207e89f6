// The device on the user's real terminal: the 80x25 screen drawn at the terminal's top left in the
// alternate screen, keys read raw and decoded into PC keystrokes, the bell for tones.
//
// Whatever ends the run (Shutdown, the destructor, exit(), SIGTERM, SIGHUP, SIGINT, a crash), the
// terminal is put back as it was: alternate screen left, cursor shown, termios restored. SIGTSTP
// restores it before the stop and SIGCONT takes the screen again and repaints it all. Only one
// terminal device can be open at a time, since signal handlers serve it.
//
// Where the terminal speaks the kitty keyboard protocol (it answers CSI ? u), the device pushes
// flags 1 (disambiguate escape codes) once the answer comes, so Esc is told from Alt+key at once;
// every way of giving the terminal back pops them, and taking it again after a stop pushes them.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/device.h"
#include "platform/key_decoder.h"

namespace keyvane {

class TerminalDevice : public Device {
 public:
  // Takes the terminal (raw mode, alternate screen, cursor hidden). Returns null with a one-line
  // `error` when standard input or output is not a terminal or the terminal cannot be set up.
  static std::unique_ptr<TerminalDevice> Open(std::string& error);
  ~TerminalDevice() override;
  TerminalDevice(const TerminalDevice&) = delete;
  TerminalDevice& operator=(const TerminalDevice&) = delete;

  // The screen the PC starts with. The user's real screen cannot be read back, so it is blank
  // (7 on 0) with the cursor at row 1, column 1.
  Frame StartScreen() const;

  std::optional<KeyStroke> PollKey() override;
  void Idle(const Frame& frame) override;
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
  void ReadInput();
  bool ServiceEvents();
  void QuerySize();
  void ServiceAnswers(bool push);
  void TakeLateAnswers();
  std::uint64_t NowMs() const;
  std::uint64_t NowUs() const;

  KeyDecoder decoder_;
  std::optional<Frame> flushed_;  // the frame last flushed; none: the terminal must be painted afresh
  Frame shown_;                   // what the terminal shows of it exactly (blanks in the pen's colours)
  std::optional<std::uint8_t> pen_;  // the colours the last flush left set (TerminalPen)
  bool too_small_shown_ = false;
  int width_ = kColumns;
  int height_ = kRows;
  bool true_color_ = false;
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
