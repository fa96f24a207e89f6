// The terminal device on a pseudo-terminal, with the test as the terminal: it reads what the device
// writes and answers the device's queries as a terminal with the kitty keyboard protocol does, or
// one without it. The device runs in a child process, under a second one that plays the job-control
// shell (the device's process group is then not orphaned, so SIGTSTP really stops it).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "linux_pc/terminal_device.h"

namespace keyvane {
namespace {

// The bytes that show what the device did to the terminal, by name.
struct Mark {
  std::string_view bytes;
  const char* name;
};
// Leaving clears the screen first, for a terminal that has no alternate screen.
constexpr Mark kMarks[] = {
    {"\x1b[?1049h", "enter"},
    {"\x1b[H\x1b[2J\x1b[?1049l", "leave"},
    {"\x1b[?1049l", "leave-uncleared"},
    {"\x1b[?u\x1b[c", "query"},
    {"\x1b[>1u", "push"},
    {"\x1b[<u", "pop"},
    {"\x1b[?1036s\x1b[?1036h", "meta"},
    {"\x1b[?1036r", "unmeta"},
};

// What the device did, in order, as "enter query push ...".
std::string Marks(std::string_view output) {
  std::string names;
  for (std::size_t i = 0; i < output.size(); ++i) {
    for (const Mark& mark : kMarks) {
      if (output.substr(i, mark.bytes.size()) == mark.bytes) {
        if (!names.empty()) names += " ";
        names += mark.name;
        i += mark.bytes.size() - 1;
        break;
      }
    }
  }
  return names;
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::_Exit(90);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

enum class Program {
  kKeys,      // reports each keystroke ("KEY <bytes> SHIFT <flags>") until q; x calls exit(3); b beeps;
              // w waits four ticks with no key, then reports "WAITED"
  kQuickEnd,  // gives the terminal back as soon as it has it
};

// Where the device stays while exit() runs (and LeakSanitizer looks), never given back by hand.
TerminalDevice* volatile g_left_open = nullptr;

// The device's process: its terminal is standard input and output.
[[noreturn]] void RunProgram(Program program, int report_fd) {
  rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);     // the crash cases leave no core file behind
  ::setenv("TERM", "xterm-256color", 1);  // whatever the test itself runs under
  std::string error;
  auto terminal = TerminalDevice::Open(error);
  if (!terminal) {
    WriteAll(report_fd, "ERROR " + error + "\n");
    std::_Exit(2);
  }
  if (program == Program::kKeys) {
    Frame frame = terminal->StartScreen();
    for (;;) {
      auto key = terminal->PollKey();
      if (!key) {
        terminal->Idle(frame);
        continue;
      }
      std::string line = "KEY";
      for (char c : key->text) line += " " + std::to_string(static_cast<unsigned char>(c));
      line += " SHIFT " + std::to_string(key->shift_flags) + "\n";
      WriteAll(report_fd, line);
      if (key->text == "b") terminal->Beep();
      if (key->text == "w") {
        const std::uint64_t until = terminal->Ticks() + 4;
        while (terminal->Ticks() < until) terminal->IdleUntil(frame, until);
        WriteAll(report_fd, "WAITED\n");
      }
      if (key->text == "q") break;
      if (key->text == "x") {
        g_left_open = terminal.release();
        std::exit(3);  // the terminal is given back by the atexit handler alone
      }
    }
  }
  terminal->Shutdown({});
  terminal.reset();
  std::_Exit(0);
}

// The shell: a session of its own on the terminal, the program in a process group of its own in
// the foreground. Reports "PID <n>" first, then "STOPPED" whenever the program stops, and continues
// it once the test writes a byte on `go_fd`. Ends with the program's exit status.
[[noreturn]] void RunShell(const char* tty_name, Program program, int report_fd, int go_fd) {
  ::setsid();
  int tty = ::open(tty_name, O_RDWR);
  if (tty < 0 || ::ioctl(tty, TIOCSCTTY, 0) != 0) std::_Exit(91);
  ::signal(SIGTTOU, SIG_IGN);
  pid_t child = ::fork();
  if (child < 0) std::_Exit(92);
  if (child == 0) {
    ::setpgid(0, 0);
    ::tcsetpgrp(tty, ::getpgrp());
    ::signal(SIGTTOU, SIG_DFL);
    ::dup2(tty, STDIN_FILENO);
    ::dup2(tty, STDOUT_FILENO);
    ::close(tty);
    ::close(go_fd);
    RunProgram(program, report_fd);
  }
  ::setpgid(child, child);
  ::tcsetpgrp(tty, child);
  WriteAll(report_fd, "PID " + std::to_string(child) + "\n");
  for (;;) {
    int status = 0;
    if (::waitpid(child, &status, WUNTRACED) < 0) {
      if (errno == EINTR) continue;
      std::_Exit(93);
    }
    if (WIFSTOPPED(status)) {
      WriteAll(report_fd, "STOPPED\n");
      char go;
      if (::read(go_fd, &go, 1) != 1) std::_Exit(94);
      ::kill(child, SIGCONT);
      continue;
    }
    std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
}

class TerminalDevicePty : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0) << std::strerror(errno);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    tty_name_ = ::ptsname(master_);
    // The test's own hold on the terminal: its size, its settings, and what is left in its input.
    slave_ = ::open(tty_name_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(slave_, 0) << std::strerror(errno);
    winsize size{};
    size.ws_row = 30;
    size.ws_col = 100;
    ASSERT_EQ(::ioctl(slave_, TIOCSWINSZ, &size), 0);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  }

