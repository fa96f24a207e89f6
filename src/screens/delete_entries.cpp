// The delete walk: every entry in store order on a question screen of its own; one rewrite of both
// scripts carries the answers, and it is committed whatever they were.
#include <string>
#include <string_view>

#include "kit/kit.h"
#include "screens/dialogues.h"
#include "store/hotkeys.h"
#include "store/maintenance.h"
#include "store/scripts.h"

namespace keyvane {
namespace {

void DrawQuestion(Console& console, std::string_view line, std::string_view load_line) {
  ShowBanner(console);
  console.MoveCursor(7, 1);
  console.SetColor(15);
  // An entry line begins "REM -- ALT+", so the text from the marker on is its EntryText.
  CenterText(console, EntryText(line));
  // Below it, what the key types: its LoadLine read back.
  console.SetColor(7);
  ShowCut(console, 8, 1, CommandsShown(load_line));
  console.MoveCursor(10);
  console.SetColor(14);
  CenterText(console, " Delete (Y)es or (N)o");
  console.SetColor(10);
  DrawBox(console, 9, 26, 11, 55);
}

bool AskDelete(Console& console, std::string_view line, std::string_view load_line) {
  // The screen is shown at a wait for a key: a question whose answer is typed already waits for
  // none, and its screen is not drawn.
  if (!console.KeyWaiting()) DrawQuestion(console, line, load_line);
  return WaitKey(console) == "Y";
}

}  // namespace

Next DeleteEntries(Pc& pc, Session&) {
  pc.dos.CloseAllFiles();
  Console& console = pc.console;
  std::string_view load_line;  // the LoadLine of the entry asked about
  FilterScripts(
      pc, IsEntryLine, [&](std::string_view line) { return AskDelete(console, line, load_line); }, &load_line);
  CommitRewrite(pc);
  return Next::kMenu;
}

}  // namespace keyvane
