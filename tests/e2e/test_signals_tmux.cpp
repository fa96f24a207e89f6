// Signals sent to keyvane in a real terminal (tmux), at the menu and while the store is being
// rewritten: the terminal must come back as the user had it (settings, main screen, cursor shown),
// a signal that ends the run must end it as that signal would (so the shell sees 128 + its number),
// and the store must be in step and hold the old entries or the new ones, never a mixture that
// loses an entry the user did not touch. A stop (SIGTSTP) gives the terminal back to the shell,
// and fg (SIGCONT) takes it again, repaints, and the run goes on to a normal end with Q.
//
// The rewrites are made slow enough to be hit by a hand-made store with a long run of entry-free
// lines around its three entries: the walk copies them and the command interpreter reads them
// when the old UnloadScript and the new LoadScript run. The moments after a swap are found by the
// scripts' inodes, which their renames change.
//
// A signal that asks the run to end waits while the two scripts are switched, so it never parts
// them. A crash cannot wait: one between the two renames leaves each script whole but out of step,
// and then the next run must set them right before it walks the store.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "screens/dialogue_scenes.h"
#include "support/tmux.h"

namespace keyvane {
namespace {

using support::Quoted;
using support::TempDrive;
using support::Tmux;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr auto kLong = std::chrono::seconds(60);  // a rewrite of the big store on a slow machine
const std::string kMenuLine = "A)dd    D)elete    V)iew    Q)uit";
constexpr int kFillerLines = 100'000;  // on each side of the entries

// ---- The store --------------------------------------------------------------------------------

struct Scripts {
  std::string load, unload;
  bool operator==(const Scripts&) const = default;
};

// One piece of a store: a run of filler lines, or one entry.
struct Piece {
  char key = 0;  // 0: the filler
  std::string note, chain;
};
const Piece kFiller{};
const Piece kEntryA{'A', "first", ";\"dir\";13p"};
const Piece kEntryB{'B', "second", ";\"cd \\\";13p"};
const Piece kEntryC{'C', "third", ";\"dir \";124;\" more\";13p"};
const Piece kNewA{'A', "new note", ";\"ver\";13p"};  // what the replace makes of Alt+A

Scripts Compose(std::initializer_list<Piece> pieces) {
  static const std::string filler = [] {
    std::string text;
    for (int k = 1; k <= kFillerLines; ++k) text += "REM filler " + std::to_string(k) + "\r\n";
    return text;
  }();
  scenes::Store store;
  for (const Piece& piece : pieces) {
    if (piece.key == 0) {
      store.load += filler;
      store.unload += filler;
    } else {
      store.Add(piece.key, piece.note, piece.chain);
    }
  }
  return {store.load, store.unload};
}

const Scripts& OldStore() {
  static const Scripts s = Compose({kFiller, kEntryA, kEntryB, kEntryC, kFiller});
  return s;
}
const Scripts& BDeleted() {  // the delete walk's answers: keep A, delete B, keep C
  static const Scripts s = Compose({kFiller, kEntryA, kEntryC, kFiller});
  return s;
}
const Scripts& AReplaced() {
  static const Scripts s = Compose({kFiller, kEntryB, kEntryC, kFiller, kNewA});
  return s;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The CommentLines with their places.
std::vector<std::pair<std::size_t, std::string>> CommentLines(const std::vector<std::string>& lines) {
  std::vector<std::pair<std::size_t, std::string>> comments;
  for (std::size_t k = 0; k < lines.size(); ++k)
    if (lines[k].rfind("REM -- ALT+", 0) == 0) comments.emplace_back(k, lines[k]);
  return comments;
}

// A few lines about a script for a failure message (the scripts themselves are megabytes).
std::string Describe(const std::optional<std::string>& script) {
  if (!script) return "missing";
  const auto lines = Lines(*script);
  std::ostringstream out;
  out << lines.size() << " lines, " << script->size() << " bytes; entries:";
  for (const auto& [place, line] : CommentLines(lines)) out << " [" << place << "] " << line;
  return out.str();
}

// A crash between the two renames that swap the rewrites in: the UnloadScript is new, the
// LoadScript old. Nothing holds back a crash (or SIGKILL), so this is what the store allows for
// it: each script whole, and the next run, which checks the scripts before it walks or appends,
// rebuilds the UnloadScript from the LoadScript, the store's record.
const Scripts& TornSwap() {
  static const Scripts s{OldStore().load, BDeleted().unload};
  return s;
}
const Scripts& TornReplace() {
  static const Scripts s{OldStore().load, AReplaced().unload};
  return s;
}

struct Outcome {
  const char* name;
  const Scripts& (*scripts)();
  bool in_step = true;
};
const Outcome kOld{"the old store", OldStore};
const Outcome kBDeleted{"B deleted", BDeleted};
const Outcome kAReplaced{"A replaced", AReplaced};
const Outcome kTorn{"torn between the renames", TornSwap, false};
const Outcome kTornReplace{"the replace torn between the renames", TornReplace, false};

// ---- Where the signal comes -------------------------------------------------------------------

enum class Moment {
  kMenu,             // waiting at the menu
  kQuestion,         // the delete walk at its second question, the rewrites open
  kAfterLastAnswer,  // the rest of the walk and the run of the old UnloadScript
  kBetweenTheSwaps,  // the UnloadScript's rewrite just swapped in, the LoadScript's next
  kDeleteLoadRun,    // the walk's rewrites swapped in, the new LoadScript running
  kAfterNote,        // the replace's rewrite, from the moment the new Note is entered
  kReplaceLoadRun,   // the replace's rewrites swapped in, the new LoadScript running
};

struct MomentCase {
  Moment moment;
  const char* name;
  std::vector<Outcome> after_signal;                // what the store may be when the run ends there
  Outcome after_going_on;                           // what it is when the run goes on and ends with Q
  std::vector<Outcome> after_crash = after_signal;  // when a crash ends it there
};

const MomentCase kMoments[] = {
    {Moment::kMenu, "AtTheMenu", {kOld}, kOld},
    {Moment::kQuestion, "AtADeleteQuestion", {kOld}, kBDeleted},
    {Moment::kAfterLastAnswer, "AfterTheLastDeleteAnswer", {kOld, kBDeleted}, kBDeleted, {kOld, kBDeleted, kTorn}},
    {Moment::kBetweenTheSwaps, "AsTheRewritesAreSwapped", {kBDeleted}, kBDeleted, {kBDeleted, kTorn}},
    {Moment::kDeleteLoadRun, "WhileTheDeletedStoreLoads", {kBDeleted}, kBDeleted},
    // One swap takes the store from the old Alt+A to the new: never a store without it.
    {Moment::kAfterNote, "AfterTheReplacingNote", {kOld, kAReplaced}, kAReplaced, {kOld, kAReplaced, kTornReplace}},
    {Moment::kReplaceLoadRun, "WhileTheReplaceLoads", {kAReplaced}, kAReplaced},
};

struct SignalCase {
  int signal;
  const char* name;
  bool crash = false;  // stands for a fault of the program itself
};
const SignalCase kSignals[] = {
    {SIGTERM, "Term"}, {SIGHUP, "Hup"},         {SIGINT, "Int"},
    {SIGQUIT, "Quit"}, {SIGSEGV, "Segv", true}, {SIGTSTP, "TstpThenCont"},
};

using Param = std::tuple<SignalCase, MomentCase>;

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const MomentCase& c, std::ostream* os) { *os << c.name; }

// ---- The test ---------------------------------------------------------------------------------

std::optional<ino_t> Inode(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return info.st_ino;
}

class SignalsInTmux : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    if (!support::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    const Scripts& old_store = OldStore();
    drive.Write("MACROS.BAT", old_store.load);
    drive.Write("UNMAC.BAT", old_store.unload);
    tmux.Start(84, 28);
    const auto script = support::WriteRunScript(
        work.path(), "KEYVANE_DRIVE_C=" + Quoted(drive.path().string()) + " " + Quoted(KEYVANE_BINARY));
    tmux.Type("bash " + Quoted(script.string()));
    tmux.Keys("Enter");
    ASSERT_TRUE(Shows(kMenuLine));
    const auto pids = support::ProcessesWithEnvironment("keyvane", "KEYVANE_DRIVE_C=" + drive.path().string());
    ASSERT_EQ(pids.size(), 1u) << "keyvane should run once on this drive";
    pid = pids.front();
  }

