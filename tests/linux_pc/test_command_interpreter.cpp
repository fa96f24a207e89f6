/*
 * Runs DOS command lines through the command interpreter and checks what they leave behind: screen
 * rows, cursor, key bindings, exit status and files. The Shell fixture builds a small PC on a
 * temporary folder, so output goes from the interpreter to the driver and console, or through the
 * file table to a file on the host. Table tests build a new Shell for each case; where runs follow
 * one another in one Shell, screen, files and bindings carry over but the echo state does not. The
 * last tests load and unload key macros by batch file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "linux_pc/ansi_driver.h"
#include "linux_pc/command_interpreter.h"
#include "pc/console.h"
#include "pc/files.h"
#include "linux_pc/host_files.h"
#include "linux_pc/host_pc.h"
#include "linux_pc/virtual_device.h"
#include "support/temp_folder.h"

namespace keyvane {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using KeyTable = std::map<std::string, std::string>;
using Lines = std::vector<std::string>;

const Environment kEnvironment{{"COMSPEC", "C:\\COMMAND.COM"}, {"PATH", "C:\\"}, {"PROMPT", "$p$g"}};

// A fresh temporary folder; drive C: is its "drive" subfolder, so that the folder around the drive
// can hold files the shell must never reach.
class TempFolder : public support::TempFolder {
 public:
  // The base class has made the outer folder by the time this body runs, and create_directory
  // needs it, as it makes one level only.
  TempFolder() : support::TempFolder("keyvane-shell") { fs::create_directory(drive()); }
  const fs::path& root() const { return path(); }
  fs::path drive() const { return path() / "drive"; }
};

// Keeps a missing file apart from an empty one: a bad command with a redirection leaves an empty
// OUT.TXT, while output to NUL must leave none.
std::optional<std::string> ReadHost(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes the folders on the way, so that SUB/INNER.BAT can be written at once. The stream closes on
// return, so the bytes are in the file before a command reads it.
void WriteHost(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The shell on a small PC: drive C: in a temporary folder, the console driver over a virtual screen.
class Shell {
 public:
  explicit Shell(Environment environment = kEnvironment, bool installed = true, const Frame& start = Frame{},
                 int row = 1)
      : environment_(std::move(environment)),
        drive_(temp_.drive()),
        files_(drive_),
        console_(device_, start),
        driver_(console_, installed),
        shell_(files_, driver_, environment_) {
    console_.SetHardwareCursor(row, 1);
  }

  int Run(std::string_view command) { return shell_.Run(command); }
  FileTable& files() { return files_; }
  // Takes a host name with / and in the exact case wanted on disk, and bypasses the file table, so
  // no fault hook sees it.
  void Write(const std::string& name, const std::string& bytes) { WriteHost(temp_.drive() / name, bytes); }
  std::optional<std::string> Read(const std::string& name) const { return ReadHost(temp_.drive() / name); }
  bool Exists(const std::string& name) const { return fs::exists(temp_.drive() / name); }
  const TempFolder& temp() const { return temp_; }

  // The screen's rows with trailing blanks cut, up to the last row that shows anything.
  Lines Screen() const {
    // Empty rows between others are kept, so a, an empty line and b give three entries. Empty rows
    // at the end are lost, which is why the command and batch tables also check the cursor.
    Lines rows;
    for (int row = 1; row <= kRows; ++row) {
      std::string text;
      for (int c = 1; c <= kColumns; ++c) text.push_back(static_cast<char>(console_.frame().at(row, c).character));
      while (!text.empty() && text.back() == ' ') text.pop_back();
      rows.push_back(text);
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
  }
  std::pair<int, int> Cursor() const { return {console_.HardwareRow(), console_.HardwareColumn()}; }
  const Frame& frame() const { return console_.frame(); }
  const KeyTable& keys() const { return driver_.key_table(); }

 private:
  // C++ builds members in this order, whatever the order in the constructor's list, and each takes
  // what it needs from above: the drive from the folder, the files from the drive, the console
  // from the device, the driver from the console. Moving one above what it uses would hand it
  // something not yet built. The folder is destroyed last, after all that was built on it.
  TempFolder temp_;
  Environment environment_;
  DriveC drive_;
  FileTable files_;
  VirtualDevice device_;
  Console console_;
  AnsiDriver driver_;
  CommandInterpreter shell_;
};

// --- Commands given straight to "/C" ---

TEST(ShellCommandLine, InternalCommands) {
  // ON and OFF count only as a whole word after a blank, so "offside" and the text of "ECHO.OFF"
  // are printed. One separator behind the name is dropped and the rest kept, which leaves one of
  // the two blanks in the third case.
  struct Case {
    const char* command;
    Lines screen;
    // Tells an empty line from no output at all: ECHO. and ECHO OFF both leave the screen blank,
    // but only the first moves the cursor to row 2.
    int end_row;
  } cases[] = {
      {"ECHO hello", {"hello"}, 2},
      {"echo hello", {"hello"}, 2},
      {"Echo  two blanks", {" two blanks"}, 2},
      {"ECHO.", {}, 2},
      {"echo.text", {"text"}, 2},
      {"ECHO,comma", {"comma"}, 2},
      {"ECHO;semicolon", {"semicolon"}, 2},
      {"ECHO=equals", {"equals"}, 2},
      {"ECHO/slash", {"slash"}, 2},
      {"ECHO", {"ECHO is on"}, 2},
      {"ECHO   ", {"ECHO is on"}, 2},
      {"ECHO OFF", {}, 1},
      {"echo off  ", {}, 1},
      {"ECHO on", {}, 1},
      {"ECHO offside", {"offside"}, 2},
      {"ECHO.OFF", {"OFF"}, 2},
      {"  ECHO indented", {"indented"}, 2},
      {"@ECHO at", {"at"}, 2},
      {"ECHO 100% %PATH%", {"100% %PATH%"}, 2},  // no % expansion outside a batch file
      {"REM anything at all", {}, 1},
      {"rem", {}, 1},
      {"", {}, 1},
      {"   ", {}, 1},
      {":label", {}, 1},
      {"ECHOX", {"Bad command or file name"}, 2},
      {"REMARK", {"Bad command or file name"}, 2},
      {"FORMAT C:", {"Bad command or file name"}, 2},
      {"SET X=1", {"Bad command or file name"}, 2},
  };
  for (const auto& c : cases) {
    Shell shell;
    shell.Run(c.command);
    EXPECT_EQ(shell.Screen(), c.screen) << c.command;
    EXPECT_EQ(shell.Cursor(), std::make_pair(c.end_row, 1)) << c.command;
  }
}

TEST(ShellCommandLine, EchoOffAffectsTheStatusOnlyWithinOneRun) {
  Shell shell;
  shell.Run("ECHO OFF");
  shell.Run("ECHO");
  EXPECT_EQ(shell.Screen(), (Lines{"ECHO is on"}));
}

TEST(ShellCommandLine, ExitStatus) {
  Shell shell;
  shell.Write("OK.BAT", "@echo off\r\n");
  EXPECT_EQ(shell.Run("ECHO x"), 0);
  EXPECT_EQ(shell.Run("NOSUCH"), 1);
  EXPECT_EQ(shell.Run("C:\\OK"), 0);
  EXPECT_EQ(shell.Run("C:\\MISSING"), 1);
}

// --- Batch files ---

struct BatchCase {
  const char* name;
  std::string content;
  // With echo on, a line appears as an empty row, then the prompt with the line, then its output,
  // hence three entries for one echo.
  Lines screen;
};

// Byte 26 is written in octal because \032 stops after three digits; a hex escape would swallow
// the e of the echo behind it. CR LF and LF CR each count as one line end, and so does a CR or LF
// alone. Of the percent signs, %% gives one, and a single one without a partner vanishes: 100%%
// 50% done becomes 100% 50 done.
const BatchCase kBatchCases[] = {
    {"echo is on at the start", "echo hi\r\n", {"", "C:\\>echo hi", "hi"}},
    {"@ hides the line", "@echo hi\r\n", {"hi"}},
    {"@ after blanks", "   @  echo hi\r\n", {"hi"}},
    {"echo off", "@echo off\r\necho hi\r\nREM quiet\r\n", {"hi"}},
    {"echo off is shown itself", "echo off\r\necho x\r\n", {"", "C:\\>echo off", "x"}},
    {"echo on again", "@echo off\r\necho on\r\necho hi", {"", "C:\\>echo hi", "hi"}},
    {"REM is shown while echo is on", "rem note\r\n@echo x\r\n", {"", "C:\\>rem note", "x"}},
    {"status", "@ECHO OFF\r\nECHO\r\nECHO ON\r\n@ECHO\r\n", {"ECHO is off", "ECHO is on"}},
    {"ECHO. writes an empty line", "@echo off\r\necho a\r\necho.\r\necho b\r\n", {"a", "", "b"}},
    {"LF-only lines", "@echo off\necho a\necho b\n", {"a", "b"}},
    {"a last line without an ending", "@echo off\r\necho last", {"last"}},
    {"byte 26 ends the file", "@echo off\r\necho a\r\n\032echo b\r\n", {"a"}},
    {"byte 26 inside a line", "@echo off\r\necho a\032b\r\necho c\r\n", {"a"}},
    {"a CR alone ends a line", "@echo off\r\necho a\recho b\r\necho c\r\n", {"a", "b", "c"}},
    {"LF CR is one line end", "@echo off\n\recho a\n\r\n\recho b\n\r", {"a", "b"}},
    {"LF CR LF: an empty line between", "@echo off\n\r\necho a\n\r\necho b", {"a", "b"}},
    {"blank lines and labels", "@echo off\r\n\r\n   \r\n:top\r\necho x\r\n", {"x"}},
    {"blank lines are not shown with echo on", "\r\n@echo x\r\n", {"x"}},
    {"unknown commands, and the batch goes on",
     "@echo off\r\nfoo bar\r\necho after\r\n",
     {"Bad command or file name", "after"}},
    {"a program name", "@echo off\r\nC:\\PROG.COM\r\n", {"Bad command or file name"}},
    {"another batch file is not run from a batch",
     "@echo off\r\nC:\\OTHER\r\necho after\r\n",
     {"Bad command or file name", "after"}},
    {"percent signs", "@echo off\r\necho 100%% 50% done\r\necho end%\r\n", {"100% 50 done", "end"}},
    {"environment names in any case",
     "@echo off\r\necho [%Greeting%] [%GREETING%] [%undefined%]\r\n",
     {"[hi there] [hi there] []"}},
    {"echo on shows the expanded line", "echo %GREETING%\r\n", {"", "C:\\>echo hi there", "hi there"}},
    // Lines far longer than what is read of a line before its start decides whether the rest matters.
    {"a long quiet remark", "@echo off\r\nREM " + std::string(70'000, 'x') + "\r\necho after\r\n", {"after"}},
    {"a long hidden remark with echo on", "@REM " + std::string(70'000, '%') + "\r\n@echo after\r\n", {"after"}},
    {"a long remark after a CR alone", "@echo off\r\necho a\rREM " + std::string(70'000, 'x') + "\r\necho c\r\n",
     {"a", "c"}},
    {"a long line ended by an LF CR", "@echo off\r\nfoo" + std::string(70'000, 'x') + "\n\recho c\r\n",
     {"Bad command or file name", "c"}},
    {"a long remark whose start is expanded",
     "@echo off\r\nREM%UNSET% " + std::string(70'000, 'x') + "\r\necho c\r\n",
     {"c"}},
    {"a long line ending at byte 26", "@echo off\r\nREM " + std::string(70'000, 'x') + "\032echo no\r\n", {}},
};

TEST(ShellBatch, Table) {
  for (const auto& c : kBatchCases) {
    Environment environment = kEnvironment;
    environment["GREETING"] = "hi there";
    Shell shell(environment);
    shell.Write("T.BAT", c.content);
    // This file and OTHER.BAT exist so that the errors for them prove a refusal, not a missing
    // file.
    shell.Write("PROG.COM", "");
    shell.Write("OTHER.BAT", "@echo other\r\n");
    shell.Run("C:\\T");
    EXPECT_EQ(shell.Screen(), c.screen) << c.name;
    EXPECT_EQ(shell.Cursor(), std::make_pair(static_cast<int>(c.screen.size()) + 1, 1)) << c.name;
  }
}

TEST(ShellBatch, Parameters) {
  Shell shell;
  shell.Write("ARGS.BAT", "@echo off\r\necho [%0] [%1] [%2] [%3] [%9]\r\n");
  // Blank, comma and semicolon all part the arguments. %0 is the name as typed, not the path
  // found, and a parameter that was not given becomes empty.
  shell.Run("c:\\args one,two;three");
  EXPECT_EQ(shell.Screen(), (Lines{"[c:\\args] [one] [two] [three] []"}));
}

TEST(ShellBatch, ReadsEachLineAfreshAsItRuns) {
  // In the second case the next line would start at byte 31: 11 bytes for the first line and 20
  // for the second. The redirection has by then cut the file to x, CR and LF, 3 bytes, so the
  // reader finds the end and "old" never shows. In the third the file shrinks to 100007 bytes
  // while the reader stands at 100035.
  struct Case {
    const char* name;
    std::string content;
    Lines screen;
  } cases[] = {
      // The batch file grows while it runs; DOS reads on from where it was and finds the new line.
      {"grown", "@echo off\r\necho echo appended>>C:\\SELF.BAT\r\n", {"appended"}},
      // Cut short under its own offset: what was still to come is gone.
      {"overwritten", "@echo off\r\necho x>C:\\SELF.BAT\r\necho old\r\n", {}},
      // Changed ahead of its offset, far into a file longer than any read of it.
      {"overwritten far on",
       "@echo off\r\necho echo " + std::string(100'000, 'y') + ">C:\\SELF.BAT\r\necho old\r\n",
       {}},
      {"grown far on",
       "@echo off\r\n" + std::string(100'000, '\n') + "echo echo appended>>C:\\SELF.BAT\r\necho first\r\n",
       {"first", "appended"}},
  };
  for (const auto& c : cases) {
    Shell shell;
    shell.Write("SELF.BAT", c.content);
    shell.Run("C:\\SELF");
    EXPECT_EQ(shell.Screen(), c.screen) << c.name;
  }
}

TEST(ShellBatch, ALongLineThatCountsIsRunWhole) {
  Shell shell;
  // GREETING is not set here, so the name expands to nothing. Standing behind 70010 letters, it
  // proves that expansion reaches the end of a long line; left as it is, it would show in the
  // output.
  const std::string text = std::string(70'010, 'y') + "%GREETING%";
  shell.Write("T.BAT", "@echo off\r\necho " + text + ">C:\\OUT.TXT\r\necho " + text + "\r\n");
  // On the screen 875 full rows of 80 go by and 10 letters remain, which is the last row checked
  // below.
  shell.Run("C:\\T");
  EXPECT_EQ(shell.Read("OUT.TXT"), std::string(70'010, 'y') + "\r\n");
  // On the console too: the line's end is its last row.
  EXPECT_EQ(shell.Screen().back(), std::string(70'010 % 80, 'y'));
}

TEST(ShellBatch, Prompt) {
  // $p is the drive and path, $n the drive alone, and $$, $q, $l and $b give $, =, < and |. An
  // unknown code such as $z disappears.
  struct Case {
    // No value means that PROMPT is not in the environment at all, an empty string that it is set
    // to nothing; both fall back to drive, path and >.
    std::optional<std::string> prompt;
    std::string shown;
  } cases[] = {
      {"$p$g", "C:\\>echo x"}, {"$P$G", "C:\\>echo x"},       {"$n$g", "C>echo x"}, {"[$$$q$l$b]", "[$=<|]echo x"},
      {"$z>", ">echo x"},      {std::nullopt, "C:\\>echo x"}, {"", "C:\\>echo x"},
  };
  for (const auto& c : cases) {
    Environment environment = kEnvironment;
    if (c.prompt) {
      environment["PROMPT"] = *c.prompt;
    } else {
      environment.erase("PROMPT");
    }
    Shell shell(environment);
    shell.Write("T.BAT", "echo x\r\n");
    shell.Run("C:\\T");
    EXPECT_EQ(shell.Screen(), (Lines{"", c.shown, "x"})) << c.prompt.value_or("(none)");
  }
}

TEST(ShellBatch, FindingTheFile) {
  // INNER is found only when PATH names C:\SUB, and the D: folder in front of it is passed over.
  // Files ending in .TXT, .COM or .EXE are not run, and since .COM is looked for first, BOTH fails
  // although BOTH.BAT is there.
  struct Case {
    const char* command;
    bool runs;
    // Initialised here so that a case can leave it out; the one that gives it replaces the whole
    // environment, not just PATH.
    Environment environment = kEnvironment;
  } cases[] = {
      {"C:\\MACROS", true},
      {"c:\\macros", true},
      {"C:\\MACROS.BAT", true},
      {"\\MACROS", true},
      {"MACROS", true},
      {"macros.bat", true},
      {"C:MACROS", true},
      {"C:\\MACROS arguments", true},
      {"C:\\UNMAC", true},  // held on the disk in lower case
      {"C:\\SUB\\INNER", true},
      {"INNER", false},
      {"INNER", true, {{"PATH", "D:\\DOS;C:\\SUB"}}},
      {"C:\\NOPE", false},
      {"D:\\MACROS", false},
      {"C:\\MACROS.TXT", false},
      {"C:\\PROG", false},
      {"PROG.COM", false},
      {"C:\\TOOL", false},
      {"C:\\BOTH", false},  // .COM comes before .BAT
      {"C:\\..\\OUTSIDE", false},
      {"..\\OUTSIDE", false},
      {"C:\\NOFOLDER\\MACROS", false},
      {"C:\\", false},
  };
  for (const auto& c : cases) {
    Shell shell(c.environment);
    shell.Write("MACROS.BAT", "@echo ran\r\n");
    shell.Write("unmac.bat", "@echo ran\r\n");
    shell.Write("SUB/INNER.BAT", "@echo ran\r\n");
    shell.Write("PROG.COM", "");
    shell.Write("TOOL.EXE", "");
    shell.Write("BOTH.COM", "");
    shell.Write("BOTH.BAT", "@echo ran\r\n");
    // It lies beside the drive and would run if .. could climb out, so the error shows that the
    // path was stopped at the root.
    WriteHost(shell.temp().root() / "OUTSIDE.BAT", "@echo ran\r\n");
    shell.Run(c.command);
    EXPECT_EQ(shell.Screen(), c.runs ? Lines{"ran"} : Lines{"Bad command or file name"}) << c.command;
  }
}

// --- Redirection and pipes ---

TEST(ShellRedirection, Table) {
  // Redirections are cut out of the line and the text on both sides joins up, blanks included:
  // ECHO x > OUT.TXT | ECHO y writes x with two blanks, one from before the > and one from before
  // the bar.
  struct Case {
    const char* name;
    std::string command;
    std::string before;  // OUT.TXT before the command; empty: none
    Lines screen;
    // No value means that the file must not exist, an empty string that it was created and stayed
    // empty.
    std::optional<std::string> out_txt;
  } cases[] = {
      {"to a file", "ECHO hello > OUT.TXT", "", {}, "hello \r\n"},
      {"without blanks", "ECHO hello>out.txt", "", {}, "hello\r\n"},
      {"in front of the text", ">OUT.TXT ECHO hello", "", {}, "hello\r\n"},
      {"replaces the file", "ECHO new>OUT.TXT", "old\r\n", {}, "new\r\n"},
      {"appends", "ECHO more>>OUT.TXT", "old\r\n", {}, "old\r\nmore\r\n"},
      {"appends over an end-of-file mark", "ECHO more>>OUT.TXT", "old\r\n\x1a", {}, "old\r\nmore\r\n"},
      {"appending creates", "ECHO one>>OUT.TXT", "", {}, "one\r\n"},
      {"the status line too", "ECHO>OUT.TXT", "", {}, "ECHO is on\r\n"},
      {"the file name ends at a quote", "ECHO \"a >OUT.TXT\" b", "", {}, "\"a \" b\r\n"},
      {"a bad command still creates the file", "FOO > OUT.TXT", "", {"Bad command or file name"}, ""},
      {"NUL swallows", "ECHO gone > NUL", "", {}, std::nullopt},
      {"NUL with an extension", "ECHO gone > nul.txt", "", {}, std::nullopt},
      {"CON is the screen", "ECHO seen > CON", "", {"seen"}, std::nullopt},
      {"no file name", "ECHO x >", "", {"Syntax error"}, std::nullopt},
      {"outside drive C:", "ECHO x > ..\\ESCAPE.TXT", "", {"File creation error"}, std::nullopt},
      {"into a missing folder", "ECHO x > \\NOPE\\OUT.TXT", "", {"File creation error"}, std::nullopt},
      {"input from a missing file", "ECHO x < IN.TXT", "", {"File not found"}, std::nullopt},
      {"input from a file", "ECHO x < HERE.TXT", "", {"x"}, std::nullopt},
      {"a pipe into an unknown program", "ECHO x | MORE", "", {"Bad command or file name"}, std::nullopt},
      {"a pipe into echo", "ECHO x | ECHO y", "", {"y"}, std::nullopt},
      {"a pipe end redirected", "ECHO x | ECHO y > OUT.TXT", "", {}, "y \r\n"},
      {"a pipe start redirected", "ECHO x > OUT.TXT | ECHO y", "", {"y"}, "x  \r\n"},
      {"an empty pipe end", "ECHO x |", "", {"Syntax error"}, std::nullopt},
      {"REM ignores redirection", "REM x > OUT.TXT | MORE", "", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    Shell shell;
    if (!c.before.empty()) shell.Write("OUT.TXT", c.before);
    // ECHO does not read its input, so this text must show up nowhere; the file only gives the <
    // something to open.
    shell.Write("HERE.TXT", "input\r\n");
    shell.Run(c.command);
    EXPECT_EQ(shell.Screen(), c.screen) << c.name;
    EXPECT_EQ(shell.Read("OUT.TXT"), c.out_txt) << c.name;
    EXPECT_FALSE(fs::exists(shell.temp().root() / "ESCAPE.TXT")) << c.name;
    EXPECT_FALSE(shell.Exists("NUL")) << c.name;
    EXPECT_FALSE(shell.Exists("CON")) << c.name;
  }
}

// Only regular files of drive C: are redirection targets: a FIFO must not block the run waiting for
// a reader (it would hang the exit for ever), a folder is no file to write.
TEST(ShellRedirection, ATargetThatIsNoRegularFileIsRefusedAtOnce) {
  for (const char* kind : {"fifo", "folder"}) {
    for (const char* redirection : {">", ">>"}) {
      Shell shell;
      const fs::path target = shell.temp().drive() / "PIPE";
      if (std::string(kind) == "fifo") {
        ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
      } else {
        fs::create_directory(target);
      }
      SCOPED_TRACE(std::string(kind) + " " + redirection);
      EXPECT_EQ(shell.Run(std::string("ECHO hi ") + redirection + " PIPE"), 1);
      EXPECT_EQ(shell.Screen(), (Lines{"File creation error"}));
      try {
        shell.files().OpenForShell("C:\\PIPE", ShellAccess::kAppend);
        ADD_FAILURE() << "opened";
      } catch (const DosError& error) {
        EXPECT_EQ(error.number(), kPathFileAccessError);
      }
    }
  }
}

// Output that does not fit fails loudly: a script's redirected output is lost otherwise.
TEST(ShellRedirection, AFailedWriteRaisesItsError) {
  Shell shell;
  // Lets the open pass and throws on the write, so the error strikes while the redirection is in
  // force.
  shell.files().set_fault_hook([](FileOperation operation, const fs::path&) {
    if (operation == FileOperation::kWrite) throw DosError(kDiskFull, CallAddress{});
  });
  try {
    shell.Run("ECHO hello > OUT.TXT");
    ADD_FAILURE() << "no error";
  } catch (const DosError& error) {
    EXPECT_EQ(error.number(), kDiskFull);
  }
  // The next command is a fresh one: on the console, outside any batch file.
  shell.files().set_fault_hook(nullptr);
  // If the redirection had outlived the error, this text would go to the file and the screen would
  // stay empty.
  shell.Run("ECHO again");
  EXPECT_EQ(shell.Screen(), (Lines{"again"}));
}

// A script run reaches its files through the same door as every other file of the PC.
TEST(ShellScripts, EveryFileOperationOfARunIsSeenByTheFaultHook) {
  Shell shell;
  shell.Write("T.BAT", "@echo off\r\necho hi >> LOG.TXT\r\n");
  std::vector<std::pair<FileOperation, std::string>> seen;
  // Refers to the local vector, so it must not be called once that is gone; the second hook below
  // replaces it before then.
  shell.files().set_fault_hook(
      [&](FileOperation operation, const fs::path& path) { seen.emplace_back(operation, path.filename().string()); });
  shell.Run("C:\\T");
  EXPECT_EQ(shell.Read("LOG.TXT"), "hi \r\n");
  using Op = FileOperation;
  // The order is checked too: the batch file is opened and read, the log opened and written, then
  // the batch file read once more. One read serves the first two lines because nothing was written
  // between them.
  const std::vector<std::pair<FileOperation, std::string>> expected = {
      {Op::kOpen, "T.BAT"},
      {Op::kRead, "T.BAT"},  // the file read through a window
      {Op::kOpen, "LOG.TXT"},
      {Op::kWrite, "LOG.TXT"},
      {Op::kRead, "T.BAT"}};  // read afresh after the script's redirection wrote, and the end found
  EXPECT_EQ(seen, expected);
  // And a fault there ends the run with its error, as anywhere else.
  shell.files().set_fault_hook([](FileOperation operation, const fs::path& path) {
    if (operation == FileOperation::kRead && path.filename() == "T.BAT") throw DosError(kDeviceIoError, CallAddress{});
  });
  EXPECT_THROW(shell.Run("C:\\T"), DosError);
}

TEST(ShellRedirection, ABatchFileRedirectedAsAWhole) {
  Shell shell;
  shell.Write("T.BAT", "echo hi\r\nfoo\r\n");
  shell.Run("C:\\T > LOG.TXT");
  // Prompts, shown lines and output all go to the file, each prompt after an empty line. The error
  // message does not: it stays on the screen, where the next check finds it.
  EXPECT_EQ(shell.Read("LOG.TXT"), "\r\nC:\\>echo hi\r\nhi\r\n\r\nC:\\>foo\r\n");
  EXPECT_EQ(shell.Screen(), (Lines{"Bad command or file name"}));
}

TEST(ShellRedirection, AReassignmentHoldingABarIsCutAsDosCutsIt) {
  // DOS does not heed the quotes: the line is a pipe from "echo ESC[0;30;"dir " into "more";13p".
  Shell shell;
  // Nothing binds, because the output of the left half goes into the pipe and never reaches the
  // driver, and the right half starts with an unknown command.
  shell.Write("T.BAT", "@echo off\r\necho \x1b[0;30;\"dir | more\";13p\r\n");
  shell.Run("C:\\T");
  EXPECT_TRUE(shell.keys().empty());
  EXPECT_EQ(shell.Screen(), (Lines{"Bad command or file name"}));
}

// --- The macro scripts ---

const std::string kAltA = "\0\x1e"s;
const std::string kAlt1 = "\0x"s;  // scan code 120

// Away from the screen's edges, each pair of echo lines ends on the row where it began. From row
// 10 the invisible sequence and its line end lead to row 11, two rows up is row 9, and the line
// end of that ECHO leads back to row 10.
const std::string kLoadScript =
    "@echo off\r\n"
    "REM Load Hot-Keys\r\n"
    "REM -- ALT+A = note\r\n"
    "echo \x1b[0;30;\"dir\";13p\r\n"
    "ECHO \x1b[2A\r\n"
    "REM -- ALT+1 = \r\n"
    "echo \x1b[0;120;\"c1\";13;\"c2\";13p\r\n"
    "ECHO \x1b[2A\r\n";
// The empty text followed by 10 does not free the key but binds it to a lone LF, so the key table
// keeps an entry.
const std::string kUnloadScript =
    "@echo off\r\n"
    "REM UnLoad Hot-Keys\r\n"
    "REM -- ALT+A = note\r\n"
    "echo \x1b[0;30;\"\";10p\r\n"
    "ECHO \x1b[2A\r\n"
    "REM -- ALT+1 = \r\n"
    "echo \x1b[0;120;\"\";10p\r\n"
    "ECHO \x1b[2A\r\n";

Frame LetteredScreen() {
  Frame frame;
  for (int row = 1; row <= kRows; ++row)
    for (int column = 1; column <= kColumns; ++column)
      frame.at(row, column).character = static_cast<std::uint8_t>(column == 1 ? 'A' + row - 1 : '.');
  return frame;
}

TEST(ShellScripts, LoadScriptBindsTheKeysAndLeavesTheScreen) {
  // Row 1 cannot go up two: the cursor goes to 2, is stopped at 1, then goes to 2, so the run ends
  // one row lower. On row 25 the first line end scrolls and stays at 25, then come 23 and 24; the
  // second pair starts from 24 and reaches 25 without another scroll.
  struct Case {
    int start_row, end_row;
    bool scrolled;  // a line feed on row 25 scrolls the screen once
  } cases[] = {{10, 10, false}, {2, 2, false}, {1, 2, false}, {24, 24, false}, {25, 24, true}};
  for (const auto& c : cases) {
    Shell shell(kEnvironment, true, LetteredScreen(), c.start_row);
    shell.Write("MACROS.BAT", kLoadScript);
    Frame expected = shell.frame();
    if (c.scrolled) {
      // Goes from the top down, so each row is read before it is overwritten.
      for (int row = 1; row < kRows; ++row)
        for (int column = 1; column <= kColumns; ++column) expected.at(row, column) = expected.at(row + 1, column);
      for (int column = 1; column <= kColumns; ++column) expected.at(kRows, column) = Cell{};
    }
    EXPECT_EQ(shell.Run("C:\\MACROS"), 0);
    EXPECT_EQ(shell.keys(), (KeyTable{{kAltA, "dir\r"}, {kAlt1, "c1\rc2\r"}})) << c.start_row;
    EXPECT_EQ(shell.frame().cells, expected.cells) << c.start_row;
    EXPECT_EQ(shell.Cursor(), std::make_pair(c.end_row, 1)) << c.start_row;
  }
}

TEST(ShellScripts, UnloadThenLoadAsTheToolAppliesThem) {
  Shell shell(kEnvironment, true, LetteredScreen(), 12);
  shell.Write("MACROS.BAT", kLoadScript);
  shell.Write("UNMAC.BAT", kUnloadScript);
  Frame start = shell.frame();
  shell.Run("C:\\MACROS");
  shell.Run("C:\\UNMAC");
  EXPECT_EQ(shell.keys(), (KeyTable{{kAltA, "\n"}, {kAlt1, "\n"}}));
  shell.Run("C:\\MACROS");
  EXPECT_EQ(shell.keys(), (KeyTable{{kAltA, "dir\r"}, {kAlt1, "c1\rc2\r"}}));
  // Checked after all three runs, where a drift of one row in each would add up to three.
  EXPECT_EQ(shell.frame().cells, start.cells);
  EXPECT_EQ(shell.Cursor(), std::make_pair(12, 1));
}

TEST(ShellScripts, FreshScriptsBindNothing) {
  Shell shell(kEnvironment, true, LetteredScreen(), 5);
  shell.Write("MACROS.BAT", "@echo off\r\nREM Load Hot-Keys\r\n");
  Frame start = shell.frame();
  shell.Run("C:\\MACROS");
  EXPECT_TRUE(shell.keys().empty());
  EXPECT_EQ(shell.frame().cells, start.cells);
  EXPECT_EQ(shell.Cursor(), std::make_pair(5, 1));
}

TEST(ShellScripts, WithoutTheDriverTheSequencesShow) {
  // Without the driver ESC[2A moves nothing, so each of the four echo lines keeps a row of its
  // own, with ESC shown as a glyph.
  Shell shell(kEnvironment, false);
  shell.Write("MACROS.BAT", kLoadScript);
  shell.Run("C:\\MACROS");
  EXPECT_TRUE(shell.keys().empty());
  EXPECT_EQ(shell.Screen(), (Lines{"\x1b[0;30;\"dir\";13p", "\x1b[2A", "\x1b[0;120;\"c1\";13;\"c2\";13p", "\x1b[2A"}));
}

TEST(ShellScripts, MissingScriptIsABadCommand) {
  Shell shell;
  shell.Run("C:\\MACROS");
  EXPECT_EQ(shell.Screen(), (Lines{"Bad command or file name"}));
  EXPECT_TRUE(shell.keys().empty());
}

TEST(ShellScripts, RunThroughDosOnThePc) {
  TempFolder temp;
  WriteHost(temp.drive() / "MACROS.BAT", kLoadScript);
  VirtualDevice device;
  Frame start = LetteredScreen();
  // From row 8 the script goes at most one row lower and one higher, so neither a scroll nor the
  // stop at row 1 comes into play.
  start.cursor_row = 8;
  PcSettings settings;
  settings.drive_c = temp.drive();
  Pc pc(device, start, settings);
  pc.dos.RunCommand("C:\\MACROS");
  EXPECT_EQ(pc.driver.key_table(), (KeyTable{{kAltA, "dir\r"}, {kAlt1, "c1\rc2\r"}}));
  EXPECT_EQ(pc.console.frame().cells, start.cells);
}

}  // namespace
}  // namespace keyvane
