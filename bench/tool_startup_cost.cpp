// The instructions a whole run of keyvane costs, from process start (the dynamic linker included),
// against dialog showing a menu: each program runs under callgrind in a pseudo-terminal of 80x25,
// waits at its menu until the screen has been still for a moment, is given the key that leaves
// it, and ends. A program of its own, not a Google Benchmark: its main() is linked in place of
// benchmark_main's. Needs valgrind, and dialog for the peer (bash .ci/setup --bench).
//
//   build-bench/tool_startup_cost build-bench/keyvane
//
// prints: the instructions from process start to the end of the first flush that puts the menu on
// the terminal, those of the whole run (start, menu, Q), those of the same run without callgrind's
// dumps (what `valgrind --tool=callgrind keyvane` reports), those of `dialog --menu` (start, menu,
// Esc), and the ratio of the runs. Callgrind dumps after each TerminalDevice::Flush. The first
// frame is the stretch up to the first dump whose flush called write(2) from a wait for a key
// (not from Console::Present, which shows what start-up drew so far when it outlasts a clock tick,
// as it can under callgrind); the tool fails when no such flush wrote. A run's path depends on that
// timing, so the dumped run is taken again until its parts add up to the undumped run's count
// within 0.5%. The store is the three macros of the other benchmarks, on a drive C: of its own.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"

