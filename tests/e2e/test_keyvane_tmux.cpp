// keyvane in a real terminal, as a user runs it: tmux types the keys and reads the screen.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/tmux.h"
#include "support/virtual_pc.h"

namespace keyvane {
namespace {

using support::kEmptyLoadScript;
using support::kEmptyUnloadScript;
using support::Quoted;
using support::TempDrive;
using support::Tmux;

struct KeyvaneInTmux : ::testing::Test {
  void SetUp() override {
    if (!support::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    tmux.Start(84, 28);
  }
  // Starts keyvane in the pane's shell with the given settings (drive C: defaults to the test's).
  void Launch(const std::string& settings = "") {
    const std::string d = Quoted(drive.path().string());
    // The terminal settings before and after the run, to compare.
    tmux.Type("stty -g > " + d + "/tty.before; KEYVANE_DRIVE_C=" + d + " " + settings + " " + Quoted(KEYVANE_BINARY) +
              "; echo \"exit=$?\"; stty -g > " + d + "/tty.after; echo DO\"\"NE");
    tmux.Keys("Enter");
  }
  std::string Line(int row) {
    std::string screen = tmux.Capture();
    std::size_t start = 0;
    for (int r = 1; r < row; ++r) start = screen.find('\n', start) + 1;
    return screen.substr(start, screen.find('\n', start) - start);
  }
  void ExpectTerminalBack() {
    ASSERT_TRUE(tmux.WaitFor("DONE")) << tmux.Capture();
    EXPECT_EQ(tmux.Display("#{alternate_on}"), "0");
    EXPECT_EQ(tmux.Display("#{cursor_flag}"), "1");
    EXPECT_EQ(drive.Read("tty.before"), drive.Read("tty.after"));
  }
  TempDrive drive;
  Tmux tmux;
};

// Ctrl+Z stops Keyvane as it stops any full-screen program: the shell's prompt on the main screen,
// the terminal's settings the shell's own; fg takes the screen again with the menu drawn whole.
TEST_F(KeyvaneInTmux, CtrlZSuspendsAndFgRedrawsTheMenu) {
  const std::string d = Quoted(drive.path().string());
  tmux.Type("clear; stty -g > " + d + "/tty.before; KEYVANE_DRIVE_C=" + d + " " + Quoted(KEYVANE_BINARY));
  tmux.Keys("Enter");
  const std::string menu = "A)dd    D)elete    V)iew    Q)uit";
  ASSERT_TRUE(tmux.WaitFor(menu)) << tmux.Capture();
  tmux.Keys("C-z");
  ASSERT_TRUE(tmux.WaitFor("Stopped")) << tmux.Capture();
  EXPECT_EQ(tmux.Display("#{alternate_on}"), "0");
  EXPECT_EQ(tmux.Display("#{cursor_flag}"), "1");
  EXPECT_FALSE(tmux.Shows(menu)) << tmux.Capture();
  tmux.Type("stty -g > " + d + "/tty.stopped; echo STOP\"\"PED-HERE");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("STOPPED-HERE")) << tmux.Capture();
  EXPECT_EQ(drive.Read("tty.before"), drive.Read("tty.stopped"));

  tmux.Type("fg");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitUntil([&] { return tmux.Display("#{alternate_on}") == "1" && tmux.Shows(menu); }))
      << tmux.Capture();
  EXPECT_FALSE(tmux.Shows("STOPPED-HERE")) << "painted whole";
  EXPECT_EQ(support::ColumnOf(Line(2), "Keyvane 3.0"), 35);
  // The run goes on: the keys work, and Q ends it as always.
  tmux.Type("v");
  ASSERT_TRUE(tmux.WaitFor("Hot-Keys & Notes")) << tmux.Capture();
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitFor(menu)) << tmux.Capture();
  tmux.Type("q");
  ASSERT_TRUE(tmux.WaitUntil([&] { return tmux.Display("#{alternate_on}") == "0"; })) << tmux.Capture();
  tmux.Type("echo \"exit=$?\"; stty -g > " + d + "/tty.after; echo DO\"\"NE");
  tmux.Keys("Enter");
  ExpectTerminalBack();
  EXPECT_NE(tmux.Capture().find("exit=0"), std::string::npos) << tmux.Capture();
}

