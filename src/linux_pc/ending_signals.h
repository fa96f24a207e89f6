// Linux PC: the emulated PC on a Linux host, the Linux program only.
// The signals by which a user or the system asks a run to end, and a way to hold them back while a
// change that must not be parted (both scripts switched or appended to together) is made.
#pragma once

#include <signal.h>

#include "pc/unparted.h"

namespace keyvane {

// Every signal whose default action ends the process is one of these two kinds: the ones a user or
// the system sends to end the run, and the faults of the program itself.
inline constexpr int kEndingSignals[] = {SIGTERM, SIGHUP,  SIGINT,    SIGQUIT, SIGUSR1,
                                         SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};
inline constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

// While one lives, the signals it holds wait: one that comes lands before the change or after it,
// never inside. The one place signals are held back, for the store and the terminal device alike.
class SignalsHeld {
 public:
  // The ending signals: a change to the store is made whole. Faults cannot wait and are not held,
  // and nothing holds SIGKILL.
  static sigset_t Ending() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : kEndingSignals) sigaddset(&held, sig);
    return held;
  }
  // Every signal: the state a handler serves changes with no handler running.
  static sigset_t All() {
    sigset_t held;
    sigfillset(&held);
    return held;
  }
  explicit SignalsHeld(const sigset_t& held) { ::sigprocmask(SIG_BLOCK, &held, &before_); }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_{};
};

}  // namespace keyvane