namespace keyvane::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs `argv` in a pseudo-terminal with `environment` added, waits for `wait_for` on its screen and
// then for 300 ms without output, types `keys`, and waits for the end. False when the text never
// came or the program did not end within a minute.
bool RunInTerminal(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                   const std::string& wait_for, const std::string& keys) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) return false;
  if (child == 0) {
    ::setenv("TERM", "xterm-256color", 1);
    for (const std::string& setting : environment) ::putenv(const_cast<char*>(setting.c_str()));
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  std::string screen;
  bool typed = false;
  auto last_output = Clock::now();
  const auto give_up = Clock::now() + std::chrono::minutes(1);
  while (Clock::now() < give_up) {
    pollfd fd{master, POLLIN, 0};
    if (::poll(&fd, 1, 50) > 0) {
      char buffer[4096];
      const ssize_t got = ::read(master, buffer, sizeof buffer);
      if (got <= 0) break;  // the program has ended and its terminal is gone
      screen.append(buffer, static_cast<std::size_t>(got));
      last_output = Clock::now();
    }
    if (!typed && screen.find(wait_for) != std::string::npos &&
        Clock::now() - last_output > std::chrono::milliseconds(300)) {
      if (::write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) break;
      typed = true;
    }
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(master);
  return typed;
}

// The "totals:" line of one callgrind output file.
std::optional<unsigned long long> Totals(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("totals:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 10);
  }
  return std::nullopt;
}

// Whether some function whose name contains `caller` calls one whose name contains one of
// `callees` in one callgrind file (written with --compress-strings=no, so that every function is
// named in full wherever it appears).
bool Calls(const fs::path& file, std::string_view caller, std::initializer_list<std::string_view> callees) {
  std::ifstream in(file);
  std::string line;
  bool in_caller = false;
  while (std::getline(in, line)) {
    if (line.rfind("fn=", 0) == 0) {
      in_caller = line.find(caller) != std::string::npos;
    } else if (in_caller && line.rfind("cfn=", 0) == 0) {
      const std::string_view callee = std::string_view(line).substr(4);
      for (std::string_view wanted : callees) {
        if (callee == wanted || (wanted.size() > 5 && callee.find(wanted) != std::string_view::npos)) return true;
      }
    }
  }
  return false;
}

// The flush that ends one dumped stretch wrote to the terminal: Flush called write(2), itself or
// through the helpers it writes by.
bool FlushWrote(const fs::path& part) { return Calls(part, "TerminalDevice::Flush", {"write", "WriteAll", "WriteRaw"}); }

// How many times the screen was shown outside a wait for a key (Console::Present: once a clock
// tick has passed during work, which under callgrind's slowness happens during the start-up and at
// full speed hardly ever, and after each command run).
unsigned long long Presents(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  bool presenting = false;
  unsigned long long calls = 0;
  while (std::getline(in, line)) {
    if (line.rfind("cfn=", 0) == 0) {
      presenting = line.find("TerminalDevice::Present") != std::string::npos;
    } else if (presenting && line.rfind("calls=", 0) == 0) {
      calls += std::strtoull(line.c_str() + 6, nullptr, 10);
      presenting = false;
    }
  }
  return calls;
}

// The callgrind files of one run, in the order they were dumped: the numbered parts, then the last.
std::vector<fs::path> Dumps(const fs::path& base) {
  std::vector<fs::path> parts;
  for (int k = 1;; ++k) {
    fs::path part = base.string() + "." + std::to_string(k);
    if (!fs::exists(part)) break;
    parts.push_back(part);
  }
  if (fs::exists(base)) parts.push_back(base);
  return parts;
}

int Measure(const std::string& keyvane) {
  support::TempDrive drive;
  {
    VirtualDevice device;
    ScriptThreeMacros(device);
    PressText(device, "q");
    if (!RunOn(device, drive)) return 1;
  }
  const fs::path out = drive / "callgrind";
  fs::create_directories(out);
  const std::vector<std::string> callgrind = {"valgrind", "--tool=callgrind", "--quiet", "--compress-strings=no"};

  // The run without dumps first: its count is what `valgrind --tool=callgrind keyvane` reports.
  // Then runs dumped after each flush, until one took the same path, its parts adding up to the
  // same count within 0.5%: Console::Busy shows the screen once a clock tick has passed during
  // work, which under callgrind's slowness the start-up sometimes does, and then the menu's flush
  // follows one of what start-up drew so far.
  const fs::path undumped_file = out / "undumped";
  std::vector<std::string> run = callgrind;
  run.push_back("--callgrind-out-file=" + undumped_file.string());
  run.push_back(keyvane);
  if (!RunInTerminal(run, {"KEYVANE_DRIVE_C=" + drive.path().string()}, "Q)uit", "q")) {
    std::fprintf(stderr, "keyvane never showed its menu\n");
    return 1;
  }
  const unsigned long long undumped = Totals(undumped_file).value_or(0);

  unsigned long long whole = 0;
  unsigned long long first_frame = 0;
  std::size_t first_flush = 0;  // the number of the flush that drew the first frame, from 1
  std::size_t flushes = 0;
  for (int attempt = 0; attempt < 10 && first_flush == 0; ++attempt) {
    const fs::path base = out / ("dumped-" + std::to_string(attempt));
    run = callgrind;
    run.push_back("--callgrind-out-file=" + base.string());
    run.push_back("--dump-after=keyvane::TerminalDevice::Flush*");
    run.push_back(keyvane);
    if (!RunInTerminal(run, {"KEYVANE_DRIVE_C=" + drive.path().string()}, "Q)uit", "q")) {
      std::fprintf(stderr, "keyvane never showed its menu\n");
      return 1;
    }
    const std::vector<fs::path> parts = Dumps(base);
    whole = 0;
    for (const fs::path& part : parts) whole += Totals(part).value_or(0);
    if (static_cast<double>(whole > undumped ? whole - undumped : undumped - whole) >
        0.005 * static_cast<double>(undumped)) {
      continue;
    }
    // The first frame: the stretch up to the end of the first flush that a wait for a key made
    // and that wrote to the terminal (a flush made while busy shows what start-up drew so far).
    unsigned long long sum = 0;
    for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
      sum += Totals(parts[k]).value_or(0);
      if (Presents(parts[k]) == 0 && FlushWrote(parts[k])) {
        first_flush = k + 1;
        first_frame = sum;
        break;
      }
    }
    flushes = parts.size() - 1;
    if (first_flush == 0) {
      std::fprintf(stderr, "no flush of keyvane's wrote to the terminal: there is no first frame to count to\n");
      return 1;
    }
  }
  if (first_flush == 0) {
    std::fprintf(stderr, "no dumped run took the undumped run's path\n");
    return 1;
  }

  run = callgrind;
  run.push_back("--callgrind-out-file=" + (out / "dialog").string());
  for (const char* arg :
       {"dialog", "--menu", "Keyvane 3.0", "12", "40", "4", "A", "Add", "D", "Delete", "V", "View", "Q", "Quit"}) {
    run.push_back(arg);
  }
  if (!RunInTerminal(run, {}, "Quit", "\x1b")) {
    std::fprintf(stderr, "dialog never showed its menu (is it installed?)\n");
    return 1;
  }
  const unsigned long long dialog = Totals(out / "dialog").value_or(0);
  if (whole == 0 || dialog == 0 || undumped == 0) {
    std::fprintf(stderr, "no counts from callgrind\n");
    return 1;
  }
  std::printf("keyvane, process start to the first menu frame: %llu instructions (flush %zu of %zu%s)\n",
              first_frame, first_flush, flushes,
              first_flush > 1 ? "; start-up outlasted a clock tick and showed the screen while busy" : "");
  std::printf("keyvane, whole run (start, menu, Q):           %llu instructions\n", whole);
  std::printf("keyvane, the same run without the dumps:        %llu instructions\n", undumped);
  std::printf("dialog --menu, whole run (start, menu, Esc):   %llu instructions\n", dialog);
  std::printf("keyvane's run against dialog's:                %.3f\n",
              static_cast<double>(whole) / static_cast<double>(dialog));
  return 0;
}

}  // namespace
}  // namespace keyvane::bench

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tool_startup_cost KEYVANE_BINARY\n");
    return 2;
  }
  return keyvane::bench::Measure(argv[1]);
}
