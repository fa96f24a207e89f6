// The signals by which a user or the system asks a run to end, and a way to hold them back while a
// change that must not be parted (both scripts switched or appended to together) is made.
#pragma once

#include <signal.h>

namespace keyvane {

// Every signal whose default action ends the process is one of these two kinds: the ones a user or
// the system sends to end the run, and the faults of the program itself.
inline constexpr int kEndingSignals[] = {SIGTERM, SIGHUP,  SIGINT,    SIGQUIT, SIGUSR1,
                                         SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};
inline constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

// While one lives, the ending signals wait: one that comes lands before the change or after it,
// never inside. Faults cannot wait and are not held, and nothing holds SIGKILL.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : kEndingSignals) sigaddset(&held, sig);
    ::sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~EndingSignalsHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t before_{};
};

}  // namespace keyvane
