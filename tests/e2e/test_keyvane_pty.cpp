// keyvane on a pseudo-terminal whose every byte the test reads: the kind of terminal and the
// locale decide what it writes, a lost terminal ends it, and a mouse report is no answer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "store/store_support.h"
#include "support/pty.h"
#include "support/scenario.h"

namespace keyvane {
namespace {

namespace fs = std::filesystem;
using support::Macro;
using support::PtyRun;
using support::ReadStore;
using support::Store;
using support::StoreOf;
using support::TempDrive;
using support::WriteStore;

const std::vector<Macro> kThree = {{'A', "tools", {"dir"}}, {'B', "cafe \x82", {"ver"}}, {'C', "", {"cls"}}};

struct KeyvaneOnAPty : ::testing::Test {
  std::vector<std::string> Environment(const std::vector<std::string>& more) const {
    std::vector<std::string> env = {"KEYVANE_DRIVE_C=" + drive.path().string(), "HOME=" + drive.path().string(),
                                    "PATH=/usr/bin:/bin"};
    env.insert(env.end(), more.begin(), more.end());
    return env;
  }
  void Start(const std::vector<std::string>& more, int columns = 80, int rows = 25) {
    ASSERT_TRUE(run.Start(KEYVANE_BINARY, Environment(more), columns, rows));
  }
  // The menu is up once its last frame line has come.
  void AtTheMenu() { ASSERT_TRUE(run.WaitFor("Q)uit")) << Visible(run.output()); }
  static std::string Visible(const std::string& bytes) {
    std::string shown;
    for (unsigned char c : bytes) {
      if (c == 0x1b) {
        shown += "\\e";
      } else if (c < 32 || c >= 127) {
        shown += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
      } else {
        shown.push_back(static_cast<char>(c));
      }
    }
    return shown;
  }

