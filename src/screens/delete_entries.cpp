// The delete walk: every entry in store order on a question screen of its own; one rewrite of both
// scripts carries the answers, and it is committed whatever they were.
#include <string>
#include <string_view>

#include "kit/kit.h"
#include "screens/dialogues.h"
#include "store/maintenance.h"
#include "store/scripts.h"

namespace keyvane {
namespace {

void DrawQuestion(Console& console, std::string_view line) {
  ShowBanner(console);
  console.MoveCursor(7, 1);
  console.SetColor(15);
  // An entry line begins "REM -- ALT+", so the text from the marker on is its EntryText.
  CenterText(console, EntryText(line));
  console.MoveCursor(10);
  console.SetColor(14);
  CenterText(console, " Delete (Y)es or (N)o");
  console.SetColor(10);
  DrawBox(console, 9, 26, 11, 55);
}

// A question whose answer is typed already is not drawn: the next question would replace it
// before the screen is shown. The last one left undrawn is drawn when the walk ends, so that the
// screen is the same as if each had been drawn for what follows (the scripts' run shows it).
struct Walk {
  Console& console;
  std::string undrawn;
  bool behind = false;
};

bool AskDelete(Walk& walk, std::string_view line) {
  walk.behind = walk.console.KeyWaiting();
  if (walk.behind) {
    walk.undrawn.assign(line);
  } else {
    DrawQuestion(walk.console, line);
  }
  return WaitKey(walk.console) == "Y";
}

}  // namespace

Next DeleteEntries(Pc& pc, Session&) {
  pc.dos.CloseAllFiles();
  Walk walk{pc.console, {}, false};
  FilterScripts(pc, IsEntryLine, [&walk](std::string_view line) { return AskDelete(walk, line); });
  if (walk.behind) DrawQuestion(walk.console, walk.undrawn);
  CommitRewrite(pc);
  return Next::kMenu;
}

}  // namespace keyvane
