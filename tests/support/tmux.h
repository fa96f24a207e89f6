// Test support: a program run in tmux as a user would run it, on its own tmux server.
#pragma once

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace keyvane::testing {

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
    if (c == '\'') quoted += "'\\''";
    else quoted.push_back(c);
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

  // Starts an interactive shell in a pane of the given size; commands are typed into it.
  void Start(int width = 80, int height = 25, const std::string& environment = "") {
    RunShell(Base() + " -f /dev/null new-session -d -x " + std::to_string(width) + " -y " + std::to_string(height) +
             " " + Quoted("env " + environment + " TERM=xterm-256color PS1='$ ' bash --norc --noprofile"));
    RunShell(Base() + " set-option -g status off");
    WaitFor("$");  // capture-pane drops the blank after it
  }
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

 private:
  std::string Base() const { return "tmux -L " + socket_; }
  std::string socket_;
};

}  // namespace keyvane::testing
