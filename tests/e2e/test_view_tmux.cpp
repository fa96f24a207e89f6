// keyvane in the terminals people have: at 80x24 (most terminals open at that size) every screen
// is usable end to end; a terminal smaller than that holds every key back; and the screens that
// stand while long work runs are seen while it runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "store/store_support.h"
#include "support/tmux.h"

namespace keyvane {
namespace {

using support::Macro;
using support::Quoted;
using support::ReadStore;
using support::StoreOf;
using support::TempDrive;
using support::Tmux;
using support::WriteStore;

struct ViewInTmux : ::testing::Test {
  void SetUp() override {
    if (!support::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }
  // A run that a failed test left behind is not left running.
  void TearDown() override {
    for (int pid : support::ProcessesWithEnvironment("keyvane", "KEYVANE_DRIVE_C=" + drive.path().string())) {
      ::kill(pid, SIGKILL);
    }
  }
  void Launch(int width, int height) {
    tmux.Start(width, height);
    const std::string d = Quoted(drive.path().string());
    tmux.Type("stty -g > " + d + "/tty.before; KEYVANE_DRIVE_C=" + d + " " + Quoted(KEYVANE_BINARY) +
              "; echo \"exit=$?\"; stty -g > " + d + "/tty.after; echo DO\"\"NE");
    tmux.Keys("Enter");
  }
  void ExpectTerminalBack() {
    ASSERT_TRUE(tmux.WaitFor("DONE")) << tmux.Capture();
    EXPECT_EQ(tmux.Display("#{alternate_on}"), "0");
    EXPECT_EQ(tmux.Display("#{cursor_flag}"), "1");
    EXPECT_EQ(drive.Read("tty.before"), drive.Read("tty.after"));
  }
  // Waits until keyvane has read everything typed at it: the pane's terminal holds no input.
  bool AllKeysRead() {
    const std::string tty = tmux.Display("#{pane_tty}");
    return tmux.WaitUntil([&] {
      int fd = ::open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
      if (fd < 0) return false;
      int waiting = -1;
      const bool ok = ::ioctl(fd, FIONREAD, &waiting) == 0;
      ::close(fd);
      return ok && waiting == 0;
    });
  }
  // Whether keyvane has `file` open and has read less than `size` of it: the work on it runs.
  bool Reading(const std::filesystem::path& file, long long size) {
    const auto pids = support::ProcessesWithEnvironment("keyvane", "KEYVANE_DRIVE_C=" + drive.path().string());
    for (int pid : pids) {
      const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
      std::error_code error;
      for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
        if (std::filesystem::read_symlink(fd.path(), error) != file) continue;
        std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + fd.path().filename().string());
        std::string field;
        long long position = -1;
        while (info >> field) {
          if (field == "pos:") info >> position;
        }
        if (position >= 0 && position < size) return true;
      }
    }
    return false;
  }
  TempDrive drive;
  Tmux tmux;
};

// At 80x24, an add of many commands (the entry lines scroll), its already-defined screen and a
// replace, the listing with its prompt, a delete, and at last the fatal-error report: each screen
// shows what the user must see, and the keys act as at 80x25.
TEST_F(ViewInTmux, EveryScreenIsUsableAtEightyByTwentyFour) {
  Launch(80, 24);
  ASSERT_TRUE(tmux.WaitFor("A)dd    D)elete    V)iew    Q)uit")) << tmux.Capture();
  EXPECT_NE(tmux.Line(2).find("Keyvane 3.0"), std::string::npos) << tmux.Capture();

  tmux.Type("a");
  ASSERT_TRUE(tmux.WaitFor("'ENTER' Only when finished")) << tmux.Capture();
  constexpr int kCommands = 22;  // rows 8 to 24, then each further line scrolls
  for (int i = 1; i <= kCommands; ++i) {
    const std::string command = "echo " + std::to_string(i);
    tmux.Type(command);
    tmux.Keys("Enter");
    ASSERT_TRUE(tmux.WaitFor("C:\\> " + command + "\n")) << tmux.Capture();
  }
  // The empty prompt waiting for the next command is the pane's last row.
  EXPECT_EQ(tmux.Line(24), "            C:\\>") << tmux.Capture();
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Type Alt+Key / ESC to Abort")) << tmux.Capture();
  tmux.Keys("M-k");
  ASSERT_TRUE(tmux.WaitFor("Enter a Note for this Macro")) << tmux.Capture();
  tmux.Type("first");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("(S)ave   (C)ancel   (Q)uit")) << tmux.Capture();
  tmux.Type("s");
  ASSERT_TRUE(tmux.WaitFor("A)dd    D)elete    V)iew    Q)uit")) << tmux.Capture();

