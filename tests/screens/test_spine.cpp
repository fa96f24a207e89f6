// The whole program on the virtual PC: start-up, the main menu and the exit.
#include <gtest/gtest.h>

#include <regex>

#include "screens/dialogue_scenes.h"
#include "store/scripts.h"
#include "support/scenario.h"

namespace keyvane {
namespace {

using scenes::ExpectMenu;
using support::kEmptyLoadScript;
using support::kEmptyUnloadScript;
using support::RunProgram;
using support::TempDrive;
using support::VirtualPc;

TEST(Spine, FirstStartCreatesBothScriptsThenShowsTheMenu) {
  TempDrive drive;
  VirtualPc vpc(drive);
  const auto result = RunProgram(vpc);  // no key: stalls at the menu
  EXPECT_FALSE(result.exited);
  ExpectMenu(vpc);
  EXPECT_EQ(drive.Read("MACROS.BAT"), kEmptyLoadScript);
  EXPECT_EQ(drive.Read("UNMAC.BAT"), kEmptyUnloadScript);
  EXPECT_FALSE(drive.Exists("MACROS.FIX"));
}

// Watches every frame the program waits on.
struct FrameWatcher : VirtualDevice {
  std::function<void(const Frame&, std::uint64_t)> watch;
  void Idle(const Frame& frame) override {
    if (watch) watch(frame, Ticks());
    VirtualDevice::Idle(frame);
  }
};

std::string FrameText(const Frame& frame, int row, int column, int length) {
  std::string text;
  for (int c = column; c < column + length; ++c) text.push_back(static_cast<char>(frame.at(row, c).character));
  return text;
}

TEST(Spine, CreatingScreenStandsForAboutASecondAndAKeyEndsItEarly) {
  for (bool key_early : {false, true}) {
    TempDrive drive;
    FrameWatcher device;
    int creating_ticks = 0;
    device.watch = [&](const Frame& frame, std::uint64_t) {
      if (FrameText(frame, 7, 27, 27) == "Creating file C:\\MACROS.BAT") {
        ++creating_ticks;
        EXPECT_EQ(frame.at(7, 27).attribute, 12 + 16);
        EXPECT_EQ(FrameText(frame, 2, 35, 11), "Keyvane 3.0");
      }
    };
    if (key_early) device.Wait(3).Type("q");
    PcSettings settings;
    settings.drive_c = drive.path();
    Pc pc(device, support::BlankScreen(), settings);
    try {
      RunKeyvane(pc);
    } catch (const KeyScriptExhausted&) {}
    if (key_early) {
      EXPECT_EQ(creating_ticks, 3);  // the key ended the pause and then chose Q at the menu
      EXPECT_TRUE(device.script_done());
    } else {
      EXPECT_EQ(creating_ticks, 18);
    }
  }
}

TEST(Spine, ALoneUnloadScriptIsReplacedByItsHeaders) {
  TempDrive drive;
  drive.Write("UNMAC.BAT", "@echo off\r\nREM UnLoad Hot-Keys\r\nREM -- ALT+A = old\r\nold\r\nold\r\n");
  VirtualPc vpc(drive);
  vpc.device.Type("q");
  EXPECT_TRUE(RunProgram(vpc).exited);
  EXPECT_EQ(drive.Read("MACROS.BAT"), kEmptyLoadScript);
  EXPECT_EQ(drive.Read("UNMAC.BAT"), kEmptyUnloadScript);
}

TEST(Spine, ASecondStartWritesNothing) {
  TempDrive drive;
  const std::string load = "@echo off\r\nREM Load Hot-Keys\r\nhand made\n";
  const std::string unload = "@echo off\r\nREM UnLoad Hot-Keys\r\nhand made too";
  drive.Write("MACROS.BAT", load);
  drive.Write("UNMAC.BAT", unload);
  FrameWatcher device;
  bool creating_seen = false;
  device.watch = [&](const Frame& frame, std::uint64_t) {
    if (FrameText(frame, 7, 27, 13) == "Creating file") creating_seen = true;
  };
  device.Type("Q");
  PcSettings settings;
  settings.drive_c = drive.path();
  Pc pc(device, support::BlankScreen(), settings);
  EXPECT_EQ(RunKeyvane(pc), 0);
  EXPECT_FALSE(creating_seen);
  EXPECT_EQ(drive.Read("MACROS.BAT"), load);
  EXPECT_EQ(drive.Read("UNMAC.BAT"), unload);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(drive.path()), std::filesystem::directory_iterator()), 2);
}