TEST_F(KeyvaneInTmux, ShowsTheMenuAndQEndsWithTheTerminalBack) {
  Launch();
  ASSERT_TRUE(tmux.WaitFor("A)dd    D)elete    V)iew    Q)uit")) << tmux.Capture();
  EXPECT_EQ(tmux.Display("#{alternate_on}"), "1");
  // Rows and columns count from 1; the pane's text is the 80x25 screen at its top left.
  using support::ColumnOf;
  EXPECT_EQ(ColumnOf(Line(2), "Keyvane 3.0"), 35);
  EXPECT_EQ(ColumnOf(Line(3), "by Pellory"), 35);
  EXPECT_EQ(ColumnOf(Line(1), "╔══"), 26);
  EXPECT_EQ(ColumnOf(Line(4), "══╝"), 51);
  EXPECT_EQ(ColumnOf(Line(10), "║ A)dd    D)elete    V)iew    Q)uit ║"), 22);
  EXPECT_EQ(ColumnOf(Line(9), "╔═══"), 22);
  EXPECT_EQ(ColumnOf(Line(11), "═══╝"), 55);
  tmux.Type("q");
  ExpectTerminalBack();
  EXPECT_NE(tmux.Capture().find("exit=0"), std::string::npos);
  EXPECT_EQ(drive.Read("MACROS.BAT"), kEmptyLoadScript);
  EXPECT_EQ(drive.Read("UNMAC.BAT"), kEmptyUnloadScript);
}

// The words that end a run without the screen being painted back stay on the user's screen.
TEST_F(KeyvaneInTmux, WithoutTheConsoleDriverItSaysSoAndCreatesNothing) {
  Launch("KEYVANE_ANSI=0");
  ExpectTerminalBack();
  EXPECT_NE(tmux.Capture().find("ANSI not Detected\nexit=0"), std::string::npos) << tmux.Capture();
  EXPECT_FALSE(drive.Exists("MACROS.BAT"));
  EXPECT_FALSE(drive.Exists("UNMAC.BAT"));
}

TEST_F(KeyvaneInTmux, TheFatalErrorReportStaysReadableAfterTheEnd) {
  // A LoadScript that is a folder fails the first read of the store, once the PC runs.
  std::filesystem::create_directory(drive / "MACROS.BAT");
  const std::string d = Quoted(drive.path().string());
  tmux.Type("stty -g > " + d + "/tty.before; KEYVANE_DRIVE_C=" + d + " " + Quoted(KEYVANE_BINARY) +
            "; echo \"exit=$?\"; stty -g > " + d + "/tty.after; echo DO\"\"NE");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Hit any key to return to system")) << tmux.Capture();
  EXPECT_EQ(tmux.Display("#{alternate_on}"), "1");  // still the program's screen, waiting
  // A key that comes in the short wait after the question is thrown away; keep pressing one.
  EXPECT_TRUE(tmux.WaitUntil([&] {
    tmux.Type("x");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return tmux.Capture().find("DONE") != std::string::npos;
  }));
  ExpectTerminalBack();
  const std::string screen = tmux.Capture();
  EXPECT_NE(screen.find(" in line 0 of module KEYVANE  at address "), std::string::npos) << screen;
  // Below the report, in the host's terms, what failed; and the shell hears of the failure.
  EXPECT_NE(screen.find("Hit any key to return to system\nkeyvane: " + (drive.path() / "MACROS.BAT").string() +
                        ": Is a directory\nexit=1"),
            std::string::npos)
      << screen;
}

}  // namespace
}  // namespace keyvane
