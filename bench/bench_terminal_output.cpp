// The bytes sent to the terminal over a whole session (start, add three macros, list, delete one,
// quit), against the lower bound: the UTF-8 bytes of the glyphs of the cells that changed at each
// flush. A full repaint at every change would be many times the bound; the aim is at most 1.25.
//
//   build-bench/bench_terminal_output
//
// Counters: bytes (written), bound, ratio (bytes / bound), later_ratio (the same without the first
// flush, which paints a terminal in an unknown state), flushes; visible_bound and visible_ratio,
// the same against only the cells whose look changed (not a blank that changes only in foreground
// or blink), which no terminal can beat. The argument is the colours (0: the 16 ANSI colours,
// 1: 24-bit, as where COLORTERM says so). And the bytes of one Backspace at the end of an entry
// line, whose bound is one cell. The second argument: 1 where the terminal erases in the
// background colour set (terminfo's bce: xterm, kitty), so that a full paint clears in the PC's
// background; 0 where it erases in its default one (GNU screen, or tmux as TERM=screen).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "bench_support.h"

namespace keyvane::bench {
namespace {

struct SessionBytes {
  std::uint64_t bytes = 0, bound = 0, later_bytes = 0, later_bound = 0, flushes = 0;
  std::uint64_t visible_bound = 0, later_visible_bound = 0;
};

SessionBytes RunSession(bool true_color, bool background_erase) {
  support::TempDrive drive;
  drive.Write("MACROS.BAT", support::kEmptyLoadScript);
  drive.Write("UNMAC.BAT", support::kEmptyUnloadScript);
  EncodingDevice device(true_color, true, background_erase);
  // KEYVANE_BENCH_TRACE=1 prints every flush whose bytes pass twice its bound, to find the waste
  // (with the bound of the cells whose look changed; CR, LF and BS written as \r, \n and \b);
  // KEYVANE_BENCH_TRACE=2 prints them all.
  if (const char* trace = std::getenv("KEYVANE_BENCH_TRACE"); trace && (*trace == '1' || *trace == '2')) {
    const bool all = *trace == '2';
    device.on_flush = [all, &device, visible_before = std::uint64_t{0}](const std::string& bytes,
                                                                        std::size_t bound) mutable {
      const std::uint64_t visible = device.visible_bound() - visible_before;
      visible_before = device.visible_bound();
      if (!all && bytes.size() <= 2 * bound) return;
      std::string shown;
      for (unsigned char c : bytes) {
        shown += c == 0x1b   ? std::string("\\e")
                 : c == '\r' ? std::string("\\r")
                 : c == '\n' ? std::string("\\n")
                 : c == '\b' ? std::string("\\b")
                             : std::string(1, static_cast<char>(c));
      }
      std::fprintf(stderr, "%zu bytes for %zu (%llu visible): %s\n", bytes.size(), bound,
                   static_cast<unsigned long long>(visible), shown.c_str());
    };
  }
  ScriptSession(device);
  if (!RunOn(device, drive) || !device.script_done()) {
    std::fprintf(stderr, "the scripted session did not run to its end\n");
    std::abort();
  }
  return SessionBytes{device.bytes_written(), device.lower_bound(),   device.later_bytes(),        device.later_bound(),
                      device.flushes(),       device.visible_bound(), device.later_visible_bound()};
}

void BM_SessionTerminalBytes(benchmark::State& state) {
  const bool true_color = state.range(0) != 0;
  const bool background_erase = state.range(1) != 0;
  SessionBytes last;
  for (auto _ : state) {
    last = RunSession(true_color, background_erase);
    benchmark::DoNotOptimize(last);
  }
  const double ratio = static_cast<double>(last.bytes) / static_cast<double>(last.bound);
  const double later_ratio = static_cast<double>(last.later_bytes) / static_cast<double>(last.later_bound);
  state.counters["bytes"] = static_cast<double>(last.bytes);
  state.counters["bound"] = static_cast<double>(last.bound);
  state.counters["ratio"] = ratio;
  state.counters["later_ratio"] = later_ratio;
  state.counters["flushes"] = static_cast<double>(last.flushes);
  const double visible_ratio = static_cast<double>(last.bytes) / static_cast<double>(last.visible_bound);
  const double later_visible_ratio =
      static_cast<double>(last.later_bytes) / static_cast<double>(last.later_visible_bound);
  state.counters["visible_bound"] = static_cast<double>(last.visible_bound);
  state.counters["visible_ratio"] = visible_ratio;
  const std::string label = std::string(true_color ? "24-bit colour" : "16 colours") +
                            (background_erase ? ", erase in the background set" : "");
  state.SetLabel(label);
  // Google Benchmark calls this more than once while it settles the iteration count; say it once.
  static std::set<std::string> told;
  if (told.insert(label).second) {
    std::printf(
        "session, %s: %llu bytes written, lower bound %llu, ratio %.3f (%.3f after the first paint), "
        "%llu flushes; against the cells whose look changed, %llu: ratio %.3f (%.3f after the first paint)\n",
        label.c_str(), static_cast<unsigned long long>(last.bytes), static_cast<unsigned long long>(last.bound), ratio,
        later_ratio, static_cast<unsigned long long>(last.flushes), static_cast<unsigned long long>(last.visible_bound),
        visible_ratio, later_visible_ratio);
  }
}
BENCHMARK(BM_SessionTerminalBytes)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// The bytes of the flush after Backspace at the end of the add dialogue's command line ("dir"
// typed), whose lower bound is one cell: the blank where the r was.
std::size_t BackspaceBytes() {
  support::TempDrive drive;
  drive.Write("MACROS.BAT", support::kEmptyLoadScript);
  drive.Write("UNMAC.BAT", support::kEmptyUnloadScript);
  EncodingDevice device(false);
  PressText(device, "adir");
  Press(device, CharKey(8));
  Press(device, support::kEnter);  // "di", and no more commands
  Press(device, support::kEnter);
  Press(device, support::kEsc);  // no hot key: back to the menu
  PressText(device, "q");
  bool backspace_taken = false;
  std::optional<std::size_t> bytes;
  device.on_key = [&](const KeyStroke& key) { backspace_taken = key == CharKey(8); };
  device.on_flush = [&](const std::string& written, std::size_t) {
    if (backspace_taken && !bytes) bytes = written.size();
  };
  const bool ended = RunOn(device, drive);
  if (!ended || !bytes) {
    std::fprintf(stderr, "the Backspace was not flushed (%s)\n", ended ? "ended" : "stuck");
    std::abort();
  }
  return *bytes;
}

void BM_BackspaceTerminalBytes(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = BackspaceBytes();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  static bool told = false;
  if (!told) std::printf("Backspace at the end of an entry line: %zu bytes for one cell\n", bytes);
  told = true;
}
BENCHMARK(BM_BackspaceTerminalBytes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace keyvane::bench