  TempDrive drive;
  PtyRun run;
};

// A terminal that cannot address its cursor is refused before anything is written to it or to
// the disk: one line on standard error, exit status 1.
TEST_F(KeyvaneOnAPty, RefusesATerminalThatCannotMoveTheCursor) {
  // A description of a glass terminal of our own: the dumb one under another name.
  const fs::path terminfo = drive.path() / "terminfo";
  fs::path dumb;
  for (const char* place : {"/etc/terminfo/d/dumb", "/lib/terminfo/d/dumb", "/usr/share/terminfo/d/dumb"}) {
    if (fs::exists(place)) dumb = place;
  }
  struct Case {
    const char* name;
    std::vector<std::string> environment;
    std::string reason;
  } cases[] = {
      {"dumb", {"TERM=dumb"}, "the terminal (TERM=dumb) cannot move the cursor"},
      {"unset", {}, "TERM is not set"},
      {"entry without cup",
       {"TERM=glass", "TERMINFO=" + terminfo.string()},
       "the terminal (TERM=glass) cannot move the cursor"},
  };
  if (!dumb.empty()) {
    fs::create_directories(terminfo / "g");
    fs::copy_file(dumb, terminfo / "g" / "glass");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "entry without cup" && dumb.empty()) continue;
    TempDrive fresh;
    const fs::path folder = fresh.path() / "drive_c";
    std::vector<std::string> env = c.environment;
    env.push_back("KEYVANE_DRIVE_C=" + folder.string());
    env.push_back("HOME=" + fresh.path().string());
    PtyRun refused;
    ASSERT_TRUE(refused.Start(KEYVANE_BINARY, env));
    EXPECT_EQ(refused.Wait(), "exit 1");
    EXPECT_EQ(refused.output(), "");
    EXPECT_EQ(std::count(refused.errors().begin(), refused.errors().end(), '\n'), 1) << refused.errors();
    EXPECT_NE(refused.errors().find(c.reason), std::string::npos) << refused.errors();
    EXPECT_FALSE(fs::exists(folder));
  }
}

// Under LC_ALL=C the charset is ASCII: the frames are drawn with the DEC line graphics and the
// nearest ASCII, and not one byte above 127 is written, all the way to the end.
TEST_F(KeyvaneOnAPty, WritesOnlyAsciiWhereTheCharsetIsAscii) {
  WriteStore(drive, StoreOf(kThree));
  Start({"TERM=xterm", "LC_ALL=C"});
  AtTheMenu();
  run.Send("v");
  ASSERT_TRUE(run.WaitFor("Press any Key to Continue")) << Visible(run.output());
  run.Send("x");
  AtTheMenu();
  run.Send("q");
  EXPECT_EQ(run.Wait(), "exit 0");
  const std::string& out = run.output();
  EXPECT_TRUE(std::none_of(out.begin(), out.end(), [](char c) { return static_cast<unsigned char>(c) > 127; }))
      << Visible(out);
  // The banner's double frame as line graphics, and the listing's note as "cafe e".
  EXPECT_NE(out.find("\x1b(0lqqqqqqqqqqqqqqqqqqqqqqqqqqk"), std::string::npos) << Visible(out);
  EXPECT_NE(out.find("ALT+B = cafe e"), std::string::npos) << Visible(out);
  // G0 is ASCII again at the end.
  EXPECT_EQ(out.rfind("\x1b(0"), out.rfind("\x1b(0"));
  EXPECT_GT(out.rfind("\x1b(B"), out.rfind("\x1b(0"));
  EXPECT_EQ(ReadStore(drive), StoreOf(kThree));
}

// Under a Latin-1 locale the note's e acute is written as Latin-1's byte, and one typed in
// Latin-1 is saved as the PC's e acute.
TEST_F(KeyvaneOnAPty, SpeaksLatin1WhereTheLocaleDoes) {
  const fs::path locales = drive.path() / "locales";
  fs::create_directories(locales);
  const std::string make =
      "localedef -i en_US -f ISO-8859-1 '" + (locales / "en_US.ISO-8859-1").string() + "' >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "localedef cannot make a Latin-1 locale here";
  WriteStore(drive, StoreOf(kThree));
  Start({"TERM=xterm", "LOCPATH=" + locales.string(), "LC_ALL=en_US.ISO-8859-1"});
  AtTheMenu();
  run.Send("v");
  ASSERT_TRUE(run.WaitFor("Press any Key to Continue")) << Visible(run.output());
  EXPECT_NE(run.output().find("ALT+B = cafe \xe9"), std::string::npos) << Visible(run.output());
  EXPECT_EQ(run.output().find("\xc3\xa9"), std::string::npos);
  run.Send("x");
  AtTheMenu();
  // A macro whose note is typed in Latin-1.
  run.Send("a");
  ASSERT_TRUE(run.WaitFor("'ENTER' Only when finished"));
  run.Send("mem\r");
  run.Send("\r");
  ASSERT_TRUE(run.WaitFor("ESC to Abort"));
  run.Send("\x1bm");
  ASSERT_TRUE(run.WaitFor("Enter a Note for this Macro"));
  run.Send("d\xe9j\xe0\r");
  ASSERT_TRUE(run.WaitFor("(S)ave"));
  run.Send("s");
  AtTheMenu();
  run.Send("q");
  EXPECT_EQ(run.Wait(), "exit 0");
  EXPECT_NE(ReadStore(drive).load.find("REM -- ALT+M = d\x82j\x85\r\n"), std::string::npos) << ReadStore(drive);
}

// A terminal left in X10 mouse mode by an earlier program: a click at the delete question is no
// answer, however its bytes look. Only the typed answers count.
TEST_F(KeyvaneOnAPty, AMouseReportAtTheDeleteQuestionDeletesNothing) {
  WriteStore(drive, StoreOf(kThree));
  Start({"TERM=xterm-256color", "LC_ALL=C.UTF-8"});
  AtTheMenu();
  // Mouse reporting is turned off at start, should the terminal have it on.
  EXPECT_NE(run.output().find("\x1b[?1000l"), std::string::npos);
  run.Send("d");
  ASSERT_TRUE(run.WaitFor("ALT+A = tools")) << Visible(run.output());
  run.Send("\x1b[MYYY\x1b[M#YY");  // a press and a release whose bytes read "YYY" and "#YY"
  run.Send("n");
  ASSERT_TRUE(run.WaitFor("ALT+B = cafe")) << Visible(run.output());
  run.Send("\x1b[M YY");
  run.Send("n");
  ASSERT_TRUE(run.WaitFor("ALT+C =")) << Visible(run.output());
  run.Send("\x1b[MY!Y");
  run.Send("n");
  AtTheMenu();
  run.Send("q");
  EXPECT_EQ(run.Wait(), "exit 0");
  EXPECT_EQ(ReadStore(drive), StoreOf(kThree));
}

// A paste far longer than an entry line takes: every refused character beeps, but the terminal
// rings once a frame, not hundreds of thousands of times.
TEST_F(KeyvaneOnAPty, APasteOfRefusedKeysRingsOnceAFrame) {
  Start({"TERM=xterm-256color", "LC_ALL=C.UTF-8"});
  AtTheMenu();
  run.Send("a");
  ASSERT_TRUE(run.WaitFor("'ENTER' Only when finished"));
  constexpr std::size_t kPasted = 200'000;
  run.Send(std::string(kPasted, 'x'));
  run.Send("\x1b[27u\r");  // Esc (in the form that needs no pause after it) clears the line; Enter
  AtTheMenu();
  run.Send("q");
  EXPECT_EQ(run.Wait(), "exit 0");
  const auto bells = std::count(run.output().begin(), run.output().end(), '\a');
  EXPECT_GE(bells, 1);
  EXPECT_LE(bells, 200) << "a bell for each refused key";
}

// The most memory the process has held, in kilobytes.
long PeakMemoryKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Keys typed ahead wait as bytes, and only so many of them: a paste of 4 MB at the menu, every key
// of it refused, costs the run no more than a bounded buffer (the rest waits in the terminal).
TEST_F(KeyvaneOnAPty, APasteWaitsInABoundedBufferOfBytes) {
#ifdef KEYVANE_SANITIZED
  GTEST_SKIP() << "a sanitizer build's memory is not the program's";
#endif
  Start({"TERM=xterm-256color", "LC_ALL=C.UTF-8"});
  AtTheMenu();
  const long before = PeakMemoryKb(run.pid());
  ASSERT_GT(before, 0);
  run.Send(std::string(4 << 20, 'x'));
  run.Send("a");
  ASSERT_TRUE(run.WaitFor("'ENTER' Only when finished", std::chrono::seconds(60)));
  EXPECT_LT(PeakMemoryKb(run.pid()) - before, 1024) << "kilobytes more than at the start";
  run.Send("\r");
  AtTheMenu();
  run.Send("q");
  EXPECT_EQ(run.Wait(), "exit 0");
}

// How often the process has been switched out since it began: every wake-up from a sleep counts.
long ContextSwitches(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  long total = 0;
  for (std::string line; std::getline(status, line);) {
    for (const char* field : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
      if (line.rfind(field, 0) == 0) total += std::stol(line.substr(std::string(field).size()));
    }
  }
  return total;
}

// Waiting for a key with nothing timed costs nothing: not one wake-up in an idle stretch, at the
// menu, at the listing and at an entry line (each place a run of its own, side by side).
struct IdlePlace {
  const char* name;
  const char* key;    // from the menu
  const char* shown;  // once it is up
  const char* back;   // to the menu again
};

struct KeyvaneIdlingOnAPty : KeyvaneOnAPty, ::testing::WithParamInterface<IdlePlace> {};

TEST_P(KeyvaneIdlingOnAPty, WaitingForAKeyNeverWakesUp) {
  const IdlePlace& place = GetParam();
  WriteStore(drive, StoreOf(kThree));
  Start({"TERM=xterm-256color", "LC_ALL=C.UTF-8"});
  AtTheMenu();
  if (*place.key) {
    run.Send(place.key);
    ASSERT_TRUE(run.WaitFor(place.shown)) << place.name << ": " << Visible(run.output());
  }
  run.Drain(std::chrono::milliseconds(300));  // the terminal's answers, and anything else on its way
  const long before = ContextSwitches(run.pid());
  run.Drain(std::chrono::seconds(2));
  EXPECT_EQ(ContextSwitches(run.pid()) - before, 0) << place.name;
  if (*place.back) {
    run.Send(place.back);
    AtTheMenu();
  }
  run.Send("q");
  EXPECT_EQ(run.Wait(), "exit 0");
}

INSTANTIATE_TEST_SUITE_P(Places, KeyvaneIdlingOnAPty,
                         ::testing::Values(IdlePlace{"TheMenu", "", "Q)uit", ""},
                                           IdlePlace{"TheListing", "v", "Press any Key to Continue", " "},
                                           IdlePlace{"AnEntryLine", "a", "'ENTER' Only when finished", "\x1b[27u\r"}),
                         [](const ::testing::TestParamInfo<IdlePlace>& place) { return place.param.name; });

// Closing the terminal under a run that the hang-up does not end (nohup, trap '' HUP, setsid):
// the run ends as a hang-up ends it, at once, and the store stays as it was.
TEST_F(KeyvaneOnAPty, ALostTerminalEndsTheRunThoughHangUpsAreIgnored) {
  WriteStore(drive, StoreOf(kThree));
  const std::string shell = "/bin/sh";
  std::vector<std::string> env =
      Environment({"TERM=xterm-256color", "LC_ALL=C.UTF-8", "KEYVANE=" + std::string(KEYVANE_BINARY)});
  // sh runs keyvane with SIGHUP ignored, as nohup would.
  PtyRun ignored;
  ASSERT_TRUE(ignored.Start("/bin/sh", env));
  ignored.Send("trap '' HUP; exec \"$KEYVANE\"\n");
  ASSERT_TRUE(ignored.WaitFor("Q)uit"));
  ignored.Send("d");
  ASSERT_TRUE(ignored.WaitFor("Delete (Y)es or (N)o"));
  ignored.HangUp();
  EXPECT_EQ(ignored.Wait(std::chrono::seconds(10)), "signal " + std::to_string(SIGHUP));
  EXPECT_EQ(ReadStore(drive), StoreOf(kThree));
}

}  // namespace
}  // namespace keyvane