// Only a LoadScript that is not there is a first start. Any other failure of the start-up open
// (a device error, a file the user may not read) ends in the report at once: writing the store
// afresh would lose every macro in it, and a trap that ran again after a failed retry would spin.
TEST(Spine, AStartUpOpenThatFailsOtherwiseEndsInTheReportWithTheStoreUntouched) {
  for (int error_number : {kDeviceIoError, kPathFileAccessError, kPermissionDenied}) {
    SCOPED_TRACE(error_number);
    TempDrive drive;
    const std::string load = kEmptyLoadScript + "REM -- ALT+A = keep\r\nx\r\nx\r\n";
    drive.Write("MACROS.BAT", load);
    drive.Write("UNMAC.BAT", kEmptyUnloadScript);
    VirtualPc vpc(drive);
    int opens = 0;
    vpc.pc->files.set_fault_hook([&](FileOperation operation, const std::filesystem::path& path) {
      if (operation == FileOperation::kOpen && path.filename() == "MACROS.BAT") {
        ++opens;
        throw DosError(error_number, CallAddress{});
      }
    });
    vpc.device.Wait(10).Type("x");  // answers "Hit any key to return to system"
    const auto result = RunProgram(vpc);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(opens, 1);
    const std::string report_start = std::string("\r\n") + DosErrorMessage(error_number) + " in line 0";
    EXPECT_EQ(vpc.console().farewell().rfind(report_start, 0), 0u);
    EXPECT_EQ(drive.Read("MACROS.BAT"), load);
    EXPECT_EQ(drive.Read("UNMAC.BAT"), kEmptyUnloadScript);
    EXPECT_FALSE(drive.Exists("MACROS.FIX"));
  }
}

// The trap's handler makes the store once; when the LoadScript still cannot be opened after that,
// the report says so instead of making it again and again.
TEST(Spine, TheStartUpTrapRunsOnceEvenWhenTheRetryFailsToo) {
  TempDrive drive;
  VirtualPc vpc(drive);
  int opens = 0;
  vpc.pc->files.set_fault_hook([&](FileOperation operation, const std::filesystem::path& path) {
    if (operation == FileOperation::kOpen && path.filename() == "MACROS.BAT") {
      ++opens;
      throw DosError(kFileNotFound, CallAddress{});
    }
  });
  vpc.device.Wait(40).Type("x");
  const auto result = RunProgram(vpc);
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(opens, 1);  // the retry after the store was made (the first open found no file at all)
  EXPECT_EQ(vpc.console().farewell().rfind("\r\nFile not found in line 0", 0), 0u);
}

// A first start that fails anywhere (a full disk, a failing device, the process ending) leaves no
// half-made script: no LoadScript, so the next start makes the store; or a whole one. A failure
// that is reported leaves no rewrite beside it either.
TEST(Spine, AFirstStartThatFailsAnywhereLeavesNoHalfMadeScript) {
  struct ProcessDied {};
  for (int error_number : {int{kDiskFull}, int{kDeviceIoError}, 0}) {
    bool completed = false;
    for (int n = 1; !completed && n < 100; ++n) {
      SCOPED_TRACE("error " + std::to_string(error_number) + " at host operation " + std::to_string(n));
      TempDrive drive;
      VirtualPc vpc(drive);
      int count = 0;
      vpc.pc->files.set_fault_hook([&](FileOperation, const std::filesystem::path&) {
        if (++count != n) return;
        if (error_number == 0) throw ProcessDied{};
        throw DosError(error_number, CallAddress{});
      });
      vpc.device.Wait(40).Type("q").Wait(10).Type("x");  // the menu's choice, or the report's key
      try {
        const auto result = RunProgram(vpc);
        completed = count < n;
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.status, completed ? 0 : 1);
        // A failure ends in the report, which removes what the failed creation left beside the store.
        if (!completed) {
          EXPECT_FALSE(drive.Read("MACROS.FIX"));
          EXPECT_FALSE(drive.Read("UNMAC.FIX"));
        }
      } catch (const ProcessDied&) {
        vpc.pc->files.Abandon();
      }
      const auto load = drive.Read("MACROS.BAT");
      const auto unload = drive.Read("UNMAC.BAT");
      if (load) {
        EXPECT_EQ(load, kEmptyLoadScript);
        EXPECT_EQ(unload, kEmptyUnloadScript);  // the UnloadScript goes in first
      }
      if (unload) {
        EXPECT_EQ(unload, kEmptyUnloadScript);
      }
      // The next start, with a sound disk, has a whole store.
      VirtualPc next(drive);
      next.device.Type("q");
      EXPECT_TRUE(RunProgram(next).exited);
      EXPECT_EQ(drive.Read("MACROS.BAT"), kEmptyLoadScript);
      EXPECT_EQ(drive.Read("UNMAC.BAT"), kEmptyUnloadScript);
    }
    EXPECT_TRUE(completed);
  }
}

