// What the benchmarks share: a headless device that turns each frame into terminal bytes the way
// the terminal device does, the lower bound those bytes are measured against, and the scripted
// session of a user who adds three macros, lists them, deletes one and quits.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "linux_pc/cp437.h"
#include "linux_pc/frame_encoder.h"
#include "linux_pc/virtual_device.h"
#include "support/scenario.h"

namespace keyvane::bench {

// The UTF-8 bytes of the glyphs of the cells that differ between the two frames (every cell when
// the terminal's state is unknown). With `visible_only`, a blank that stays blank on the same
// background (but under a shown cursor) is left out, since its foreground and blink do not show:
// then no terminal can be brought from one frame's look to the other's with fewer bytes of text,
// whatever it does with escapes. Without, every cell that differs counts.
inline std::size_t ChangedGlyphBytes(const Frame* previous, const Frame& next, bool visible_only = false) {
  std::size_t bytes = 0;
  std::string glyph;
  const std::size_t cursor = next.cursor_shown
                                 ? static_cast<std::size_t>((next.cursor_row - 1) * kColumns + (next.cursor_column - 1))
                                 : next.cells.size();
  for (std::size_t i = 0; i < next.cells.size(); ++i) {
    if (previous && previous->cells[i] == next.cells[i]) continue;
    if (visible_only && previous && i != cursor && IsBlank(previous->cells[i].character) &&
        IsBlank(next.cells[i].character) && ((previous->cells[i].attribute ^ next.cells[i].attribute) & 0x70) == 0) {
      continue;
    }
    glyph.clear();
    AppendUtf8(glyph, Cp437ToUnicode(next.cells[i].character));
    bytes += glyph.size();
  }
  return bytes;
}

// The virtual device with the terminal device's flushing: at every wait for a key (Idle) and every
// Present, the last flushed frame and the new one go through the frame encoder, and the bytes that
// the terminal would be sent are counted. Keys, the clock and tones stay the virtual device's.
class EncodingDevice : public VirtualDevice {
 public:
  // `count_bound`: false leaves out the lower bound, so that only what the terminal device itself
  // does is left to measure.
  // `background_erase`: the terminal erases in the background colour set (terminfo's bce, as
  // xterm and kitty do), so that a full paint clears in the PC's background. Every such terminal
  // (xterm, kitty, GNU screen, tmux) wraps after the last column as terminfo's am and xenl say, and
  // is taken to be 80 columns wide.
  explicit EncodingDevice(bool true_color, bool count_bound = true, bool background_erase = false)
      : count_bound_(count_bound), encoder_(true_color) {
    encoder_.SetBackgroundErase(background_erase);
    encoder_.SetWrapsAtTheEdge(true);
    encoder_.SetBareLineFeed(true);  // newline mode reset on entry, as the terminal device does
    encoder_.SetTerminalSize(kColumns, kRows);
    encoder_.AssumeTaken();  // the cursor hidden and at the top left by the bytes sent on entry
  }

  // Called after each flush that wrote something: the bytes, and the lower bound of that flush.
  std::function<void(const std::string& bytes, std::size_t bound)> on_flush;
  // Called for every key the program takes from the device.
  std::function<void(const KeyStroke& key)> on_key;
  // Called after every Idle's flush, before the clock moves on.
  std::function<void(const Frame& frame)> on_idle;

  std::optional<KeyStroke> PollKey() override {
    std::optional<KeyStroke> key = VirtualDevice::PollKey();
    if (key && on_key) on_key(*key);
    return key;
  }
  void Idle(const Frame& frame) override {
    Flush(frame);
    if (on_idle) on_idle(frame);
    VirtualDevice::Idle(frame);
  }
  void Present(const Frame& frame) override { Flush(frame); }