  // The same key again: already defined; replace it.
  tmux.Type("a");
  ASSERT_TRUE(tmux.WaitFor("'ENTER' Only when finished")) << tmux.Capture();
  tmux.Type("dir");
  tmux.Keys("Enter");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Type Alt+Key / ESC to Abort")) << tmux.Capture();
  tmux.Keys("M-k");
  ASSERT_TRUE(tmux.WaitFor("has already been defined.")) << tmux.Capture();
  EXPECT_TRUE(tmux.Shows("Key > ALT+K = first")) << tmux.Capture();
  EXPECT_TRUE(tmux.Shows("(1) Replace   2) New Hot Key   3) Abort")) << tmux.Capture();
  tmux.Type("1");
  ASSERT_TRUE(tmux.WaitFor("Enter a Note for this Macro")) << tmux.Capture();
  tmux.Type("second");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("A)dd    D)elete    V)iew    Q)uit")) << tmux.Capture();

  tmux.Type("v");
  ASSERT_TRUE(tmux.WaitFor("Press any Key to Continue")) << tmux.Capture();
  EXPECT_NE(tmux.Line(1).find("Hot-Keys & Notes"), std::string::npos) << tmux.Capture();
  EXPECT_NE(tmux.Line(3).find("ALT+K = second"), std::string::npos) << tmux.Capture();
  EXPECT_NE(tmux.Line(24).find("Press any Key to Continue"), std::string::npos) << tmux.Capture();
  tmux.Type("x");
  ASSERT_TRUE(tmux.WaitFor("A)dd    D)elete    V)iew    Q)uit")) << tmux.Capture();

  tmux.Type("d");
  ASSERT_TRUE(tmux.WaitFor("Delete (Y)es or (N)o")) << tmux.Capture();
  EXPECT_TRUE(tmux.Shows("ALT+K = second")) << tmux.Capture();
  tmux.Type("y");
  ASSERT_TRUE(tmux.WaitFor("A)dd    D)elete    V)iew    Q)uit")) << tmux.Capture();
  EXPECT_EQ(drive.Read("MACROS.BAT"), support::kEmptyLoadScript);
  EXPECT_EQ(drive.Read("UNMAC.BAT"), support::kEmptyUnloadScript);

  // The LoadScript gone from under the run: the listing ends in the report.
  std::filesystem::remove(drive / "MACROS.BAT");
  tmux.Type("v");
  ASSERT_TRUE(tmux.WaitFor("Hit any key to return to system")) << tmux.Capture();
  EXPECT_TRUE(tmux.Shows("File not found in line 0 of module KEYVANE  at address")) << tmux.Capture();
  // Keys typed in the report's first moments are thrown away: type until one is taken.
  ASSERT_TRUE(tmux.WaitUntil([&] {
    tmux.Type("x");
    return tmux.WaitFor("DONE", std::chrono::milliseconds(500));
  }));
  ExpectTerminalBack();
  EXPECT_TRUE(tmux.Shows("exit=1")) << tmux.Capture();  // the shell hears of the failure
}

