// The Linux program's front door as a user meets it: --help, --version and a bad argument from a
// shell; the installed program and its manual page. (A build on a machine without GoogleTest is
// .ci/check-build-without-gtest, run by .ci/run.)
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/scenario.h"
#include "support/tmux.h"

namespace keyvane {
namespace {

using support::Quoted;
using support::RunShell;
using support::TempDrive;

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;
};

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs `command` in sh with stdout and stderr each into a file of `scratch`; stdin is /dev/null, so
// nothing of the test's own terminal is in reach.
Outcome Shell(const TempDrive& scratch, const std::string& command) {
  const std::string out = (scratch / "out").string();
  const std::string err = (scratch / "err").string();
  const int raw = std::system(("(" + command + ") </dev/null >" + Quoted(out) + " 2>" + Quoted(err)).c_str());
  Outcome outcome;
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  outcome.out = ReadAll(out);
  outcome.err = ReadAll(err);
  return outcome;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct FrontDoor : ::testing::Test {
  TempDrive scratch;
  // A drive C: that does not exist yet: whatever the program makes shows.
  std::filesystem::path unmade = scratch / "no" / "drive_c";
  std::string Keyvane(const std::string& arguments) {
    return "KEYVANE_DRIVE_C=" + Quoted(unmade.string()) + " " + Quoted(KEYVANE_BINARY) + " " + arguments;
  }
};

TEST_F(FrontDoor, HelpPrintsTheUsageAndTouchesNothing) {
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    const Outcome help = Shell(scratch, Keyvane(option));
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_TRUE(help.out.starts_with("Usage: keyvane [-h | --help | -V | --version]\n")) << help.out;
    for (const char* part : {"Alt+letter or Alt+digit", "  A ", "  D ", "  V ", "  Q, Esc ", "KEYVANE_DRIVE_C",
                             "KEYVANE_ANSI=0", "130 after *Break*", "2 for a bad argument", "Ctrl+Z", "man keyvane"}) {
      EXPECT_TRUE(Has(help.out, part)) << part;
    }
    EXPECT_TRUE(Has(help.out, "Drive C: is now " + unmade.string() + "\n")) << help.out;
    EXPECT_FALSE(Has(help.out, "\x1b")) << "no terminal control";
    EXPECT_FALSE(std::filesystem::exists(scratch / "no"));
  }
}

// The help is read on the smallest terminal Keyvane runs in, 80x24: no line wraps, nothing scrolls
// away. Only the line that names the folder is as long as the folder's name makes it.
TEST_F(FrontDoor, HelpFitsAnEightyByTwentyFourTerminal) {
  const std::string help = Shell(scratch, Keyvane("--help")).out;
  std::size_t lines = 0;
  for (std::size_t at = 0; at < help.size();) {
    const std::size_t end = help.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "the last line ends";
    const std::string line = help.substr(at, end - at);
    if (!line.starts_with("Drive C: is now ")) {
      EXPECT_LE(line.size(), 80u) << line;
    }
    ++lines;
    at = end + 1;
  }
  EXPECT_GT(lines, 10u);
  EXPECT_LE(lines, 23u) << "a line for the shell's next prompt";
}

TEST_F(FrontDoor, HelpNamesTheDefaultFolderWhenNoneIsSet) {
  const std::string env = "env -u KEYVANE_DRIVE_C HOME=" + Quoted(scratch.path().string()) + " ";
  const Outcome xdg = Shell(
      scratch, env + "XDG_DATA_HOME=" + Quoted((scratch / "data").string()) + " " + Quoted(KEYVANE_BINARY) + " --help");
  EXPECT_TRUE(Has(xdg.out, "Drive C: is now " + (scratch / "data" / "keyvane" / "drive_c").string() + "\n")) << xdg.out;
  const Outcome home = Shell(scratch, env + "XDG_DATA_HOME= " + Quoted(KEYVANE_BINARY) + " --help");
  EXPECT_TRUE(Has(home.out, "Drive C: is now " + (scratch / ".local/share/keyvane/drive_c").string() + "\n"))
      << home.out;
  EXPECT_FALSE(std::filesystem::exists(scratch / "data"));
  EXPECT_FALSE(std::filesystem::exists(scratch / ".local"));
}

TEST_F(FrontDoor, VersionIsTheOneTheBannerShows) {
  const Outcome version = Shell(scratch, Keyvane("--version"));
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.err, "");
  const Outcome short_form = Shell(scratch, Keyvane("-V"));
  EXPECT_EQ(short_form.status, 0);
  EXPECT_EQ(short_form.out, version.out);
  EXPECT_FALSE(std::filesystem::exists(scratch / "no"));
  // The banner of the program itself, on the virtual PC.
  TempDrive drive;
  support::VirtualPc vpc(drive);
  support::RunProgram(vpc);
  std::string banner = vpc.Text(2, 35, 11);
  ASSERT_TRUE(banner.starts_with("Keyvane ")) << banner;
  EXPECT_EQ(version.out, "keyvane " + banner.substr(8) + "\n");
}

