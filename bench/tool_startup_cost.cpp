// The instructions a whole run of keyvane costs, from process start (the dynamic linker included),
// against dialog showing a menu: each program runs under callgrind in a pseudo-terminal of 80x25,
// waits at its menu until the screen has been still for a moment, is given the key that leaves
// it, and ends. A program of its own, not a Google Benchmark: its main() is linked in place of
// benchmark_main's. Needs valgrind, and dialog for the peer (bash .ci/setup --bench).
//
//   build-bench/tool_startup_cost build-bench/keyvane
//
// prints: the instructions from process start to the end of the first flush that puts the menu on
// the terminal, those of the whole run (start, menu, Q), those of `dialog --menu` (start, menu,
// Esc), and the ratio of the two runs. Callgrind dumps after each TerminalDevice::Flush; a flush
// that finds the terminal already showing its frame writes nothing, so the first frame is the
// stretch up to the first dump whose flush called write(2), and the tool fails when no flush did.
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

// Whether the TerminalDevice::Flush of one dumped stretch wrote to the terminal: the file (written
// with --compress-strings=no, so that every function is named in full) shows a call of write(2)
// made by Flush itself or by the helpers it writes through.
bool FlushWrote(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  bool in_flush = false;
  while (std::getline(in, line)) {
    if (line.rfind("fn=", 0) == 0) {
      in_flush = line.find("TerminalDevice::Flush") != std::string::npos;
    } else if (in_flush && line.rfind("cfn=", 0) == 0) {
      const std::string callee = line.substr(4);
      if (callee == "write" || callee.find("WriteAll") != std::string::npos ||
          callee.find("WriteRaw") != std::string::npos) {
        return true;
      }
    }
  }
  return false;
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
  unsigned long long first_frame = 0;
  std::size_t first_flush = 0;  // the number of the flush that drew the first frame, from 1
  for (std::size_t k = 0; k < parts.size(); ++k) {
    whole += Totals(parts[k]).value_or(0);
    if (first_flush == 0 && k + 1 < parts.size() && FlushWrote(parts[k])) {
      first_flush = k + 1;
      first_frame = whole;
    }
  }
  if (first_flush == 0) {
    std::fprintf(stderr, "no flush of keyvane's wrote to the terminal: there is no first frame to count to\n");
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
  if (whole == 0 || dialog == 0) {
    std::fprintf(stderr, "no counts from callgrind\n");
    return 1;
  }
  std::printf("keyvane, process start to the first menu frame: %llu instructions (flush %zu of %zu)\n",
              first_frame, first_flush, parts.size() - 1);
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