  void TearDown() override {
    if (program_ > 0) ::kill(program_, SIGKILL);
    if (shell_ > 0) {
      ::kill(shell_, SIGKILL);
      ::waitpid(shell_, nullptr, 0);
    }
    for (int fd : {master_, slave_, report_, go_}) {
      if (fd >= 0) ::close(fd);
    }
  }

  void Start(Program program) {
    int report[2], go[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(go), 0);
    shell_ = ::fork();
    ASSERT_GE(shell_, 0);
    if (shell_ == 0) {
      ::close(report[0]);
      ::close(go[1]);
      ::close(master_);
      ::close(slave_);
      RunShell(tty_name_.c_str(), program, report[1], go[0]);
    }
    ::close(report[1]);
    ::close(go[0]);
    report_ = report[0];
    go_ = go[1];
    std::string pid = NextReport();
    ASSERT_EQ(pid.rfind("PID ", 0), 0u) << pid;
    program_ = static_cast<pid_t>(std::stol(pid.substr(4)));
  }

  // The program on the terminal with no shell: in a session of its own, the terminal its
  // controlling one or not, SIGHUP ignored or not, as nohup or setsid start a program.
  void StartAlone(bool controlling, bool hangup_ignored) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    program_ = ::fork();
    ASSERT_GE(program_, 0);
    if (program_ == 0) {
      ::close(report[0]);
      ::close(master_);
      ::close(slave_);
      ::setsid();
      int tty = ::open(tty_name_.c_str(), O_RDWR | (controlling ? 0 : O_NOCTTY));
      if (tty < 0 || (controlling && ::ioctl(tty, TIOCSCTTY, 0) != 0)) std::_Exit(91);
      if (hangup_ignored) ::signal(SIGHUP, SIG_IGN);
      ::dup2(tty, STDIN_FILENO);
      ::dup2(tty, STDOUT_FILENO);
      ::close(tty);
      RunProgram(Program::kKeys, report[1]);
    }
    ::close(report[1]);
    report_ = report[0];
  }

  // Closes the terminal's other end, as closing a terminal emulator's window does.
  void HangUp() {
    ::close(master_);
    master_ = -1;
  }