  std::uint64_t bytes_written() const { return bytes_written_; }
  std::uint64_t lower_bound() const { return lower_bound_; }
  std::uint64_t flushes() const { return flushes_; }
  // The first flush paints a terminal in an unknown state; these leave it out.
  std::uint64_t later_bytes() const { return later_bytes_; }
  std::uint64_t later_bound() const { return later_bound_; }
  // The lower bounds of the cells whose look changed (ChangedGlyphBytes, visible only).
  std::uint64_t visible_bound() const { return visible_bound_; }
  std::uint64_t later_visible_bound() const { return later_visible_bound_; }

 private:
  // As TerminalDevice::Flush: the same encoder, which writes nothing for the frame it showed last.
  void Flush(const Frame& frame) {
    const bool first = flushes_ == 0;
    const std::string& bytes = encoder_.Encode(frame);
    if (!first && bytes.empty() && frame == last_) return;
    const Frame* previous = first ? nullptr : &last_;
    std::size_t bound = count_bound_ ? ChangedGlyphBytes(previous, frame) : 0;
    std::size_t visible_bound = count_bound_ ? ChangedGlyphBytes(previous, frame, true) : 0;
    if (previous) {
      later_bytes_ += bytes.size();
      later_bound_ += bound;
      later_visible_bound_ += visible_bound;
    }
    bytes_written_ += bytes.size();
    lower_bound_ += bound;
    visible_bound_ += visible_bound;
    ++flushes_;
    if (on_flush && !bytes.empty()) on_flush(bytes, bound);
    last_ = frame;
  }

  bool count_bound_;
  FrameEncoder encoder_;  // as the terminal device's, in UTF-8
  Frame last_;            // the frame flushed last, for the bounds
  std::uint64_t bytes_written_ = 0;
  std::uint64_t lower_bound_ = 0;
  std::uint64_t flushes_ = 0;
  std::uint64_t later_bytes_ = 0;
  std::uint64_t later_bound_ = 0;
  std::uint64_t visible_bound_ = 0;
  std::uint64_t later_visible_bound_ = 0;
};

// A key that arrives one clock tick after the program last waited: a person typing, so that every
// keystroke gets a flush of its own, as on the real terminal.
inline void Press(VirtualDevice& device, const KeyStroke& key) { device.Wait(1).Key(key); }
inline void PressText(VirtualDevice& device, std::string_view text) {
  for (char c : text) Press(device, CharKey(static_cast<unsigned char>(c)));
}

// One macro through the add dialogue: A, the commands (each ended by Enter, then an empty entry),
// the hot key, the note, S; a key ends the saving pause.
inline void ScriptAddMacro(VirtualDevice& device, std::initializer_list<std::string_view> commands, char key,
                           std::string_view note) {
  PressText(device, "a");
  for (std::string_view command : commands) {
    PressText(device, command);
    Press(device, support::kEnter);
  }
  Press(device, support::kEnter);
  Press(device, support::AltKey(key));
  PressText(device, note);
  Press(device, support::kEnter);
  PressText(device, "s");
}

// Start, add three macros, list them, delete the second, quit. The store exists already (an empty
// one), so the run starts as every run after the first does.
// The three macros every benchmark's user saves.
inline void ScriptThreeMacros(VirtualDevice& device) {
  ScriptAddMacro(device, {"cd \\games", "doom"}, 'D', "Play Doom");
  ScriptAddMacro(device, {"dir /w"}, 'W', "Wide listing");
  ScriptAddMacro(device, {"cls", "mem /c", "ver"}, 'M', "Memory and version");
}

inline void ScriptSession(VirtualDevice& device) {
  ScriptThreeMacros(device);
  PressText(device, "v");
  PressText(device, " ");  // any key leaves the listing
  PressText(device, "d");
  PressText(device, "nyn");
  PressText(device, "q");
}

// Runs the whole program on `device` over `drive`; true when it ended by itself.
inline bool RunOn(VirtualDevice& device, const support::TempDrive& drive) {
  PcSettings settings;
  settings.drive_c = drive.path();
  Pc pc(device, support::BlankScreen(), settings);
  try {
    RunKeyvane(pc);
    return true;
  } catch (const KeyScriptExhausted&) {
    return false;
  }
}

}  // namespace keyvane::bench
