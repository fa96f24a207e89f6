// A session as a user has it in a real terminal, from the first start to the exit: a macro of two
// commands added, the list looked at, then Q. tmux types the keys and reads the screen; each key
// waits for the screen that asks for it, so the test never races the program. Afterwards the
// scripts hold exactly the stored macro and the terminal is as the user had it. (The whole session,
// with a replace and a delete, runs on the virtual PC: tests/screens/test_user_session.cpp.)
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "screens/dialogue_scenes.h"
#include "support/tmux.h"

namespace keyvane {
namespace {

using scenes::Store;
using support::ColumnOf;
using support::Quoted;
using support::TempDrive;
using support::Tmux;

const std::string kMenuLine = "A)dd    D)elete    V)iew    Q)uit";
const std::string kPrompt = "            C:\\>";  // the entry prompt as the pane shows it, its last blank dropped

// The store after the add, as the same session on the virtual PC leaves it.
const Store kFirstA = Store().Add('A', "root listing", ";\"cd \\\";13;\"dir /w\";13p");

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int k = 0; k < times; ++k) text += piece;
  return text;
}

struct SessionInTmux : ::testing::Test {
  void SetUp() override {
    if (!support::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    tmux.Start(84, 28);
    const auto script = support::WriteRunScript(
        work.path(), "KEYVANE_DRIVE_C=" + Quoted(drive.path().string()) + " " + Quoted(KEYVANE_BINARY));
    tmux.Type("bash " + Quoted(script.string()));
    tmux.Keys("Enter");
  }

  // Waits for `text` anywhere on the pane.
  ::testing::AssertionResult Shows(const std::string& text) {
    if (tmux.WaitFor(text)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "waiting for \"" << text << "\"; the pane shows:\n" << tmux.Capture();
  }
  // Waits for `row` of the pane to be exactly `text`.
  ::testing::AssertionResult RowIs(int row, const std::string& text) {
    if (tmux.WaitUntil([&] { return tmux.Line(row) == text; })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "waiting for row " << row << " to be \"" << text << "\"; the pane shows:\n"
                                         << tmux.Capture();
  }
  // `text` centred on `row` as CenterText places it: from column 40 - length / 2.
  ::testing::AssertionResult Centred(int row, const std::string& text) {
    const int expected = 40 - static_cast<int>(text.size() / 2);
    const std::string line = tmux.Line(row);
    if (ColumnOf(line, text) == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "row " << row << " should hold \"" << text << "\" from column " << expected
                                         << ", it is \"" << line << "\"";
  }

  // From the menu: A, each command with Enter (each typed once its prompt is there), the empty
  // entry that ends them; then the hot-key capture screen asks for the key.
  void TypeCommands(std::initializer_list<std::string> commands, const std::string& echo) {
    tmux.Type("a");
    ASSERT_TRUE(Shows("Type in your Command(s) as you would at the DOS prompt."));
    ASSERT_TRUE(Centred(6, "'ENTER' Only when finished"));
    int row = 8;
    ASSERT_TRUE(RowIs(row, kPrompt));
    for (const std::string& command : commands) {
      tmux.Type(command);
      ASSERT_TRUE(RowIs(row, kPrompt + " " + command));
      tmux.Keys("Enter");
      ASSERT_TRUE(RowIs(++row, kPrompt));
    }
    tmux.Keys("Enter");
    ASSERT_TRUE(Shows("Type Alt+Key / ESC to Abort"));
    EXPECT_TRUE(Centred(7, "C:\\> " + echo));
    EXPECT_TRUE(Centred(10, "Type Alt+Key / ESC to Abort"));
  }

  void AddMacro(std::initializer_list<std::string> commands, const std::string& echo, char key,
                const std::string& note) {
    TypeCommands(commands, echo);
    if (HasFatalFailure()) return;
    tmux.Keys(std::string("M-") + static_cast<char>(key - 'A' + 'a'));
    ASSERT_TRUE(Shows("Enter a Note for this Macro"));
    EXPECT_TRUE(Centred(10, std::string("Hot-Key = Alt+") + key));
    tmux.Type(note);
    tmux.Keys("Enter");
    ASSERT_TRUE(Shows("(S)ave   (C)ancel   (Q)uit"));
    EXPECT_TRUE(Centred(7, "C:\\> " + echo));
    EXPECT_TRUE(Centred(10, std::string("Alt+") + key + " = " + note));
    tmux.Type("s");
    ASSERT_TRUE(Shows(kMenuLine));
  }

  TempDrive drive;
  TempDrive work;  // the run script and the terminal's settings, away from drive C:
  Tmux tmux;
};

// An entry line edited with the keys of a real terminal, each edit seen on the pane before the next
// key: Esc erases, Left and Right move, a character overwrites, Ins inserts, Backspace, End, Home
// and Del. The line that Enter gives is what the command echo then shows.
TEST_F(SessionInTmux, TheEntryLineIsEditedWithTheTerminalsKeys) {
  ASSERT_TRUE(Shows(kMenuLine));
  tmux.Type("a");
  ASSERT_TRUE(RowIs(8, kPrompt));
  // The pane's cursor column (from 0) at place `index` of the line typed after the prompt.
  auto cursor_at = [&](int index) {
    const std::string expected = std::to_string(static_cast<int>(kPrompt.size()) + 1 + index);
    return tmux.WaitUntil([&] { return tmux.Display("#{cursor_x}") == expected; });
  };
  tmux.Type("junk");
  ASSERT_TRUE(RowIs(8, kPrompt + " junk"));
  tmux.Keys("Escape");
  ASSERT_TRUE(RowIs(8, kPrompt));
  ASSERT_TRUE(cursor_at(0)) << tmux.Display("#{cursor_x}");
  tmux.Type("dxr/w");
  ASSERT_TRUE(RowIs(8, kPrompt + " dxr/w"));
  tmux.Keys("Left Left Left Left");
  ASSERT_TRUE(cursor_at(1)) << tmux.Display("#{cursor_x}");
  tmux.Type("i");
  ASSERT_TRUE(RowIs(8, kPrompt + " dir/w"));
  tmux.Keys("Right IC");
  ASSERT_TRUE(cursor_at(3)) << tmux.Display("#{cursor_x}");
  tmux.Type(" ");
  ASSERT_TRUE(RowIs(8, kPrompt + " dir /w"));
  tmux.Keys("End BSpace");
  ASSERT_TRUE(RowIs(8, kPrompt + " dir /"));
  tmux.Type("p");
  ASSERT_TRUE(RowIs(8, kPrompt + " dir /p"));
  tmux.Keys("Home DC");
  ASSERT_TRUE(RowIs(8, kPrompt + " ir /p"));
  ASSERT_TRUE(cursor_at(0)) << tmux.Display("#{cursor_x}");
  tmux.Type("d");  // still inserting
  ASSERT_TRUE(RowIs(8, kPrompt + " dir /p"));
  tmux.Keys("Enter");
  ASSERT_TRUE(RowIs(9, kPrompt));
  tmux.Keys("Enter");
  ASSERT_TRUE(Shows("Type Alt+Key / ESC to Abort"));
  EXPECT_TRUE(Centred(7, "C:\\> dir /p"));
  tmux.Keys("Escape");
  ASSERT_TRUE(Shows(kMenuLine));
  Store().Expect(drive);
  tmux.Type("q");
  ASSERT_TRUE(tmux.WaitUntil([&] { return work.Exists("tty.after"); })) << "the run never ended:\n" << tmux.Capture();
}

// What the terminal adds to the session that the virtual PC runs whole (tests/screens): the keys
// as the terminal sends them, Alt+A included, the screens as it draws them, glyphs and all, and the
// terminal as the user had it afterwards.
TEST_F(SessionInTmux, AddListQuit) {
  ASSERT_TRUE(Shows(kMenuLine));  // after the first start's creating screen
  Store().Expect(drive);

  AddMacro({"cd \\", "dir /w"}, "cd \\ , dir /w", 'A', "root listing");
  ASSERT_FALSE(HasFatalFailure());
  kFirstA.Expect(drive);

  tmux.Type("v");
  ASSERT_TRUE(Shows("Press any Key to Continue"));
  EXPECT_EQ(ColumnOf(tmux.Line(1), "Hot-Keys & Notes"), 32);
  const std::string rule = " " + Repeat("─", 77);
  EXPECT_EQ(tmux.Line(2), rule);
  EXPECT_EQ(tmux.Line(3), " ALT+A = root listing" + std::string(17, ' ') + "│");
  for (int row = 4; row <= 21; ++row) EXPECT_EQ(tmux.Line(row), std::string(38, ' ') + "│") << "row " << row;
  EXPECT_EQ(tmux.Line(22), rule);
  EXPECT_EQ(ColumnOf(tmux.Line(24), " Press any Key to Continue"), 25);
  EXPECT_FALSE(tmux.Shows("No Macros Found"));
  tmux.Type("x");
  ASSERT_TRUE(Shows(kMenuLine));

  tmux.Type("q");
  ASSERT_TRUE(tmux.WaitUntil([&] { return work.Exists("tty.after"); })) << "the run never ended:\n" << tmux.Capture();
  EXPECT_EQ(work.Read("statuses"), "0\n");
  // tmux may still be reading the last bytes the program wrote.
  tmux.WaitUntil([&] { return tmux.Display("#{alternate_on}") == "0"; }, std::chrono::seconds(3));
  EXPECT_TRUE(tmux.Shows("BEFORE-RUN")) << "the main screen should be back:\n" << tmux.Capture();
  EXPECT_EQ(tmux.Display("#{alternate_on}"), "0");
  EXPECT_EQ(tmux.Display("#{cursor_flag}"), "1");
  EXPECT_EQ(work.Read("tty.after"), work.Read("tty.before"));
  ASSERT_TRUE(work.Read("tty.before").has_value());

  kFirstA.Expect(drive);
  EXPECT_FALSE(drive.Exists("MACROS.FIX"));
  EXPECT_FALSE(drive.Exists("UNMAC.FIX"));
}

}  // namespace
}  // namespace keyvane
