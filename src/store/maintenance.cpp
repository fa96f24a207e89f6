#include "store/maintenance.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "kit/kit.h"
#include "pc/error_path.h"
#include "pc/unparted.h"
#include "store/hotkeys.h"
#include "store/scripts.h"

namespace keyvane {
namespace {

// Whether two lines read from the scripts are the same once written back.
bool SameStoredLine(std::string_view a, std::string_view b) {
  if (a == b) return true;
  auto with_cr = [](std::string_view shorter, std::string_view longer) {
    return !shorter.empty() && shorter.back() == '\n' && longer.size() == shorter.size() + 1 && longer.back() == '\r' &&
           longer.substr(0, shorter.size()) == shorter;
  };
  return with_cr(a, b) || with_cr(b, a);
}

// SameStoredLine for two lines that may be longer than their heads: compared a piece at a time,
// so that neither is held whole. Both lines are read to their ends either way.
bool SameStoredLines(Dos& dos, ScriptLine& a, ScriptLine& b) {
  if (a.whole() && b.whole()) return SameStoredLine(a.head(), b.head());
  std::string left(a.head()), right(b.head());  // what is read of each and not yet compared
  char last = 0;                                // the last byte compared
  bool same = true;
  for (;;) {
    const std::size_t common = std::min(left.size(), right.size());
    if (left.compare(0, common, right, 0, common) != 0) {
      same = false;
      break;
    }
    if (common > 0) last = left[common - 1];
    left.erase(0, common);
    right.erase(0, common);
    if (left.empty() && !a.whole()) {
      a.ReadMore(dos, left);
    } else if (right.empty() && !b.whole()) {
      b.ReadMore(dos, right);
    } else {
      break;
    }
  }
  if (same && (!left.empty() || !right.empty())) {
    // One line is over; the other may only go on by the CR that a line ending in LF is written with.
    ScriptLine& longer = left.empty() ? b : a;
    std::string& rest = left.empty() ? right : left;
    while (!longer.whole() && rest.size() <= 1) longer.ReadMore(dos, rest);
    same = rest == "\r" && longer.whole() && last == '\n';
  }
  a.Skip(dos);
  b.Skip(dos);
  return same;
}

void WriteEntryLines(Dos& dos, int channel, const std::string& comment_line, std::string_view reassign_line) {
  dos.WriteFileLine(channel, comment_line);
  dos.WriteFileLine(channel, reassign_line);
  dos.WriteFileLine(channel, kCursorUpLine);
}

// The new entry at the end of both rewrites, which FilterScripts has left open: the one swap then
// takes the store from the old to the new, whatever ends the process meanwhile.
void WriteEntryToRewrites(Dos& dos, const MacroEntry& entry) {
  const std::string comment_line = CommentLine(entry.key_name, entry.note);
  WriteEntryLines(dos, kLoadRewriteChannel, comment_line, entry.load_line);
  WriteEntryLines(dos, kUnloadRewriteChannel, comment_line, entry.unload_line);
}

void ShowSavingScreen(Console& console) {
  ShowBanner(console);
  console.SetColor(14);
  console.MoveCursor(10, 1);
  CenterText(console, "Saving Macro");
  console.SetColor(15);
  DrawBox(console, 9, 28, 11, 51);
}

// The end of every save: the saving screen stands a second (a key ends it and stays for the menu).
void FinishSave(Dos& dos) { dos.Pause(1); }

bool NoCandidate(std::string_view) { return false; }

// A LoadScript that has gone while the program ran is started afresh, headers and all, rather than
// as a file of one headerless entry.
void EnsureLoadScript(Dos& dos) {
  const bool there = Attempt(
      [&] {
        dos.OpenFile(kLoadScriptPath, FileMode::kRead, kLoadChannel);
        dos.CloseFile(kLoadChannel);
      },
      [](const DosError& error) {
        if (error.number() != kFileNotFound) RaiseAgain(error);
      });
  if (there) return;
  WriteFreshRewrite(dos, kLoadRewritePath, kLoadRewriteChannel, kLoadHeader);
  dos.ReplaceFile(kLoadRewritePath, kLoadScriptPath);
}

}  // namespace

std::string UnloadCounterpart(std::string_view load_line) {
  if (load_line == kLoadHeader) return std::string(kUnloadHeader);
  if (std::optional<std::string> key_text = ReassignedKey(load_line)) return ComposeUnloadLine(*key_text);
  return std::string(load_line);
}

bool ScriptsInStep(Pc& pc) {
  Dos& dos = pc.dos;
  dos.OpenFile(kLoadScriptPath, FileMode::kRead, kLoadChannel);
  const bool unload_open = Attempt([&] { dos.OpenFile(kUnloadScriptPath, FileMode::kRead, kUnloadChannel); },
                                   [&](const DosError& error) {
                                     dos.CloseFile(kLoadChannel);
                                     if (error.number() != kFileNotFound) RaiseAgain(error);
                                   });
  if (!unload_open) return false;
  bool in_step = true;
  ScriptLine load_line, unload_line;
  for (;;) {
    const bool load_ended = dos.AtEndOfFile(kLoadChannel);
    const bool unload_ended = dos.AtEndOfFile(kUnloadChannel);
    if (load_ended || unload_ended) {
      in_step = load_ended && unload_ended;
      break;
    }
    load_line.Read(dos, kLoadChannel);
    unload_line.Read(dos, kUnloadChannel);
    if (IsEntryLine(load_line.head()) || IsEntryLine(unload_line.head())) {
      if (!SameStoredLines(dos, load_line, unload_line)) {
        in_step = false;
        break;
      }
      continue;
    }
    load_line.Skip(dos);
    unload_line.Skip(dos);
  }
  dos.CloseFile(kUnloadChannel);
  dos.CloseFile(kLoadChannel);
  return in_step;
}

void KeepScriptsInStep(Pc& pc) {
  if (ScriptsInStep(pc)) return;
  Dos& dos = pc.dos;
  dos.OpenFile(kLoadScriptPath, FileMode::kRead, kLoadChannel);
  dos.OpenFile(kUnloadRewritePath, FileMode::kWrite, kUnloadRewriteChannel);
  ScriptLine line;
  while (!dos.AtEndOfFile(kLoadChannel)) {
    line.Read(dos, kLoadChannel);
    // The header and a reassignment's key are told by the line's first bytes; anything else is
    // copied as it stands.
    if (line.head() == kLoadHeader || ReassignedKey(line.head())) {
      const std::string counterpart = UnloadCounterpart(line.head());
      line.Skip(dos);
      WriteStoredLine(dos, kUnloadRewriteChannel, counterpart);
    } else {
      line.CopyTo(dos, kUnloadRewriteChannel);
    }
  }
  dos.CloseFile(kUnloadRewriteChannel);
  dos.CloseFile(kLoadChannel);
  dos.ReplaceFile(kUnloadRewritePath, kUnloadScriptPath);
}

void AppendEntry(Pc& pc, const MacroEntry& entry) {
  Dos& dos = pc.dos;
  dos.CloseAllFiles();
  ShowSavingScreen(pc.console);

  EnsureLoadScript(dos);
  // A rewrite with nothing dropped, rather than an append in place: an append cut off midway would
  // leave a torn last entry. Every line is copied as it reads (an open last line is ended), then the
  // entry, and the swap flushes both to the disk before their names are switched.
  FilterScripts(pc, NoCandidate, nullptr);
  WriteEntryToRewrites(dos, entry);
  dos.CloseAllFiles();
  SwapScripts(pc);
  FinishSave(dos);
}

CandidateTest KeyMarkerTest(char key_name) {
  return [key_name](std::string_view line) { return IsEntryOfKey(line, key_name); };
}

void FilterScripts(Pc& pc, const CandidateTest& is_candidate, const DropDecision& drop, std::string_view* next_line) {
  Dos& dos = pc.dos;
  KeepScriptsInStep(pc);

  dos.OpenFile(kLoadScriptPath, FileMode::kRead, kLoadChannel);
  dos.OpenFile(kUnloadScriptPath, FileMode::kRead, kUnloadChannel);
  dos.OpenFile(kLoadRewritePath, FileMode::kWrite, kLoadRewriteChannel);
  dos.OpenFile(kUnloadRewritePath, FileMode::kWrite, kUnloadRewriteChannel);

  ScriptLine unload_line;
  // The LoadScript's line, and the one after a candidate, read before the decision so that the
  // question can show the entry's LoadLine. The UnloadScript's line after it is read when that
  // pair is walked, so that the candidate's own is copied or skipped first.
  ScriptLine load_lines[2];
  ScriptLine* load_line = &load_lines[0];
  ScriptLine* next_load = &load_lines[1];
  // The pair read while dropping an entry turned out to begin the next entry: it is walked next.
  bool held = false;
  bool held_load = false;  // only the LoadScript's line of the next pair is read
  while (held || held_load || !dos.AtEndOfFile(kLoadChannel)) {
    if (!held) {
      if (!held_load) load_line->Read(dos, kLoadChannel);
      unload_line.Read(dos, kUnloadChannel);
    }
    held = held_load = false;
    if (is_candidate(load_line->head())) {
      bool ahead = false;
      // The question shows the line, so only a decision needs it whole.
      if (drop) load_line->TakeWhole(dos);
      if (drop && next_line) {
        ahead = !dos.AtEndOfFile(kLoadChannel);
        if (ahead) next_load->Read(dos, kLoadChannel);
        *next_line = ahead && !IsEntryLine(next_load->head()) ? next_load->head() : std::string_view{};
      }
      if (!drop || drop(load_line->head())) {
        load_line->Skip(dos);
        unload_line.Skip(dos);
        // The entry's other two lines. Running out of lines raises "Input past end of file" here,
        // before anything is swapped; a CommentLine belongs to the next entry and is kept.
        for (int k = 0; k < 2; ++k) {
          if (k == 0 && ahead) {
            std::swap(load_line, next_load);
          } else {
            load_line->Read(dos, kLoadChannel);
          }
          unload_line.Read(dos, kUnloadChannel);
          if (IsEntryLine(load_line->head())) {
            held = true;
            break;
          }
          load_line->Skip(dos);
          unload_line.Skip(dos);
        }
        continue;
      }
      held_load = ahead;
    }
    load_line->CopyTo(dos, kLoadRewriteChannel);
    unload_line.CopyTo(dos, kUnloadRewriteChannel);
    if (held_load) std::swap(load_line, next_load);
  }
}

void SwapScripts(Pc& pc) {
  const EndingSignalsHeld held;
  // A LoadScript that may not be replaced is refused before the UnloadScript moves.
  pc.dos.CheckWritable(kLoadScriptPath);
  pc.dos.ReplaceFile(kUnloadRewritePath, kUnloadScriptPath);
  pc.dos.ReplaceFile(kLoadRewritePath, kLoadScriptPath);
}

void FinishSwapScripts(Pc& pc) {
  const EndingSignalsHeld held;
  pc.dos.FinishReplaceFile(kUnloadScriptPath);
  pc.dos.FinishReplaceFile(kLoadScriptPath);
}

void CommitRewrite(Pc& pc) {
  pc.dos.CloseAllFiles();
  pc.dos.RunCommand(kUnloadCommand);
  SwapScripts(pc);
  pc.dos.RunCommand(kLoadCommand);
}

void ReplaceEntry(Pc& pc, const MacroEntry& entry) {
  Dos& dos = pc.dos;
  dos.CloseAllFiles();
  FilterScripts(pc, KeyMarkerTest(entry.key_name), nullptr);
  // At no moment is the key's macro in neither store.
  WriteEntryToRewrites(dos, entry);
  CommitRewrite(pc);
  ShowSavingScreen(pc.console);
  FinishSave(dos);
}

}  // namespace keyvane
