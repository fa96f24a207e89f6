// KEYVANE.EXE in DOSBox against the Linux program: the same keys, typed by the key feeder there and
// by the virtual device here, must leave the same scripts byte for byte and show the same screens
// cell for cell at each snapshot. And the ways a DOS run ends early: no console driver, a DOS too
// old, Ctrl+C in an entry line, a script that DOS will not let be written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "dos/dosbox_run.h"
#include "dos/same_keys.h"
#include "pc/pc_keys.h"
#include "screens/dialogue_scenes.h"
#include "store/store_support.h"
#include "support/virtual_pc.h"

namespace keyvane::support {
namespace {

// The feeder's file of snapshot `n` (from 1): SNAP1.SCR to SNAP9.SCR, then SNAPA.SCR on.
std::string SnapshotName(int n) {
  return std::string("SNAP") + static_cast<char>(n < 10 ? '0' + n : 'A' + n - 10) + ".SCR";
}

// The frame as the snapshot file holds it: character and attribute of each cell, row by row.
std::string SnapshotOf(const Frame& frame) {
  std::string bytes;
  for (const Cell& cell : frame.cells) {
    bytes.push_back(static_cast<char>(cell.character));
    bytes.push_back(static_cast<char>(cell.attribute));
  }
  return bytes;
}

// The rows where two screens differ, as text for a failure message.
std::string Differences(const std::string& dos, const std::string& linux) {
  std::string text;
  for (int row = 0; row < 25; ++row) {
    const std::size_t at = static_cast<std::size_t>(row) * 160;
    if (dos.compare(at, 160, linux, at, 160) == 0) continue;
    text += "row " + std::to_string(row + 1) + "\n  DOS:   " + Row(dos, row) + "\n  Linux: " + Row(linux, row) + "\n";
    for (int column = 0; column < 80; ++column) {
      const std::size_t cell = at + static_cast<std::size_t>(column) * 2;
      if (dos[cell] == linux[cell] && dos[cell + 1] == linux[cell + 1]) continue;
      char difference[64];
      std::snprintf(difference, sizeof difference, "  column %d: DOS %02X/%02X, Linux %02X/%02X\n", column + 1,
                    static_cast<unsigned char>(dos[cell]), static_cast<unsigned char>(dos[cell + 1]),
                    static_cast<unsigned char>(linux[cell]), static_cast<unsigned char>(linux[cell + 1]));
      text += difference;
    }
  }
  return text;
}

// Each snapshot of one program's run in DOSBox (SNAP<first>.SCR on) against the Linux frame at the
// same place; the number of snapshots compared. Without `colours`, the characters only.
int CompareSnapshots(const DosBoxRun& dos, const TempDrive& linux_drive, const Keys& keys, int first,
                     bool colours = true) {
  int compared = 0;
  for (std::size_t i = 0; i < keys.steps().size(); ++i) {
    if (keys.steps()[i].item != 'S') continue;
    // A copy of the drive as it was before this run, so that every replay starts from the same store.
    TempDrive replay("keyvane-replay");
    for (const auto& entry : std::filesystem::directory_iterator(linux_drive.path())) {
      std::filesystem::copy_file(entry.path(), replay.path() / entry.path().filename());
    }
    const LinuxRun linux = RunOnLinux(replay, keys, i);
    EXPECT_FALSE(linux.result.exited) << "the Linux run ended before snapshot " << compared + 1;
    const std::string name = SnapshotName(first + compared);
    std::string on_dos = dos.Text(name);
    std::string on_linux = SnapshotOf(linux.frame);
    if (!colours) {
      for (std::size_t cell = 1; cell < on_dos.size() && cell < on_linux.size(); cell += 2)
        on_dos[cell] = on_linux[cell];
    }
    EXPECT_EQ(on_dos.size(), 4000u) << name;
    if (on_dos.size() == 4000u) {
      EXPECT_TRUE(on_dos == on_linux) << name << " differs:\n" << Differences(on_dos, on_linux);
    }
    ++compared;
  }
  return compared;
}

// A person's session: three macros added, one of them replaced, the listing, one deleted, quit.
Keys WholeSession() {
  Keys keys;
  keys.Snapshot();  // the menu
  // Each line's Enter is typed with its text (the next entry line keeps it), and the empty line's
  // too; the hot key waits, as the program throws away what was typed ahead of it.
  const auto add = [&](std::initializer_list<std::string_view> commands, char key, std::string_view note) {
    std::string lines;
    for (std::string_view command : commands) lines += std::string(command) + "\r";
    keys.Text("a").Typed(lines + "\r").Key(AltKey(key)).Typed(std::string(note) + "\r").Text("s");
  };
  add({"cd \\games", "doom"}, 'D', "Play Doom");
  add({"dir /w"}, 'W', "Wide listing");
  keys.Text("a").Typed("mem /c").Snapshot().Key(kEnter).Typed("ver\r\r");
  keys.Key(AltKey('5')).Snapshot().Typed("Memory and version").Key(kEnter).Snapshot().Text("s");
  // Alt+W again: the key is taken, and its macro is replaced.
  keys.Text("a").Typed("dir /p\r\r").Key(AltKey('W')).Snapshot().Text("1");
  keys.Typed("Paged listing\r");
  keys.Text("v").Snapshot().Text(" ");
  keys.Text("d").Snapshot().Text("nyn").Snapshot().Text("q");
  return keys;
}

class DosSession : public ::testing::Test {
 protected:
  void SetUp() override { SKIP_WITHOUT(true); }
};

// The feeder's script for one run of KEYVANE.EXE: its first key waits a little, for the program
// to start.
std::string FeederScriptOf(const Keys& keys) { return "P P " + keys.FeederScript(); }

// KEYVANE.EXE run once in DOSBox on the store in `linux_drive` (copied to the DOS drive) with
// `keys`; its status in SESSION.RC.
void RunSession(DosBoxRun& dos, const TempDrive& linux_drive, const Keys& keys) {
  for (const char* script : {"MACROS.BAT", "UNMAC.BAT"}) {
    if (const std::optional<std::string> bytes = linux_drive.Read(script)) dos.drive().Write(script, *bytes);
  }
  dos.drive().Write("KEYS.TXT", FeederScriptOf(keys));
  dos.Run(Join({{"ANSIYES >NUL", "KEYFEED KEYS.TXT >NUL", "CLS"},
                {"KEYVANE"},
                KeepStatus("SESSION"),
                Command("KEYFEED /W", "WAIT")}));
  ASSERT_EQ(dos.Status("WAIT"), 0) << "the feeder did not get through its script: " << dos.Text("WAIT.OUT");
}

// The same keys on both PCs from the same store: the same screens at each snapshot, and the same
// scripts byte for byte at the end, with no rewrite left behind.
void ExpectTheLinuxProgramsSession(const DosBoxRun& dos, const TempDrive& linux_drive, const Keys& keys) {
  CompareSnapshots(dos, linux_drive, keys, 1);
  const LinuxRun linux = RunOnLinux(linux_drive, keys, keys.steps().size());
  ASSERT_TRUE(linux.result.exited);
  EXPECT_EQ(dos.Status("SESSION"), 0);
  EXPECT_EQ(dos.Text("MACROS.BAT"), linux_drive.Read("MACROS.BAT").value_or("(none)"));
  EXPECT_EQ(dos.Text("UNMAC.BAT"), linux_drive.Read("UNMAC.BAT").value_or("(none)"));
  for (const char* leftover : {"MACROS.FIX", "UNMAC.FIX", "MACROS.$$$", "UNMAC.$$$"}) {
    EXPECT_FALSE(dos.drive().Exists(leftover)) << leftover;
  }
}

TEST_F(DosSession, ScriptsAndScreensAreWhatTheLinuxProgramMakesOfTheSameKeys) {
  const Keys session = WholeSession();
  DosBoxRun dos({"KEYVANE.EXE", "KEYFEED.COM", "ANSIYES.COM"});
  TempDrive linux_drive("keyvane-linux");
  linux_drive.Write("MACROS.BAT", kEmptyLoadScript);
  linux_drive.Write("UNMAC.BAT", kEmptyUnloadScript);
  RunSession(dos, linux_drive, session);
  ExpectTheLinuxProgramsSession(dos, linux_drive, session);
  EXPECT_NE(dos.Text("MACROS.BAT").find("REM -- ALT+W = Paged listing"), std::string::npos) << dos.Text("MACROS.BAT");
  EXPECT_EQ(dos.Text("MACROS.BAT").find("Wide listing"), std::string::npos);
}

// A store as a person leaves it after editing it by hand with an editor that ends lines with a bare
// LF: a line of their own in each script, and each script ending as COPY CON leaves it, in a Ctrl-Z,
// after a last line that ends in a bare LF. The listing and the key check on it as it stands (its
// entry is found and replaced), then a macro added and one deleted, all rewrites writing CR LF: as
// on Linux, byte for byte.
TEST_F(DosSession, AHandEditedStoreEndingInCtrlZAfterABareLineFeedIsKeptAsOnLinux) {
  const Macro quit{'Q', "Leave", {"exit"}};
  const Store entries = StoreOf({quit});
  const std::string header_load = "@echo off\r\nREM Load Hot-Keys\r\n";
  const std::string header_unload = "@echo off\r\nREM UnLoad Hot-Keys\r\n";
  ASSERT_EQ(entries.load.rfind(header_load, 0), 0u);
  ASSERT_EQ(entries.unload.rfind(header_unload, 0), 0u);
  auto with_line_feeds = [](std::string text) {
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    return text;
  };
  TempDrive linux_drive("keyvane-linux");
  linux_drive.Write("MACROS.BAT", with_line_feeds(header_load + "ECHO my own line\r\n" +
                                                  entries.load.substr(header_load.size()) + "ECHO last\n\x1a"));
  linux_drive.Write("UNMAC.BAT", with_line_feeds(header_unload + "REM my own line\r\n" +
                                                 entries.unload.substr(header_unload.size()) + "REM last\n\x1a"));
  Keys keys;
  keys.Text("v").Snapshot().Text(" ");
  keys.Text("a").Typed("cls").Key(kEnter).Key(kEnter).Key(AltKey('Q')).Snapshot().Text("1");
  keys.Typed("Clear").Key(kEnter);
  keys.Text("a").Typed("ver").Key(kEnter).Key(kEnter).Key(AltKey('V')).Typed("Version").Key(kEnter).Text("s");
  keys.Text("v").Snapshot().Text(" ");
  keys.Text("d").Snapshot().Text("ny").Snapshot().Text("q");

  DosBoxRun dos({"KEYVANE.EXE", "KEYFEED.COM", "ANSIYES.COM"});
  RunSession(dos, linux_drive, keys);
  ExpectTheLinuxProgramsSession(dos, linux_drive, keys);
  // Read line by line as it stands: the listing shows its entry, the key check finds it.
  EXPECT_EQ(Row(dos.Text(SnapshotName(1)), 2).find("ALT+Q = Leave"), 1u);
  EXPECT_NE(Row(dos.Text(SnapshotName(2)), 7).find("ALT+ Q has already been defined."), std::string::npos);
  // What the Linux program made of it, which the DOS one matched: the lines of one's own kept, every
  // line ended in CR LF, no Ctrl-Z left to hide what came after it, and Alt+Q's new macro the one
  // entry.
  const std::string load = linux_drive.Read("MACROS.BAT").value_or("");
  EXPECT_NE(load.find("ECHO my own line\r\nECHO last\r\nREM -- ALT+Q = Clear\r\n"), std::string::npos) << load;
  // As many CR LFs as LFs: no bare LF left.
  EXPECT_EQ(load.size() - with_line_feeds(load).size(), static_cast<std::size_t>(std::count(load.begin(), load.end(), '\n')))
      << load;
  EXPECT_EQ(load.find('\x1a'), std::string::npos) << load;
  EXPECT_EQ(load.find("ALT+Q = Leave"), std::string::npos) << load;
  EXPECT_EQ(load.find("ALT+V"), std::string::npos) << load;
}

// Ctrl+C in an entry line: "*Break*", and the report's end, which waits for a key; a LoadScript
// line longer than the heap that must be held, the CommentLine of the key that the key check of a
// second run finds (the replace question shows it): error 14; a DOS too old.
TEST_F(DosSession, ABreakALineLongerThanTheHeapAndADosTooOld) {
  Keys broken;
  broken.Text("a").Typed("dir").Key(CharKey(3)).Quiet(2).Snapshot().Quiet(2).Text(" ");
  Keys too_long;
  too_long.Text("a").Typed("dir").Key(kEnter).Key(kEnter).Key(AltKey('X')).Quiet(4).Snapshot().Quiet(2).Text(" ");
  const std::string huge_line = "REM -- ALT+X = " + std::string(60000, 'x') + "\r\n";

  const Store store = StoreOf({Macro{'D', "Play Doom", {"cd \\games", "doom"}}});
  TempDrive linux_drive("keyvane-linux");
  WriteStore(linux_drive, store);
  DosBoxRun dos({"KEYVANE.EXE", "KEYFEED.COM", "ANSIYES.COM"});
  WriteStore(dos.drive(), store);
  dos.drive().Write("HUGE.TXT", huge_line);
  // Between the runs the feeder lets some quiet periods pass, so that no key is typed ahead of the
  // second run, which would throw it away.
  dos.drive().Write("KEYS.TXT", FeederScriptOf(broken) + "P P P P P P P P\r\n" + too_long.FeederScript());
  dos.Run(Join({{"ANSIYES >NUL", "KEYFEED KEYS.TXT >NUL", "CLS"},
                {"KEYVANE"},
                KeepStatus("BREAK"),
                {"TYPE HUGE.TXT >>MACROS.BAT", "CLS", "KEYVANE"},
                KeepStatus("HUGE"),
                Command("KEYFEED /W", "WAIT"),
                {"VER SET 2 0"},
                Command("KEYVANE", "OLD"),
                {"VER SET 5 0"}}));
  ASSERT_EQ(dos.Status("WAIT"), 0) << "the feeder did not get through its script: " << dos.Text("WAIT.OUT");

  // The break: the screen as on Linux, the scripts untouched, the status a break's. In characters:
  // DOSBox's console, unlike ANSI.SYS (which the Linux PC's console driver follows), writes the
  // report's text in the colours already on the screen.
  EXPECT_EQ(CompareSnapshots(dos, linux_drive, broken, 1, false), 1);
  EXPECT_EQ(dos.Status("BREAK"), 3);  // 130: the feeder's status lines tell 3 to 254 apart no further

  // The line too long for the heap: the report, the scripts as they were.
  const std::string report = dos.Text(SnapshotName(2));
  std::string shown;
  for (int row = 0; row < 25; ++row) shown += Row(report, row) + "\n";
  EXPECT_NE(shown.find("Out of string space in line 0 of module KEYVANE  at address "), std::string::npos) << shown;
  EXPECT_EQ(dos.Status("HUGE"), 1);
  EXPECT_EQ(dos.Text("MACROS.BAT"), store.load + huge_line);
  EXPECT_EQ(dos.Text("UNMAC.BAT"), store.unload);

  // DOS 2.0: the refusal on standard output, no key waited for.
  EXPECT_EQ(dos.Text("OLD.OUT"), "\r\nRequires DOS 2.10 or later\r\n");
  EXPECT_EQ(dos.Status("OLD"), 0);
}

// The screens where a macro is decided about, on a store past the driver's room, with the keys of
// the tmux run: the listing naming the key left out, the look at Alt+D and at Alt+I, the
// already-bound check and the delete walk's questions showing what the keys type.
TEST_F(DosSession, TheCommandsOfAMacroShowWhereverItIsDecidedAbout) {
  Keys keys;
  keys.Text("v").Snapshot().Key(AltKey('D')).Snapshot().Key(AltKey('I')).Snapshot().Text(" ").Text(" ");
  keys.Text("a").Text("doom2").Key(kEnter).Key(kEnter).Key(AltKey('D')).Snapshot().Text("3");
  keys.Text("d").Snapshot().Text("n").Snapshot().Text("nnnnnnnn").Text("q");

  DosBoxRun dos({"KEYVANE.EXE", "KEYFEED.COM", "ANSIYES.COM"});
  TempDrive linux_drive("keyvane-linux");
  const scenes::Store store = scenes::PastTheRoomStore();
  for (const TempFolder* drive : std::initializer_list<const TempFolder*>{&dos.drive(), &linux_drive}) {
    drive->Write("MACROS.BAT", store.load);
    drive->Write("UNMAC.BAT", store.unload);
  }
  dos.drive().Write("KEYS.TXT", "P P " + keys.FeederScript());
  dos.Run(Join({{"ANSIYES >NUL", "KEYFEED KEYS.TXT >NUL", "CLS"},
                {"KEYVANE"},
                KeepStatus("LOOK"),
                Command("KEYFEED /W", "WAIT")}));
  ASSERT_EQ(dos.Status("WAIT"), 0) << "the feeder did not get through its script: " << dos.Text("WAIT.OUT");

  EXPECT_EQ(CompareSnapshots(dos, linux_drive, keys, 1), 6);
  const auto shows = [&](int snapshot, int row, std::string_view text) {
    const std::string row_text = Row(dos.Text(SnapshotName(snapshot)), row - 1);
    EXPECT_NE(row_text.find(text), std::string::npos) << "snapshot " << snapshot << " row " << row << ": " << row_text;
  };
  shows(1, 23, scenes::kPastTheRoomWarning);
  shows(2, 8, "C:\\> cd \\games , doom");
  shows(3, 14, "no room is left for this one's 24");
  shows(4, 11, "C:\\> cd \\games , doom");
  shows(5, 8, "C:\\> cd \\games , doom");
  shows(6, 8, "C:\\> echo QQQQQQQQQQQQQQQQ");
  EXPECT_EQ(dos.Status("LOOK"), 0);
  // Nothing deleted: the store as it was, the rewrite committed.
  EXPECT_EQ(dos.Text("MACROS.BAT"), store.load);
  EXPECT_EQ(dos.Text("UNMAC.BAT"), store.unload);
}

// KEYVANE.EXE's command line. Without a console driver that answers the install check, the run says
// so and makes nothing; a
// LoadScript that DOS will not let be written (read-only, for a user whom that binds) ends in the
// report, with both scripts as they were. A switch that a reset cut off is finished at the start.
TEST_F(DosSession, TheCommandLineNoConsoleDriverAReadOnlyScriptAndACutOffSwitch) {
  // "ANSI not Detected", then PAUSE's key; then a macro added over the read-only script, and the
  // report, then its key.
  Keys keys;
  keys.Text("a").Typed("dir").Key(kEnter).Key(kEnter).Key(AltKey('X')).Typed("Listing").Key(kEnter).Text("s");
  keys.Quiet(4).Snapshot().Quiet(2).Text(" ");

  DosBoxRun dos({"KEYVANE.EXE", "KEYFEED.COM", "ANSIYES.COM", "BREAKCHK.COM"});
  // A switch cut off after the old UnloadScript was deleted: its rewrite waits under the replacing
  // name, whole.
  const std::string unload = kEmptyUnloadScript + "REM -- ALT+Q = quit\r\nECHO \x1b[0;16;\"\"p\r\n";
  const std::string load = kEmptyLoadScript + "REM -- ALT+Q = quit\r\nECHO \x1b[0;16;\"exit\";13p\r\n";
  dos.drive().Write("UNMAC.$$$", unload);
  dos.drive().Write("MACROS.BAT", load);
  std::filesystem::permissions(dos.drive().path() / "MACROS.BAT", std::filesystem::perms::owner_read |
                                                                      std::filesystem::perms::group_read |
                                                                      std::filesystem::perms::others_read);
  // Quiet periods before the first key of each run, which a key typed ahead of it would be lost to.
  Keys refused;
  refused.Snapshot().Text("x");
  dos.drive().Write("KEYS.TXT", "P P " + refused.FeederScript() + "P P P P P P " + keys.FeederScript());
  dos.Run(Join({Command("KEYVANE /?", "HELP"),
                Command("KEYVANE /X", "BADARG"),
                {"KEYFEED KEYS.TXT >NUL", "CLS"},
                Command("KEYVANE", "NOANSI"),
                {"PAUSE >NUL", "ANSIYES >NUL", "BREAKCHK ON >BREAK1.OUT", "CLS"},
                {"KEYVANE"},
                KeepStatus("READONLY"),
                {"BREAKCHK >BREAK2.OUT"},
                Command("KEYFEED /W", "WAIT")}),
          true);
  ASSERT_EQ(dos.Status("WAIT"), 0) << "the feeder did not get through its script: " << dos.Text("WAIT.OUT");

  // The command line: the usage on /?, anything else refused; neither touches the store.
  EXPECT_EQ(dos.Text("HELP.OUT").rfind("Usage: KEYVANE [/?]\r\n\r\nBinds a sequence of DOS commands", 0), 0u)
      << dos.Text("HELP.OUT");
  // Each line shorter than the 80 columns, which DOS would wrap (mid-word) before the CR LF.
  const std::string help = dos.Text("HELP.OUT");
  for (std::size_t at = 0, end; (end = help.find("\r\n", at)) != std::string::npos; at = end + 2) {
    EXPECT_LT(end - at, 80u) << help.substr(at, end - at);
  }
  EXPECT_TRUE(help.ends_with("\r\n"));
  EXPECT_EQ(dos.Status("HELP"), 0);
  EXPECT_EQ(dos.Text("BADARG.OUT"), "KEYVANE: unexpected argument '/X'\r\nUsage: KEYVANE [/?]\r\n");
  EXPECT_EQ(dos.Status("BADARG"), 2);

  const std::string no_ansi = dos.Text(SnapshotName(1));
  ASSERT_EQ(no_ansi.size(), 4000u);
  EXPECT_EQ(Row(no_ansi, 0), "ANSI not Detected");
  EXPECT_EQ(dos.Status("NOANSI"), 0);

  const std::string report = dos.Text(SnapshotName(2));
  ASSERT_EQ(report.size(), 4000u);
  std::string shown;
  for (int row = 0; row < 25; ++row) shown += Row(report, row) + "\n";
  EXPECT_NE(shown.find("Path/File access error in line 0 of module KEYVANE  at address "), std::string::npos) << shown;
  EXPECT_NE(shown.find("Hit any key to return to system"), std::string::npos) << shown;
  EXPECT_EQ(dos.Status("READONLY"), 1);
  // DOS's Ctrl+C check, off while the program ran, is back as it was.
  EXPECT_EQ(dos.Text("BREAK1.OUT"), "BREAK is on\r\n");
  EXPECT_EQ(dos.Text("BREAK2.OUT"), "BREAK is on\r\n");
  EXPECT_EQ(dos.Text("MACROS.BAT"), load);
  // The cut-off switch was finished before anything else.
  EXPECT_EQ(dos.Text("UNMAC.BAT"), unload);
  EXPECT_FALSE(dos.drive().Exists("UNMAC.$$$"));
}

// The screen of a snapshot as text, row by row.
std::string Shown(const DosBoxRun& dos, int snapshot) {
  const std::string screen = dos.Text(SnapshotName(snapshot));
  if (screen.size() != 4000u) return "(no snapshot " + std::to_string(snapshot) + ")";
  std::string shown;
  for (int row = 0; row < 25; ++row) shown += Row(screen, row) + "\n";
  return shown;
}

// The report's key, once the report stands: a snapshot of it between quiet periods.
Keys& ReportThenKey(Keys& keys) { return keys.Quiet(4).Snapshot().Quiet(2).Text(" "); }

// A small disk of its own (a tmpfs of 64 KB) on a folder, unmounted at the end; mounting needs root.
class SmallDisk {
 public:
  explicit SmallDisk(const std::filesystem::path& at) : at_(at) {
    std::filesystem::create_directory(at);
    mounted_ =
        std::system(("mount -t tmpfs -o size=64k keyvane-test " + Shell(at.string()) + " 2>/dev/null").c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_ && std::system(("umount " + Shell(at_.string())).c_str()) != 0)
      ADD_FAILURE() << "cannot unmount " << at_;
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  // Fills what is left of the disk, to its last page.
  void Fill() const {
    std::ofstream fill(at_ / "FILL", std::ios::binary);
    const std::string chunk(512, 'f');
    for (int i = 0; i < 1024 && fill; ++i) fill.write(chunk.data(), chunk.size()).flush();
  }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
};

// A store of three entries, each line CR LF ended, and the same for the UnloadScript.
std::string Entries(std::string_view keys, bool unload) {
  std::string text = unload ? kEmptyUnloadScript : kEmptyLoadScript;
  for (char key : keys) {
    text += std::string("REM -- ALT+") + key + " = note " + key + "\r\n";
    text += unload ? "echo \x1b[0;30;\"\";10p\r\n" : "echo \x1b[0;30;\"dir\";13p\r\n";
    text += "ECHO \x1b[2A\r\n";
  }
  return text;
}

// A file of the host, or "(no name)".
std::string HostText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "(no " + path.filename().string() + ")";
}

// The files that a rewrite or a replace makes beside the scripts, none of which may be left behind.
constexpr const char* kLeftovers[] = {"MACROS.FIX", "UNMAC.FIX", "MACROS.$$$", "UNMAC.$$$"};

// DOSBox on a full host disk reports every write done and drops what the host refuses: the program
// asks DOS for each written file's length before it counts, so that a delete walk, a replace and an
// add end in "Disk full" with both scripts as they were, and a first start leaves no script behind. A
// disk that fills up as DOS reports it, writes cut short with no error (SHORTWR.COM), is a full disk
// too. Each case is a DOSBox run of its own, so that they run side by side.
enum class Disk {
  kFull,       // a small disk full to its last page, the store on it
  kFullEmpty,  // a small disk full to its last page, with no store
  kCutShort,   // a folder of the host with the store, and every write cut short by a byte
};
struct FullDiskCase {
  const char* name;
  Disk disk;
  Keys (*keys)();
};

// Named in the test's output by its name.
void PrintTo(const FullDiskCase& c, std::ostream* out) { *out << c.name; }

class DosFullDisk : public DosSession, public ::testing::WithParamInterface<FullDiskCase> {};

TEST_P(DosFullDisk, EndsInTheReportWithTheStoreAsItWas) {
  const FullDiskCase& c = GetParam();
  TempFolder disks("keyvane-disks");
  // Each script fills its pages of the disk to the last byte, so that an add needs a page more.
  const auto page_long = [](std::string script) {
    return script + "REM " + std::string(4090 - script.size(), 'p') + "\r\n";
  };
  const std::string load = page_long(Entries("ABC", false)), unload = page_long(Entries("ABC", true));
  std::optional<SmallDisk> small;
  std::filesystem::path store = disks.path() / "store";
  if (c.disk == Disk::kCutShort) {
    std::filesystem::create_directory(store);
  } else {
    small.emplace(store);
    if (!small->mounted()) GTEST_SKIP() << "mounting a tmpfs is refused here (it needs root)";
  }
  if (c.disk != Disk::kFullEmpty) {
    std::ofstream(store / "MACROS.BAT", std::ios::binary) << load;
    std::ofstream(store / "UNMAC.BAT", std::ios::binary) << unload;
  }
  if (small) small->Fill();

  const Keys keys = c.keys();
  DosBoxRun dos({"KEYVANE.EXE", "KEYFEED.COM", "ANSIYES.COM", "SHORTWR.COM"});
  dos.StoreOn(store);
  dos.drive().Write("KEYS.TXT", FeederScriptOf(keys));
  const std::string cut_short = c.disk == Disk::kCutShort ? "SHORTWR >NUL" : "REM";
  dos.Run(Join({{"ANSIYES >NUL", "KEYFEED KEYS.TXT >NUL", cut_short, "CLS", "KEYVANE"},
                KeepStatus("FULL"),
                {cut_short},
                Command("KEYFEED /W", "WAIT")}));
  ASSERT_EQ(dos.Status("WAIT"), 0) << "the feeder did not get through its script: " << dos.Text("WAIT.OUT");

  EXPECT_NE(Shown(dos, 1).find("Disk full in line 0 of module KEYVANE  at address "), std::string::npos)
      << Shown(dos, 1);
  EXPECT_EQ(dos.Status("FULL"), 1);
  if (c.disk == Disk::kFullEmpty) {
    // The first start made no script, headerless or not.
    EXPECT_FALSE(std::filesystem::exists(store / "MACROS.BAT"));
    EXPECT_FALSE(std::filesystem::exists(store / "UNMAC.BAT"));
  } else {
    EXPECT_EQ(HostText(store / "MACROS.BAT"), load);
    EXPECT_EQ(HostText(store / "UNMAC.BAT"), unload);
  }
  // Nothing is left beside the store.
  for (const char* leftover : kLeftovers) EXPECT_FALSE(std::filesystem::exists(store / leftover)) << leftover;
}

// The keys of each case, up to the report and the key it waits for.
Keys DeleteWalk() {
  Keys keys;
  return ReportThenKey(keys.Text("d").Text("nnn"));
}
Keys Replace() {
  Keys keys;
  return ReportThenKey(
      keys.Text("a").Text("ver").Key(kEnter).Key(kEnter).Key(AltKey('B')).Text("1").Text("new").Key(kEnter));
}
Keys Add() {
  Keys keys;
  return ReportThenKey(
      keys.Text("a").Text("ver").Key(kEnter).Key(kEnter).Key(AltKey('X')).Text("new").Key(kEnter).Text("s"));
}
Keys NoKeys() {
  Keys keys;
  return ReportThenKey(keys);
}

INSTANTIATE_TEST_SUITE_P(DosSession, DosFullDisk,
                         ::testing::Values(FullDiskCase{"TheDeleteWalk", Disk::kFull, DeleteWalk},
                                           FullDiskCase{"AReplace", Disk::kFull, Replace},
                                           FullDiskCase{"AnAdd", Disk::kFull, Add},
                                           FullDiskCase{"AFirstStart", Disk::kFullEmpty, NoKeys},
                                           FullDiskCase{"WritesCutShort", Disk::kCutShort, DeleteWalk}),
                         [](const ::testing::TestParamInfo<FullDiskCase>& each) {
                           return std::string(each.param.name);
                         });

// A store of several hundred entries with lines of 8 KB among them: at its start, a third of the
// way in, and a note of one entry half way.
struct LongStore {
  std::string load, unload;
};
constexpr int kLongEntries = 300;
LongStore LongLinesStore() {
  const std::string long_line = "REM " + std::string(8192, 'x') + "\r\n";
  const std::string long_note = std::string(8192, 'n');
  LongStore store{kEmptyLoadScript + long_line, kEmptyUnloadScript + long_line};
  for (int i = 0; i < kLongEntries; ++i) {
    // Keys A to W only, so that Alt+X is free and its check reads the whole script.
    const std::string key(1, static_cast<char>('A' + i % 23));
    const std::string note = i == kLongEntries / 2 ? long_note : "note " + std::to_string(i);
    if (i == kLongEntries / 3) store.load += long_line, store.unload += long_line;
    store.load += "REM -- ALT+" + key + " = " + note + "\r\necho \x1b[0;30;\"dir\";13p\r\nECHO \x1b[2A\r\n";
    store.unload += "REM -- ALT+" + key + " = " + note + "\r\necho \x1b[0;30;\"\";10p\r\nECHO \x1b[2A\r\n";
  }
  return store;
}

// Batch lines of one run of KEYVANE.EXE that starts with a block cursor, a shape of the user's that no
// screen of the program has: its status in <name>.RC, the cursor it left in <name>.CUR.
std::vector<std::string> CursorRun(const std::string& name) {
  return Join({{"CURSOR B >NUL", "KEYVANE"}, KeepStatus(name), {"CURSOR >" + name + ".CUR"}});
}

// The user's cursor as each run found it: the scan lines 0 to 7 of the block.
void ExpectTheCursorGivenBack(const DosBoxRun& dos, std::initializer_list<const char*> runs) {
  for (const char* run : runs) EXPECT_EQ(dos.Text(std::string(run) + ".CUR"), "CURSOR 0007\r\n") << run;
}

// KEYVANE.EXE once on the long store with `keys`, a normal end: the store is as it was, and so is
// the cursor.
void RunOnTheLongStore(DosBoxRun& dos, const LongStore& store, const Keys& keys) {
  dos.drive().Write("MACROS.BAT", store.load);
  dos.drive().Write("UNMAC.BAT", store.unload);
  dos.drive().Write("KEYS.TXT", FeederScriptOf(keys));
  dos.Run(Join({{"ANSIYES >NUL", "KEYFEED KEYS.TXT >NUL", "CLS"}, CursorRun("LONG"), Command("KEYFEED /W", "WAIT")}));
  ASSERT_EQ(dos.Status("WAIT"), 0) << "the feeder did not get through its script: " << dos.Text("WAIT.OUT");
  EXPECT_EQ(dos.Status("LONG"), 0);
  EXPECT_TRUE(dos.Text("MACROS.BAT") == store.load)
      << dos.Text("MACROS.BAT").size() << " bytes of " << store.load.size();
  EXPECT_TRUE(dos.Text("UNMAC.BAT") == store.unload)
      << dos.Text("UNMAC.BAT").size() << " bytes of " << store.unload.size();
  for (const char* leftover : kLeftovers) EXPECT_FALSE(dos.drive().Exists(leftover)) << leftover;
  ExpectTheCursorGivenBack(dos, {"LONG"});
}

// Keys that come faster than they are used, in a delete walk of several hundred entries past lines
// of 8 KB: every question answered, and the store rewritten as it was.
TEST_F(DosSession, AWalkOfSeveralHundredEntriesTakesKeysOfferedAllAtOnce) {
  Keys keys;
  keys.Text("d").Flood().Text(std::string(kLongEntries, 'n')).Quiet(8).Snapshot();  // the menu again
  keys.Text("q");
  DosBoxRun dos({"KEYVANE.EXE", "KEYFEED.COM", "ANSIYES.COM", "CURSOR.COM"});
  RunOnTheLongStore(dos, LongLinesStore(), keys);
  EXPECT_NE(Shown(dos, 1).find("A)dd    D)elete    V)iew    Q)uit"), std::string::npos) << Shown(dos, 1);
}

// The listing and the key check of an add go past lines of 8 KB, and the add given up leaves the
// store as it was.
TEST_F(DosSession, TheListingAndTheKeyCheckGoPastLinesOf8KB) {
  Keys keys;
  keys.Text("v").Quiet(2).Snapshot().Text(" ");
  // The note screen comes once the whole script has been searched; then the macro is not saved.
  keys.Text("a").Text("ver").Key(kEnter).Key(kEnter).Key(AltKey('X')).Quiet(24).Snapshot().Key(kEnter).Text("c");
  keys.Text("q");
  DosBoxRun dos({"KEYVANE.EXE", "KEYFEED.COM", "ANSIYES.COM", "CURSOR.COM"});
  RunOnTheLongStore(dos, LongLinesStore(), keys);
  EXPECT_NE(Shown(dos, 1).find("ALT+A = note 0"), std::string::npos) << Shown(dos, 1);
  EXPECT_NE(Shown(dos, 2).find("Enter a Note for this Macro"), std::string::npos) << Shown(dos, 2);
}

// The cursor's shape given back on the ways out other than the end: "ANSI not Detected", *Break* and
// the report (here of a folder where UNMAC.BAT should be).
TEST_F(DosSession, TheCursorIsGivenBackOnEveryWayOut) {
  Keys broken;
  ReportThenKey(broken.Text("a").Text("dir").Key(CharKey(3)));
  Keys folder;
  ReportThenKey(folder);

  DosBoxRun dos({"KEYVANE.EXE", "KEYFEED.COM", "ANSIYES.COM", "CURSOR.COM"});
  dos.drive().Write("MACROS.BAT", Entries("ABC", false));
  dos.drive().Write("UNMAC.BAT", Entries("ABC", true));
  dos.drive().Write("KEYS.TXT", "P P " + broken.FeederScript() + "P P P P P P P P\r\n" + folder.FeederScript());
  dos.Run(Join({{"KEYFEED KEYS.TXT >NUL"},
                CursorRun("NOANSI"),
                {"ANSIYES >NUL", "CLS"},
                CursorRun("BREAK"),
                {"DEL MACROS.BAT", "DEL UNMAC.BAT", "MD UNMAC.BAT", "CLS"},
                CursorRun("FOLDER"),
                Command("KEYFEED /W", "WAIT")}));
  ASSERT_EQ(dos.Status("WAIT"), 0) << "the feeder did not get through its script: " << dos.Text("WAIT.OUT");

  EXPECT_EQ(dos.Status("NOANSI"), 0);
  EXPECT_EQ(dos.Status("BREAK"), 3);  // 130
  EXPECT_NE(Shown(dos, 1).find("*Break*"), std::string::npos) << Shown(dos, 1);
  EXPECT_EQ(dos.Status("FOLDER"), 1);
  EXPECT_NE(Shown(dos, 2).find("Path/File access error in line 0 of module KEYVANE  at address "), std::string::npos)
      << Shown(dos, 2);
  EXPECT_FALSE(dos.drive().Exists("MACROS.BAT"));
  for (const char* leftover : kLeftovers) EXPECT_FALSE(dos.drive().Exists(leftover)) << leftover;
  ExpectTheCursorGivenBack(dos, {"NOANSI", "BREAK", "FOLDER"});
}

}  // namespace
}  // namespace keyvane::support
