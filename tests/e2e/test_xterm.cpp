// keyvane in Debian's xterm with its default resources, under Xvfb, typed at with xdotool as a user
// types: Alt+letter and Alt+digit bind (a default xterm in a UTF-8 locale sends them as characters
// with the high bit set until metaSendsEscape is set), Esc aborts, and at the end xterm itself says
// that its screen, cursor and metaSendsEscape are as they were. xterm opens at 80x24.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/scenario.h"
#include "support/tmux.h"

namespace keyvane {
namespace {

namespace fs = std::filesystem;
using support::Quoted;
using support::TempDrive;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Have(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int keep_fd = -1) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::setsid();
  int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, STDIN_FILENO);
  ::dup2(null, STDOUT_FILENO);
  ::dup2(null, STDERR_FILENO);
  for (int fd = 3; fd < 256; ++fd) {
    if (fd != keep_fd) ::close(fd);
  }
  std::vector<std::string> args = argv, env = environment;
  std::vector<char*> arg_pointers, env_pointers;
  for (std::string& a : args) arg_pointers.push_back(a.data());
  for (std::string& e : env) env_pointers.push_back(e.data());
  arg_pointers.push_back(nullptr);
  env_pointers.push_back(nullptr);
  ::execvpe(arg_pointers[0], arg_pointers.data(), env_pointers.data());
  std::_Exit(127);
}

void Stop(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 100 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  const auto give_up = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < give_up) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  return done();
}

class XtermUnderXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"Xvfb", "xterm", "xdotool"}) {
      if (!Have(program)) GTEST_SKIP() << program << " is not installed, so no X server or xterm can start here";
    }
    int display_fd[2];
    ASSERT_EQ(::pipe(display_fd), 0);
    xvfb_ =
        Spawn({"Xvfb", "-displayfd", std::to_string(display_fd[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
              {"PATH=/usr/bin:/bin"}, display_fd[1]);
    ::close(display_fd[1]);
    std::string number;
    pollfd in{display_fd[0], POLLIN, 0};
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < give_up) {
      if (::poll(&in, 1, 100) <= 0) continue;
      char buffer[32];
      ssize_t n = ::read(display_fd[0], buffer, sizeof buffer);
      if (n <= 0) break;
      number.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(display_fd[0]);
    if (number.find('\n') == std::string::npos) GTEST_SKIP() << "Xvfb cannot start here";
    display_ = ":" + number.substr(0, number.find('\n'));
  }

  void TearDown() override {
    Stop(xterm_);
    Stop(xvfb_);
  }

  // xterm at its defaults (80x24, no resources of ours), logging what it receives, running `script`.
  void StartXterm(const std::string& script) {
    const fs::path run = drive.path() / "run.sh";
    std::ofstream(run) << script;
    xterm_ = Spawn({"xterm", "-l", "-lf", (drive.path() / "xterm.log").string(), "-e", "/bin/bash", run.string()},
                   {"DISPLAY=" + display_, "LC_ALL=C.UTF-8", "HOME=" + drive.path().string(), "PATH=/usr/bin:/bin"});
  }

  void Xdotool(const std::string& arguments) {
    std::system(("DISPLAY=" + display_ + " xdotool " + arguments + " >/dev/null 2>&1").c_str());
  }

  // Waits until xterm has received `text` (after what earlier waits found).
  bool Received(const std::string& text) {
    return WaitUntil([&] {
      const std::string log = ReadAll(drive.path() / "xterm.log");
      const auto at = log.find(text, seen_);
      if (at == std::string::npos) return false;
      seen_ = at + text.size();
      return true;
    });
  }

  TempDrive drive;
  std::string display_;
  pid_t xvfb_ = -1;
  pid_t xterm_ = -1;
  std::size_t seen_ = 0;
};

TEST_F(XtermUnderXvfb, AltKeysBindAndTheScreenComesBack) {
  const std::string d = Quoted(drive.path().string());
  std::string script;
  script += "echo $WINDOWID > " + d + "/window.new && mv " + d + "/window.new " + d + "/window\n";
  script += "stty -g > " + d + "/tty.before\n";
  // Newline mode left on by an earlier program: the frames' bare LFs would go to the first column.
  script += "printf '\\033[20h'\n";
  script += "KEYVANE_DRIVE_C=" + d + " " + Quoted(KEYVANE_BINARY) + "\n";
  script += "echo $? > " + d + "/status\n";
  script += "stty -g > " + d + "/tty.after\n";
  // xterm's own word on its modes (DECRQM): metaSendsEscape, the alternate screen, the cursor,
  // newline mode.
  script += "stty raw -echo\n";
  script += "printf '\\033[?1036$p\\033[?1049$p\\033[?25$p\\033[20$p'\n";
  script += "IFS= read -r -d y -t 10 a; IFS= read -r -d y -t 10 b; IFS= read -r -d y -t 10 c; ";
  script += "IFS= read -r -d y -t 10 e\n";
  script += "stty sane\n";
  script += "printf '%s\\n%s\\n%s\\n%s\\n' \"${a#?}\" \"${b#?}\" \"${c#?}\" \"${e#?}\" > " + d + "/modes.new && mv " +
            d + "/modes.new " + d + "/modes\n";
  script += "exec sleep 600\n";
  StartXterm(script);
  if (!WaitUntil([&] { return fs::exists(drive.path() / "window"); })) {
    GTEST_SKIP() << "xterm cannot start on Xvfb here";
  }
  const std::string window = ReadAll(drive.path() / "window");
  // No window manager runs: the keyboard goes to xterm by focus, and the pointer rests on it.
  const std::string id = window.substr(0, window.find('\n'));
  Xdotool("mousemove --window " + id + " 20 20");
  Xdotool("windowfocus --sync " + id);
  ASSERT_TRUE(Received("Q)uit")) << ReadAll(drive.path() / "xterm.log");

  // Typed ahead is taken in order, except at the capture screen, which first throws away what
  // waits: there the keys go once it shows.
  auto add = [&](const std::string& command, const std::string& hot_key, const std::string& note) {
    Xdotool("type a" + command);
    Xdotool("key Return Return");
    ASSERT_TRUE(Received("Alt+Key")) << ReadAll(drive.path() / "xterm.log");
    Xdotool("key " + hot_key);
    if (note.empty()) return;
    ASSERT_TRUE(Received("Enter a Note")) << ReadAll(drive.path() / "xterm.log");
    Xdotool("type " + note);
    Xdotool("key Return");
    ASSERT_TRUE(Received("(S)ave")) << ReadAll(drive.path() / "xterm.log");
    Xdotool("type s");
    ASSERT_TRUE(Received("Q)uit")) << ReadAll(drive.path() / "xterm.log");
  };
  add("dir", "alt+x", "ex");
  add("ver", "alt+5", "five");
  add("cls", "Escape", "");
  ASSERT_TRUE(Received("Q)uit")) << ReadAll(drive.path() / "xterm.log");
  Xdotool("type q");

  ASSERT_TRUE(WaitUntil([&] { return fs::exists(drive.path() / "modes"); })) << ReadAll(drive.path() / "xterm.log");
  EXPECT_EQ(ReadAll(drive.path() / "status"), "0\n");
  EXPECT_EQ(ReadAll(drive.path() / "tty.before"), ReadAll(drive.path() / "tty.after"));
  // metaSendsEscape off again as xterm has it by default, the main screen, the cursor shown;
  // newline mode off, as it was taken on entry and as terminals have it by default.
  EXPECT_EQ(ReadAll(drive.path() / "modes"), "[?1036;2$\n[?1049;2$\n[?25;1$\n[20;2$\n");
  const std::string load = drive.Read("MACROS.BAT").value_or("");
  EXPECT_NE(load.find("REM -- ALT+X = ex\r\n"), std::string::npos) << load;
  EXPECT_NE(load.find("REM -- ALT+5 = five\r\n"), std::string::npos) << load;
  EXPECT_EQ(load.find("cls"), std::string::npos) << load;
}

}  // namespace
}  // namespace keyvane
