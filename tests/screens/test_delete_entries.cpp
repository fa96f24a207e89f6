// The delete walk on the virtual PC: the question screens in store order, the answers, and the one
// rewrite that carries them into both scripts and the console driver.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dialogue_scenes.h"

namespace keyvane {
namespace {

using namespace scenes;

const std::string kKeyA = ScanKey(scan_code::kAltA).text, kKeyB = ScanKey(scan_code::kAltB).text,
                  kKeyC = ScanKey(scan_code::kAltC).text;

Store ThreeEntries() {
  return Store()
      .Add('A', "first", ";\"cd \\\";13p")
      .Add('B', "second", ";\"dir \";124;\" more\";13p")
      .Add('C', "third", ";\"cls\";13;\"ver\";13p");
}

// `commands`: what row 8 shows of the entry's LoadLine, centred in the add dialogue's echo colour.
void ExpectQuestion(const VirtualPc& vpc, const std::string& entry_text, const std::string& commands) {
  ExpectBanner(vpc);
  ExpectCentred(vpc, 7, entry_text, OnBlue(15));
  if (commands.empty()) {
    EXPECT_EQ(vpc.Row(8), "");
  } else {
    ExpectCentred(vpc, 8, commands, OnBlue(7));
  }
  ExpectCentred(vpc, 10, " Delete (Y)es or (N)o", OnBlue(14));
  EXPECT_EQ(vpc.Find(10, "Delete"), 31);
  ExpectBox(vpc, 9, 26, 11, 55, OnBlue(10));
  for (int row : {5, 6, 12, 13}) EXPECT_EQ(vpc.Row(row), "") << row;
  EXPECT_FALSE(vpc.frame().cursor_shown);
}

struct DeleteWalk : ::testing::Test {
  TempDrive drive;
  VirtualPc vpc{drive};
  bool Run() { return RunProgram(vpc).exited; }
};

TEST_F(DeleteWalk, EachEntryGetsItsQuestionInStoreOrder) {
  const char* const texts[] = {"ALT+A = first", "ALT+B = second", "ALT+C = third"};
  const char* const commands[] = {"C:\\> cd \\", "C:\\> dir | more", "C:\\> cls , ver"};
  for (int answered = 0; answered < 3; ++answered) {
    SCOPED_TRACE(answered);
    TempDrive fresh;
    VirtualPc run(fresh);
    ThreeEntries().WriteTo(fresh);
    run.device.Type("d").Type(std::string(static_cast<std::size_t>(answered), 'n'));
    EXPECT_FALSE(RunProgram(run).exited);
    ExpectQuestion(run, texts[answered], commands[answered]);
    // Nothing changes in the scripts before the last answer; the rewrites are being written.
    EXPECT_EQ(fresh.Read("MACROS.BAT"), ThreeEntries().load);
    EXPECT_EQ(fresh.Read("UNMAC.BAT"), ThreeEntries().unload);
  }
}

TEST_F(DeleteWalk, AnEmptyNoteShowsTheMarkerAndTheEqualsSign) {
  Store().Add('A', "", ";\"dir\";13p").WriteTo(drive);
  vpc.device.Type("d");
  EXPECT_FALSE(Run());
  ExpectQuestion(vpc, "ALT+A = ", "C:\\> dir");
  EXPECT_EQ(vpc.Find(7, "ALT+A ="), 36);
}

TEST_F(DeleteWalk, TheAnswersDecideWhatStays) {
  struct Case {
    std::vector<KeyStroke> answers;
    std::string kept;  // keys whose entries remain, in order
  } cases[] = {
      {{CharKey('n'), CharKey('n'), CharKey('n')}, "ABC"},  {{CharKey('Y'), CharKey('n'), CharKey('N')}, "BC"},
      {{CharKey('y'), CharKey('y'), CharKey('y')}, ""},     {{CharKey('Y'), CharKey('Y'), CharKey('Y')}, ""},
      {{CharKey('n'), CharKey('y'), CharKey('n')}, "AC"},   {{kEsc, kEnter, CharKey('y')}, "AB"},
      {{kF1, AltKey('Y'), ScanKey(scan_code::kUp)}, "ABC"}, {{CharKey(' '), CharKey('1'), CharKey('j')}, "ABC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kept);
    TempDrive fresh;
    VirtualPc run(fresh);
    ThreeEntries().WriteTo(fresh);
    run.device.Type("d");
    for (const KeyStroke& key : c.answers) run.device.Key(key);
    EXPECT_FALSE(RunProgram(run).exited);
    ExpectMenu(run);
    EXPECT_TRUE(run.device.script_done());
    Store expected;
    if (c.kept.find('A') != std::string::npos) expected.Add('A', "first", ";\"cd \\\";13p");
    if (c.kept.find('B') != std::string::npos) expected.Add('B', "second", ";\"dir \";124;\" more\";13p");
    if (c.kept.find('C') != std::string::npos) expected.Add('C', "third", ";\"cls\";13;\"ver\";13p");
    expected.Expect(fresh);
    // The rewrite was committed: the old UnloadScript undid every key, the new LoadScript bound the
    // ones that stayed.
    std::map<std::string, std::string> bindings{{kKeyA, "\n"}, {kKeyB, "\n"}, {kKeyC, "\n"}};
    if (c.kept.find('A') != std::string::npos) bindings[kKeyA] = "cd \\\r";
    if (c.kept.find('B') != std::string::npos) bindings[kKeyB] = "dir | more\r";
    if (c.kept.find('C') != std::string::npos) bindings[kKeyC] = "cls\rver\r";
    EXPECT_EQ(run.pc->driver.key_table(), bindings);
  }
}

// A question whose answer is typed already is not drawn, and so never shown, even where the screen
// is shown while the walk works (the clock running, so that each read may show it) and while the
// rewrite's scripts run; the answers decide the same. Answered one at a time, the questions show.
TEST_F(DeleteWalk, AQuestionWhoseAnswerIsTypedAlreadyIsNeverShown) {
  for (const bool ahead : {true, false}) {
    SCOPED_TRACE(ahead);
    TempDrive fresh;
    VirtualPc run(fresh);
    ThreeEntries().WriteTo(fresh);
    run.device.set_running_clock(true);
    int questions_shown = 0;
    run.device.set_present_hook([&](const Frame& frame) {
      std::string text;
      for (const Cell& cell : frame.cells) text.push_back(static_cast<char>(cell.character));
      if (text.find("Delete (Y)es or (N)o") != std::string::npos) ++questions_shown;
    });
    run.device.Type("d");
    for (char answer : std::string("nyn")) {
      if (ahead) {
        run.device.Key(CharKey(answer));
      } else {
        run.device.Wait(1).Key(CharKey(answer));
      }
    }
    EXPECT_FALSE(RunProgram(run).exited);
    ExpectMenu(run);
    Store().Add('A', "first", ";\"cd \\\";13p").Add('C', "third", ";\"cls\";13;\"ver\";13p").Expect(fresh);
    if (ahead) {
      EXPECT_EQ(questions_shown, 0);
    } else {
      EXPECT_GT(questions_shown, 0);
    }
  }
}

TEST_F(DeleteWalk, AnEmptyStoreAsksNothingAndStillCommitsTheRewrite) {
  drive.Write("MACROS.BAT", kEmptyLoadScript);
  drive.Write("UNMAC.BAT", kEmptyUnloadScript);
  vpc.device.Type("d");
  EXPECT_FALSE(Run());
  ExpectMenu(vpc);
  Store().Expect(drive);
  EXPECT_TRUE(vpc.pc->driver.key_table().empty());
}

TEST_F(DeleteWalk, KeepingEverythingOnlyMendsTheLineEnds) {
  // Hand-edited: lines ended by CR alone, and a last line with no line end at all.
  const std::string load =
      "@echo off\rREM Load Hot-Keys\r\nREM -- ALT+A = kept\recho \x1b[0;30;\"dir\";13p\r\nECHO \x1b[2A";
  const std::string unload =
      "@echo off\r\nREM UnLoad Hot-Keys\rREM -- ALT+A = kept\r\necho \x1b[0;30;\"\";10p\rECHO \x1b[2A";
  drive.Write("MACROS.BAT", load);
  drive.Write("UNMAC.BAT", unload);
  vpc.device.Type("d").Type("n");
  EXPECT_FALSE(Run());
  ExpectMenu(vpc);
  Store().Add('A', "kept", ";\"dir\";13p").Expect(drive);
  EXPECT_EQ(vpc.pc->driver.key_table().at(kKeyA), "dir\r");
}

TEST_F(DeleteWalk, LinesThatOnlyMentionALTPlusAreNeverOffered) {
  Store store = Store().Add('A', "ALT+B = not B", ";\"echo REM -- ALT+C = \";13p");
  for (const char* line : {"ALT+C = hand made", " REM -- ALT+D = indented"}) {
    store.load += std::string(line) + "\r\n";
    store.unload += std::string(line) + "\r\n";
  }
  store.WriteTo(drive);
  vpc.device.Type("d").Type("y");
  EXPECT_FALSE(Run());
  ExpectMenu(vpc);  // one question only, for the one CommentLine
  EXPECT_TRUE(vpc.device.script_done());
  EXPECT_EQ(drive.Read("MACROS.BAT"), kEmptyLoadScript + "ALT+C = hand made\r\n REM -- ALT+D = indented\r\n");
  EXPECT_EQ(drive.Read("UNMAC.BAT"), kEmptyUnloadScript + "ALT+C = hand made\r\n REM -- ALT+D = indented\r\n");
}

TEST_F(DeleteWalk, TheQuestionOfAnEntryWithALongHandMadeNoteShowsItAll) {
  Store().Add('A', "a hand-made note far longer than the twenty-nine", ";\"dir\";13p").WriteTo(drive);
  vpc.device.Type("d");
  EXPECT_FALSE(Run());
  ExpectQuestion(vpc, "ALT+A = a hand-made note far longer than the twenty-nine", "C:\\> dir");
}

TEST_F(DeleteWalk, TheQuestionShowsBelowTheEntryTheCommandsItsKeyTypes) {
  AddMacro(vpc.device, {"cd \\games", "doom"}, 'D', "Play Doom").Type("d");
  EXPECT_FALSE(Run());
  ExpectQuestion(vpc, "ALT+D = Play Doom", "C:\\> cd \\games , doom");
  EXPECT_EQ(vpc.Find(8, "C:\\>"), 30);
}

// Whatever follows a CommentLine shows on row 8: read back as the driver reads it where it is a
// reassignment, hand-written or not; as it stands where it is not; nothing where the next entry
// begins there. A line longer than the row is cut at its end, from column 1.
TEST_F(DeleteWalk, TheQuestionShowsAnyLineAfterTheEntryAndCutsItToTheRow) {
  const std::string long_command(90, 'x');
  struct Case {
    std::string after;  // the line after the CommentLine
    std::string row8;   // as the row shows it, centred; empty: a blank row
    int column;
  } cases[] = {
      {"echo \x1b[0;32;100;105;114;13;\"ver\"p", "C:\\> dir , ver", 33},
      {"echo \x1b[0;32;\"cd \\games\";13;\"doom\";13p", "C:\\> cd \\games , doom", 30},
      {"rem not a reassignment", "rem not a reassignment", 29},
      {"echo \x1b[0;32;\"dir;13p", "echo \x1b[0;32;\"dir;13p", 30},
      {"REM -- ALT+E = next", "", 0},
      {"echo \x1b[0;32;\"" + long_command + "\";13p", "C:\\> " + long_command.substr(0, 75), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    TempDrive fresh;
    VirtualPc run(fresh);
    Store store;
    store.load += "REM -- ALT+D = hand\r\n" + c.after + "\r\n";
    store.unload += "REM -- ALT+D = hand\r\nREM\r\n";
    store.WriteTo(fresh);
    run.device.Type("d");
    EXPECT_FALSE(RunProgram(run).exited);
    ExpectCentred(run, 7, "ALT+D = hand", OnBlue(15));
    if (c.row8.empty()) {
      EXPECT_EQ(run.Row(8), "");
    } else {
      EXPECT_EQ(run.Find(8, c.row8.substr(0, 5)), c.column);
      EXPECT_EQ(run.Text(8, c.column, static_cast<int>(c.row8.size())), c.row8);
      EXPECT_EQ(run.Attribute(8, c.column), OnBlue(7));
    }
    ExpectBox(run, 9, 26, 11, 55, OnBlue(10));
    ExpectCentred(run, 10, " Delete (Y)es or (N)o", OnBlue(14));
  }
}

}  // namespace
}  // namespace keyvane