  // How the program alone ended: "exit N" or "signal N"; "running" if not within 20 seconds.
  std::string WaitAlone() {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      int status = 0;
      if (::waitpid(program_, &status, WNOHANG) == program_) {
        program_ = -1;
        if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
        return "exit " + std::to_string(WEXITSTATUS(status));
      }
      if (std::chrono::steady_clock::now() > give_up) return "running";
      Pump(report_, 20);
    }
  }

  // Reads what the device writes until `bytes` come (after those already waited for); false if
  // they do not come within a bound meant only to end a broken run.
  bool ReadUntil(std::string_view bytes) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      std::size_t at = output_.find(bytes, seen_);
      if (at != std::string::npos) {
        seen_ = at + bytes.size();
        return true;
      }
      if (std::chrono::steady_clock::now() > give_up) return false;
      Pump(report_, 50);
    }
  }

  // The next line the program or the shell reports (the device's output read meanwhile).
  std::string NextReport() {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      std::size_t end = reports_.find('\n');
      if (end != std::string::npos) {
        std::string line = reports_.substr(0, end);
        reports_.erase(0, end + 1);
        return line;
      }
      if (std::chrono::steady_clock::now() > give_up) return "(no report)";
      Pump(report_, 50);
    }
  }

  void Send(std::string_view bytes) { WriteAll(master_, bytes); }
  void Go() { WriteAll(go_, "g"); }

  // The shell's exit status (the program's).
  int Wait() {
    int status = 0;
    // Keep reading the terminal while waiting, so that the device is never held up writing.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      pid_t done = ::waitpid(shell_, &status, WNOHANG);
      if (done == shell_) break;
      if (std::chrono::steady_clock::now() > give_up) return -1;
      Pump(report_, 20);
    }
    shell_ = program_ = -1;
    Pump(report_, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& output() const { return output_; }
  pid_t program_pid() const { return program_; }

  int slave_ = -1;
  std::string output_;

 private:
  // Waits up to `timeout_ms` for the terminal's output (and `report_fd`, if any), reads what came.
  void Pump(int report_fd, int timeout_ms) {
    pollfd fds[2] = {{master_, POLLIN, 0}, {report_fd, POLLIN, 0}};
    if (::poll(fds, 2, timeout_ms) <= 0) return;
    char buffer[4096];
    if (fds[0].revents & POLLIN) {
      ssize_t n;
      while ((n = ::read(master_, buffer, sizeof buffer)) > 0) output_.append(buffer, static_cast<std::size_t>(n));
    }
    if (report_fd >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
      ssize_t n = ::read(report_fd, buffer, sizeof buffer);
      if (n > 0) reports_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  int master_ = -1;
  int report_ = -1;
  int go_ = -1;
  std::string tty_name_;
  pid_t shell_ = -1;
  pid_t program_ = -1;
  std::size_t seen_ = 0;
  std::string reports_;
};

struct Answers {
  const char* name;
  std::string answers;  // what the terminal says to the queries
  std::string marks;    // what the device does to the terminal from start to end
};

void PrintTo(const Answers& a, std::ostream* os) { *os << a.name; }

class TerminalDeviceAnswers : public TerminalDevicePty, public ::testing::WithParamInterface<Answers> {};

// The queries go out once the screen is taken; the kitty answer pushes flags 1, which come off
// before the main screen is back; the answers are never typed, and keys in either form are read.
TEST_P(TerminalDeviceAnswers, PushOnlyForTheKittyAnswerAndPopAtTheEnd) {
  const Answers& a = GetParam();
  Start(Program::kKeys);
  ASSERT_TRUE(ReadUntil("\x1b[?u\x1b[c")) << Marks(output());
  Send(a.answers);
  // Alt+a in the kitty form and in the legacy one; the kitty Esc, with q straight after it.
  Send("\x1b[97;3u");
  EXPECT_EQ(NextReport(), "KEY 0 30 SHIFT 0");
  Send("\033b");
  EXPECT_EQ(NextReport(), "KEY 0 48 SHIFT 0");
  Send("\x1b[27uq");
  EXPECT_EQ(NextReport(), "KEY 27 SHIFT 0");
  EXPECT_EQ(NextReport(), "KEY 113 SHIFT 0");
  EXPECT_EQ(Wait(), 0);
  EXPECT_EQ(Marks(output()), a.marks);
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, TerminalDeviceAnswers,
    ::testing::Values(Answers{"Kitty", "\x1b[?0u\x1b[?62;22c", "enter meta query push pop unmeta leave"},
                      Answers{"KittyFlagsAlreadySet", "\x1b[?1u\x1b[?62;22c", "enter meta query push pop unmeta leave"},
                      Answers{"NoKitty", "\x1b[?1;2c", "enter meta query unmeta leave"},
                      Answers{"KittyAnswerAfterTheAttributes", "\x1b[?1;2c\x1b[?0u", "enter meta query unmeta leave"},
                      Answers{"NoAnswerAtAll", "", "enter meta query unmeta leave"}),
    [](const ::testing::TestParamInfo<Answers>& param_info) { return std::string(param_info.param.name); });

// SIGTSTP pops the flags before the main screen is back, and SIGCONT pushes them again on the
// alternate screen. A stop that cannot be caught (SIGSTOP) leaves them on, and SIGCONT then takes
// the screen again without pushing a second time.
TEST_F(TerminalDevicePty, StopsPopAndContinuesPush) {
  Start(Program::kKeys);
  ASSERT_TRUE(ReadUntil("\x1b[?u\x1b[c"));
  Send("\x1b[?0u\x1b[?62;22c");
  ASSERT_TRUE(ReadUntil("\x1b[>1u")) << Marks(output());

  ASSERT_EQ(::kill(program_pid(), SIGTSTP), 0);
  EXPECT_EQ(NextReport(), "STOPPED");
  ASSERT_TRUE(ReadUntil("\x1b[?1049l"));
  EXPECT_EQ(Marks(output()), "enter meta query push pop unmeta leave");
  Go();
  ASSERT_TRUE(ReadUntil("\x1b[>1u")) << Marks(output());
  EXPECT_EQ(Marks(output()), "enter meta query push pop unmeta leave enter meta push");
  Send("a");
  EXPECT_EQ(NextReport(), "KEY 97 SHIFT 0");

  ASSERT_EQ(::kill(program_pid(), SIGSTOP), 0);
  EXPECT_EQ(NextReport(), "STOPPED");
  Go();
  ASSERT_TRUE(ReadUntil("\x1b[?1049h"));
  // The key is read after SIGCONT's handler has written all it writes.
  Send("\x1b[98;3u");
  EXPECT_EQ(NextReport(), "KEY 0 48 SHIFT 0");
  Send("q");
  EXPECT_EQ(NextReport(), "KEY 113 SHIFT 0");
  EXPECT_EQ(Wait(), 0);
  EXPECT_EQ(Marks(output()), "enter meta query push pop unmeta leave enter meta push enter pop unmeta leave");
}

// The terminal's suspend key, read as a key with the signal keys off, stops the program as the
// terminal would have (given back first, taken again once continued), in the kitty protocol's form
// too. Only the terminal's own suspend character does, and only where its signal keys were on;
// elsewhere Ctrl+Z is a key like any other. Ctrl+C is always a key of the PC.
struct SuspendKey {
  const char* name;
  cc_t suspend;      // the terminal's VSUSP
  bool signal_keys;  // ISIG
  bool ctrl_z_stops;
  const char* other;  // another key that stops it, or nullptr
};

void PrintTo(const SuspendKey& k, std::ostream* os) { *os << k.name; }

class TerminalDeviceSuspendKey : public TerminalDevicePty, public ::testing::WithParamInterface<SuspendKey> {};

TEST_P(TerminalDeviceSuspendKey, StopsAsTheTerminalWould) {
  const SuspendKey& k = GetParam();
  termios settings{};
  ASSERT_EQ(::tcgetattr(slave_, &settings), 0);
  settings.c_cc[VSUSP] = k.suspend;
  if (k.signal_keys) {
    settings.c_lflag |= ISIG;
  } else {
    settings.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  }
  ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &settings), 0);
  Start(Program::kKeys);
  ASSERT_TRUE(ReadUntil("\x1b[?u\x1b[c"));
  Send("\x1b[?1;2c");
  std::string marks = "enter meta query";
  auto expect_a_stop = [&] {
    EXPECT_EQ(NextReport(), "STOPPED");
    ASSERT_TRUE(ReadUntil("\x1b[?1049l"));
    Go();
    ASSERT_TRUE(ReadUntil("\x1b[?1049h"));
    marks += " unmeta leave enter meta";
    // Raw again, and the keys go on.
    Send("a");
    EXPECT_EQ(NextReport(), "KEY 97 SHIFT 0");
  };
  Send("\x03");
  EXPECT_EQ(NextReport(), "KEY 3 SHIFT 0");
  for (const char* ctrl_z : {"\x1a", "\x1b[122;5u"}) {
    SCOPED_TRACE(ctrl_z[0] == 0x1a ? "Ctrl+Z" : "Ctrl+Z as the kitty protocol sends it");
    Send(ctrl_z);
    if (k.ctrl_z_stops) {
      expect_a_stop();
    } else {
      EXPECT_EQ(NextReport(), "KEY 26 SHIFT 0");
    }
  }
  if (k.other != nullptr) {
    Send(k.other);
    expect_a_stop();
  }
  Send("q");
  EXPECT_EQ(NextReport(), "KEY 113 SHIFT 0");
  EXPECT_EQ(Wait(), 0);
  EXPECT_EQ(Marks(output()), marks + " unmeta leave");
}

