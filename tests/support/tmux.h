// Test support: a program run in tmux as a user would run it, on its own tmux server.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace keyvane::support {

inline std::string RunShell(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
  pclose(pipe);
  return output;
}

inline bool HaveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// Single quotes for the shell.
inline std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted.push_back(c);
  }
  return quoted + "'";
}

// The column (from 1) where `text` starts in a line of UTF-8 text, counted in characters; 0 if absent.
inline int ColumnOf(const std::string& line, const std::string& text) {
  const auto at = line.find(text);
  if (at == std::string::npos) return 0;
  int column = 1;
  for (std::size_t i = 0; i < at; ++i)
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++column;
  return column;
}

class Tmux {
 public:
  Tmux() {
    static int counter = 0;
    socket_ = "keyvane-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  }
  ~Tmux() { RunShell(Base() + " kill-server 2>/dev/null"); }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // Starts an interactive shell in a pane of the given size; commands are typed into it. The locale
  // is UTF-8 unless `environment` says otherwise.
  void Start(int width = 80, int height = 25, const std::string& environment = "") {
    RunShell(Base() + " -f /dev/null new-session -d -x " + std::to_string(width) + " -y " + std::to_string(height) +
             " " +
             Quoted("env LC_ALL=C.UTF-8 " + environment + " TERM=xterm-256color PS1='$ ' bash --norc --noprofile"));
    RunShell(Base() + " set-option -g status off");
    WaitFor("$");  // capture-pane drops the blank after it
  }
  // Starts a pane of the given size running `command` (through the shell) instead of an
  // interactive shell; the locale is UTF-8.
  void StartCommand(const std::string& command, int width, int height) {
    RunShell(Base() + " -f /dev/null new-session -d -x " + std::to_string(width) + " -y " + std::to_string(height) +
             " " + Quoted("env LC_ALL=C.UTF-8 " + command));
    RunShell(Base() + " set-option -g status off");
  }
  // Any tmux command on this server; gives what it printed.
  std::string Run(const std::string& arguments) { return RunShell(Base() + " " + arguments + " 2>/dev/null"); }
  void Type(const std::string& literal) { RunShell(Base() + " send-keys -l " + Quoted(literal)); }
  // Key names as tmux knows them: Enter, Escape, M-a, S-Home, F1...
  void Keys(const std::string& names) { RunShell(Base() + " send-keys " + names); }
  std::string Capture(bool with_escapes = false) {
    return RunShell(Base() + " capture-pane -p" + (with_escapes ? " -e" : "") + " -t 0");
  }
  std::string Display(const std::string& format) {
    std::string value = RunShell(Base() + " display-message -p -t 0 " + Quoted(format));
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }
  // Polls the pane until `text` shows; false after `timeout`.
  bool WaitFor(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      if (Capture().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return false;
  }
  bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return false;
  }
  // Row `row` (from 1) of the pane as capture-pane gives it, blanks at its end dropped.
  std::string Line(int row) {
    const std::string screen = Capture();
    std::size_t start = 0;
    for (int r = 1; r < row; ++r) {
      start = screen.find('\n', start);
      if (start == std::string::npos) return "";
      ++start;
    }
    return screen.substr(start, screen.find('\n', start) - start);
  }
  bool Shows(const std::string& text) { return Capture().find(text) != std::string::npos; }
  // The pane's rows, with the escape sequences of their colours when asked.
  std::vector<std::string> Lines(bool with_escapes = false) {
    std::vector<std::string> lines;
    const std::string screen = Capture(with_escapes);
    std::size_t start = 0;
    while (start < screen.size()) {
      const std::size_t end = std::min(screen.find('\n', start), screen.size());
      lines.push_back(screen.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }
  // Makes the window (and its pane) that size, as a user resizing the terminal does.
  void Resize(int width, int height) {
    RunShell(Base() + " resize-window -x " + std::to_string(width) + " -y " + std::to_string(height));
  }
  // The pane's text with the lines scrolled off its top.
  std::string History() { return RunShell(Base() + " capture-pane -p -S - -t 0"); }

 private:
  std::string Base() const { return "tmux -L " + socket_; }
  std::string socket_;
};

// The running processes called `name` whose environment holds `entry` ("NAME=value"): a program
// started by a test is found by the temporary folder it was given.
inline std::vector<int> ProcessesWithEnvironment(const std::string& name, const std::string& entry) {
  std::vector<int> found;
  std::error_code error;
  for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid = process.path().filename().string();
    if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    auto read = [&](const char* file) {
      std::string text;
      if (FILE* in = std::fopen((process.path() / file).c_str(), "rb")) {
        std::array<char, 4096> buffer;
        std::size_t n;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) text.append(buffer.data(), n);
        std::fclose(in);
      }
      return text;
    };
    if (read("comm") != name + "\n") continue;
    const std::string environment = read("environ");
    std::size_t start = 0;
    while (start < environment.size()) {
      std::size_t end = environment.find('\0', start);
      if (end == std::string::npos) end = environment.size();
      if (environment.compare(start, end - start, entry) == 0) {
        found.push_back(std::stoi(pid));
        break;
      }
      start = end + 1;
    }
  }
  return found;
}

// A shell script that runs `command` as a user runs a program from the shell, and records how the
// terminal was left. It runs in a bash of its own, not in the pane's interactive shell: an
// interactive bash puts its own terminal settings back after a job ends by a signal, which would
// hide a program that left the terminal raw. Job control is on (set -m), as in a user's shell, so
// the program has the terminal's foreground and a stop comes back to the script.
//
// In `folder` the script writes tty.before and tty.after (stty -g), and the run's exit status as a
// line of the file "statuses" (and "EXIT <status>" on the pane); DONE on the pane at the end. A run
// that stops (status 148) records tty.stopped, shows STOPPED, waits for a file named "go" in the
// folder and brings the program back with fg, adding its status when it ends. The settings files
// appear whole, by a rename. The files are the surer sign of the run's end: a program that kept
// the alternate screen hides the pane's lines. Core dumps are off and would land, if at all, in
// `folder`.
inline std::filesystem::path WriteRunScript(const std::filesystem::path& folder, const std::string& command) {
  const std::string d = Quoted(folder.string());
  const std::filesystem::path script = folder / "run.sh";
  std::string text;
  text += "set -m\n";
  // With job control bash takes a job's death by SIGINT for an interrupt of its own and would end
  // the script there. A trap keeps it going; ignoring SIGINT instead would pass that on to the run.
  text += "trap : INT\n";
  text += "ulimit -c 0\n";
  text += "cd " + d + "\n";
  text += "stty -g > " + d + "/tty.before\n";
  text += "echo BEFORE-RUN\n";
  text += command + "\n";
  text += "status=$?\n";
  text += "echo \"EXIT $status\"\n";
  text += "echo $status >> " + d + "/statuses\n";
  text += "if [ $status = 148 ]; then\n";
  text += "  stty -g > " + d + "/tty.new && mv " + d + "/tty.new " + d + "/tty.stopped\n";
  text += "  echo STOPPED\n";
  text += "  while [ ! -e " + d + "/go ]; do sleep 0.02; done\n";
  text += "  fg\n";
  text += "  status=$?\n";
  text += "  echo \"EXIT $status\"\n";
  text += "  echo $status >> " + d + "/statuses\n";
  text += "fi\n";
  text += "stty -g > " + d + "/tty.new && mv " + d + "/tty.new " + d + "/tty.after\n";
  text += "echo DONE\n";
  if (FILE* out = std::fopen(script.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
  }
  return script;
}

}  // namespace keyvane::support
