// The instructions a whole run of keyvane costs, from process start (the dynamic linker included),
// against dialog showing a menu: each program runs under callgrind in a pseudo-terminal of 80x25,
// waits at its menu until the screen has been still for a moment, is given the key that leaves
// it, and ends. A program of its own, not a Google Benchmark: its main() is linked in place of
// benchmark_main's. Needs valgrind, and dialog for the peer (bash .ci/setup --bench).
//
//   build-bench/tool_startup_cost build-bench/keyvane
//
// prints: the instructions from process start to the first menu frame flushed to the terminal
// (callgrind dumps after each flush; the first dump is that stretch), those of the whole run
// (start, menu, Q), those of `dialog --menu` (start, menu, Esc), and the ratio of the two runs.
// The store is the three macros of the other benchmarks, on a drive C: of its own.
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
  const std::vector<std::string> callgrind = {"valgrind", "--tool=callgrind", "--quiet"};

  std::vector<std::string> run = callgrind;
  run.push_back("--callgrind-out-file=" + (out / "keyvane").string());
  run.push_back("--dump-after=keyvane::TerminalDevice::Flush*");
  run.push_back(keyvane);
  if (!RunInTerminal(run, {"KEYVANE_DRIVE_C=" + drive.path().string()}, "Q)uit", "q")) {
    std::fprintf(stderr, "keyvane never showed its menu\n");
    return 1;
  }
  const std::vector<fs::path> parts = Dumps(out / "keyvane");
  unsigned long long whole = 0;
  for (const fs::path& part : parts) whole += Totals(part).value_or(0);
  const unsigned long long first_frame = parts.empty() ? 0 : Totals(parts.front()).value_or(0);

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
  if (whole == 0 || dialog == 0) {
    std::fprintf(stderr, "no counts from callgrind\n");
    return 1;
  }
  std::printf("keyvane, process start to the first menu frame: %llu instructions\n", first_frame);
  std::printf("keyvane, whole run (start, menu, Q):           %llu instructions\n", whole);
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
