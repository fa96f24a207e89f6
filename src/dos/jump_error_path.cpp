// The error path on the real PC, which has no exceptions: each catcher marks its place with
// __builtin_setjmp and links itself into a chain; a raise jumps with __builtin_longjmp to the nearest
// catcher that takes what is raised. A jump runs no destructor in the frames it leaves, hence the
// rule in platform/error_path.h that no such frame holds anything to give back.
#include <new>

#include "pc/dos_error.h"
#include "pc/error_path.h"

namespace keyvane {
namespace {

// What travels: a DosError, the break, the end of the run, or the trap handler's retry.
enum class Flight { kError, kBreak, kEnd, kRetry };

struct Catcher {
  void* jump[5];
  Catcher* outer;
  bool takes_errors;  // Attempt and CutBackOnError
  bool takes_retry;   // RunTrapHandler
  bool takes_all;     // RunToEnd
};

Catcher* innermost = nullptr;
Flight flight = Flight::kError;
DosError flight_error(0, CallAddress{});
int end_status = 0;
std::source_location out_of_memory_at;

// Links `catcher` in; Unlink takes it out again, whether its work finished or a jump came back.
void Link(Catcher& catcher) {
  catcher.outer = innermost;
  innermost = &catcher;
}
void Unlink(Catcher& catcher) { innermost = catcher.outer; }

[[noreturn]] void Fly(Flight what) {
  flight = what;
  for (Catcher* catcher = innermost; catcher != nullptr; catcher = catcher->outer) {
    const bool takes = catcher->takes_all || (what == Flight::kError && catcher->takes_errors) ||
                       (what == Flight::kRetry && catcher->takes_retry);
    if (takes) __builtin_longjmp(catcher->jump, 1);
  }
  // Nothing runs outside RunToEnd that can raise: reaching here is the program's own fault.
  __builtin_trap();
}

// Text that does not fit in memory ends like every other failure: error 14, where RunToEnd was
// called, raised from inside operator new to the nearest catcher.
void OutOfStringSpace() { RaiseDosError(kOutOfStringSpace, out_of_memory_at); }

}  // namespace

void RaiseDosError(int number, const std::source_location& where) {
  flight_error = DosError(number, CallAddress::Of(where));
  Fly(Flight::kError);
}

void RaiseAgain(const DosError& error) {
  if (&error != &flight_error) flight_error = error;
  Fly(Flight::kError);
}

void RaiseBreak() { Fly(Flight::kBreak); }

void EndRun(int status) {
  end_status = status;
  Fly(Flight::kEnd);
}

void RequestRetry() { Fly(Flight::kRetry); }

bool Attempt(CallRef<void()> operation, CallRef<void(const DosError& error)> on_error) {
  Catcher catcher{{}, nullptr, true, false, false};
  Link(catcher);
  if (__builtin_setjmp(catcher.jump) == 0) {
    operation();
    Unlink(catcher);
    return true;
  }
  Unlink(catcher);
  // A copy: what on_error does may raise another error over the one in flight.
  const DosError error = flight_error;
  on_error(error);
  return false;
}

void CutBackOnError(CallRef<void()> operation, CallRef<void()> clean_up) {
  Catcher catcher{{}, nullptr, true, false, false};
  Link(catcher);
  if (__builtin_setjmp(catcher.jump) == 0) {
    operation();
    Unlink(catcher);
    return;
  }
  Unlink(catcher);
  const DosError error = flight_error;
  clean_up();
  RaiseAgain(error);
}

bool RunTrapHandler(CallRef<void(const DosError& error)> handler, const DosError& error) {
  Catcher catcher{{}, nullptr, false, true, false};
  Link(catcher);
  if (__builtin_setjmp(catcher.jump) == 0) {
    handler(error);
    Unlink(catcher);
    return false;
  }
  Unlink(catcher);
  return true;
}

int RunToEnd(CallRef<int()> run, CallRef<int()> after_break, CallRef<int(const DosError& error)> after_error,
             const std::source_location& where) {
  out_of_memory_at = where;
  const std::new_handler before = std::set_new_handler(&OutOfStringSpace);
  Catcher catcher{{}, nullptr, false, false, true};
  Link(catcher);
  int status;
  if (__builtin_setjmp(catcher.jump) == 0) {
    status = run();
    Unlink(catcher);
  } else {
    Unlink(catcher);
    // The end of the run is what follows from here: memory running out now has nowhere to go.
    std::set_new_handler(before);
    switch (flight) {
      case Flight::kEnd: status = end_status; break;
      case Flight::kBreak: status = after_break(); break;
      default: {
        const DosError error = flight_error;
        status = after_error(error);
        break;
      }
    }
  }
  std::set_new_handler(before);
  return status;
}

}  // namespace keyvane
