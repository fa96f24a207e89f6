#include "linux_pc/ending_signals.h"

namespace keyvane {
namespace {

// The mask from before the outermost held stretch, and how deep the stretches go. Signal masks
// belong to a thread, so the count does too.
thread_local int held_depth = 0;
thread_local sigset_t mask_before;

}  // namespace

void HoldEndingSignals() {
  if (held_depth++ > 0) return;
  const sigset_t held = SignalsHeld::Ending();
  ::sigprocmask(SIG_BLOCK, &held, &mask_before);
}

void ReleaseEndingSignals() {
  if (--held_depth > 0) return;
  ::sigprocmask(SIG_SETMASK, &mask_before, nullptr);
}

}  // namespace keyvane