// GNU screen as Debian sets it up has no alternate screen: at the end the screen is cleared, so the
// shell goes on at the top of a clean screen rather than under the menu.
TEST_F(ViewInTmux, GnuScreenWithoutAnAlternateScreenIsLeftClean) {
  if (std::system("command -v screen >/dev/null 2>&1") != 0) GTEST_SKIP() << "GNU screen is not installed";
  tmux.Start(80, 25);
  const std::string d = Quoted(drive.path().string());
  // The run ends with a line of the shell's own, then waits for Enter so that screen ends with it.
  tmux.Type("screen -c /dev/null sh -c " +
            Quoted("KEYVANE_DRIVE_C=" + d + " " + Quoted(KEYVANE_BINARY) +
                   "; echo AFTER\"\"-RUN; timeout --foreground 120 head -n 1 >/dev/null"));
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("A)dd    D)elete    V)iew    Q)uit")) << tmux.Capture();
  tmux.Type("q");
  ASSERT_TRUE(tmux.WaitFor("AFTER-RUN")) << tmux.Capture();
  EXPECT_EQ(tmux.Line(1), "AFTER-RUN") << tmux.Capture();
  EXPECT_FALSE(tmux.Shows("Keyvane 3.0")) << tmux.Capture();
  EXPECT_FALSE(tmux.Shows("Q)uit")) << tmux.Capture();
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("screen is terminating")) << tmux.Capture();
}

// Below 80x24 only the message shows, and what is typed meanwhile does nothing: "d y y y" once
// deleted every macro unseen. Grown again, the menu is where it was and the store as it was.
TEST_F(ViewInTmux, KeysAreHeldWhileTheTerminalIsTooSmall) {
  const std::vector<Macro> three = {{'A', "one", {"dir"}}, {'B', "two", {"ver"}}, {'C', "three", {"cls"}}};
  WriteStore(drive, StoreOf(three));
  Launch(80, 24);
  ASSERT_TRUE(tmux.WaitFor("A)dd    D)elete    V)iew    Q)uit")) << tmux.Capture();
  tmux.Resize(79, 24);
  ASSERT_TRUE(tmux.WaitFor("Keyvane needs a terminal of at least 80x24")) << tmux.Capture();
  EXPECT_TRUE(tmux.Shows("(this one is 79x24).")) << tmux.Capture();
  tmux.Type("dyyy");
  ASSERT_TRUE(AllKeysRead());
  tmux.Resize(80, 24);
  ASSERT_TRUE(tmux.WaitFor("A)dd    D)elete    V)iew    Q)uit")) << tmux.Capture();
  EXPECT_FALSE(tmux.Shows("Delete (Y)es or (N)o")) << tmux.Capture();
  tmux.Type("q");
  ExpectTerminalBack();
  EXPECT_EQ(ReadStore(drive), StoreOf(three));
}

