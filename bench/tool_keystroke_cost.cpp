// The instructions one keystroke costs, from the keyboard read that takes it to the flushed frame,
// counted by callgrind (the same count on a busy machine as on an idle one). A program of its own,
// not a Google Benchmark: its main() is linked in place of benchmark_main's.
//
//   valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file=/dev/null build-bench/tool_keystroke_cost typing
//
// and read "Collected" in callgrind's summary. Only the bracketed stretch is instrumented:
//   start   from the PC being set up (a store of three macros on drive C:) to the first menu frame
//   typing  a character typed into the add dialogue's command line (the 10th of the line)
//   menu    the key that leaves the listing, the menu drawn afresh and flushed
// The frames go through the frame encoder as on the terminal (pen carried, 16 colours), without
// the write(2), which callgrind does not count anyway.
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench_support.h"

namespace keyvane::bench {
namespace {

void AddThreeMacros(const support::TempDrive& drive) {
  VirtualDevice device;
  ScriptThreeMacros(device);
  PressText(device, "q");
  if (!RunOn(device, drive)) std::abort();
}

int Measure(const std::string& what) {
  support::TempDrive drive;
  AddThreeMacros(drive);

  EncodingDevice device(false, false);
  int measured_key = 0;  // which key, counted from 1, opens the measured stretch; 0: the start
  if (what == "start") {
    PressText(device, "q");
  } else if (what == "typing") {
    PressText(device, "a");
    PressText(device, "dir /w /p /o:gen");
    Press(device, support::kEnter);
    Press(device, support::kEnter);
    Press(device, support::kEsc);
    PressText(device, "q");
    measured_key = 1 + 10;
  } else if (what == "menu") {
    PressText(device, "v");
    PressText(device, " ");
    PressText(device, "q");
    measured_key = 2;
  } else {
    std::fprintf(stderr, "usage: tool_keystroke_cost start|typing|menu\n");
    return 2;
  }

  int keys = 0;
  bool measuring = false;
  int stretches = 0;
  device.on_key = [&](const KeyStroke&) {
    if (++keys == measured_key) {
      CALLGRIND_START_INSTRUMENTATION;
      measuring = true;
    }
  };
  device.on_idle = [&](const Frame&) {
    if (!measuring) return;
    CALLGRIND_STOP_INSTRUMENTATION;
    measuring = false;
    ++stretches;
  };

  PcSettings settings;
  settings.drive_c = drive.path();
  if (measured_key == 0) {
    CALLGRIND_START_INSTRUMENTATION;
    measuring = true;
  }
  {
    Pc pc(device, support::BlankScreen(), settings);
    try {
      RunKeyvane(pc);
    } catch (const KeyScriptExhausted&) {
      std::fprintf(stderr, "the key script ran out before the program ended\n");
      return 1;
    }
  }
  if (stretches != 1 || !device.script_done()) {
    std::fprintf(stderr, "measured %d stretches instead of one\n", stretches);
    return 1;
  }
  std::printf("%s: one stretch measured, %llu frames flushed in the run\n", what.c_str(),
              static_cast<unsigned long long>(device.flushes()));
  return 0;
}

}  // namespace
}  // namespace keyvane::bench

int main(int argc, char** argv) { return keyvane::bench::Measure(argc > 1 ? argv[1] : ""); }
