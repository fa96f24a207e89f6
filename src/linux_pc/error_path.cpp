// The error path on the Linux PC: exceptions underneath.
#include "pc/error_path.h"

#include <new>

#include "pc/console.h"
#include "pc/dos_error.h"

namespace keyvane {
namespace {

// Thrown by RequestRetry out of the trap's handler back to RunTrapHandler.
struct RetryRequest {};

}  // namespace

bool Attempt(CallRef<void()> operation, CallRef<void(const DosError& error)> on_error) {
  try {
    operation();
    return true;
  } catch (const DosError& error) {
    on_error(error);
    return false;
  }
}

void CutBackOnError(CallRef<void()> operation, CallRef<void()> clean_up) {
  try {
    operation();
  } catch (const DosError&) {
    clean_up();
    throw;
  }
}

void RaiseDosError(int number, const std::source_location& where) { throw DosError(number, CallAddress::Of(where)); }

void RaiseDosError(int number, const std::source_location& where, HostFailure host) {
  throw DosError(number, CallAddress::Of(where), std::move(host));
}

void RaiseAgain(const DosError& error) { throw error; }

void RaiseBreak() { throw BreakRequested{}; }

void EndRun(int status) { throw ProgramEnd{status}; }

bool RunTrapHandler(CallRef<void(const DosError& error)> handler, const DosError& error) {
  try {
    handler(error);
    return false;
  } catch (const RetryRequest&) {
    return true;
  }
}

void RequestRetry() { throw RetryRequest{}; }

int RunToEnd(CallRef<int()> run, CallRef<int()> after_break, CallRef<int(const DosError& error)> after_error,
             const std::source_location& where) {
  try {
    return run();
  } catch (const ProgramEnd& end) {
    return end.status;
  } catch (const BreakRequested&) {
    return after_break();
  } catch (const DosError& error) {
    return after_error(error);
  } catch (const std::bad_alloc&) {
    // Text that does not fit in memory (a script line of gigabytes) ends like every other failure.
    return after_error(DosError(kOutOfStringSpace, CallAddress::Of(where)));
  }
}

}  // namespace keyvane
