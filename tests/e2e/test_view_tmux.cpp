// keyvane in the terminals people have: at 80x24 (most terminals open at that size) every screen
// is usable end to end; and a terminal smaller than that holds every key back. (That the screens
// standing while long work runs are seen while it runs is shown on the virtual PC: tests/screens.)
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

}  // namespace
}  // namespace keyvane
