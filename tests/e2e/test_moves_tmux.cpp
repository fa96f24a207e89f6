// The frame encoder's moves on terminals that erase in their own colours (GNU screen, and tmux as
// TERM=screen), where every blank of the first paint is written and frames move the cursor a row
// at a time (IND and RI): the listing's rule down column 39 is drawn a row at a time and taken
// away the same way, and the menu it returns to is the menu it left.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "store/store_support.h"
#include "support/tmux.h"

namespace keyvane {
namespace {

using support::Macro;
using support::Quoted;
using support::StoreOf;
using support::TempDrive;
using support::Tmux;
using support::WriteStore;

const std::string kMenuLine = "A)dd    D)elete    V)iew    Q)uit";

// The code point at `column` (from 1) of a line of UTF-8, as a string; empty past its end.
std::string GlyphAt(const std::string& line, int column) {
  std::size_t i = 0;
  for (int c = 1; i < line.size(); ++c) {
    std::size_t length = 1;
    while (i + length < line.size() && (static_cast<unsigned char>(line[i + length]) & 0xC0) == 0x80) ++length;
    if (c == column) return line.substr(i, length);
    i += length;
  }
  return "";
}

struct Terminal {
  const char* name;
  bool gnu_screen;  // else tmux itself, the program told TERM=screen
};

class MovesInTmux : public ::testing::TestWithParam<Terminal> {
 protected:
  void SetUp() override {
    if (!support::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    if (GetParam().gnu_screen && std::system("command -v screen >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "GNU screen is not installed";
    }
  }
  void TearDown() override {
    for (int pid : support::ProcessesWithEnvironment("keyvane", "KEYVANE_DRIVE_C=" + drive.path().string())) {
      ::kill(pid, SIGKILL);
    }
  }
  TempDrive drive;
  Tmux tmux;
};

TEST_P(MovesInTmux, TheListingsRuleComesAndGoesARowAtATime) {
  WriteStore(drive, StoreOf({{'A', "one", {"dir"}}, {'B', "two", {"ver"}}, {'C', "three", {"cls"}}}));
  tmux.Start(80, 25);
  const std::string run = "KEYVANE_DRIVE_C=" + Quoted(drive.path().string()) + " " + Quoted(KEYVANE_BINARY);
  if (GetParam().gnu_screen) {
    // GNU screen sets TERM=screen for what it runs; it waits for Enter at the end so that it ends
    // with it.
    tmux.Type("screen -c /dev/null sh -c " +
              Quoted(run + "; echo AFTER\"\"-RUN; timeout --foreground 120 head -n 1 >/dev/null"));
  } else {
    tmux.Type("TERM=screen " + run + "; echo AFTER\"\"-RUN");
  }
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor(kMenuLine)) << tmux.Capture();
  ASSERT_TRUE(tmux.WaitFor("by Pellory")) << tmux.Capture();
  const std::vector<std::string> menu = tmux.Lines();

  tmux.Type("v");
  ASSERT_TRUE(tmux.WaitFor("Press any Key to Continue")) << tmux.Capture();
  auto rule_whole = [](const std::vector<std::string>& lines) {
    if (lines.size() < 21) return false;
    for (int row = 3; row <= 21; ++row) {
      if (GlyphAt(lines[static_cast<std::size_t>(row - 1)], 39) != "│") return false;
    }
    return true;
  };
  EXPECT_TRUE(tmux.WaitUntil([&] { return rule_whole(tmux.Lines()); })) << tmux.Capture();
  const std::vector<std::string> listing = tmux.Lines();
  ASSERT_GE(listing.size(), 4u) << tmux.Capture();
  EXPECT_NE(listing[2].find("ALT+A = one"), std::string::npos) << tmux.Capture();
  EXPECT_NE(listing[2].find("ALT+B = two"), std::string::npos) << tmux.Capture();
  EXPECT_NE(listing[3].find("ALT+C = three"), std::string::npos) << tmux.Capture();

  tmux.Type(" ");
  // The menu again, cell for cell as it was: not a piece of the rule left on any row.
  EXPECT_TRUE(tmux.WaitUntil([&] { return tmux.Lines() == menu; })) << tmux.Capture();
  tmux.Type("q");
  ASSERT_TRUE(tmux.WaitFor("AFTER-RUN")) << tmux.Capture();
  if (GetParam().gnu_screen) tmux.Keys("Enter");
}

// The first paint writes every cell; where the terminal is exactly 80 columns wide it draws on from
// each row's last column into the next row, and on a wider one it moves there: either way every
// glyph lands in its cell, and nothing runs on into the row below the PC's screen.
TEST_P(MovesInTmux, TheFirstPaintLandsCellForCellAtEightyColumnsAndWider) {
  WriteStore(drive, StoreOf({{'A', "one", {"dir"}}}));
  for (const int width : {80, 81}) {
    Tmux terminal;
    terminal.Start(width, 26);
    const std::string run = "KEYVANE_DRIVE_C=" + Quoted(drive.path().string()) + " " + Quoted(KEYVANE_BINARY);
    if (GetParam().gnu_screen) {
      terminal.Type("screen -c /dev/null sh -c " +
                    Quoted(run + "; echo AFTER\"\"-RUN; timeout --foreground 120 head -n 1 >/dev/null"));
    } else {
      terminal.Type("TERM=screen " + run + "; echo AFTER\"\"-RUN");
    }
    terminal.Keys("Enter");
    ASSERT_TRUE(terminal.WaitFor(kMenuLine)) << width << "\n" << terminal.Capture();
    ASSERT_TRUE(terminal.WaitFor("by Pellory")) << width << "\n" << terminal.Capture();
    const std::vector<std::string> lines = terminal.Lines();
    ASSERT_GE(lines.size(), 10u) << width << "\n" << terminal.Capture();
    EXPECT_EQ(GlyphAt(lines[0], 26), "╔") << width << "\n" << terminal.Capture();
    EXPECT_EQ(GlyphAt(lines[0], 53), "╗") << width << "\n" << terminal.Capture();
    EXPECT_EQ(GlyphAt(lines[3], 53), "╝") << width << "\n" << terminal.Capture();
    EXPECT_EQ(GlyphAt(lines[9], 22), "║") << width << "\n" << terminal.Capture();
    EXPECT_EQ(GlyphAt(lines[9], 24), "A") << width << "\n" << terminal.Capture();
    EXPECT_EQ(GlyphAt(lines[9], 58), "║") << width << "\n" << terminal.Capture();
    // The 26th row is the terminal's own: blank, in its own colours.
    const std::vector<std::string> coloured = terminal.Lines(true);
    ASSERT_GE(coloured.size(), 26u) << width << "\n" << terminal.Capture();
    EXPECT_EQ(coloured[25].find_first_not_of(' '), std::string::npos) << width << "\n" << terminal.Capture(true);
    terminal.Type("q");
    ASSERT_TRUE(terminal.WaitFor("AFTER-RUN")) << width << "\n" << terminal.Capture();
    if (GetParam().gnu_screen) terminal.Keys("Enter");
  }
}

// At each new prompt of the add dialogue the cursor goes back to its place (and the pen to the
// prompt's colours) by DECRC after the blanks beyond it are drawn: what is typed lands after the
// prompt, in the prompt's colours (the capture shows no change of colour between them), with the
// cursor after it.
TEST_P(MovesInTmux, TypingAtANewPromptLandsAfterItInItsColours) {
  WriteStore(drive, StoreOf({{'A', "one", {"dir"}}}));
  tmux.Start(80, 25);
  const std::string run = "KEYVANE_DRIVE_C=" + Quoted(drive.path().string()) + " " + Quoted(KEYVANE_BINARY);
  if (GetParam().gnu_screen) {
    tmux.Type("screen -c /dev/null sh -c " +
              Quoted(run + "; echo AFTER\"\"-RUN; timeout --foreground 120 head -n 1 >/dev/null"));
  } else {
    tmux.Type("TERM=screen " + run + "; echo AFTER\"\"-RUN");
  }
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor(kMenuLine)) << tmux.Capture();
  tmux.Type("a");
  ASSERT_TRUE(tmux.WaitFor("Type in your Command(s)")) << tmux.Capture();
  for (const std::string& command : {std::string("dir"), std::string("ver")}) {
    tmux.Type(command);
    ASSERT_TRUE(tmux.WaitFor("C:\\> " + command)) << command << "\n" << tmux.Capture();
    const std::vector<std::string> coloured = tmux.Lines(true);
    bool found = false;
    for (const std::string& line : coloured) found = found || line.find("C:\\> " + command) != std::string::npos;
    EXPECT_TRUE(found) << command << "\n" << tmux.Capture(true);
    // The prompt at column 13, the cursor after what was typed.
    EXPECT_TRUE(tmux.WaitUntil([&] { return tmux.Display("#{cursor_x}") == "20"; }))
        << command << ": " << tmux.Display("#{cursor_x},#{cursor_y}") << "\n" << tmux.Capture();
    const std::string row = tmux.Line(std::stoi(tmux.Display("#{cursor_y}")) + 1);
    EXPECT_EQ(row.find("C:\\> " + command), 12u) << command << "\n" << tmux.Capture();
    tmux.Keys("Enter");
  }
  tmux.Keys("Escape");
}

INSTANTIATE_TEST_SUITE_P(Terminals, MovesInTmux,
                         ::testing::Values(Terminal{"GnuScreen", true}, Terminal{"TmuxAsScreen", false}),
                         [](const ::testing::TestParamInfo<Terminal>& param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace keyvane
