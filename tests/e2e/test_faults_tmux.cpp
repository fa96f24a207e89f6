// keyvane meeting the faults of the world it runs in, in a real terminal: a second Keyvane on the
// same drive, a LoadScript the user cannot read, a disk that is full or fills during a rewrite, a
// line too long for memory, a FIFO where a script redirects its output, no home folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <tuple>

#include "support/tmux.h"
#include "support/virtual_pc.h"

namespace keyvane {
namespace {

using support::kEmptyLoadScript;
using support::kEmptyUnloadScript;
using support::Quoted;
using support::TempDrive;
using support::Tmux;

const std::string kMenu = "A)dd    D)elete    V)iew    Q)uit";
const std::string kReportEnd = "Hit any key to return to system";

struct FaultsInTmux : ::testing::Test {
  void SetUp() override {
    if (!support::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    tmux.Start(84, 28);
  }
  // Starts keyvane in the pane's shell after `before` (limits, in a subshell of their own), as the
  // user `run_as` makes it; its stderr goes to a file of the drive folder.
  void Launch(const std::string& before = "", const std::string& run_as = "") {
    const std::string d = Quoted(drive.path().string());
    tmux.Type("clear; (" + before + " KEYVANE_DRIVE_C=" + d + " " + run_as + " " + Quoted(KEYVANE_BINARY) + " 2>" + d +
              "/stderr.txt); echo \"exit=$?\"; echo DO\"\"NE");
    tmux.Keys("Enter");
  }
  // Answers "Hit any key to return to system" until the run has ended.
  void AnswerTheReport() {
    ASSERT_TRUE(tmux.WaitFor(kReportEnd, std::chrono::seconds(20))) << tmux.Capture();
    ASSERT_TRUE(tmux.WaitUntil([&] {
      tmux.Type("x");
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return tmux.Shows("DONE");
    }));
  }
  std::string Stderr() { return drive.Read("stderr.txt").value_or("(none)"); }
  TempDrive drive;
  Tmux tmux;
};

bool RunningAsRoot() { return ::geteuid() == 0; }

// Runs a command as a user the test can make the files unreadable for: nobody, when the tests run
// as root (as CI does); the test's own user otherwise.
std::string AsUnprivileged() { return RunningAsRoot() ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : ""; }

TEST_F(FaultsInTmux, ASecondKeyvaneOnTheSameDriveChangesNothingAndLeavesTheTerminalAlone) {
  Launch();
  ASSERT_TRUE(tmux.WaitFor(kMenu)) << tmux.Capture();
  const auto load = drive.Read("MACROS.BAT"), unload = drive.Read("UNMAC.BAT");

  Tmux second;
  second.Start(84, 28);
  const std::string d = Quoted(drive.path().string());
  second.Type("KEYVANE_DRIVE_C=" + d + " " + Quoted(KEYVANE_BINARY) + "; echo \"exit=$?\"; echo DO\"\"NE");
  second.Keys("Enter");
  ASSERT_TRUE(second.WaitFor("DONE")) << second.Capture();
  const std::string said = second.Capture();
  EXPECT_NE(said.find("keyvane: drive C: (" + drive.path().string() + ") is in use by another Keyvane\nexit=1"),
            std::string::npos)
      << said;
  EXPECT_EQ(second.Display("#{alternate_on}"), "0");  // it never took its terminal

  // The first run goes on unharmed, and what it saves is the whole store.
  tmux.Type("a");
  ASSERT_TRUE(tmux.WaitFor("C:\\>"));
  tmux.Type("dir");
  tmux.Keys("Enter");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Type Alt+Key / ESC to Abort"));
  tmux.Keys("M-d");
  ASSERT_TRUE(tmux.WaitFor("Enter a Note for this Macro"));
  tmux.Type("mine");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("(S)ave"));
  tmux.Type("s");
  ASSERT_TRUE(tmux.WaitFor(kMenu));
  EXPECT_NE(drive.Read("MACROS.BAT"), load);
  EXPECT_NE(drive.Read("UNMAC.BAT"), unload);
  tmux.Type("q");
  ASSERT_TRUE(tmux.WaitFor("DONE"));
  EXPECT_NE(tmux.Capture().find("exit=0"), std::string::npos);