  ::testing::AssertionResult Shows(const std::string& text, std::chrono::milliseconds timeout = kLong) {
    if (tmux.WaitFor(text, timeout)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "waiting for \"" << text << "\"; the pane shows:\n" << tmux.Capture();
  }
  ::testing::AssertionResult RowIs(int row, const std::string& text) {
    if (tmux.WaitUntil([&] { return tmux.Line(row) == text; }, kLong)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "waiting for row " << row << " to be \"" << text << "\"; the pane shows:\n"
                                         << tmux.Capture();
  }

  // The exit statuses the run script recorded, in order.
  std::vector<int> ExitStatuses() {
    std::vector<int> statuses;
    std::istringstream lines(work.Read("statuses").value_or(""));
    for (std::string line; std::getline(lines, line);) statuses.push_back(std::stoi(line));
    return statuses;
  }
  // Waits for the run script to write `name` into the work folder.
  ::testing::AssertionResult Written(const std::string& name) {
    if (tmux.WaitUntil([&] { return work.Exists(name); }, kLong)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the run script never wrote " << name << "; the pane shows:\n"
                                         << tmux.Capture();
  }

  // Takes the program to the moment, the last key pressed; the signal follows at once.
  void GoTo(Moment moment) {
    switch (moment) {
      case Moment::kMenu: return;
      case Moment::kQuestion:
      case Moment::kAfterLastAnswer:
      case Moment::kBetweenTheSwaps:
      case Moment::kDeleteLoadRun: {
        tmux.Type("d");
        ASSERT_TRUE(Shows("ALT+A = first"));
        tmux.Type("n");
        ASSERT_TRUE(Shows("ALT+B = second"));
        // The walk is under way: its rewrites are open.
        ASSERT_TRUE(drive.Exists("MACROS.FIX"));
        ASSERT_TRUE(drive.Exists("UNMAC.FIX"));
        if (moment == Moment::kQuestion) return;
        tmux.Type("y");
        ASSERT_TRUE(Shows("ALT+C = third"));
        const auto load_before = Inode(drive / "MACROS.BAT");
        const auto unload_before = Inode(drive / "UNMAC.BAT");
        tmux.Type("n");
        if (moment == Moment::kBetweenTheSwaps) AwaitSwap(drive / "UNMAC.BAT", unload_before);
        if (moment == Moment::kDeleteLoadRun) AwaitSwap(drive / "MACROS.BAT", load_before);
        return;
      }
      case Moment::kAfterNote:
      case Moment::kReplaceLoadRun: {
        tmux.Type("a");
        ASSERT_TRUE(RowIs(8, "            C:\\>"));
        tmux.Type("ver");
        ASSERT_TRUE(RowIs(8, "            C:\\> ver"));
        tmux.Keys("Enter");
        ASSERT_TRUE(RowIs(9, "            C:\\>"));
        tmux.Keys("Enter");
        ASSERT_TRUE(Shows("Type Alt+Key / ESC to Abort"));
        tmux.Keys("M-a");
        ASSERT_TRUE(Shows("(1) Replace   2) New Hot Key   3) Abort"));
        tmux.Type("1");
        ASSERT_TRUE(Shows("Enter a Note for this Macro"));
        tmux.Type("new note");
        ASSERT_TRUE(Shows("new note"));
        const auto before = Inode(drive / "MACROS.BAT");
        tmux.Keys("Enter");
        if (moment == Moment::kReplaceLoadRun) AwaitSwap(drive / "MACROS.BAT", before);
        return;
      }
    }
  }
  // A script is switched for its rewrite by a rename, so its inode changes at that moment.
  void AwaitSwap(const std::filesystem::path& script, std::optional<ino_t> before) {
    ASSERT_TRUE(before.has_value());
    // Polled closely, so that the signal comes as soon after the rename as it can.
    const auto until = std::chrono::steady_clock::now() + kLong;
    while (Inode(script) == before && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    ASSERT_NE(Inode(script), before) << "the rewrite was never swapped in:\n" << tmux.Capture();
  }

  // What is left of the run after the moment, when the program goes on: the remaining answers.
  void GoOnFrom(Moment moment) {
    if (moment == Moment::kQuestion) {
      tmux.Type("y");
      ASSERT_TRUE(Shows("ALT+C = third"));
      tmux.Type("n");
    }
  }

  void ExpectTerminalAsBefore(const std::string& settings_file) {
    const auto before = work.Read("tty.before");
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(work.Read(settings_file), before) << "stty -g after the run differs from before it";
    // tmux may still be reading the last bytes the program wrote.
    tmux.WaitUntil([&] { return tmux.Display("#{alternate_on}") == "0"; }, std::chrono::seconds(3));
    EXPECT_EQ(tmux.Display("#{alternate_on}"), "0");
    EXPECT_EQ(tmux.Display("#{cursor_flag}"), "1");
    // The user's own lines, above whatever the end of the run wrote (a sanitizer's report is long).
    EXPECT_NE(tmux.History().find("BEFORE-RUN"), std::string::npos) << "the main screen should be back:\n"
                                                                    << tmux.Capture();
  }

  // Both scripts there and one of the stores allowed; unless that is a torn one, in step: the
  // same number of lines, the same CommentLines at the same places. Gives the store found.
  std::optional<Outcome> ExpectStore(const std::vector<Outcome>& allowed) {
    const auto load = drive.Read("MACROS.BAT");
    const auto unload = drive.Read("UNMAC.BAT");
    EXPECT_TRUE(load.has_value()) << "the LoadScript is gone";
    EXPECT_TRUE(unload.has_value()) << "the UnloadScript is gone";
    if (!load || !unload) return std::nullopt;
    std::optional<Outcome> found;
    for (const Outcome& outcome : allowed)
      if (outcome.scripts() == Scripts{*load, *unload}) found = outcome;
    if (!found || found->in_step) {
      const auto load_lines = Lines(*load);
      const auto unload_lines = Lines(*unload);
      EXPECT_EQ(load_lines.size(), unload_lines.size()) << "the scripts are out of step";
      EXPECT_EQ(CommentLines(load_lines), CommentLines(unload_lines)) << "the scripts are out of step";
    }
    std::string names;
    for (const Outcome& outcome : allowed) names += std::string(names.empty() ? "" : " or ") + outcome.name;
    EXPECT_TRUE(found.has_value()) << "the store should be " << names << ";\n  LoadScript: " << Describe(load)
                                   << "\n  UnloadScript: " << Describe(unload);
    return found;
  }

  // After a crash left the scripts out of step: the next run walks the store as the LoadScript
  // holds it (the UnloadScript rebuilt first), and leaves it in step.
  void ExpectTheNextRunToSetItRight() {
    std::filesystem::remove(work / "statuses");
    std::filesystem::remove(work / "tty.after");
    tmux.Type("clear; bash " + Quoted((work / "run.sh").string()));
    tmux.Keys("Enter");
    ASSERT_TRUE(Shows(kMenuLine));
    tmux.Type("d");
    for (const char* entry : {"ALT+A = first", "ALT+B = second", "ALT+C = third"}) {
      ASSERT_TRUE(Shows(entry));
      tmux.Type("n");
    }
    ASSERT_TRUE(Shows(kMenuLine));
    tmux.Type("q");
    ASSERT_TRUE(Written("tty.after"));
    EXPECT_EQ(ExitStatuses(), std::vector<int>{0});
    ExpectTerminalAsBefore("tty.after");
    ExpectStore({kOld});
  }

  TempDrive drive;
  TempDrive work;  // the run script and the terminal's settings, away from drive C:
  Tmux tmux;
  pid_t pid = -1;
};

TEST_P(SignalsInTmux, TheTerminalComesBackAndTheStoreStaysInStep) {
  const auto& [signal_case, moment_case] = GetParam();
  GoTo(moment_case.moment);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(::kill(pid, signal_case.signal), 0);

  ASSERT_TRUE(Written("statuses"));
  ASSERT_TRUE(tmux.WaitUntil([&] { return !ExitStatuses().empty(); }));
  const int status = ExitStatuses().front();

  if (signal_case.signal != SIGTSTP) {
    // Ended by the signal itself, as the shell tells from 128 + its number. A crash goes on to
    // whoever handled it before keyvane, which under a sanitizer is its report and exit status.
    if (signal_case.signal == SIGSEGV && kSanitized) {
      EXPECT_NE(status, 0);
    } else {
      EXPECT_EQ(status, 128 + signal_case.signal);
    }
    ASSERT_TRUE(Written("tty.after"));
    ExpectTerminalAsBefore("tty.after");
    const auto store = ExpectStore(signal_case.crash ? moment_case.after_crash : moment_case.after_signal);
    if (store && !store->in_step) ExpectTheNextRunToSetItRight();
    return;
  }

  // Stopped: the shell has the terminal back as it was.
  EXPECT_EQ(status, 128 + SIGTSTP);
  ASSERT_TRUE(Written("tty.stopped"));
  ExpectTerminalAsBefore("tty.stopped");

  // fg continues it: the screen is taken again and painted whole, the cursor hidden.
  work.Write("go", "");
  ASSERT_TRUE(
      tmux.WaitUntil([&] { return tmux.Display("#{alternate_on}") == "1" && tmux.Shows("Keyvane 3.0"); }, kLong))
      << tmux.Capture();
  EXPECT_EQ(tmux.Display("#{cursor_flag}"), "0");
  if (moment_case.moment == Moment::kMenu) {
    EXPECT_TRUE(Shows(kMenuLine));
  } else if (moment_case.moment == Moment::kQuestion) {
    EXPECT_TRUE(Shows("ALT+B = second"));
  }
  GoOnFrom(moment_case.moment);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(Shows(kMenuLine));
  tmux.Type("q");
  ASSERT_TRUE(Written("tty.after"));
  EXPECT_EQ(ExitStatuses(), (std::vector<int>{128 + SIGTSTP, 0}));
  ExpectTerminalAsBefore("tty.after");
  ExpectStore({moment_case.after_going_on});
  EXPECT_FALSE(drive.Exists("MACROS.FIX"));
  EXPECT_FALSE(drive.Exists("UNMAC.FIX"));
}

INSTANTIATE_TEST_SUITE_P(Keyvane, SignalsInTmux,
                         ::testing::Combine(::testing::ValuesIn(kSignals), ::testing::ValuesIn(kMoments)),
                         [](const ::testing::TestParamInfo<Param>& param_info) {
                           return std::string(std::get<0>(param_info.param).name) + "_" +
                                  std::get<1>(param_info.param).name;
                         });

}  // namespace
}  // namespace keyvane
