// The keys of one run of the program, given to KEYVANE.EXE by the key feeder and to the Linux
// program by the virtual device, so that the DOS tests can hold the two to the same keys.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/pc_keys.h"
#include "support/scenario.h"
#include "support/virtual_pc.h"

namespace keyvane::support {

// What one run of the program gets: keys, and the places where the screen is compared.
struct Step {
  std::optional<KeyStroke> key;  // none: the feeder's item below
  char item = 0;                 // S a snapshot, P a quiet period, T and N the typing and the normal pace, F a flood
};

class Keys {
 public:
  Keys& Key(const KeyStroke& key) {
    steps_.push_back(Step{key});
    return *this;
  }
  Keys& Text(std::string_view text) {
    for (char c : text) Key(CharKey(static_cast<unsigned char>(c)));
    return *this;
  }
  // Text typed into an entry line, which keeps typed-ahead keys: the feeder types it at its typing
  // pace, a tick a key, and goes back to the normal pace after it.
  Keys& Typed(std::string_view text) {
    steps_.push_back(Step{std::nullopt, 'T'});
    Text(text);
    steps_.push_back(Step{std::nullopt, 'N'});
    return *this;
  }
  Keys& Snapshot() {
    steps_.push_back(Step{std::nullopt, 'S'});
    return *this;
  }
  // Quiet periods of the feeder (three clock ticks each) before the next step: for a key that must
  // not arrive before the program asks for it (the report throws away what was typed ahead), and a
  // snapshot that must not be taken before slow work is over. Nothing on Linux, where the program
  // takes each key when it asks.
  Keys& Quiet(int periods) {
    for (int i = 0; i < periods; ++i) steps_.push_back(Step{std::nullopt, 'P'});
    return *this;
  }
  // The keys after this, up to the next item that is no key, offered all at once: as many at
  // every tick as the BIOS keyboard buffer has room for.
  Keys& Flood() {
    steps_.push_back(Step{std::nullopt, 'F'});
    return *this;
  }
  const std::vector<Step>& steps() const { return steps_; }

  // The feeder's items for these steps: a key as INT 16h gives it (scan code high, character low;
  // the program looks at the scan code only where the character is 0), or the item's letter.
  std::string FeederScript() const {
    std::string script;
    for (const Step& step : steps_) {
      if (!step.key) {
        script += std::string(1, step.item) + " ";
        continue;
      }
      const std::string& text = step.key->text;
      const unsigned value =
          text[0] == '\0' ? static_cast<unsigned char>(text[1]) << 8 : static_cast<unsigned char>(text[0]);
      char item[8];
      std::snprintf(item, sizeof item, "%04X ", value);
      script += item;
    }
    return script + "\r\n";
  }

 private:
  std::vector<Step> steps_;
};

// The Linux program on `drive` with the keys before step `until` (all of them when it is past the
// end): the frame where it waits for the next key, or where it ended.
struct LinuxRun {
  RunResult result;
  Frame frame;
};
inline LinuxRun RunOnLinux(const TempDrive& drive, const Keys& keys, std::size_t until) {
  VirtualPc vpc(drive);
  for (std::size_t i = 0; i < until && i < keys.steps().size(); ++i) {
    // As a person types, and as the feeder does: each key once the program waits for it.
    if (keys.steps()[i].key) vpc.device.Wait(1).Key(*keys.steps()[i].key);
  }
  const RunResult result = RunProgram(vpc);
  return LinuxRun{result, vpc.frame()};
}

}  // namespace keyvane::support