// A bad argument is named in one line, with where the help is: the whole usage would push the
// complaint off the screen.
TEST_F(FrontDoor, ABadArgumentIsNamedOnStderrWithStatus2) {
  struct Case {
    const char* arguments;
    const char* complaint;
  };
  const Case cases[] = {
      {"--bogus", "keyvane: unrecognized option '--bogus'\n"},
      {"-x", "keyvane: unrecognized option '-x'\n"},
      {"-help", "keyvane: unrecognized option '-help'\n"},
      {"MACROS.BAT", "keyvane: unexpected argument 'MACROS.BAT'\n"},
      {"-- --help", "keyvane: unexpected argument '--help'\n"},
      {"''", "keyvane: unexpected argument ''\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome bad = Shell(scratch, Keyvane(c.arguments));
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, std::string(c.complaint) + "Try 'keyvane --help' for more information.\n");
    EXPECT_FALSE(std::filesystem::exists(scratch / "no"));
  }
  // The first of the two options decides, as with the usual programs.
  EXPECT_EQ(Shell(scratch, Keyvane("--version --bogus")).status, 0);
  EXPECT_EQ(Shell(scratch, Keyvane("--bogus --version")).status, 2);
  EXPECT_EQ(Shell(scratch, Keyvane("-h --bogus")).status, 0);
}

// An answer that cannot be written is a failure, not a success.
TEST_F(FrontDoor, AnAnswerThatCannotBeWrittenFails) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    const Outcome full = Shell(scratch, Keyvane(option) + " >/dev/full 2>" + Quoted((scratch / "full.err").string()));
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(ReadAll(scratch / "full.err"), "keyvane: write error: No space left on device\n");
  }
}

// In a real terminal the options leave it as it was: no alternate screen, the modes unchanged.
TEST_F(FrontDoor, OptionsInATerminalLeaveItAlone) {
  if (!support::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  support::Tmux tmux;
  tmux.Start(84, 40);
  const std::string s = Quoted(scratch.path().string());
  tmux.Type("stty -g > " + s + "/tty.before; " + Keyvane("--version") + "; echo \"exit=$?\"; " + Keyvane("--bad") +
            " 2>&1 | head -1; stty -g > " + s + "/tty.after; echo DO\"\"NE");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("DONE")) << tmux.Capture();
  const std::string screen = tmux.Capture();
  EXPECT_TRUE(Has(screen, "keyvane 3.0\nexit=0\nkeyvane: unrecognized option '--bad'\n")) << screen;
  EXPECT_EQ(tmux.Display("#{alternate_on}"), "0");
  EXPECT_EQ(ReadAll(scratch / "tty.before"), ReadAll(scratch / "tty.after"));
  EXPECT_FALSE(std::filesystem::exists(scratch / "no"));
}

bool HaveGroff() { return std::system("command -v groff >/dev/null 2>&1") == 0; }

TEST(Install, PutsTheProgramAndTheManualPageUnderThePrefix) {
  TempDrive prefix;
  TempDrive scratch;
  const Outcome install = Shell(scratch, Quoted(KEYVANE_CMAKE_COMMAND) + " --install " + Quoted(KEYVANE_BUILD_DIR) +
                                             " --prefix " + Quoted(prefix.path().string()));
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  const std::filesystem::path program = prefix / "bin/keyvane";
  const std::filesystem::path page = prefix / "share/man/man1/keyvane.1";
  ASSERT_TRUE(std::filesystem::exists(program));
  ASSERT_TRUE(std::filesystem::exists(page));
  EXPECT_EQ(ReadAll(page), ReadAll(std::filesystem::path(KEYVANE_SOURCE_DIR) / "doc/keyvane.1"));
  const Outcome version = Shell(scratch, Quoted(program.string()) + " --version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.substr(0, 8), "keyvane ");

  if (!HaveGroff()) GTEST_SKIP() << "groff is not installed (.ci/setup --tests installs it)";
  const Outcome man = Shell(scratch, "groff -man -ww -Tutf8 " + Quoted(page.string()));
  EXPECT_EQ(man.status, 0);
  EXPECT_EQ(man.err, "") << "groff warns";
  // The sections a manual page is read for, and what it must tell, rendered without hyphenation.
  const Outcome text = Shell(scratch, "groff -man -rHY=0 -Tascii -P-cbou " + Quoted(page.string()));
  for (const char* section :
       {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ENVIRONMENT", "FILES", "LIMITS", "EXIT STATUS", "EXAMPLES"}) {
    EXPECT_TRUE(Has(text.out, std::string("\n") + section + "\n")) << section;
  }
  // Filled text breaks lines anywhere: the words are looked for with every run of blanks as one.
  std::string words;
  for (char c : text.out) {
    const bool blank = c == ' ' || c == '\n' || c == '\t';
    if (!blank)
      words.push_back(c);
    else if (!words.empty() && words.back() != ' ')
      words.push_back(' ');
  }
  for (const char* part : {"DEVICE=C:\\DOS\\ANSI.SYS", "C:\\MACROS", "REM -- ALT+", "127 characters", "200 bytes",
                           "KEYVANE_DRIVE_C", "KEYVANE_ANSI"}) {
    EXPECT_TRUE(Has(words, part)) << part;
  }
}

}  // namespace
}  // namespace keyvane
