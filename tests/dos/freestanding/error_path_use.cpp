// Compiled (syntax only) with the DOS build's flags: the error path used the ways the store and
// the screens use it, with the lambdas they pass, where there are no exceptions.
#include "pc/error_path.h"

namespace keyvane {

void CloseChannel(int channel);
void WriteLine(int channel, const char* text);

bool OpenOrNot(int channel) {
  int opened = 0;
  return Attempt([&] { opened = channel; }, [](const DosError& error) { RaiseAgain(error); }) && opened != 0;
}

void AppendOrCutBack(int channel, const char* text) {
  CutBackOnError([&] { WriteLine(channel, text); },
                 [&] { Attempt([&] { CloseChannel(channel); }, [](const DosError&) {}); });
}

struct Trap {
  void (*handler)(const DosError& error);
};

void GuardOnce(const Trap& trap, CallRef<void()> operation) {
  for (bool retry = true; retry;) {
    retry = false;
    Attempt(operation, [&](const DosError& error) { retry = RunTrapHandler(trap.handler, error); });
  }
}

void RetryingHandler(const DosError&) { RequestRetry(); }

int Run(int version) {
  Trap trap{RetryingHandler};
  return RunToEnd(
      [&] {
        if (version < 2) EndRun(0);
        GuardOnce(trap, [&] { AppendOrCutBack(1, "x"); });
        if (!OpenOrNot(version)) RaiseBreak();
        return 0;
      },
      [] { return 130; }, [](const DosError&) { return 1; });
}

}  // namespace keyvane