// The refusal's words are the platform's (tests/linux_pc); here, what the program does about it:
// nothing else at all, not even waiting for a key.
TEST(Spine, AnOldDosIsRefusedBeforeAnythingElse) {
  TempDrive drive;
  PcSettings settings;
  settings.drive_c = drive.path();
  settings.dos_version = DosVersion{2, 0};
  VirtualDevice device;
  device.Type("q");
  Pc pc(device, Frame{}, settings);
  EXPECT_EQ(RunKeyvane(pc), 0);
  EXPECT_EQ(pc.console.farewell(), "\r\nRequires DOS 2.10 or later\r\n");
  EXPECT_FALSE(drive.Exists("MACROS.BAT"));
  EXPECT_FALSE(device.script_done()) << "no key wait when refused";
}

TEST(Spine, WithoutTheConsoleDriverOnlyANSINotDetectedIsShown) {
  TempDrive drive;
  Frame start = support::BlankScreen(6, 1);
  start.at(3, 3) = Cell{'x', 0x1E};
  VirtualPc vpc(drive, start, /*ansi=*/false);
  const auto result = RunProgram(vpc);
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(vpc.Row(6), "ANSI not Detected");
  EXPECT_EQ(vpc.Attribute(6, 1), 7);
  EXPECT_EQ(vpc.console().CursorRow(), 7);
  EXPECT_EQ(vpc.frame().at(3, 3), (Cell{'x', 0x1E}));  // nothing else changes
  EXPECT_FALSE(drive.Exists("MACROS.BAT"));
  EXPECT_FALSE(drive.Exists("UNMAC.BAT"));
  EXPECT_EQ(vpc.console().farewell(), "ANSI not Detected\r\n");
}

TEST(Spine, MenuChoicesThatLeave) {
  for (const KeyStroke& key : {CharKey('q'), CharKey('Q'), support::kEsc}) {
    TempDrive drive;
    VirtualPc vpc(drive);
    vpc.device.Key(key);
    const auto result = RunProgram(vpc);
    EXPECT_TRUE(result.exited) << key.text;
    EXPECT_EQ(result.status, 0);
  }
}

TEST(Spine, OtherKeysChangeNothingOnTheMenu) {
  TempDrive drive;
  VirtualPc vpc(drive);
  vpc.device.Key(support::kF1)
      .Key(ScanKey(scan_code::kUp))
      .Key(support::kEnter)
      .Type("7xZ \x01")
      .Key(support::AltKey('A'));
  EXPECT_FALSE(RunProgram(vpc).exited);
  EXPECT_TRUE(vpc.device.script_done());
  ExpectMenu(vpc);
}

TEST(Spine, KeyTypedBeforeTheMenuIsTakenAtOnce) {
  TempDrive drive;
  drive.Write("MACROS.BAT", kEmptyLoadScript);
  drive.Write("UNMAC.BAT", kEmptyUnloadScript);
  VirtualPc vpc(drive);
  vpc.device.Type("q");
  EXPECT_TRUE(RunProgram(vpc).exited);
}

