// The add dialogue: the commands, the hot key, the check whether the key is taken, the note and the
// confirmation. Nothing reaches the scripts before AppendEntry or ReplaceEntry.
#include <string>
#include <string_view>
#include <utility>

#include "kit/kit.h"
#include "pc/pc_keys.h"
#include "screens/dialogues.h"
#include "screens/text_entry.h"
#include "store/dos_limits.h"
#include "store/hotkeys.h"
#include "store/maintenance.h"
#include "store/scripts.h"

namespace keyvane {
namespace {

inline constexpr std::string_view kCommandPrompt = "            C:\\> ";
inline constexpr std::size_t kNoteWidth = 29;
// A DOS shell acts on these even in a REM line ("REM -- ALT+A = a > b" makes a file named "b"), so a
// note holding them would do something when the scripts run.
inline constexpr std::string_view kNoteShellCharacters = "<>|";
inline constexpr std::string_view kNoteRefused = "A Note may not hold <, > or |";
// Where a macro too long for a real DOS is pointed out: the first free row below the confirmation's
// box, and on the note screen low enough to stay clear of a long note being typed below its box.
inline constexpr int kConfirmWarningRow = 16;
inline constexpr int kNoteWarningRow = 22;
inline constexpr int kWarningColour = 12;

void Centred(Console& console, int row, int foreground, std::string_view text) {
  console.MoveCursor(row, 1);
  console.SetColor(foreground);
  CenterText(console, text);
}

std::string EchoLine(const AddDialogueState& add) { return "C:\\> " + add.command_echo; }

// What the store keeps of the dialogue's values.
MacroEntry EntryOf(const AddDialogueState& add) {
  return MacroEntry{add.key_name, add.note, add.load_line, add.unload_line};
}

std::string HotKeyLine(const AddDialogueState& add) { return std::string("Hot-Key = Alt+") + add.key_name; }

// Gives false when the first entry is empty: the dialogue ends with nothing kept.
bool ReadCommands(Console& console, AddDialogueState& add) {
  ShowBanner(console);
  Centred(console, 5, 15, "Type in your Command(s) as you would at the DOS prompt.");
  Centred(console, 6, 14, "'ENTER' Only when finished");
  add.command_chain.clear();
  add.command_echo.clear();
  console.SetColor(7);
  console.MoveCursor(8, 1);
  add.entry_text = ReadTextEntry(console, kCommandPrompt);
  if (add.entry_text.empty()) return false;
  add.command_chain = AppendCommand(std::move(add.command_chain), add.entry_text);
  add.command_echo = add.entry_text;
  for (;;) {
    add.entry_text = ReadTextEntry(console, kCommandPrompt);
    if (add.entry_text.empty()) break;
    add.command_chain = AppendCommand(std::move(add.command_chain), add.entry_text);
    add.command_echo += " , ";
    add.command_echo += add.entry_text;
  }
  add.command_chain = CloseCommandChain(add.command_chain);
  return true;
}

// Gives false when the user leaves (Esc, or an extended key that is no hot key).
bool CaptureHotKey(Pc& pc, Session& session) {
  Console& console = pc.console;
  AddDialogueState& add = session.add;
  ShowBanner(console);
  Centred(console, 7, 7, EchoLine(add));
  Centred(console, 10, 14, "Type Alt+Key / ESC to Abort");
  console.SetColor(4);
  DrawBox(console, 9, 24, 11, 56);
  for (;;) {
    add.key_code = GetKey(console, session.key_text);
    if (add.key_code == key_char::kEsc) return false;
    if (add.key_code >= 1 && add.key_code <= 255) {
      pc.dos.Tone(1660, 2);
      continue;
    }
    if (!IsHotKeyCode(add.key_code)) return false;
    add.key_name = FindKeyName(add.key_code);
    add.load_line = ComposeLoadLine(session.key_text, add.command_chain);
    add.unload_line = ComposeUnloadLine(session.key_text);
    return true;
  }
}

// Searches the LoadScript for the key's CommentLine; the first match is kept in found_line.
bool KeyTaken(Pc& pc, AddDialogueState& add) {
  Console& console = pc.console;
  ShowBanner(console);
  Centred(console, 7, 7, EchoLine(add));
  Centred(console, 10, 15, HotKeyLine(add));
  bool taken = false;
  pc.dos.OpenFile(kLoadScriptPath, FileMode::kRead, kLoadChannel);
  // Told by their first bytes, the lines stream past; only the match, which the replace question
  // shows, is taken whole.
  ScriptLine line;
  while (!pc.dos.AtEndOfFile(kLoadChannel)) {
    line.Read(pc.dos, kLoadChannel);
    if (IsEntryOfKey(line.head(), add.key_name)) {
      line.TakeWhole(pc.dos);
      add.found_line = line.head();
      taken = true;
      break;
    }
    line.Skip(pc.dos);
  }
  // The line after the entry is its LoadLine: the commands the key types now.
  add.found_load_line.clear();
  if (taken && !pc.dos.AtEndOfFile(kLoadChannel)) add.found_load_line = pc.dos.ReadFileLine(kLoadChannel);
  if (IsEntryLine(add.found_load_line)) add.found_load_line.clear();
  pc.dos.CloseFile(kLoadChannel);
  return taken;
}

std::string NoteFromEntry(std::string_view text) {
  std::string note(text.substr(0, kNoteWidth));
  note.erase(note.find_last_not_of(' ') + 1);
  return note;
}

// One line on `row` when the LoadLine is longer than DOS reads of a batch line; nothing otherwise.
void WarnIfTooLongForDos(Console& console, const AddDialogueState& add, int row) {
  const std::string warning = BatchLineWarning(add.load_line);
  if (!warning.empty()) Centred(console, row, kWarningColour, warning);
}

// `replacing`: no confirmation screen follows, so this screen is the one that warns.
void AskNote(Console& console, AddDialogueState& add, bool replacing) {
  ShowBanner(console);
  Centred(console, 7, 7, EchoLine(add));
  Centred(console, 10, 15, HotKeyLine(add));
  Centred(console, 13, 14, "Enter a Note for this Macro");
  if (replacing) WarnIfTooLongForDos(console, add, kNoteWarningRow);
  console.SetColor(4);
  DrawBox(console, 12, 18, 14, 63);
  console.SetColor(15);
  console.MoveCursor(15, 20);
  for (;;) {
    add.entry_text = ReadTextEntry(console, "");
    add.note = NoteFromEntry(add.entry_text);
    if (add.note.find_first_of(kNoteShellCharacters) == std::string::npos) return;
    RefuseEntry(console, kNoteRefused);
  }
}

enum class TakenChoice { kReplace, kNewKey, kAbort };

TakenChoice AlreadyDefined(Pc& pc, AddDialogueState& add) {
  Console& console = pc.console;
  console.SetColor(26);
  pc.dos.Tone(1660, 2);
  console.WriteText("", true);
  ShowBanner(console);
  Centred(console, 8, 26, std::string(" The Hot-Key ALT+ ") + add.key_name + " has already been defined.");
  Centred(console, 10, 15, "Key > " + std::string(EntryText(add.found_line)));
  console.SetColor(7);
  ShowCut(console, 11, 1, CommandsShown(add.found_load_line));
  Centred(console, 13, 14, "(1) Replace   2) New Hot Key   3) Abort ");
  console.SetColor(4);
  DrawBox(console, 12, 18, 14, 63);
  for (;;) {
    const std::string choice = WaitKey(console);
    if (choice == "1") return TakenChoice::kReplace;
    if (choice == "2") return TakenChoice::kNewKey;
    if (choice == "3") return TakenChoice::kAbort;
  }
}

Next Confirm(Pc& pc, AddDialogueState& add) {
  Console& console = pc.console;
  ShowBanner(console);
  Centred(console, 7, 7, EchoLine(add));
  Centred(console, 10, 15, std::string("Alt+") + add.key_name + " = " + add.note);
  Centred(console, 13, 14, "(S)ave   (C)ancel   (Q)uit");
  WarnIfTooLongForDos(console, add, kConfirmWarningRow);
  console.SetColor(4);
  DrawBox(console, 12, 24, 14, 55);
  for (;;) {
    const std::string choice = WaitKey(console);
    if (choice == "Q" || choice == "\x1b") return Next::kQuit;
    if (choice == "C") return Next::kMenu;
    if (choice == "S" && add.load_line.size() > 1) {
      AppendEntry(pc, EntryOf(add));
      // The save prompt takes S only while a LoadLine is held: one macro is saved once.
      add.load_line.clear();
      return Next::kMenu;
    }
  }
}

}  // namespace

Next AddMacro(Pc& pc, Session& session) {
  AddDialogueState& add = session.add;
  add = AddDialogueState{};
  if (!ReadCommands(pc.console, add)) return Next::kMenu;
  for (;;) {
    if (!CaptureHotKey(pc, session)) return Next::kMenu;
    if (!KeyTaken(pc, add)) {
      AskNote(pc.console, add, false);
      return Confirm(pc, add);
    }
    switch (AlreadyDefined(pc, add)) {
      case TakenChoice::kReplace:
        AskNote(pc.console, add, true);
        ReplaceEntry(pc, EntryOf(add));
        add.load_line.clear();
        return Next::kMenu;
      case TakenChoice::kNewKey: break;
      case TakenChoice::kAbort: return Next::kMenu;
    }
  }
}

}  // namespace keyvane
