// Appending, filtering, swapping and replacing entries, on a temporary drive C:.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "store/maintenance.h"
#include "store_support.h"
#include "support/durability.h"

namespace keyvane {
namespace {

using support::Crlf;
using support::DriveFiles;
using support::LoadLines;
using support::Macro;
using support::ReadStore;
using support::Store;
using support::StoreOf;
using support::TempDrive;
using support::UnloadLines;
using support::VirtualPc;
using support::WriteStore;

const Macro kA{'A', "list", {"dir /w"}};
const Macro kB{'B', "two of them", {"cd \\", "dir | more"}};
const Macro kC{'C', "", {"echo 100%"}};
const Macro kNewA{'A', "new list", {"dir /p"}};

bool KeepAll(std::string_view) { return false; }

class StoreTest : public ::testing::Test {
 protected:
  TempDrive drive;
  VirtualPc vpc{drive};
  Pc& pc = *vpc.pc;

  void Filter(const CandidateTest& test, const DropDecision& drop) {
    FilterScripts(pc, test, drop);
    CommitRewrite(pc);
  }
  std::vector<std::string> ScriptFiles() { return DriveFiles(drive.path()); }
};

TEST_F(StoreTest, AppendEntryShowsTheSavingScreenAndPausesASecond) {
  WriteStore(drive, StoreOf({}));
  const MacroEntry add = kA.Entry();
  const std::uint64_t start = vpc.device.Ticks();
  AppendEntry(pc, add);

  EXPECT_EQ(vpc.Text(2, 35, 11), "Keyvane 3.0");
  EXPECT_EQ(vpc.Row(10), std::string(27, ' ') + "\xBA     Saving Macro     \xBA");
  EXPECT_EQ(vpc.Find(10, "Saving Macro"), 34);
  for (int column = 34; column <= 45; ++column) EXPECT_EQ(vpc.Attribute(10, column), 14 + 16) << column;
  EXPECT_EQ(vpc.Text(9, 28, 24), "\xC9" + std::string(22, '\xCD') + "\xBB");
  EXPECT_EQ(vpc.Text(11, 28, 24), "\xC8" + std::string(22, '\xCD') + "\xBC");
  EXPECT_EQ(vpc.Attribute(9, 28), 15 + 16);
  EXPECT_EQ(vpc.Attribute(11, 51), 15 + 16);
  EXPECT_FALSE(vpc.frame().cursor_shown);
  EXPECT_EQ(vpc.device.Ticks() - start, 18u);
}

TEST_F(StoreTest, AKeyDuringThePauseEndsItAndStaysForTheMenu) {
  WriteStore(drive, StoreOf({}));
  vpc.device.Wait(5).Type("q");
  const MacroEntry add = kA.Entry();
  const std::uint64_t start = vpc.device.Ticks();
  AppendEntry(pc, add);
  EXPECT_LT(vpc.device.Ticks() - start, 18u);
  EXPECT_EQ(WaitKey(pc.console), "Q");
  EXPECT_EQ(ReadStore(drive), StoreOf({kA}));
}

TEST_F(StoreTest, AppendEntryGrowsEachScriptByExactlyThreeLines) {
  for (const std::vector<Macro>& before : {std::vector<Macro>{}, {kA}, {kA, kB}}) {
    WriteStore(drive, StoreOf(before));
    const MacroEntry add = kC.Entry();
    AppendEntry(pc, add);
    std::vector<Macro> after = before;
    after.push_back(kC);
    const Store expected = StoreOf(after);
    EXPECT_EQ(ReadStore(drive), expected);
    // kC's Note is empty: its CommentLine ends in the blank of " = ".
    EXPECT_NE(expected.load.find("\r\nREM -- ALT+C = \r\n"), std::string::npos);
    EXPECT_EQ(ScriptFiles(), (std::vector<std::string>{"MACROS.BAT", "UNMAC.BAT"}));
  }
}

TEST_F(StoreTest, AppendEntryAfterAnEndOfFileMarkStartsAtTheMark) {
  const Store old = StoreOf({kA});
  drive.Write("MACROS.BAT", old.load + "\x1a");
  drive.Write("UNMAC.BAT", old.unload + "\x1a\x1a junk");
  const MacroEntry add = kB.Entry();
  AppendEntry(pc, add);
  EXPECT_EQ(ReadStore(drive), StoreOf({kA, kB}));
}

TEST_F(StoreTest, AppendEntryWithTheUnloadScriptMissingRebuildsItFirst) {
  drive.Write("MACROS.BAT", StoreOf({kA, kB}).load);
  const MacroEntry add = kC.Entry();
  AppendEntry(pc, add);
  EXPECT_EQ(ReadStore(drive), StoreOf({kA, kB, kC}));
  EXPECT_EQ(ScriptFiles(), (std::vector<std::string>{"MACROS.BAT", "UNMAC.BAT"}));
}

TEST_F(StoreTest, AppendEntryWithTheLoadScriptMissingStartsItWithItsHeaders) {
  drive.Write("UNMAC.BAT", StoreOf({kA}).unload);
  const MacroEntry add = kC.Entry();
  AppendEntry(pc, add);
  // The UnloadScript follows the LoadScript, which is the store's record.
  EXPECT_EQ(ReadStore(drive), StoreOf({kC}));
}

TEST_F(StoreTest, ReplaceTheOnlyEntry) {
  WriteStore(drive, StoreOf({kA}));
  const MacroEntry add = kNewA.Entry();
  ReplaceEntry(pc, add);
  EXPECT_EQ(ReadStore(drive), StoreOf({kNewA}));
  // The commit's LoadScript run already holds the new entry: the key is bound to it at once.
  EXPECT_EQ(pc.driver.key_table().at(support::KeyTextOf('A')), "dir /p\r");
  EXPECT_EQ(ScriptFiles(), (std::vector<std::string>{"MACROS.BAT", "UNMAC.BAT"}));
}

TEST_F(StoreTest, ReplaceTheFirstOfSeveralAppendsItLast) {
  WriteStore(drive, StoreOf({kA, kB, kC}));
  const MacroEntry add = kNewA.Entry();
  ReplaceEntry(pc, add);
  EXPECT_EQ(ReadStore(drive), StoreOf({kB, kC, kNewA}));
  EXPECT_EQ(pc.driver.key_table().at(support::KeyTextOf('B')), kB.Typed());
  EXPECT_EQ(pc.driver.key_table().at(support::KeyTextOf('C')), kC.Typed());
}

TEST_F(StoreTest, ReplaceDropsEveryEntryOfTheKey) {
  const Macro other_a{'A', "second", {"ver"}};
  WriteStore(drive, StoreOf({kA, kB, other_a}));
  const MacroEntry add = kNewA.Entry();
  ReplaceEntry(pc, add);
  EXPECT_EQ(ReadStore(drive), StoreOf({kB, kNewA}));
}

TEST_F(StoreTest, FilterOnAnEmptyStoreGivesTheSameScripts) {
  WriteStore(drive, StoreOf({}));
  int asked = 0;
  Filter(IsEntryLine, [&](std::string_view) {
    ++asked;
    return true;
  });
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(ReadStore(drive), StoreOf({}));
  EXPECT_EQ(ScriptFiles(), (std::vector<std::string>{"MACROS.BAT", "UNMAC.BAT"}));
}

TEST_F(StoreTest, DeleteAsksForEveryEntryInOrderAndDropsTheChosen) {
  WriteStore(drive, StoreOf({kA, kB, kC}));
  // Bound from an earlier run; the rewrite's unload run must undo the deleted one.
  pc.dos.RunCommand(kLoadCommand);
  std::vector<std::string> asked, next_lines;
  std::string_view next;
  FilterScripts(
      pc, IsEntryLine,
      [&](std::string_view line) {
        asked.emplace_back(line);
        next_lines.emplace_back(next);
        return line[11] == 'B';
      },
      &next);
  CommitRewrite(pc);
  EXPECT_EQ(asked, (std::vector<std::string>{CommentLine('A', kA.note), CommentLine('B', kB.note),
                                             CommentLine('C', kC.note)}));
  // Each question is given the entry's LoadLine, read ahead.
  EXPECT_EQ(next_lines, (std::vector<std::string>{kA.Entry().load_line, kB.Entry().load_line, kC.Entry().load_line}));
  EXPECT_EQ(ReadStore(drive), StoreOf({kA, kC}));
  const auto& keys = pc.driver.key_table();
  EXPECT_EQ(keys.at(support::KeyTextOf('A')), kA.Typed());
  EXPECT_EQ(keys.at(support::KeyTextOf('B')), "\n");
  EXPECT_EQ(keys.at(support::KeyTextOf('C')), kC.Typed());
}

TEST_F(StoreTest, RewriteEndsEveryLineWithCrLf) {
  Store store = StoreOf({kA, kB});
  store.load.resize(store.load.size() - 2);
  store.unload.resize(store.unload.size() - 2);
  WriteStore(drive, store);
  Filter(IsEntryLine, KeepAll);
  EXPECT_EQ(ReadStore(drive), StoreOf({kA, kB}));
}

// One rule says which lines are entries and whose: the 12th character of "REM -- ALT+K..." is the
// key, and it must be one.
TEST(EntryRecognition, TheCommentLineStartAndAKeyName) {
  struct Case {
    const char* line;
    char key;  // 0: no entry
  } cases[] = {
      {"REM -- ALT+A = note", 'A'},    {"REM -- ALT+9 = ", '9'},   {"REM -- ALT+Z", 'Z'},
      {"REM -- ALT+A=hand made", 'A'}, {"REM -- ALT+AB = x", 'A'}, {"REM -- ALT+", 0},
      {"REM -- ALT+ = x", 0},          {"REM -- ALT+a = x", 0},    {"REM -- ALT+# = x", 0},
      {"rem -- ALT+A = x", 0},         {" REM -- ALT+A = x", 0},   {"ALT+A = x", 0},
      {"echo REM -- ALT+A = x", 0},    {"REM Load Hot-Keys", 0},   {"", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EntryKeyName(c.line), c.key) << c.line;
    EXPECT_EQ(IsEntryLine(c.line), c.key != 0) << c.line;
    for (char key : {'A', 'Z', '9'}) EXPECT_EQ(IsEntryOfKey(c.line, key), c.key == key) << c.line << " " << key;
  }
}

// Every rewrite is on the disk before it takes a script's place, and the switch of names is on the
// disk after it: a power cut at any moment finds each script old or new, never empty or cut.
TEST_F(StoreTest, EveryRewriteIsOnTheDiskBeforeItsRenameAndTheFolderAfter) {
  struct Case {
    const char* what;
    std::function<void()> prepare, run;
    std::vector<std::string> rewrites;
  } cases[] = {
      // An add is a rewrite too, so that it is never torn.
      {"an add", [&] { WriteStore(drive, StoreOf({kA})); },
       [&] {
         const MacroEntry add = kB.Entry();
         AppendEntry(pc, add);
       },
       {"MACROS.FIX", "UNMAC.FIX"}},
      {"a delete", [&] { WriteStore(drive, StoreOf({kA, kB})); },
       [&] { Filter(IsEntryLine, [](std::string_view line) { return EntryKeyName(line) == 'A'; }); },
       {"MACROS.FIX", "UNMAC.FIX"}},
      {"a replace", [&] { WriteStore(drive, StoreOf({kA, kB})); },
       [&] {
         const MacroEntry replace = kNewA.Entry();
         ReplaceEntry(pc, replace);
       },
       {"MACROS.FIX", "UNMAC.FIX"}},
      {"an UnloadScript rebuilt", [&] { drive.Write("MACROS.BAT", StoreOf({kA}).load); },
       [&] { KeepScriptsInStep(pc); }, {"UNMAC.FIX"}},
      {"a LoadScript started afresh",
       [&] {
         WriteStore(drive, StoreOf({}));
         std::filesystem::remove(drive / "MACROS.BAT");
       },
       [&] {
         const MacroEntry add = kA.Entry();
         AppendEntry(pc, add);
       },
       {"MACROS.FIX"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    support::HostTrace trace(drive.path());
    pc.files.set_fault_hook(trace.Recorder());
    c.run();
    pc.files.set_fault_hook(nullptr);
    for (const std::string& rewrite : c.rewrites) EXPECT_EQ(trace.ReplacedDurably(rewrite), "");
  }
}

// A hand-made last line that ends in LF (no CR): the rebuilt UnloadScript is in step with it at
// once, and no later rewrite makes either script grow by itself.
TEST_F(StoreTest, ALastLineEndingInLineFeedStaysInStepAndNeverGrows) {
  const std::string load = StoreOf({kA}).load + "REM -- ALT+B = hand made\n";
  drive.Write("MACROS.BAT", load);  // no UnloadScript: it is rebuilt
  KeepScriptsInStep(pc);
  EXPECT_TRUE(ScriptsInStep(pc));
  const Store first = ReadStore(drive);
  KeepScriptsInStep(pc);
  EXPECT_EQ(ReadStore(drive), first);
  Filter(IsEntryLine, KeepAll);
  const Store rewritten = ReadStore(drive);
  EXPECT_TRUE(ScriptsInStep(pc));
  // The line keeps its LF and gains one CR, which it keeps from then on.
  EXPECT_EQ(rewritten.load, StoreOf({kA}).load + "REM -- ALT+B = hand made\n\r\r\n");
  for (int k = 0; k < 3; ++k) {
    Filter(IsEntryLine, KeepAll);
    EXPECT_EQ(ReadStore(drive), rewritten);
  }
}

// Recognition by the CommentLine's start only: "ALT+" in a Note or a command is text.
TEST_F(StoreTest, AltMarkerInANoteOrACommandIsNoEntry) {
  const Macro note_a{'C', "see ALT+A = x and ALT+B", {"ver"}};
  const Macro command_a{'D', "tricky", {"echo REM -- ALT+A = y", "echo ALT+B"}};
  WriteStore(drive, StoreOf({note_a, kA, command_a, kB}));
  const MacroEntry add = kNewA.Entry();
  ReplaceEntry(pc, add);
  EXPECT_EQ(ReadStore(drive), StoreOf({note_a, command_a, kB, kNewA}));

  std::vector<std::string> asked;
  Filter(IsEntryLine, [&](std::string_view line) {
    asked.emplace_back(line);
    return false;
  });
  EXPECT_EQ(asked.size(), 4u);
  for (const std::string& line : asked) EXPECT_EQ(line.rfind("REM -- ALT+", 0), 0u) << line;
  EXPECT_EQ(ReadStore(drive), StoreOf({note_a, command_a, kB, kNewA}));
}

// Hand-edited UnloadScripts that no longer follow the LoadScript: the walk never pairs wrong lines,
// because the UnloadScript is rebuilt from the LoadScript first.
TEST_F(StoreTest, ScriptsOutOfStepAreSetInStepBeforeTheWalk) {
  const std::vector<Macro> macros = {kA, kB, kC};
  std::vector<std::string> unload = UnloadLines(macros);
  struct Case {
    const char* what;
    std::optional<std::string> unload;
  };
  std::vector<std::string> lost_entry = unload;
  lost_entry.erase(lost_entry.begin() + 5, lost_entry.begin() + 8);
  std::vector<std::string> extra_entry = unload;
  extra_entry.insert(extra_entry.begin() + 2,
                     {CommentLine('Z', "old"), Macro{'Z', "", {"x"}}.UnloadLine(), std::string(kCursorUpLine)});
  std::vector<std::string> other_note = unload;
  other_note[5] = CommentLine('B', "edited");
  std::vector<std::string> short_tail = unload;
  short_tail.pop_back();
  std::vector<std::string> long_tail = unload;
  long_tail.push_back("echo stray");
  const Case cases[] = {
      {"missing", std::nullopt},
      {"an entry lost", Crlf(lost_entry)},
      {"an extra entry", Crlf(extra_entry)},
      {"a Note edited", Crlf(other_note)},
      {"a line short", Crlf(short_tail)},
      {"a line more", Crlf(long_tail)},
      {"empty", std::string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDrive case_drive;
    VirtualPc case_pc(case_drive);
    case_drive.Write("MACROS.BAT", StoreOf(macros).load);
    if (c.unload) case_drive.Write("UNMAC.BAT", *c.unload);
    EXPECT_FALSE(ScriptsInStep(*case_pc.pc));
    FilterScripts(*case_pc.pc, IsEntryLine, [](std::string_view line) { return line[11] == 'B'; });
    CommitRewrite(*case_pc.pc);
    EXPECT_EQ(ReadStore(case_drive), StoreOf({kA, kC}));
    EXPECT_EQ(DriveFiles(case_drive.path()), (std::vector<std::string>{"MACROS.BAT", "UNMAC.BAT"}));
  }
}

TEST_F(StoreTest, ScriptsInStepAreLeftAlone) {
  // In step by the rule (same lines counted, same CommentLines), though an UnloadLine was edited:
  // the UnloadScript is not rewritten for that.
  std::vector<std::string> unload = UnloadLines({kA, kB});
  unload[3] = "echo edited";
  drive.Write("MACROS.BAT", StoreOf({kA, kB}).load);
  drive.Write("UNMAC.BAT", Crlf(unload));
  EXPECT_TRUE(ScriptsInStep(pc));
  KeepScriptsInStep(pc);
  EXPECT_EQ(drive.Read("UNMAC.BAT"), Crlf(unload));
}

TEST_F(StoreTest, RebuildTurnsEachLoadLineIntoItsKeysUnloadLine) {
  const std::vector<std::string> load = {std::string(kEchoOff),
                                         std::string(kLoadHeader),
                                         "echo \x1b[1;33m",
                                         CommentLine('Q', "q"),
                                         Macro{'Q', "", {"a | b"}}.LoadLine(),
                                         std::string(kCursorUpLine),
                                         "echo \x1b[0;59;\"help\";13p",
                                         "cls"};
  drive.Write("MACROS.BAT", Crlf(load));
  KeepScriptsInStep(pc);
  EXPECT_EQ(drive.Read("UNMAC.BAT"),
            Crlf({std::string(kEchoOff), std::string(kUnloadHeader), "echo \x1b[1;33m", CommentLine('Q', "q"),
                  Macro{'Q', "", {"x"}}.UnloadLine(), std::string(kCursorUpLine), "echo \x1b[0;59;\"\";10p", "cls"}));
  EXPECT_TRUE(ScriptsInStep(pc));
}

TEST_F(StoreTest, AnEntryCutShortAtTheEndStopsTheWalkAndChangesNothing) {
  for (int cut : {1, 2}) {
    Store store = StoreOf({kA, kB});
    std::vector<std::string> load = LoadLines({kA, kB}), unload = UnloadLines({kA, kB});
    load.resize(load.size() - static_cast<std::size_t>(cut));
    unload.resize(unload.size() - static_cast<std::size_t>(cut));
    store = Store{Crlf(load), Crlf(unload)};
    WriteStore(drive, store);
    try {
      FilterScripts(pc, KeyMarkerTest('B'), [](std::string_view) { return true; });
      ADD_FAILURE() << "the walk went past the end";
    } catch (const DosError& error) {
      EXPECT_EQ(error.number(), kInputPastEndOfFile);
    }
    pc.dos.CloseAllFiles();
    EXPECT_EQ(ReadStore(drive), store) << cut;
  }
}

TEST_F(StoreTest, AnEntryCutShortBeforeTheNextKeepsTheNextWhole) {
  // B lost its CursorUpLine, or both its lines, in a hand edit; dropping B must not take C's lines.
  for (int lost : {1, 2}) {
    std::vector<std::string> load = LoadLines({kA, kB, kC}), unload = UnloadLines({kA, kB, kC});
    load.erase(load.begin() + 8 - lost, load.begin() + 8);
    unload.erase(unload.begin() + 8 - lost, unload.begin() + 8);
    WriteStore(drive, Store{Crlf(load), Crlf(unload)});
    Filter(KeyMarkerTest('B'), [](std::string_view) { return true; });
    EXPECT_EQ(ReadStore(drive), StoreOf({kA, kC})) << lost;
  }
}

TEST_F(StoreTest, DroppingAnEntryWhoseNextLineBeginsAnotherAsksForThatOneToo) {
  std::vector<std::string> load = LoadLines({kA, kB, kC}), unload = UnloadLines({kA, kB, kC});
  load.erase(load.begin() + 6, load.begin() + 8);
  unload.erase(unload.begin() + 6, unload.begin() + 8);
  WriteStore(drive, Store{Crlf(load), Crlf(unload)});
  std::vector<char> asked;
  Filter(IsEntryLine, [&](std::string_view line) {
    asked.push_back(line[11]);
    return true;
  });
  EXPECT_EQ(asked, (std::vector<char>{'A', 'B', 'C'}));
  EXPECT_EQ(ReadStore(drive), StoreOf({}));
}

TEST_F(StoreTest, SwapScriptsPutsEachRewriteInPlace) {
  WriteStore(drive, StoreOf({kA}));
  const Store fresh = StoreOf({kB});
  drive.Write("MACROS.FIX", fresh.load);
  drive.Write("UNMAC.FIX", fresh.unload);
  SwapScripts(pc);
  EXPECT_EQ(ReadStore(drive), fresh);
  EXPECT_EQ(ScriptFiles(), (std::vector<std::string>{"MACROS.BAT", "UNMAC.BAT"}));
}

TEST_F(StoreTest, SwapScriptsWithARewriteMissingKeepsTheLoadScript) {
  WriteStore(drive, StoreOf({kA}));
  drive.Write("UNMAC.FIX", StoreOf({}).unload);
  try {
    SwapScripts(pc);
    ADD_FAILURE() << "no error";
  } catch (const DosError& error) {
    EXPECT_EQ(error.number(), kFileNotFound);
  }
  EXPECT_EQ(drive.Read("MACROS.BAT"), StoreOf({kA}).load);
}

// The changes of the store, each as the dialogues make it: a delete walk that deletes nothing, an
// add, a replace.
struct Change {
  const char* name;
  std::function<void(Pc&)> run;
};
const Change kChanges[] = {
    {"a delete walk that deletes nothing",
     [](Pc& pc) {
       FilterScripts(pc, IsEntryLine, KeepAll);
       CommitRewrite(pc);
     }},
    {"an add", [](Pc& pc) { AppendEntry(pc, kC.Entry()); }},
    {"a replace", [](Pc& pc) { ReplaceEntry(pc, kNewA.Entry()); }},
};

struct stat StatOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info;
}

// A store of mode 600 holds commands with a password in them: every rewrite keeps each script's
// mode, and (where the run may give it: as root) its owner.
TEST_F(StoreTest, EveryRewriteKeepsTheScriptsModesAndOwners) {
  const bool root = ::geteuid() == 0;
  for (const Change& change : kChanges) {
    SCOPED_TRACE(change.name);
    WriteStore(drive, StoreOf({kA, kB}));
    ASSERT_EQ(::chmod((drive / "MACROS.BAT").c_str(), 0600), 0);
    ASSERT_EQ(::chmod((drive / "UNMAC.BAT").c_str(), 0640), 0);
    if (root) {
      ASSERT_EQ(::chown((drive / "MACROS.BAT").c_str(), 65534, 65534), 0);
    }
    change.run(pc);
    const struct stat load = StatOf(drive / "MACROS.BAT"), unload = StatOf(drive / "UNMAC.BAT");
    EXPECT_EQ(load.st_mode & 07777, 0600u);
    EXPECT_EQ(unload.st_mode & 07777, 0640u);
    if (root) {
      EXPECT_EQ(load.st_uid, 65534u);
      EXPECT_EQ(load.st_gid, 65534u);
      EXPECT_EQ(unload.st_uid, 0u);
    }
  }
}

// DOS refuses to delete a read-only file, whoever asks: a read-only script is refused by every
// change (Path/File access error) before either script moves, and the host's reason is kept.
TEST_F(StoreTest, AReadOnlyScriptIsRefusedByEveryChange) {
  for (const char* read_only : {"MACROS.BAT", "UNMAC.BAT"}) {
    for (const Change& change : kChanges) {
      SCOPED_TRACE(std::string(change.name) + " with " + read_only + " read-only");
      const Store before = StoreOf({kA, kB});
      WriteStore(drive, before);
      ASSERT_EQ(::chmod((drive / read_only).c_str(), 0444), 0);
      int error = 0;
      std::string host_path;
      try {
        change.run(pc);
      } catch (const DosError& raised) {
        error = raised.number();
        host_path = raised.host().path;
        pc.dos.CloseAllFiles();
      }
      EXPECT_EQ(error, kPathFileAccessError);
      EXPECT_EQ(host_path, (drive / read_only).string());
      EXPECT_EQ(ReadStore(drive), before);
      EXPECT_EQ(StatOf(drive / read_only).st_mode & 07777, 0444u);
      ASSERT_EQ(::chmod((drive / read_only).c_str(), 0644), 0);
    }
  }
}

}  // namespace
}  // namespace keyvane