  // Once the first has ended, the drive is free again.
  second.Type("clear; KEYVANE_DRIVE_C=" + d + " " + Quoted(KEYVANE_BINARY) + "; echo \"exit=$?\"; echo DO\"\"NE");
  second.Keys("Enter");
  ASSERT_TRUE(second.WaitFor(kMenu)) << second.Capture();
  second.Type("q");
  ASSERT_TRUE(second.WaitFor("DONE"));
  EXPECT_NE(second.Capture().find("exit=0"), std::string::npos);
  EXPECT_NE(drive.Read("MACROS.BAT")->find("REM -- ALT+D = mine"), std::string::npos);
}

// Adds Alt+X ("mine") in a Keyvane standing at its menu, through "(S)ave". Each step waits for its
// screen, or for the report where the run may end at any step that reaches the drive (`may_end`);
// once the report stands, nothing more is typed.
void AddAltX(Tmux& tmux, bool may_end = false) {
  auto next = [&](const std::string& screen) {
    EXPECT_TRUE(tmux.WaitUntil([&] { return tmux.Shows(screen) || (may_end && tmux.Shows(kReportEnd)); }))
        << tmux.Capture();
    return !(may_end && tmux.Shows(kReportEnd));
  };
  tmux.Type("a");
  if (!next("C:\\>")) return;
  tmux.Type("dir");
  tmux.Keys("Enter");
  tmux.Keys("Enter");
  if (!next("Type Alt+Key / ESC to Abort")) return;
  tmux.Keys("M-x");
  if (!next("Enter a Note for this Macro")) return;
  tmux.Type("mine");
  tmux.Keys("Enter");
  if (!next("(S)ave")) return;
  tmux.Type("s");
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// The lock goes with the folder: a Keyvane whose drive folder is moved away under it never makes a
// new one by its name, where a second Keyvane may run. Both save Alt+X; the first's save ends in the
// report and the new folder holds one Alt+X, the moved one none.
TEST_F(FaultsInTmux, AFolderMovedUnderARunningKeyvaneEndsItsRunAndIsNeverMadeAgain) {
  const std::filesystem::path d = drive / "d", moved = drive / "d.old";
  const std::string run = "KEYVANE_DRIVE_C=" + Quoted(d.string()) + " " + Quoted(KEYVANE_BINARY);
  tmux.Type("clear; " + run + " 2>" + Quoted(drive.path().string()) + "/stderr.txt; echo \"exit=$?\"; echo DO\"\"NE");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor(kMenu)) << tmux.Capture();
  std::filesystem::rename(d, moved);

  Tmux second;
  second.Start(84, 28);
  second.Type("clear; " + run + "; echo \"exit=$?\"; echo DO\"\"NE");
  second.Keys("Enter");
  ASSERT_TRUE(second.WaitFor(kMenu)) << second.Capture();
  AddAltX(second);
  ASSERT_TRUE(second.WaitFor(kMenu)) << second.Capture();
  second.Type("q");
  ASSERT_TRUE(second.WaitFor("DONE")) << second.Capture();
  EXPECT_NE(second.Capture().find("exit=0"), std::string::npos) << second.Capture();

  AddAltX(tmux, true);
  AnswerTheReport();
  const std::string screen = tmux.Capture();
  EXPECT_NE(screen.find("Path not found in line 0 of module KEYVANE"), std::string::npos) << screen;
  EXPECT_NE(screen.find("exit=1"), std::string::npos) << screen;
  EXPECT_EQ(Stderr(), "keyvane: " + d.string() + ": no longer the folder this Keyvane holds (moved or replaced)\n");
  const std::string load = drive.Read("d/MACROS.BAT").value_or("");
  EXPECT_EQ(Count(load, "REM -- ALT+X = "), 1u) << load;
  EXPECT_EQ(Count(drive.Read("d.old/MACROS.BAT").value_or(""), "REM -- ALT+X = "), 0u);
  EXPECT_FALSE(std::filesystem::exists(moved / "MACROS.FIX"));
  EXPECT_FALSE(std::filesystem::exists(d / "MACROS.FIX"));

  // A folder removed: the same report, and nothing made by its name.
  tmux.Type("clear; " + run + " 2>" + Quoted(drive.path().string()) + "/stderr.txt; echo \"exit=$?\"; echo DO\"\"NE");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor(kMenu)) << tmux.Capture();
  std::filesystem::remove_all(d);
  tmux.Type("q");
  AnswerTheReport();
  EXPECT_NE(tmux.Capture().find("exit=1"), std::string::npos) << tmux.Capture();
  EXPECT_EQ(Stderr(), "keyvane: " + d.string() + ": No such file or directory\n") << tmux.Capture();
  EXPECT_FALSE(std::filesystem::exists(d));
}

// A LoadScript that is there but cannot be read is not a first start: creating the store afresh
// would lose it. The run ends in the report at once, with the store as it was.
TEST_F(FaultsInTmux, AnUnreadableLoadScriptEndsInTheReportWithTheStoreUntouched) {
  const std::string load =
      kEmptyLoadScript + "REM -- ALT+A = keep me\r\necho \x1b[0;30;\"dir\";13p\r\nECHO \x1b[2A\r\n";
  drive.Write("MACROS.BAT", load);
  drive.Write("UNMAC.BAT", kEmptyUnloadScript);
  ASSERT_EQ(::chmod((drive / "MACROS.BAT").c_str(), 0200), 0);
  ASSERT_EQ(::chmod(drive.path().c_str(), 0777), 0);
  Launch("", AsUnprivileged());
  AnswerTheReport();
  const std::string screen = tmux.Capture();
  EXPECT_NE(screen.find("Path/File access error in line 0 of module KEYVANE"), std::string::npos) << screen;
  EXPECT_NE(screen.find("exit=1"), std::string::npos) << screen;
  EXPECT_EQ(Stderr(), "keyvane: " + (drive / "MACROS.BAT").string() + ": Permission denied\n");
  ASSERT_EQ(::chmod((drive / "MACROS.BAT").c_str(), 0600), 0);
  EXPECT_EQ(drive.Read("MACROS.BAT"), load);
  EXPECT_EQ(drive.Read("UNMAC.BAT"), kEmptyUnloadScript);
  EXPECT_FALSE(drive.Exists("MACROS.FIX"));
}

// A file size limit of 0 stands for a full disk: files can be made, no byte can be written.
TEST_F(FaultsInTmux, AFullDiskAtTheFirstStartLeavesNoHalfMadeScript) {
  Launch("ulimit -f 0;");  // in a subshell: the next start has room again
  AnswerTheReport();
  EXPECT_NE(tmux.Capture().find("Disk full in line 0 of module KEYVANE"), std::string::npos) << tmux.Capture();
  EXPECT_NE(tmux.Capture().find("exit=1"), std::string::npos);
  EXPECT_FALSE(drive.Exists("MACROS.BAT"));
  EXPECT_FALSE(drive.Exists("UNMAC.BAT"));
  // With room on the disk again, the next start makes the store.
  Launch();
  ASSERT_TRUE(tmux.WaitFor(kMenu)) << tmux.Capture();
  tmux.Type("q");
  ASSERT_TRUE(tmux.WaitFor("DONE"));
  EXPECT_EQ(drive.Read("MACROS.BAT"), kEmptyLoadScript);
  EXPECT_EQ(drive.Read("UNMAC.BAT"), kEmptyUnloadScript);
}

// The rewrites of a walk over a store larger than the write buffers outgrow the space left: the
// report, whatever fails again while the other rewrite is closed on the way there, and the store
// as it was.
TEST_F(FaultsInTmux, ADiskThatFillsDuringALargeDeleteWalkEndsInTheReport) {
  std::string load = kEmptyLoadScript, unload = kEmptyUnloadScript;
  load += "REM -- ALT+A = first\r\necho \x1b[0;30;\"dir\";13p\r\nECHO \x1b[2A\r\n";
  unload += "REM -- ALT+A = first\r\necho \x1b[0;30;\"\";10p\r\nECHO \x1b[2A\r\n";
  for (int k = 0; k < 6000; ++k) {
    const std::string filler = "REM filler line " + std::to_string(k) + " .................................\r\n";
    load += filler;
    unload += filler;
  }
  ASSERT_GT(load.size(), 300'000u);
  drive.Write("MACROS.BAT", load);
  drive.Write("UNMAC.BAT", unload);
  Launch("ulimit -f 200;");  // 200 blocks of 1024 bytes: the rewrites fill it
  ASSERT_TRUE(tmux.WaitFor(kMenu)) << tmux.Capture();
  tmux.Type("d");
  ASSERT_TRUE(tmux.WaitFor("ALT+A = first"));
  tmux.Type("y");
  AnswerTheReport();
  const std::string screen = tmux.Capture();
  EXPECT_NE(screen.find("Disk full in line 0 of module KEYVANE"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("terminate"), std::string::npos) << screen;
  EXPECT_NE(screen.find("exit=1"), std::string::npos) << screen;
  EXPECT_TRUE(std::regex_match(
      Stderr(), std::regex("keyvane: " + drive.path().string() + "/(MACROS|UNMAC)\\.FIX: File too large\n")))
      << Stderr();
  EXPECT_EQ(drive.Read("MACROS.BAT"), load);
  EXPECT_EQ(drive.Read("UNMAC.BAT"), unload);
}

// Under a memory limit, a line longer than the memory left ends in "Out of string space".
TEST_F(FaultsInTmux, ALineTooLongForMemoryEndsInOutOfStringSpace) {
#ifdef KEYVANE_SANITIZED
  GTEST_SKIP() << "a sanitizer build cannot run under a memory limit";
#endif
  // Only a line that is needed whole is held whole: the delete walk's question shows an entry's
  // whole CommentLine, here one with a 160 MB note.
  for (const auto& [name, header, load_line] :
       {std::tuple{"MACROS.BAT", kEmptyLoadScript, "echo \x1b[0;30;\"big\";13p"},
        std::tuple{"UNMAC.BAT", kEmptyUnloadScript, "echo \x1b[0;30;\"\";10p"}}) {
    std::ofstream out(drive / name, std::ios::binary);
    out << header << "REM -- ALT+A = big";
    const std::string block(1 << 20, 'x');
    for (int k = 0; k < 160; ++k) out << block;
    out << "\r\n" << load_line << "\r\nECHO \x1b[2A\r\n";
  }
  const auto load_size = std::filesystem::file_size(drive / "MACROS.BAT");
  Launch("ulimit -v 120000;");  // about 117 MB of address space, less than the 160 MB line
  ASSERT_TRUE(tmux.WaitFor(kMenu)) << tmux.Capture();
  tmux.Type("d");  // the walk reads the entry's line whole for its question
  AnswerTheReport();
  const std::string screen = tmux.Capture();
  EXPECT_NE(screen.find("Out of string space in line 0 of module KEYVANE"), std::string::npos) << screen;
  EXPECT_NE(screen.find("exit=1"), std::string::npos) << screen;
  EXPECT_EQ(std::filesystem::file_size(drive / "MACROS.BAT"), load_size);
}

// Under the same limit, a hand-written line longer than the memory left is no trouble where it is
// not needed whole: the listing, a delete beside it and the runs of both scripts stream it.
TEST_F(FaultsInTmux, AHandWrittenLineLongerThanTheMemoryLeftIsStreamed) {
#ifdef KEYVANE_SANITIZED
  GTEST_SKIP() << "a sanitizer build cannot run under a memory limit";
#endif
  for (const auto& [name, header, reassign] :
       {std::tuple{"MACROS.BAT", kEmptyLoadScript, "\";13p"}, std::tuple{"UNMAC.BAT", kEmptyUnloadScript, "\";10p"}}) {
    const bool load = std::string(name) == "MACROS.BAT";
    std::ofstream out(drive / name, std::ios::binary);
    out << header << "REM -- ALT+A = first\r\necho \x1b[0;30;\"" << (load ? "dir" : "") << reassign
        << "\r\nECHO \x1b[2A\r\n"
        << "REM -- ALT+B = second\r\necho \x1b[0;48;\"" << (load ? "ver" : "") << reassign
        << "\r\nECHO \x1b[2A\r\nREM ";
    const std::string block(1 << 20, 'x');
    for (int k = 0; k < 160; ++k) out << block;
    out << "\r\n";
  }
  Launch("ulimit -v 120000;");  // about 117 MB of address space, less than the 160 MB line
  ASSERT_TRUE(tmux.WaitFor(kMenu)) << tmux.Capture();
  tmux.Type("v");
  ASSERT_TRUE(tmux.WaitFor("ALT+B = second")) << tmux.Capture();
  tmux.Type(" ");
  ASSERT_TRUE(tmux.WaitFor(kMenu)) << tmux.Capture();
  tmux.Type("d");
  ASSERT_TRUE(tmux.WaitFor("ALT+A = first")) << tmux.Capture();
  tmux.Type("n");
  ASSERT_TRUE(tmux.WaitFor("ALT+B = second")) << tmux.Capture();
  tmux.Type("y");
  ASSERT_TRUE(tmux.WaitFor(kMenu, std::chrono::seconds(20))) << tmux.Capture();
  tmux.Type("q");
  ASSERT_TRUE(tmux.WaitFor("DONE")) << tmux.Capture();
  EXPECT_NE(tmux.Capture().find("exit=0"), std::string::npos) << tmux.Capture() << Stderr();
  const std::string kept = "REM -- ALT+A = first\r\necho \x1b[0;30;\"dir\";13p\r\nECHO \x1b[2A\r\nREM xxx";
  std::ifstream in(drive / "MACROS.BAT", std::ios::binary);
  std::string start(kEmptyLoadScript.size() + kept.size(), '\0');
  in.read(start.data(), static_cast<std::streamsize>(start.size()));
  EXPECT_EQ(start, kEmptyLoadScript + kept);
  EXPECT_EQ(std::filesystem::file_size(drive / "MACROS.BAT"), start.size() - 3 + (160u << 20) + 2);
}

// A script that redirects into a FIFO (or any file that is no regular file) gets the shell's
// "File creation error"; the run never waits for a reader that will not come.
TEST_F(FaultsInTmux, AScriptRedirectingIntoAFifoDoesNotHangTheExit) {
  ASSERT_EQ(::mkfifo((drive / "PIPE").c_str(), 0600), 0);
  drive.Write("MACROS.BAT", kEmptyLoadScript + "echo hi > PIPE\r\n");
  drive.Write("UNMAC.BAT", kEmptyUnloadScript + "REM x\r\n");
  Launch();
  ASSERT_TRUE(tmux.WaitFor(kMenu)) << tmux.Capture();
  tmux.Type("q");
  ASSERT_TRUE(tmux.WaitFor("DONE")) << tmux.Capture();
  EXPECT_NE(tmux.Capture().find("exit=0"), std::string::npos) << tmux.Capture();
}

// Without HOME, XDG_DATA_HOME and KEYVANE_DRIVE_C, and for a user the system has no entry for,
// there is no folder to take for drive C:. Keyvane says so and makes nothing anywhere.
TEST_F(FaultsInTmux, NoHomeFolderAtAllIsRefusedBeforeTheTerminalIsTaken) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs a user without a passwd entry, which only root can become";
  ASSERT_EQ(::chmod(drive.path().c_str(), 0777), 0);
  const std::string d = Quoted(drive.path().string());
  tmux.Type("cd " + d + " && env -i TERM=xterm setpriv --reuid=54321 --regid=54321 --clear-groups " +
            Quoted(KEYVANE_BINARY) + " 2>stderr.txt; echo \"exit=$?\"; echo DO\"\"NE");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("DONE")) << tmux.Capture();
  EXPECT_NE(tmux.Capture().find("exit=1"), std::string::npos) << tmux.Capture();
  EXPECT_EQ(Stderr(),
            "keyvane: cannot tell which folder is drive C: HOME is not set and the user has no home folder; "
            "set KEYVANE_DRIVE_C or HOME\n");
  std::vector<std::string> made;
  for (const auto& entry : std::filesystem::directory_iterator(drive.path())) made.push_back(entry.path().filename());
  EXPECT_EQ(made, std::vector<std::string>{"stderr.txt"});
}

// A drive folder that cannot be made or opened is known before the PC starts: one line on stderr
// names the folder and the host's reason, and the terminal is never taken (every byte the pane got
// is looked at for the alternate screen).
TEST_F(FaultsInTmux, ADriveFolderThatCannotBeMadeIsRefusedBeforeTheTerminalIsTaken) {
  std::ofstream(drive / "plain") << "a file, not a folder";
  ASSERT_EQ(::mkdir((drive / "closed").c_str(), 0700), 0);
  ASSERT_EQ(::chmod(drive.path().c_str(), 0777), 0);
  struct Case {
    const char* name;
    std::filesystem::path folder;
    std::string run_as;
    const char* reason;
  };
  const Case cases[] = {
      {"under a file", drive / "plain" / "drive_c", "", "Not a directory"},
      {"a file itself", drive / "plain", "", "Not a directory"},
      {"in a folder the user may not enter", drive / "closed" / "drive_c", AsUnprivileged(), "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only root can be another user, and the test's own user owns the closed folder.
    if (std::string(c.reason) == "Permission denied" && !RunningAsRoot()) continue;
    const std::filesystem::path bytes = drive / "pane.bytes";
    std::filesystem::remove(bytes);
    tmux.Type("clear");
    tmux.Keys("Enter");
    tmux.Run("pipe-pane -o " + Quoted("cat >" + Quoted(bytes.string())));
    const std::string d = Quoted(drive.path().string());
    tmux.Type("KEYVANE_DRIVE_C=" + Quoted(c.folder.string()) + " " + c.run_as + " " + Quoted(KEYVANE_BINARY) + " 2>" +
              d + "/stderr.txt; echo \"exit=$?\"; echo DO\"\"NE");
    tmux.Keys("Enter");
    ASSERT_TRUE(tmux.WaitFor("DONE")) << tmux.Capture();
    tmux.Run("pipe-pane");
    EXPECT_NE(tmux.Capture().find("exit=1"), std::string::npos) << tmux.Capture();
    EXPECT_EQ(Stderr(), "keyvane: drive C: (" + c.folder.string() + ") cannot be made or opened: " + c.reason + "\n");
    const std::string seen = drive.Read("pane.bytes").value_or("");
    EXPECT_NE(seen.find("DONE"), std::string::npos) << "the pane's bytes were taken";
    EXPECT_EQ(seen.find("\x1b[?1049h"), std::string::npos) << "the alternate screen was entered";
    EXPECT_FALSE(std::filesystem::exists(drive / "closed" / "drive_c"));
  }
}

}  // namespace
}  // namespace keyvane
