// Shared PC, compiled by both PCs (the Linux program and KEYVANE.EXE).
// The one way errors travel through the screens and the store: an operation run with a catcher,
// the clean-up after a failed step, raising an error again, the break, the end of the run, and the
// error trap's retry. The screens and the store hold no try, catch or throw of their own, only
// these calls, so that a build without exceptions can carry the same code.
//
// On the Linux PC these travel by C++ exceptions underneath. A build without exceptions implements
// the same calls by jumping (__builtin_setjmp at each catcher, __builtin_longjmp at each raise),
// and a jump runs no destructor in the frames it leaves. Hence the rule for every caller:
//
//   Between a catcher (Attempt, CutBackOnError, RunTrapHandler) and a call inside it that can
//   raise, no frame may hold a local that owns memory or anything else that must be given back
//   (std::string, std::vector, a std::function holding a large capture, unique_ptr, an open
//   channel that only a destructor closes): a jump past it would leak it. Such locals belong in
//   the frame that calls the catcher, or in the state of the run. What goes on past every catcher
//   to RunToEnd ends the run, and the end of the run gives everything back, so the frames on that
//   way are free.
//
// The catchers take their work as CallRef, a borrowed callable that owns nothing, never as
// std::function. This header needs nothing a freestanding build lacks.
#pragma once

#include <source_location>
#include <type_traits>

namespace keyvane {

class DosError;

// A callable borrowed for the one call it is passed to: a pointer to the caller's object and the
// function that calls it. It owns nothing, so nothing is lost when a jump leaves the frame holding
// it; the callable must outlive the call (a lambda written in the call's arguments does).
template <typename Signature>
class CallRef;

template <typename Result, typename... Args>
class CallRef<Result(Args...)> {
 public:
  template <typename Callable, typename = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<Callable>, CallRef> &&
                                                           std::is_invocable_r_v<Result, Callable&, Args...>>>
  CallRef(Callable&& callable) noexcept  // NOLINT(google-explicit-constructor): a lambda passes as it is
      : object_(const_cast<void*>(static_cast<const void*>(&callable))),
        call_([](void* object, Args... args) -> Result {
          return (*static_cast<std::remove_reference_t<Callable>*>(object))(static_cast<Args&&>(args)...);
        }) {}

  Result operator()(Args... args) const { return call_(object_, static_cast<Args&&>(args)...); }

 private:
  void* object_;
  Result (*call_)(void*, Args...);
};

// Runs `operation`. When a DosError is raised in it, the operation is left where it failed,
// `on_error` runs with the error, and the result is false; true when the operation finished.
// `on_error` may raise the error again (RaiseAgain) or raise another; either goes to the next
// catcher out. Only DosError is caught: the break and the end of the run pass through.
bool Attempt(CallRef<void()> operation, CallRef<void(const DosError& error)> on_error);

// Runs `operation`. When a DosError is raised in it, `clean_up` runs and then the same error goes
// on to the next catcher out, unchanged. Nothing runs after an operation that finishes.
void CutBackOnError(CallRef<void()> operation, CallRef<void()> clean_up);

// Raises `error` once more, with its number and its address, to the next catcher out.
[[noreturn]] void RaiseAgain(const DosError& error);

// Raises the break (Ctrl+C in an entry line): no catcher but the run's end takes it.
[[noreturn]] void RaiseBreak();

// Ends the run with exit status `status` (after EndProgram has closed every channel): no catcher
// but the run's end takes it.
[[noreturn]] void EndRun(int status);

// Runs the error trap's `handler` for `error`. True when the handler asked for the failed
// operation to be run again (RequestRetry); false when it returned. An error raised in the handler
// goes on to the next catcher out.
bool RunTrapHandler(CallRef<void(const DosError& error)> handler, const DosError& error);

// Leaves the handler that RunTrapHandler runs, asking for the failed operation again.
[[noreturn]] void RequestRetry();

// Runs the program's `run` and gives its exit status, or the status of the way it ended early:
// EndRun's status; after a break, what `after_break` gives; after a DosError that nothing caught,
// what `after_error` gives for it. Memory that runs out while text is handled is error 14 "Out of
// string space" raised at `where`.
int RunToEnd(CallRef<int()> run, CallRef<int()> after_break, CallRef<int(const DosError& error)> after_error,
             const std::source_location& where = std::source_location::current());

}  // namespace keyvane
