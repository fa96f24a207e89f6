#include "screens/program.h"

#include <memory>

#include "kit/kit.h"
#include "pc/error_path.h"
#include "screens/dialogues.h"
#include "store/maintenance.h"
#include "store/scripts.h"

namespace keyvane {

std::uint8_t AnsiPresent(Pc& pc) {
  Registers in;
  in.ax = 0x1A00;
  int number = 0x2F;
  Registers out = pc.dos.CallInterrupt(number, in);
  return static_cast<std::uint8_t>(out.ax & 0xFF);
}

void SaveScreen(Pc& pc, ScreenSnapshot& snapshot) {
  Console& console = pc.console;
  snapshot.cursor_column = static_cast<std::int16_t>(console.CursorColumn());
  snapshot.cursor_row = static_cast<std::int16_t>(console.CursorRow());
  // Row after row, columns 1 to 79; a code 0 is kept as 32.
  for (int row = 1; row <= 25; ++row) {
    const int first = (row - 1) * kSnapshotColumns;
    console.ReadCells(row, 1, kSnapshotColumns, &snapshot.characters[first], &snapshot.attributes[first]);
  }
}

void RestoreScreen(Pc& pc, const ScreenSnapshot& snapshot) {
  Console& console = pc.console;
  console.MoveCursor(std::nullopt, std::nullopt, 0);
  for (int row = 1; row <= 25; ++row) {
    const int first = (row - 1) * kSnapshotColumns;
    console.PutCells(row, 1, kSnapshotColumns, &snapshot.characters[first], &snapshot.attributes[first]);
  }
  int row = snapshot.cursor_row - 1;
  if (row <= 0) row = 1;
  console.MoveCursor(row, snapshot.cursor_column, 1, 7, 7);
}

Next MainMenu(Pc& pc, Session& session) {
  Console& console = pc.console;
  ShowBanner(console);
  console.MoveCursor(10, 1, 0);
  console.SetColor(14);
  CenterText(console, "A)dd    D)elete    V)iew    Q)uit");
  console.SetColor(4);
  DrawBox(console, 9, 22, 11, 58);
  for (;;) {
    const std::string choice = WaitKey(console);
    if (choice == "A") return AddMacro(pc, session);
    if (choice == "D") return DeleteEntries(pc, session);
    if (choice == "V") return ListHotKeys(pc, session);
    if (choice == "Q" || choice == "\x1b") return Next::kQuit;
  }
}

void QuitTool(Pc& pc, Session& session) {
  ApplyScripts(pc);
  pc.console.SetColor(7, 0);
  pc.console.ClearScreen();
  RestoreScreen(pc, session.snapshot);
  // The user's screen is back; nothing needs to stay behind on the terminal.
  pc.console.ClearFarewell();
  pc.dos.EndProgram();
}

namespace {

void StartUp(Pc& pc, Session& session) {
  SaveScreen(pc, session.snapshot);
  if (AnsiPresent(pc) != 255) {
    pc.console.SetColor(7, 0);
    pc.console.WriteText("ANSI not Detected", true);
    pc.console.AppendFarewell("ANSI not Detected\r\n");
    pc.dos.EndProgram();
  }
  session.key_text.clear();
  FinishSwapScripts(pc);
  // The one error trap of the run: a LoadScript that is not there (as a rule, a first start) makes
  // both scripts and opens again. Any other failure of the open (a script that exists but cannot
  // be read) is not mended by writing the store afresh, which would lose every macro in it: it
  // ends in the report with the store untouched.
  pc.dos.SetErrorTrap([&pc](const DosError& error) {
    if (error.number() != kFileNotFound) RaiseAgain(error);
    CreateScripts(pc);
    pc.dos.RetryFailedOperation();
  });
  pc.dos.Guard([&pc] { pc.dos.OpenFile(kLoadScriptPath, FileMode::kRead, kLoadChannel); });
  pc.dos.CloseFile(kLoadChannel);
  pc.dos.ClearErrorTrap();
}

}  // namespace

int RunKeyvane(Pc& pc) {
  auto held = std::make_unique<Session>();
  Session& session = *held;
  return RunToEnd(
      [&] {
        if (!pc.dos.VersionSupported()) return 0;
        StartUp(pc, session);
        while (MainMenu(pc, session) == Next::kMenu) {}
        QuitTool(pc, session);
        return 0;
      },
      [&] { return pc.dos.EndAfterBreak(); },
      [&](const DosError& error) {
        DropRewrites(pc);
        return pc.dos.FatalErrorReport(error);
      });
}

}  // namespace keyvane