TEST(Spine, TheStartScreenIsPaintedBackExactly) {
  TempDrive drive;
  Frame start = support::BlankScreen(12, 33);
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column)
      start.at(row, column) = Cell{static_cast<std::uint8_t>((row * 80 + column) % 256),
                                   static_cast<std::uint8_t>((row * 7 + column * 13) % 256)};
  // Control codes, code 0 and blinking, coloured cells at known places.
  start.at(1, 1) = Cell{12, 0x9C};
  start.at(1, 2) = Cell{7, 0x4F};
  start.at(1, 3) = Cell{0, 0xF1};
  start.at(1, 4) = Cell{13, 0x17};
  start.at(2, 1) = Cell{10, 0x87};
  VirtualPc vpc(drive, start);
  vpc.device.Type("q");
  EXPECT_TRUE(RunProgram(vpc).exited);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 79; ++column) {
      Cell expect = start.at(row, column);
      if (expect.character == 0) expect.character = 32;
      ASSERT_EQ(vpc.frame().at(row, column), expect) << row << "," << column;
    }
    ASSERT_EQ(vpc.frame().at(row, 80), (Cell{' ', 7})) << row;
  }
  EXPECT_EQ(vpc.console().CursorRow(), 11);
  EXPECT_EQ(vpc.console().CursorColumn(), 33);
  EXPECT_TRUE(vpc.frame().cursor_shown);
  EXPECT_EQ(vpc.frame().scan_first, 7);
  EXPECT_EQ(vpc.frame().scan_last, 7);
  EXPECT_EQ(vpc.device.beeps(), 0);
  EXPECT_EQ(vpc.console().farewell(), "");
}

TEST(Spine, CursorRowAtExitIsOneAboveTheStart) {
  struct Case {
    int start_row, exit_row;
  } cases[] = {{1, 1}, {2, 1}, {24, 23}, {25, 23}};
  for (const auto& c : cases) {
    TempDrive drive;
    Frame start = support::BlankScreen(c.start_row, 9);
    for (int row = 1; row <= 25; ++row) start.at(row, 1).character = static_cast<std::uint8_t>('a' + row - 1);
    VirtualPc vpc(drive, start);
    vpc.device.Type("q");
    EXPECT_TRUE(RunProgram(vpc).exited);
    EXPECT_EQ(vpc.console().CursorRow(), c.exit_row) << c.start_row;
    EXPECT_EQ(vpc.console().CursorColumn(), 9) << c.start_row;
    // From row 25 the console scrolled rows 1 to 24 once before the snapshot was taken.
    EXPECT_EQ(vpc.Text(1, 1, 1), c.start_row == 25 ? "b" : "a") << c.start_row;
  }
}

TEST(Spine, TheScriptsRunOnEveryExitUnloadFirst) {
  TempDrive drive;
  drive.Write("MACROS.BAT",
              "@echo off\r\nREM Load Hot-Keys\r\nREM -- ALT+A = dir\r\necho \x1b[0;30;\"dir\";13p\r\nECHO \x1b[2A\r\n");
  drive.Write("UNMAC.BAT",
              "@echo off\r\nREM UnLoad Hot-Keys\r\nREM -- ALT+A = dir\r\necho \x1b[0;30;\"\";10p\r\nECHO \x1b[2A\r\n"
              "echo \x1b[0;48;\"\";10p\r\n");
  VirtualPc vpc(drive);
  vpc.device.Type("q");
  EXPECT_TRUE(RunProgram(vpc).exited);
  const auto& table = vpc.pc->driver.key_table();
  EXPECT_EQ(table.at(ScanKey(scan_code::kAltA).text), "dir\r");  // the load run came last
  EXPECT_EQ(table.at(ScanKey(scan_code::kAltB).text), "\n");     // the unload run came too
}

TEST(Spine, AnUnwritableDriveEndsInTheFatalErrorReportBeforeTheMenu) {
  TempDrive drive;
  drive.Write("not-a-folder", "x");
  PcSettings settings;
  settings.drive_c = drive / "not-a-folder";
  VirtualDevice device;
  device.Wait(10).Type("x");
  Pc pc(device, support::BlankScreen(), settings);
  // The shell that started the run hears of the failure: status 1, and the host's own words.
  EXPECT_EQ(RunKeyvane(pc), 1);
  EXPECT_TRUE(device.script_done());
  EXPECT_EQ(pc.dos.reported_host_failure().path, settings.drive_c.string());
  EXPECT_EQ(pc.dos.reported_host_failure().reason, "Not a directory");
  const std::string& said = pc.console.farewell();
  EXPECT_TRUE(std::regex_match(said, std::regex("\r\n[A-Za-z/ -]+ in line 0 of module KEYVANE  at address "
                                                "[0-9A-F]{4}:[0-9A-F]{4}\r\n\r\nHit any key to return to system\r\n")))
      << said;
  // The menu never showed.
  for (int row = 1; row <= 25; ++row)
    EXPECT_EQ(FrameText(pc.console.frame(), row, 1, 80).find("A)dd"), std::string::npos);
}

}  // namespace
}  // namespace keyvane
