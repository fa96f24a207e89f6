// Shared PC, compiled by both PCs (the Linux program and KEYVANE.EXE).
// A change that must not be parted (both scripts switched or appended to together): while an
// EndingSignalsHeld lives, a request to end the run waits, and lands before the change or after it,
// never inside. How it is held is the platform's own (on the Linux PC, the ending signals blocked),
// so this header needs nothing a freestanding build lacks.
#pragma once

namespace keyvane {

// Starts and ends one held stretch; stretches nest, and the outermost end lets the waiting requests
// in.
void HoldEndingSignals();
void ReleaseEndingSignals();

class EndingSignalsHeld {
 public:
  EndingSignalsHeld() { HoldEndingSignals(); }
  ~EndingSignalsHeld() { ReleaseEndingSignals(); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
};

}  // namespace keyvane
