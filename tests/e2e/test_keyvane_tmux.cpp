// keyvane in a real terminal, as a user runs it: tmux types the keys and reads the screen.
#include <gtest/gtest.h>

#include "support/scenario.h"
#include "support/tmux.h"

namespace keyvane {
namespace {

using testing::kEmptyLoadScript;
using testing::kEmptyUnloadScript;
using testing::Quoted;
using testing::TempDrive;
using testing::Tmux;

struct KeyvaneInTmux : ::testing::Test {
  void SetUp() override {
    if (!testing::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    tmux.Start(84, 28);
    const std::string d = Quoted(drive.path().string());
    // The terminal settings before and after the run, to compare.
    tmux.Type("stty -g > " + d + "/tty.before; KEYVANE_DRIVE_C=" + d + " " + Quoted(KEYVANE_BINARY) +
              "; echo \"exit=$?\"; stty -g > " + d + "/tty.after; echo DO\"\"NE");
    tmux.Keys("Enter");
    ASSERT_TRUE(tmux.WaitFor("A)dd    D)elete    V)iew    Q)uit")) << tmux.Capture();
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

TEST_F(KeyvaneInTmux, ShowsTheMenuAndQEndsWithTheTerminalBack) {
  EXPECT_EQ(tmux.Display("#{alternate_on}"), "1");
  // Rows and columns count from 1; the pane's text is the 80x25 screen at its top left.
  using testing::ColumnOf;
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

}  // namespace
}  // namespace keyvane
