/*
 * Checks how errors, breaks and the end of a run travel through Attempt, CutBackOnError,
 * RunTrapHandler and RunToEnd. The tests throw from small lambdas and record what ran in a step
 * list, a counter or a flag. Fail supplies a DosError with a known number and address, and
 * ErrorLeaving catches the one that gets out so that both can be compared. A break is not a
 * DosError: Attempt and CutBackOnError let it by, and RunToEnd turns it into an exit status.
 */
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <source_location>
#include <string>
#include <vector>

#include "pc/console.h"
#include "pc/dos_error.h"
#include "pc/error_path.h"

namespace keyvane {
namespace {

DosError ErrorAt(int number, int line) {
  return DosError(number, CallAddress{0x1234, static_cast<std::uint16_t>(line)});
}

// Being noreturn lets a lambda declared to return int end in this call without a return statement.
[[noreturn]] void Fail(int number, int line) { throw ErrorAt(number, line); }

// Runs `body` and gives the DosError that leaves it, or number -1 when none does.
DosError ErrorLeaving(const std::function<void()>& body) {
  try {
    body();
  } catch (const DosError& error) {
    return error;
  }
  return ErrorAt(-1, 0);
}

TEST(ErrorPathAttempt, GivesTheErrorToItsHandlerAndTellsWhetherTheOperationFinished) {
  std::vector<std::string> steps;
  EXPECT_TRUE(Attempt([&] { steps.push_back("done"); }, [&](const DosError&) { steps.push_back("handler"); }));
  EXPECT_EQ(steps, std::vector<std::string>{"done"});

  steps.clear();
  int seen = 0;
  EXPECT_FALSE(Attempt(
      [&] {
        steps.push_back("before");
        Fail(kFileNotFound, 7);
        steps.push_back("after");
      },
      [&](const DosError& error) {
        seen = error.number();
        steps.push_back("handler");
      }));
  EXPECT_EQ(steps, (std::vector<std::string>{"before", "handler"}));
  EXPECT_EQ(seen, kFileNotFound);
}

TEST(ErrorPathAttempt, RaisingAgainKeepsNumberAndAddressForTheNextCatcherOut) {
  int inner = 0;
  const DosError out = ErrorLeaving([&] {
    Attempt([] { Fail(kDiskFull, 42); },
            [&](const DosError& error) {
              // Counting shows that the handler ran once: an error raised inside the handler must
              // leave Attempt, not come back to the same handler.
              ++inner;
              RaiseAgain(error);
            });
  });
  EXPECT_EQ(inner, 1);
  EXPECT_EQ(out.number(), kDiskFull);
  EXPECT_EQ(out.where().segment, 0x1234);
  EXPECT_EQ(out.where().offset, 42);
}

TEST(ErrorPathAttempt, TheBreakAndTheEndOfTheRunPassThroughUncaught) {
  bool handled = false;
  EXPECT_THROW(Attempt([] { RaiseBreak(); }, [&](const DosError&) { handled = true; }), BreakRequested);
  EXPECT_THROW(Attempt([] { EndRun(3); }, [&](const DosError&) { handled = true; }), ProgramEnd);
  EXPECT_FALSE(handled);
}

TEST(ErrorPathCutBack, CleansUpOnlyAfterAFailureAndTheSameErrorGoesOn) {
  int clean_ups = 0;
  // The counter stays at 0 here and is used again for the break at the end, so one clean-up in
  // either place would show.
  CutBackOnError([] {}, [&] { ++clean_ups; });
  EXPECT_EQ(clean_ups, 0);

  std::vector<std::string> steps;
  const DosError out = ErrorLeaving([&] {
    CutBackOnError(
        [&] {
          steps.push_back("write");
          Fail(kDeviceIoError, 9);
        },
        [&] { steps.push_back("cut back"); });
  });
  EXPECT_EQ(steps, (std::vector<std::string>{"write", "cut back"}));
  EXPECT_EQ(out.number(), kDeviceIoError);
  EXPECT_EQ(out.where().offset, 9);

  // A break is no failure of the operation: nothing is cut back.
  EXPECT_THROW(CutBackOnError([] { RaiseBreak(); }, [&] { ++clean_ups; }), BreakRequested);
  EXPECT_EQ(clean_ups, 0);
}

TEST(ErrorPathTrapHandler, TellsARetryFromAReturnAndPassesItsErrorsOn) {
  const DosError error = ErrorAt(kFileNotFound, 1);
  int runs = 0;
  EXPECT_TRUE(RunTrapHandler(
      [&](const DosError& given) {
        // The comparison adds 1 when the handler was given the right error. Together with the
        // plain return below, which adds 1 more, that makes the 2 expected.
        runs += given.number() == kFileNotFound;
        RequestRetry();
      },
      error));
  EXPECT_FALSE(RunTrapHandler([&](const DosError&) { ++runs; }, error));
  EXPECT_EQ(runs, 2);
  const DosError out = ErrorLeaving([&] { RunTrapHandler([](const DosError& given) { RaiseAgain(given); }, error); });
  EXPECT_EQ(out.number(), kFileNotFound);
}

// Each way a run can end, and the status it ends with.
TEST(ErrorPathRunToEnd, EachWayOfEndingGivesItsStatus) {
  struct Case {
    const char* name;
    std::function<int()> run;
    int status;
    int reported;  // the error number the report is written for; 0 for none
  };
  // The 130 and the 1 come from the two lambdas handed to RunToEnd, while 4 and 9 come from the
  // run itself. Memory running out has no DosError of its own, so it must reach the error lambda
  // as kOutOfStringSpace.
  const std::vector<Case> cases = {
      {"finishes", [] { return 4; }, 4, 0},
      {"ends the run", []() -> int { EndRun(0); }, 0, 0},
      {"ends the run with a status", []() -> int { EndRun(9); }, 9, 0},
      {"breaks", []() -> int { RaiseBreak(); }, 130, 0},
      {"fails", []() -> int { Fail(kPermissionDenied, 5); }, 1, kPermissionDenied},
      {"runs out of memory", []() -> int { throw std::bad_alloc(); }, 1, kOutOfStringSpace},
  };
  for (const Case& c : cases) {
    // Stays 0 unless the error lambda runs, which is how the cases without a report are told
    // apart.
    int reported = 0;
    const int status = RunToEnd(
        c.run, [] { return 130; },
        [&](const DosError& error) {
          reported = error.number();
          return 1;
        });
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(reported, c.reported) << c.name;
  }
}

TEST(ErrorPathRunToEnd, MemoryThatRunsOutIsReportedAtTheGivenPlace) {
  const std::source_location here = std::source_location::current();
  CallAddress reported{};
  RunToEnd([]() -> int { throw std::bad_alloc(); }, [] { return 0; },
           [&](const DosError& error) {
             reported = error.where();
             return 1;
           },
           here);
  const CallAddress expected = CallAddress::Of(here);
  EXPECT_EQ(reported.segment, expected.segment);
  EXPECT_EQ(reported.offset, expected.offset);
}

}  // namespace
}  // namespace keyvane