INSTANTIATE_TEST_SUITE_P(Terminal, TerminalDeviceSuspendKey,
                         ::testing::Values(SuspendKey{"CtrlZ", 26, true, true, nullptr},
                                           SuspendKey{"CtrlY", 25, true, false, "\x19"},
                                           SuspendKey{"NoSuspendCharacter", _POSIX_VDISABLE, true, false, nullptr},
                                           SuspendKey{"SignalKeysOff", 26, false, false, nullptr}),
                         [](const ::testing::TestParamInfo<SuspendKey>& param_info) {
                           return std::string(param_info.param.name);
                         });

struct Ending {
  const char* name;
  int signal;         // 0: exit() with the device still open
  bool status_known;  // a crash may end through a sanitizer's report instead
};

void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

class TerminalDeviceEndings : public TerminalDevicePty, public ::testing::WithParamInterface<Ending> {};

// However the run ends, the flags come off before the main screen is back.
TEST_P(TerminalDeviceEndings, PopTheFlags) {
  const Ending& e = GetParam();
  Start(Program::kKeys);
  ASSERT_TRUE(ReadUntil("\x1b[?u\x1b[c"));
  Send("\x1b[?0u\x1b[?62;22c");
  ASSERT_TRUE(ReadUntil("\x1b[>1u")) << Marks(output());
  if (e.signal != 0) {
    ASSERT_EQ(::kill(program_pid(), e.signal), 0);
  } else {
    Send("x");
  }
  int status = Wait();
  if (e.status_known) {
    EXPECT_EQ(status, e.signal != 0 ? 128 + e.signal : 3);
  }
  EXPECT_EQ(Marks(output()), "enter meta query push pop unmeta leave");
}

