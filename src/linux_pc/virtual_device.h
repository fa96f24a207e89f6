// Linux PC: the emulated PC on a Linux host, the Linux program only.
// The headless device: keys come from a script, the clock moves only when the program idles, tones
// and beeps are recorded. Scenario tests run the whole program on it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <string_view>
#include <vector>

#include "pc/device.h"

namespace keyvane {

// Thrown from Idle when the program waits for a key that the script will never give.
struct KeyScriptExhausted {};

class VirtualDevice : public Device {
 public:
  // Typed in order; each character one keystroke.
  VirtualDevice& Type(std::string_view text);
  VirtualDevice& Key(KeyStroke key);
  // The next scripted key arrives only after the program has idled `ticks` more ticks.
  VirtualDevice& Wait(int ticks);

  struct ToneRecord {
    int frequency_hz;
    int duration_ticks;
    std::uint64_t at_tick;
  };
  const std::vector<ToneRecord>& tones() const { return tones_; }
  int beeps() const { return beeps_; }
  bool script_done() const { return script_.empty(); }
  std::size_t keys_left() const { return script_.size(); }
  // Idle ticks with an empty script before the run counts as stuck.
  void set_stall_limit(int ticks) { stall_limit_ = ticks; }
  // Called with each frame the console shows, as a terminal would show it.
  void set_present_hook(std::function<void(const Frame&)> hook) { present_hook_ = std::move(hook); }
  // The clock also moves a tick each time it is read, as a real one goes on while the program works
  // without idling; otherwise it moves only when the program idles.
  void set_running_clock(bool running) { running_clock_ = running; }

  std::optional<KeyStroke> PollKey() override;
  void Idle(const Frame& frame) override;
  void Present(const Frame& frame) override;
  std::uint64_t Ticks() override { return running_clock_ ? now_++ : now_; }
  void Tone(int frequency_hz, int duration_ticks) override;
  void Beep() override { ++beeps_; }

 private:
  struct Scripted {
    KeyStroke key;
    int delay_ticks;
  };
  std::deque<Scripted> script_;
  int pending_delay_ = 0;
  std::uint64_t now_ = 0;
  int idle_without_keys_ = 0;
  int stall_limit_ = 5000;
  std::vector<ToneRecord> tones_;
  int beeps_ = 0;
  std::function<void(const Frame&)> present_hook_;
  bool running_clock_ = false;
};

}  // namespace keyvane
