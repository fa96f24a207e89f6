// Test support: a program run on a pseudo-terminal of its own, with the test as the terminal: it
// reads every byte the program writes and types bytes at it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace keyvane::support {

class PtyRun {
 public:
  PtyRun() = default;
  ~PtyRun() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {master_, error_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  // Runs `program` with exactly `environment` ("NAME=value" each) on a terminal of the given size,
  // its controlling terminal, in a session of its own. Standard error goes to a pipe.
  bool Start(const std::string& program, const std::vector<std::string>& environment, int columns = 80, int rows = 25) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return false;
    const std::string tty_name = ::ptsname(master_);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    int error[2];
    if (::pipe(error) != 0) return false;
    std::vector<std::string> env = environment;
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      ::setsid();
      int tty = ::open(tty_name.c_str(), O_RDWR);
      if (tty < 0 || ::ioctl(tty, TIOCSCTTY, 0) != 0) std::_Exit(91);
      ::ioctl(tty, TIOCSWINSZ, &size);
      ::dup2(tty, STDIN_FILENO);
      ::dup2(tty, STDOUT_FILENO);
      ::dup2(error[1], STDERR_FILENO);
      ::close(tty);
      ::close(error[0]);
      ::close(error[1]);
      ::close(master_);
      std::vector<char*> envp;
      for (std::string& entry : env) envp.push_back(entry.data());
      envp.push_back(nullptr);
      char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
      ::execve(program.c_str(), argv, envp.data());
      std::_Exit(127);
    }
    ::close(error[1]);
    error_ = error[0];
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::fcntl(error_, F_SETFL, ::fcntl(error_, F_GETFL) | O_NONBLOCK);
    return true;
  }

  // Types `bytes` at the program, reading what it writes meanwhile so that it never waits on us.
  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(master_, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        return;
      }
      Pump(n > 0 ? 0 : 10);
    }
  }

  // Reads until `text` has come (after what earlier waits consumed); false after `timeout`.
  bool WaitFor(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const std::size_t at = output_.find(text, seen_);
      if (at != std::string::npos) {
        seen_ = at + text.size();
        return true;
      }
      if (std::chrono::steady_clock::now() > give_up) return false;
      Pump(20);
    }
  }

  // The program's end: "exit N" or "signal N"; "running" if it has not ended after `timeout`.
  std::string Wait(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        Pump(0);
        if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
        return "exit " + std::to_string(WEXITSTATUS(status));
      }
      if (std::chrono::steady_clock::now() > give_up) return "running";
      Pump(20);
    }
  }

  // Reads what the program writes for `duration`, whatever it is.
  void Drain(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
      Pump(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count()) + 1);
    }
  }

  // Closes the terminal's other end, as closing a terminal emulator's window does.
  void HangUp() {
    ::close(master_);
    master_ = -1;
  }

  const std::string& output() const { return output_; }
  const std::string& errors() const { return errors_; }
  pid_t pid() const { return pid_; }

 private:
  void Pump(int timeout_ms) {
    pollfd fds[2] = {{master_, POLLIN, 0}, {error_, POLLIN, 0}};
    if (::poll(fds, 2, timeout_ms) <= 0) return;
    char buffer[4096];
    ssize_t n;
    if (fds[0].revents & POLLIN) {
      while ((n = ::read(master_, buffer, sizeof buffer)) > 0) output_.append(buffer, static_cast<std::size_t>(n));
    }
    if (fds[1].revents & POLLIN) {
      while ((n = ::read(error_, buffer, sizeof buffer)) > 0) errors_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  int master_ = -1;
  int error_ = -1;
  pid_t pid_ = -1;
  std::string output_;
  std::string errors_;
  std::size_t seen_ = 0;
};

}  // namespace keyvane::support
