/*
 * Exercises the DOS side of the emulated PC: error reports, version check, error trap, program
 * end, clock, tone, interrupts and command running. Tests put a temporary drive under a machine,
 * script any keys beforehand with Wait and Type, make the call, then read back the farewell text,
 * tick count, screen or files. Failures travel as a thrown DosError holding a number and a call
 * address, which either goes to FatalErrorReport or passes through Guard, where a handler set by
 * SetErrorTrap may ask for a retry. The drive is declared before the machine that uses it, so it
 * is destroyed after it.
 */
#include <gtest/gtest.h>

#include <regex>

#include "support/virtual_pc.h"

namespace keyvane {
namespace {

using support::TempDrive;
using support::VirtualPc;

TEST(DosReport, ExactBytesAndAStableAddress) {
  std::string first_report;
  // Both rounds reach the same OpenFile call on a fresh machine, so the address in the report may
  // depend only on the call site and not on anything that differs between runs.
  for (int run = 0; run < 2; ++run) {
    TempDrive drive;
    VirtualPc vpc(drive);
    vpc.device.Wait(10).Type("k");
    try {
      vpc.pc->dos.OpenFile("C:\\NOWHERE.TXT", FileMode::kRead, 1);
      FAIL() << "opened a missing file";
    } catch (const DosError& error) {
      vpc.pc->dos.FatalErrorReport(error);
    }
    const std::string& said = vpc.console().farewell();
    std::smatch match;
    // regex_match has to cover the whole text, so a stray character before or after the report
    // fails too. The address is checked by shape only, four uppercase hex digits on each side of
    // the colon, because its value is not fixed in advance.
    ASSERT_TRUE(std::regex_match(said, match,
                                 std::regex("\r\nFile not found in line 0 of module KEYVANE  at address "
                                            "([0-9A-F]{4}:[0-9A-F]{4})\r\n\r\nHit any key to return to system\r\n")))
        << said;
    EXPECT_TRUE(vpc.device.script_done());  // the key was awaited
    if (run == 0)
      first_report = said;
    else
      EXPECT_EQ(said, first_report);
  }
}

TEST(DosReport, DifferentCallSitesGiveDifferentAddresses) {
  TempDrive drive;
  VirtualPc vpc(drive);
  // Turns the address carried by the error into a pair that can be compared. A call that throws
  // nothing gives 0:0, so if neither open failed, both expectations at the end would fail.
  auto address_of = [&](auto&& call) {
    try {
      call();
    } catch (const DosError& error) {
      return std::make_pair(error.where().segment, error.where().offset);
    }
    return std::pair<std::uint16_t, std::uint16_t>{0, 0};
  };
  // The two calls are alike down to the file name and channel, so only their place in the code can
  // make the addresses differ.
  auto a = address_of([&] { vpc.pc->dos.OpenFile("C:\\A.TXT", FileMode::kRead, 1); });
  auto b = address_of([&] { vpc.pc->dos.OpenFile("C:\\A.TXT", FileMode::kRead, 1); });
  EXPECT_NE(a, b);
  EXPECT_NE(a.second, 0);
}

TEST(DosReport, WithoutAConsoleNoKeyIsAwaited) {
  TempDrive drive;
  PcSettings settings;
  settings.drive_c = drive.path();
  settings.stdio_is_console = false;
  VirtualDevice device;
  Pc pc(device, Frame{}, settings);
  // The error is built by hand, so the address can be checked digit for digit: segment 0x1234 and
  // offset 0xABCD must print as 1234:ABCD. No key is scripted, and the expected text ends before
  // the line that asks for one.
  pc.dos.FatalErrorReport(DosError(kDiskFull, CallAddress{0x1234, 0xABCD}));
  EXPECT_EQ(pc.console.farewell(), "\r\nDisk full in line 0 of module KEYVANE  at address 1234:ABCD\r\n");
}

TEST(DosReport, ChannelsAreClosed) {
  TempDrive drive;
  VirtualPc vpc(drive);
  vpc.device.Wait(10).Type("k");
  vpc.pc->dos.OpenFile("C:\\OUT.TXT", FileMode::kWrite, 3);
  vpc.pc->dos.WriteFileLine(3, "kept");
  // Channel 3 is still open here, and nothing else closes it before the file is read back. The key
  // scripted above answers the wait at the end of the report.
  vpc.pc->dos.FatalErrorReport(DosError(kDiskFull, CallAddress{}));
  EXPECT_EQ(drive.Read("OUT.TXT"), "kept\r\n");
}

// The refusal itself, as the program meets it at its start: tests/screens (the spine).
TEST(DosVersion, TooOldIsRefusedWithItsWords) {
  // The minor number is the part after the point, so 2.10 is minor 10 and 2.0 falls below it.
  // Version 1.25 is refused without any words, while 2.0 is refused with the message.
  struct Case {
    int major, minor;
    bool supported;
    std::string said;
  } cases[] = {
      {1, 25, false, ""}, {2, 0, false, "\r\nRequires DOS 2.10 or later\r\n"}, {2, 10, true, ""}, {6, 22, true, ""}};
  for (const auto& c : cases) {
    TempDrive drive;
    PcSettings settings;
    settings.drive_c = drive.path();
    settings.dos_version = DosVersion{c.major, c.minor};
    VirtualDevice device;
    Pc pc(device, Frame{}, settings);
    EXPECT_EQ(pc.dos.VersionSupported(), c.supported) << c.major << "." << c.minor;
    EXPECT_EQ(pc.console.farewell(), c.said) << c.major << "." << c.minor;
  }
}

TEST(DosErrorTrap, HandlerRetriesTheFailedOperationFromItsStart) {
  TempDrive drive;
  VirtualPc vpc(drive);
  Dos& dos = vpc.pc->dos;
  int attempts = 0, handled = 0;
  dos.SetErrorTrap([&](const DosError& error) {
    EXPECT_EQ(error.number(), kFileNotFound);
    ++handled;
    drive.Write("LATE.TXT", "here\r\n");
    // The retry runs Guard's whole callable again, not just the call that failed. Attempt 1 fails
    // at OpenFile, the handler creates the file, and attempt 2 opens and reads it, so attempts
    // ends at 2 and handled at 1.
    dos.RetryFailedOperation();
  });
  std::string line;
  dos.Guard([&] {
    ++attempts;
    dos.OpenFile("C:\\LATE.TXT", FileMode::kRead, 1);
    line = dos.ReadFileLine(1);
  });
  dos.ClearErrorTrap();
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(line, "here");
}

TEST(DosErrorTrap, AnErrorInsideTheHandlerIsNotTrapped) {
  TempDrive drive;
  VirtualPc vpc(drive);
  Dos& dos = vpc.pc->dos;
  int handled = 0;
  // The handler's own open fails with the same error number as the guarded one, so the number
  // cannot tell them apart. The count staying at 1 shows that the handler was not entered again
  // for its own error.
  dos.SetErrorTrap([&](const DosError&) {
    ++handled;
    dos.OpenFile("C:\\ALSO.TXT", FileMode::kRead, 2);
  });
  try {
    dos.Guard([&] { dos.OpenFile("C:\\MISSING.TXT", FileMode::kRead, 1); });
    FAIL();
  } catch (const DosError& error) {
    EXPECT_EQ(error.number(), kFileNotFound);
  }
  EXPECT_EQ(handled, 1);
}

// A handler that cannot mend the failure must not go round for ever: the retried operation's
// error is not trapped again, and no later one in the run is either.
TEST(DosErrorTrap, TheHandlerRunsAtMostOncePerRun) {
  TempDrive drive;
  VirtualPc vpc(drive);
  Dos& dos = vpc.pc->dos;
  int handled = 0, attempts = 0;
  dos.SetErrorTrap([&](const DosError&) {
    ++handled;
    dos.RetryFailedOperation();
  });
  auto open_missing = [&] {
    ++attempts;
    dos.OpenFile("C:\\MISSING.TXT", FileMode::kRead, 1);
  };
  // The first Guard makes two attempts, the original and the retry, and the retry's error comes
  // out. The second Guard makes one attempt, whose error passes straight through, which gives 3
  // attempts and 1 handling.
  EXPECT_THROW(dos.Guard(open_missing), DosError);
  EXPECT_THROW(dos.Guard(open_missing), DosError);
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(attempts, 3);
}

TEST(DosErrorTrap, WithoutATrapErrorsPass) {
  TempDrive drive;
  VirtualPc vpc(drive);
  EXPECT_THROW(vpc.pc->dos.Guard([&] { vpc.pc->dos.OpenFile("C:\\MISSING.TXT", FileMode::kRead, 1); }), DosError);
}

TEST(DosEnd, EndProgramClosesEveryChannel) {
  TempDrive drive;
  VirtualPc vpc(drive);
  vpc.pc->dos.OpenFile("C:\\A.TXT", FileMode::kWrite, 7);
  vpc.pc->dos.WriteFileLine(7, "x");
  try {
    vpc.pc->dos.EndProgram();
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 0);
  }
  EXPECT_EQ(drive.Read("A.TXT"), "x\r\n");
  EXPECT_EQ(vpc.console().farewell(), "");
}

TEST(DosClock, PauseOfOneSecondIs18TicksOrUntilAKey) {
  {
    TempDrive drive;
    VirtualPc vpc(drive);
    const auto start = vpc.device.Ticks();
    vpc.pc->dos.Pause(1);
    // The PC timer ticks about 18.2 times a second, so one second rounds to 18 ticks.
    EXPECT_EQ(vpc.device.Ticks() - start, 18u);
  }
  {
    TempDrive drive;
    VirtualPc vpc(drive);
    vpc.device.Wait(5).Type("z");
    const auto start = vpc.device.Ticks();
    vpc.pc->dos.Pause(1);
    EXPECT_EQ(vpc.device.Ticks() - start, 5u);
    EXPECT_EQ(vpc.console().ReadKey(), "z");  // the key stays for the next read
  }
  {
    TempDrive drive;
    VirtualPc vpc(drive);
    const auto start = vpc.device.Ticks();
    vpc.pc->dos.Pause(0.5);  // 9.1 ticks round to 9
    EXPECT_EQ(vpc.device.Ticks() - start, 9u);
  }
}

TEST(DosClock, ToneStartsAtOnceAndASecondWaitsForTheFirst) {
  TempDrive drive;
  VirtualPc vpc(drive);
  vpc.pc->dos.Tone(1660, 2);
  EXPECT_EQ(vpc.device.Ticks(), 0u);  // the program goes on while it sounds
  vpc.pc->dos.Tone(1660, 2);
  ASSERT_EQ(vpc.device.tones().size(), 2u);
  EXPECT_EQ(vpc.device.tones()[0].frequency_hz, 1660);
  EXPECT_EQ(vpc.device.tones()[0].duration_ticks, 2);
  // The first tone starts at tick 0 and lasts 2 ticks. The second call comes while it still
  // sounds, so its tone begins at tick 2.
  EXPECT_EQ(vpc.device.tones()[1].at_tick, 2u);
}

TEST(DosInterrupts, InstallationCheckAndBadNumbers) {
  for (bool installed : {true, false}) {
    TempDrive drive;
    VirtualPc vpc(drive, support::BlankScreen(), installed);
    Registers in;
    in.ax = 0x1A00;
    int number = 0x2F;
    // The number is passed as a variable because the call may change it: it stays 0x2F after a
    // valid call and becomes -1 for 256, one past the highest interrupt number.
    Registers out = vpc.pc->dos.CallInterrupt(number, in);
    EXPECT_EQ(out.ax & 0xFF, installed ? 0xFF : 0x00);
    EXPECT_EQ(number, 0x2F);
    number = 256;
    vpc.pc->dos.CallInterrupt(number, in);
    EXPECT_EQ(number, -1);
  }
}

TEST(DosRunCommand, Over124CharactersIsError5AndRunsNothing) {
  TempDrive drive;
  VirtualPc vpc(drive);
  const std::string ok_command = "ECHO " + std::string(119, 'x');  // 124 characters
  EXPECT_NO_THROW(vpc.pc->dos.RunCommand(ok_command));
  const std::string long_command = "ECHO " + std::string(120, 'y') + " > C:\\MADE.TXT";
  // "ECHO " is 5 characters, so 120 more make 125, one over the limit.
  try {
    vpc.pc->dos.RunCommand("ECHO " + std::string(120, 'y'));
    FAIL();
  } catch (const DosError& error) {
    EXPECT_EQ(error.number(), 5);
  }
  // The accepted command echoed x and the refused one would echo y, so a y on any row would show
  // that it ran.
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(vpc.Find(row, "yyy"), 0);
  EXPECT_THROW(vpc.pc->dos.RunCommand(long_command), DosError);
  EXPECT_FALSE(drive.Exists("MADE.TXT"));
}

TEST(DosRunCommand, AnInterpreterThatCannotStartIsError5) {
  TempDrive drive;
  PcSettings settings;
  settings.drive_c = drive.path();
  settings.environment["COMSPEC"] = "C:\\4DOS.COM";
  VirtualDevice device;
  Pc pc(device, Frame{}, settings);
  try {
    pc.dos.RunCommand("ECHO hello");
    FAIL();
  } catch (const DosError& error) {
    EXPECT_EQ(error.number(), 5);
  }
  settings.environment.erase("COMSPEC");  // then \COMMAND.COM, which is ours
  // The environment reaches a machine through its settings, so a second one is built once COMSPEC
  // has been removed.
  Pc default_pc(device, Frame{}, settings);
  EXPECT_NO_THROW(default_pc.dos.RunCommand("ECHO hello"));
}

TEST(DosRunCommand, OutputOnRow25EndsWithALineBreak) {
  TempDrive drive;
  VirtualPc vpc(drive);
  // Row 25 is the bottom of the screen, so the output has no row below it to move on to.
  vpc.console().MoveCursor(25, 1);
  vpc.pc->dos.RunCommand("ECHO hi");
  EXPECT_EQ(vpc.console().CursorRow(), 24);
  EXPECT_EQ(vpc.console().CursorColumn(), 1);
}

}  // namespace
}  // namespace keyvane