// A LoadScript that takes a while to search: a line of a gigabyte of NULs, which reading drops
// (a hole in the file, so it costs no disk). The key-check screen ("Hot-Key = Alt+K" alone) shows
// while the search runs, not only the capture screen before it and the note screen after.
TEST_F(ViewInTmux, TheKeyCheckScreenShowsDuringALongSearch) {
  const std::string header = "@echo off\r\nREM Load Hot-Keys\r\n";
  {
    std::FILE* out = std::fopen((drive / "MACROS.BAT").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(header.data(), 1, header.size(), out);
    ASSERT_EQ(::ftruncate(::fileno(out), static_cast<off_t>(header.size()) + (off_t{1} << 30)), 0);
    std::fseek(out, 0, SEEK_END);
    std::fputs("\r\n", out);
    std::fclose(out);
  }
  drive.Write("UNMAC.BAT", support::kEmptyUnloadScript + "\r\n");
  Launch(80, 25);
  ASSERT_TRUE(tmux.WaitFor("A)dd    D)elete    V)iew    Q)uit")) << tmux.Capture();
  tmux.Type("a");
  ASSERT_TRUE(tmux.WaitFor("'ENTER' Only when finished")) << tmux.Capture();
  tmux.Type("dir");
  tmux.Keys("Enter");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Type Alt+Key / ESC to Abort")) << tmux.Capture();
  tmux.Keys("M-k");
  bool key_check_seen = false;
  ASSERT_TRUE(tmux.WaitUntil(
      [&] {
        const std::string screen = tmux.Capture();
        const bool key_check = screen.find("Hot-Key = Alt+K") != std::string::npos;
        const bool note = screen.find("Enter a Note for this Macro") != std::string::npos;
        if (key_check && !note && screen.find("Type Alt+Key") == std::string::npos &&
            Reading(drive / "MACROS.BAT", off_t{1} << 30)) {
          key_check_seen = true;
        }
        return note;
      },
      std::chrono::seconds(120)))
      << tmux.Capture();
  EXPECT_TRUE(key_check_seen) << "the search ran with the capture screen up";
  // Out without running the scripts over the gigabyte again.
  for (int pid : support::ProcessesWithEnvironment("keyvane", "KEYVANE_DRIVE_C=" + drive.path().string())) {
    ::kill(pid, SIGTERM);
  }
  ExpectTerminalBack();
}

// A replace over a LoadScript whose walk takes a while (the same gigabyte line after the entry):
// once the note is typed, the cursor is hidden while the rewrite runs, not only once the scripts
// are run at its end.
TEST_F(ViewInTmux, TheCursorIsHiddenWhileAReplaceRuns) {
  const Macro old{'K', "old", {"dir"}};
  const std::vector<std::string> load = support::LoadLines({old});
  std::string head;
  for (const std::string& line : load) head += line + "\r\n";
  {
    std::FILE* out = std::fopen((drive / "MACROS.BAT").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(head.data(), 1, head.size(), out);
    ASSERT_EQ(::ftruncate(::fileno(out), static_cast<off_t>(head.size()) + (off_t{1} << 30)), 0);
    std::fseek(out, 0, SEEK_END);
    std::fputs("\r\n", out);
    std::fclose(out);
  }
  drive.Write("UNMAC.BAT", support::Crlf(support::UnloadLines({old})) + "\r\n");
  Launch(80, 25);
  ASSERT_TRUE(tmux.WaitFor("A)dd    D)elete    V)iew    Q)uit")) << tmux.Capture();
  tmux.Type("a");
  ASSERT_TRUE(tmux.WaitFor("'ENTER' Only when finished")) << tmux.Capture();
  tmux.Type("ver");
  tmux.Keys("Enter");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Type Alt+Key / ESC to Abort")) << tmux.Capture();
  tmux.Keys("M-k");
  ASSERT_TRUE(tmux.WaitFor("(1) Replace")) << tmux.Capture();
  tmux.Type("1");
  ASSERT_TRUE(tmux.WaitFor("Enter a Note for this Macro")) << tmux.Capture();
  ASSERT_EQ(tmux.Display("#{cursor_flag}"), "1");
  tmux.Type("new");
  tmux.Keys("Enter");
  bool hidden_while_working = false;
  ASSERT_TRUE(tmux.WaitUntil(
      [&] {
        const bool note_screen = tmux.Shows("Enter a Note for this Macro");
        if (note_screen && tmux.Display("#{cursor_flag}") == "0" && Reading(drive / "MACROS.BAT", off_t{1} << 30)) {
          hidden_while_working = true;
        }
        return tmux.Shows("A)dd    D)elete    V)iew    Q)uit");
      },
      std::chrono::seconds(120)))
      << tmux.Capture();
  EXPECT_TRUE(hidden_while_working) << "the cursor stayed up while the rewrite ran";
  tmux.Type("q");
  ASSERT_TRUE(tmux.WaitFor("DONE", std::chrono::seconds(60))) << tmux.Capture();
  EXPECT_NE(drive.Read("MACROS.BAT").value_or("").find("REM -- ALT+K = new\r\n"), std::string::npos);
}

}  // namespace
}  // namespace keyvane
