// A change held whole: the ending signals wait while it is made, held stretches nest, and the mask
// from before comes back at the outermost end.
#include <gtest/gtest.h>
#include <signal.h>

#include "linux_pc/ending_signals.h"
#include "pc/unparted.h"

namespace keyvane {
namespace {

sigset_t CurrentMask() {
  sigset_t mask;
  ::sigprocmask(SIG_BLOCK, nullptr, &mask);
  return mask;
}

bool AllEndingHeld(const sigset_t& mask) {
  for (int sig : kEndingSignals) {
    if (sigismember(&mask, sig) != 1) return false;
  }
  return true;
}

TEST(EndingSignalsHeld, HoldsTheEndingSignalsUntilTheOutermostStretchEnds) {
  // A signal the caller held already stays held afterwards; one it did not hold is let in again.
  sigset_t before_mask;
  sigemptyset(&before_mask);
  sigaddset(&before_mask, SIGUSR1);
  sigset_t saved;
  ::sigprocmask(SIG_SETMASK, &before_mask, &saved);
  {
    const EndingSignalsHeld outer;
    EXPECT_TRUE(AllEndingHeld(CurrentMask()));
    {
      const EndingSignalsHeld inner;
      EXPECT_TRUE(AllEndingHeld(CurrentMask()));
    }
    EXPECT_TRUE(AllEndingHeld(CurrentMask())) << "the inner end let the signals in inside the outer stretch";
  }
  const sigset_t after = CurrentMask();
  EXPECT_EQ(sigismember(&after, SIGUSR1), 1);
  EXPECT_EQ(sigismember(&after, SIGTERM), 0);
  EXPECT_EQ(sigismember(&after, SIGINT), 0);
  ::sigprocmask(SIG_SETMASK, &saved, nullptr);
}

// A signal sent inside the stretch lands after it.
TEST(EndingSignalsHeld, ASignalSentInsideLandsAfterTheStretch) {
  static volatile sig_atomic_t landed = 0;
  struct sigaction action {};
  action.sa_handler = [](int) { landed = 1; };
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGUSR2, &action, &before), 0);
  {
    const EndingSignalsHeld held;
    ::raise(SIGUSR2);
    EXPECT_EQ(landed, 0);
  }
  EXPECT_EQ(landed, 1);
  ::sigaction(SIGUSR2, &before, nullptr);
}

}  // namespace
}  // namespace keyvane
