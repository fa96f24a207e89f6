// The listing: every bound hot key with its note, two columns between two rules, on one screen.
#include <optional>
#include <string>

#include "kit/kit.h"
#include "screens/dialogues.h"
#include "store/dos_limits.h"
#include "store/hotkeys.h"
#include "store/scripts.h"

namespace keyvane {
namespace {

constexpr std::size_t kFieldWidth = 37;
constexpr int kFirstRow = 3;
constexpr int kLastRow = 21;
constexpr int kPlaces = 2 * (kLastRow - kFirstRow + 1);
// Row 23, between the lower rule and the prompt, is free: a hand-edited store with more entries than
// places says there how many were left out instead of writing over the rule and the prompt.
// The same row says when the stored reassignments together are more than ANSI.SYS keeps.
constexpr int kOverflowRow = 23;
constexpr int kOverflowColour = 14;
constexpr int kWarningColour = 12;

// The note row, centred as a whole: the overflow note in its colour and the driver's warning in
// its own, three blanks apart when both are due, cut to the row's 79 columns (never wrapping into
// the prompt's row).
void NoteRow(Console& console, const std::string& overflow, std::string warning) {
  const std::string gap = !overflow.empty() && !warning.empty() ? "   " : "";
  constexpr std::size_t kWidth = 79;
  if (overflow.size() + gap.size() + warning.size() > kWidth) warning.resize(kWidth - overflow.size() - gap.size());
  const std::string whole = overflow + gap + warning;
  if (whole.empty()) return;
  console.MoveCursor(kOverflowRow, 1);
  console.SetColor(kOverflowColour, 1);
  CenterText(console, whole);
  if (warning.empty()) return;
  console.MoveCursor(kOverflowRow,
                     40 - static_cast<int>(whole.size() / 2) + static_cast<int>(overflow.size() + gap.size()));
  console.SetColor(kWarningColour, 1);
  console.WriteText(warning, false);
}

}  // namespace

Next ListHotKeys(Pc& pc, Session&) {
  Console& console = pc.console;
  console.SetColor(14, 1);
  console.ClearScreen();
  CenterText(console, "Hot-Keys & Notes");
  console.SetColor(15);
  console.WriteText("", true);

  pc.dos.OpenFile(kLoadScriptPath, FileMode::kRead, kLoadChannel);
  int column = 2;
  int other_column = 40;
  int row = 2;
  int slot = 2;
  int listed = 0;
  int left_out = 0;
  // What the driver keeps for the entries' reassignments: each LoadLine is the line after its
  // CommentLine.
  std::size_t reassign_bytes = 0;
  bool after_entry = false;
  ScriptLine line;
  while (!pc.dos.AtEndOfFile(kLoadChannel)) {
    line.Read(pc.dos, kLoadChannel);
    if (after_entry) {
      std::optional<std::size_t> bytes = ReassignmentBytes(line.head());
      // Only a reassignment that runs on past the head needs the rest of its line to be counted.
      if (!bytes && !line.whole() && line.head().starts_with(kReassignPrefix)) {
        line.TakeWhole(pc.dos);
        bytes = ReassignmentBytes(line.head());
      }
      reassign_bytes += bytes.value_or(0);
    }
    after_entry = IsEntryLine(line.head());
    if (!after_entry || listed == kPlaces) {
      if (after_entry) ++left_out;
      line.Skip(pc.dos);
      continue;
    }
    std::string field(EntryText(line.head()).substr(0, kFieldWidth));
    line.Skip(pc.dos);
    field.resize(kFieldWidth, ' ');
    if (++slot >= 2) {
      ++row;
      slot = 0;
    }
    console.MoveCursor(row, column);
    std::swap(column, other_column);
    console.WriteText(field, false);
    ++listed;
  }
  pc.dos.CloseFile(kLoadChannel);

  const std::string rule(77, static_cast<char>(196));
  console.SetColor(7);
  console.MoveCursor(2, 2);
  console.WriteText(rule, true);
  console.MoveCursor(22, 2);
  console.WriteText(rule, true);
  console.SetColor(7);
  for (int y = kFirstRow; y <= kLastRow; ++y) {
    console.MoveCursor(y, 39);
    console.WriteText("\xB3", false);
  }
  console.WriteText("", true);

  if (slot == 2) {
    console.MoveCursor(11, 32);
    console.SetColor(28, 4);
    console.WriteText(" No Macros Found ", true);
  }
  std::string overflow;
  if (left_out > 0) {
    overflow = "+ " + std::to_string(left_out) + (left_out == 1 ? " more entry" : " more entries") + " not shown";
  }
  NoteRow(console, overflow, ReassignBufferWarning(reassign_bytes));
  console.MoveCursor(24, 25);
  console.SetColor(0, 7);
  console.WriteText(" Press any Key to Continue ", false);
  WaitKey(console);
  return Next::kMenu;
}

}  // namespace keyvane
