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
constexpr std::size_t kPlaces = 2 * (kLastRow - kFirstRow + 1);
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

// The look at one listed macro: its entry, drawn as its CommentLine is read...
void ShowEntry(Console& console, std::string_view comment_line) {
  ShowBanner(console);
  console.SetColor(15);
  ShowCut(console, 7, 1, EntryText(comment_line));
}

// ...then the commands its key types and what a real DOS takes of its LoadLine (`kept`: the
// driver's room has it).
void ShowLoadLine(Console& console, std::string_view load_line, bool kept) {
  console.SetColor(7);
  ShowCut(console, 8, 4, CommandsShown(load_line));
  console.MoveCursor(13, 1);
  console.SetColor(load_line.size() > kDosBatchLineLimit ? kWarningColour : 15);
  CenterText(console, BatchLineText(load_line.size()));
  if (const std::optional<std::size_t> bytes = ReassignmentBytes(load_line)) {
    console.SetColor(kept ? 15 : kWarningColour);
    CenterText(console, ReassignBytesText(*bytes, kept));
  }
}

// Walks the LoadScript once and draws the listing, or with `key_name` the look at that key's first
// entry instead (what the driver keeps of it depends on the entries before it). Gives the keys
// listed, in their order.
std::string ShowStore(Pc& pc, char key_name) {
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
  int left_out = 0;
  std::string listed;
  // What a real DOS makes of the entries' reassignments: each LoadLine is the line after its
  // CommentLine.
  DriverRoom room;
  char entry_key = 0;    // the key of the entry line just read
  bool looking = false;  // at the LoadLine of the entry looked at
  ScriptLine line;
  while (!pc.dos.AtEndOfFile(kLoadChannel)) {
    line.Read(pc.dos, kLoadChannel);
    if (entry_key != 0) {
      std::optional<std::size_t> bytes = ReassignmentBytes(line.head());
      // Only a reassignment that runs on past the head needs the rest of its line to be counted;
      // the line looked at counts whole, whatever it holds.
      if (!line.whole() && (looking || (!bytes && line.head().starts_with(kReassignPrefix)))) {
        line.TakeWhole(pc.dos);
        bytes = ReassignmentBytes(line.head());
      }
      const bool kept = room.Add(entry_key, line.head().size(), bytes);
      if (looking) ShowLoadLine(console, IsEntryLine(line.head()) ? std::string_view{} : line.head(), kept);
      looking = false;
    }
    entry_key = EntryKeyName(line.head());
    if (entry_key == 0 || listed.size() == kPlaces) {
      if (entry_key != 0) ++left_out;
      line.Skip(pc.dos);
      continue;
    }
    if (++slot >= 2) {
      ++row;
      slot = 0;
    }
    // Under the look at one macro the listing is not drawn.
    if (key_name == 0) {
      std::string field(EntryText(line.head()).substr(0, kFieldWidth));
      field.resize(kFieldWidth, ' ');
      console.MoveCursor(row, column);
      console.WriteText(field, false);
    } else if (entry_key == key_name && listed.find(key_name) == std::string::npos) {
      ShowEntry(console, line.head());
      looking = true;
    }
    line.Skip(pc.dos);
    std::swap(column, other_column);
    listed.push_back(entry_key);
  }
  pc.dos.CloseFile(kLoadChannel);
  if (looking) ShowLoadLine(console, {}, true);  // the entry is the script's last line

  if (key_name == 0) {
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
    NoteRow(console, overflow, room.Warnings());
  }
  console.MoveCursor(24, 25);
  console.SetColor(0, 7);
  console.WriteText(" Press any Key to Continue ", false);
  return listed;
}

// The key of a listed entry that an Alt key stands for; 0 for any other key.
char ListedKey(std::string_view key_text, std::string_view listed) {
  if (key_text.size() != 2 || key_text[0] != 0) return 0;
  const char name = FindKeyName(static_cast<std::int16_t>(-static_cast<unsigned char>(key_text[1])));
  return name != 0 && listed.find(name) != std::string_view::npos ? name : 0;
}

}  // namespace

// An Alt key of a listed macro shows that macro, and on that screen another one the next; any
// other key goes back from a macro to the listing, and from the listing to the menu.
Next ListHotKeys(Pc& pc, Session&) {
  char key_name = 0;
  for (;;) {
    const std::string listed = ShowStore(pc, key_name);
    const char next = ListedKey(ReadKeyWaiting(pc.console), listed);
    if (key_name == 0 && next == 0) return Next::kMenu;
    key_name = next;
  }
}

}  // namespace keyvane