INSTANTIATE_TEST_SUITE_P(Terminal, TerminalDeviceEndings,
                         ::testing::Values(Ending{"Term", SIGTERM, true}, Ending{"Hup", SIGHUP, true},
                                           Ending{"Int", SIGINT, true}, Ending{"Segv", SIGSEGV, false},
                                           Ending{"Abrt", SIGABRT, false}, Ending{"Exit", 0, true}),
                         [](const ::testing::TestParamInfo<Ending>& param_info) {
                           return std::string(param_info.param.name);
                         });

class TerminalDeviceQuickEnd : public TerminalDevicePty, public ::testing::WithParamInterface<Answers> {};

// A run that ends at once still takes the answers to its queries off the terminal's input, so the
// shell never sees them as typed text; nor does it push flags only to pop them.
TEST_P(TerminalDeviceQuickEnd, TakesTheAnswersWithIt) {
  const Answers& a = GetParam();
  // The answers wait in the input before the device even asks; no echo, so none are shown.
  termios settings{};
  ASSERT_EQ(::tcgetattr(slave_, &settings), 0);
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &settings), 0);
  Send(a.answers);
  Start(Program::kQuickEnd);
  EXPECT_EQ(Wait(), 0);
  EXPECT_EQ(Marks(output()), a.marks);
  char left[64];
  ssize_t n = ::read(slave_, left, sizeof left);
  EXPECT_LE(n, 0) << "left for the shell: " << std::string(left, n > 0 ? static_cast<std::size_t>(n) : 0);
}

