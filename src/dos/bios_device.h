// DOS PC: the real PC under KEYVANE.EXE, the DOS build only.
// The real PC as the console's device: the colour text screen at B800:0000 with the cursor set
// through the video BIOS, the keys from the keyboard BIOS (INT 16h) with the Shift state from its
// status byte, the clock from the BIOS tick count, the tone on the speaker through PIT channel 2.
#pragma once

#include <cstdint>
#include <optional>

#include "pc/device.h"

namespace keyvane::dos {

// Switches the screen to 80x25 colour text (mode 3), which blanks it and puts the cursor in the
// corner, unless it shows that already (mode 2 or 3, 80 columns, 25 rows): the console draws on no
// other.
void UseColourText();

// The screen and cursor as the PC shows them now, read from the screen's memory and the BIOS.
Frame ReadScreen();
// Gives the cursor the shape it has in `start` (and shows or hides it so) at the program's exit,
// however the run ends: the screens hide it, and not every way out paints the start screen back.
void GiveBackCursorShapeAtExit(const Frame& start);
// Puts the BIOS's cursor at `row`, `column` (from 1) without changing what the screen shows.
void PlaceHardwareCursor(int row, int column);

class BiosDevice : public Device {
 public:
  BiosDevice();
  // A tone still sounding is stopped.
  ~BiosDevice() override;
  BiosDevice(const BiosDevice&) = delete;
  BiosDevice& operator=(const BiosDevice&) = delete;

  // Switches the screen to 80x25 colour text (mode 3), which blanks it and puts the cursor in the
  // corner, unless it shows that already (mode 2 or 3, 80 columns, 25 rows): the console draws on no
  // other.
  void UseColourText();

  // The screen and cursor as the PC shows them now: the console's start.
  Frame StartScreen() const;

  std::optional<KeyStroke> PollKey() override;
  // Shows the frame, then waits for a key or the next clock tick, letting DOS's idle hook run and
  // halting the CPU until the next interrupt between looks.
  void Idle(const Frame& frame) override;
  // Writes only the cells that differ from what the screen holds, and calls the BIOS for the
  // cursor only where it differs too: the screen may have been written by a program run
  // meanwhile, so what is there is read, not remembered.
  void Present(const Frame& frame) override;
  // Ticks since midnight of the day the clock was first read, counting on past midnight. A clock
  // set back meanwhile counts as a day gone by: a wait for a tick then ends instead of lasting a day.
  std::uint64_t Ticks() override;
  // Starts the tone and returns; the timer interrupt stops it after `duration_ticks` ticks. A tone
  // already sounding is cut short by the new one.
  void Tone(int frequency_hz, int duration_ticks) override;
  // The beep of character 7, as the BIOS sounds it for the console.
  void Beep() override;

 private:
  std::uint32_t last_raw_ticks_ = 0;
  std::uint64_t earlier_days_ticks_ = 0;
};

}  // namespace keyvane::dos