struct Loss {
  const char* name;
  bool controlling;
  bool hangup_ignored;
};

void PrintTo(const Loss& l, std::ostream* os) { *os << l.name; }

class TerminalDeviceLost : public TerminalDevicePty, public ::testing::WithParamInterface<Loss> {};

// The terminal goes away under a run that SIGHUP does not end (ignored, as under nohup, or never
// sent, as under setsid): the run ends as a hang-up ends it, rather than spinning on a terminal
// that reads nothing for ever.
TEST_P(TerminalDeviceLost, EndsTheRunAsAHangUp) {
  const Loss& l = GetParam();
  StartAlone(l.controlling, l.hangup_ignored);
  ASSERT_TRUE(ReadUntil("\x1b[?u\x1b[c")) << Marks(output());
  Send("a");
  EXPECT_EQ(NextReport(), "KEY 97 SHIFT 0");
  HangUp();
  EXPECT_EQ(WaitAlone(), "signal " + std::to_string(SIGHUP));
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, TerminalDeviceLost,
    ::testing::Values(Loss{"HangUpIgnored", true, true}, Loss{"NoControllingTerminal", false, false},
                      Loss{"NoControllingTerminalHangUpIgnored", false, true}, Loss{"HangUpHandled", true, false}),
    [](const ::testing::TestParamInfo<Loss>& param_info) { return std::string(param_info.param.name); });

// Beeps that come faster than frames (a paste of keys that are all refused) ring the terminal's
// bell once a frame, not once each.
TEST_F(TerminalDevicePty, OneBellAFrame) {
  Start(Program::kKeys);
  ASSERT_TRUE(ReadUntil("\x1b[?u\x1b[c"));
  Send("\x1b[?1;2c");
  constexpr int kBeeps = 3000;
  Send(std::string(kBeeps, 'b'));
  for (int i = 0; i < kBeeps; ++i) ASSERT_EQ(NextReport(), "KEY 98 SHIFT 0") << i;
  // The bell comes with the frame of the wait after the keys; a "q" typed before that wait would
  // end the run with the bell still due.
  ASSERT_TRUE(ReadUntil("\a"));
  Send("q");
  EXPECT_EQ(NextReport(), "KEY 113 SHIFT 0");
  EXPECT_EQ(Wait(), 0);
  const auto bells = std::count(output().begin(), output().end(), '\a');
  EXPECT_GE(bells, 1);
  // One bell a frame, and a frame whenever the keys come in slower than they are taken: on a busy
  // machine the paste arrives in more pieces, but never as one bell for each beep.
  EXPECT_LE(bells, kBeeps / 10) << "a bell for each beep";
}

// A timed wait (a pause, a tone) ends by itself with no key: the device's waiting has no timeout
// only while nothing is timed.
TEST_F(TerminalDevicePty, ATimedWaitEndsWithoutAKey) {
  Start(Program::kKeys);
  ASSERT_TRUE(ReadUntil("\x1b[?u\x1b[c"));
  Send("\x1b[?1;2c");
  Send("w");
  EXPECT_EQ(NextReport(), "KEY 119 SHIFT 0");
  EXPECT_EQ(NextReport(), "WAITED");
  Send("q");
  EXPECT_EQ(NextReport(), "KEY 113 SHIFT 0");
  EXPECT_EQ(Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Terminal, TerminalDeviceQuickEnd,
                         ::testing::Values(Answers{"Kitty", "\x1b[?0u\x1b[?62;22c", "enter meta query unmeta leave"},
                                           Answers{"NoKitty", "\x1b[?1;2c", "enter meta query unmeta leave"}),
                         [](const ::testing::TestParamInfo<Answers>& param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace keyvane
