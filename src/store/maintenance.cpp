#include "store/maintenance.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/ending_signals.h"
#include "screens/kit.h"
#include "store/hotkeys.h"
#include "store/scripts.h"

namespace keyvane {
namespace {

// Puts a script back to what it held before an append that failed. Best effort: this runs while
// the append's own error is on its way to the report, which must stay the one reported; when the
// cut-back fails as well (the drive has gone), the check before the next walk or append sets the
// scripts in step again.
void CutBackQuietly(Dos& dos, std::string_view path, std::optional<std::uint64_t> length) {
  try {
    dos.CutBackFile(path, length);
  } catch (const DosError&) {
  }
}

void WriteEntry(Dos& dos, std::string_view path, int channel, LastLine last_line, const std::string& comment_line,
                std::string_view reassign_line) {
  dos.OpenFile(path, FileMode::kAppend, channel);
  // A last line left open by an editor ("ECHO x" and no line end, or Unix line ends) is ended
  // first, or the entry's CommentLine would be read back as the rest of that line and the macro
  // lost: CR LF ends an open line; after an LF that the line keeps, a CR is kept too, so CR CR LF.
  if (last_line == LastLine::kOpen) dos.WriteFileLine(channel, "");
  if (last_line == LastLine::kOpenAfterLineFeed) dos.WriteFileLine(channel, "\r");
  dos.WriteFileLine(channel, comment_line);
  dos.WriteFileLine(channel, reassign_line);
  dos.WriteFileLine(channel, kCursorUpLine);
  dos.CloseFile(channel);
}

// A LoadScript that has gone while the program ran is started afresh, headers and all, rather than
// as a file of one headerless entry.
void EnsureLoadScript(Dos& dos) {
  try {
    dos.OpenFile(kLoadScriptPath, FileMode::kRead, kLoadChannel);
    dos.CloseFile(kLoadChannel);
    return;
  } catch (const DosError& error) {
    if (error.number() != kFileNotFound) throw;
  }
  dos.OpenFile(kLoadRewritePath, FileMode::kWrite, kLoadRewriteChannel);
  dos.WriteFileLine(kLoadRewriteChannel, kEchoOff);
  dos.WriteFileLine(kLoadRewriteChannel, kLoadHeader);
  dos.CloseFile(kLoadRewriteChannel);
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
  try {
    dos.OpenFile(kUnloadScriptPath, FileMode::kRead, kUnloadChannel);
  } catch (const DosError& error) {
    dos.CloseFile(kLoadChannel);
    if (error.number() == kFileNotFound) return false;
    throw;
  }
  bool in_step = true;
  for (;;) {
    const bool load_ended = dos.AtEndOfFile(kLoadChannel);
    const bool unload_ended = dos.AtEndOfFile(kUnloadChannel);
    if (load_ended || unload_ended) {
      in_step = load_ended && unload_ended;
      break;
    }
    const std::string load_line = dos.ReadFileLine(kLoadChannel);
    const std::string unload_line = dos.ReadFileLine(kUnloadChannel);
    if ((IsEntryLine(load_line) || IsEntryLine(unload_line)) && load_line != unload_line) {
      in_step = false;
      break;
    }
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
  while (!dos.AtEndOfFile(kLoadChannel)) {
    dos.WriteFileLine(kUnloadRewriteChannel, UnloadCounterpart(dos.ReadFileLine(kLoadChannel)));
  }
  dos.CloseFile(kUnloadRewriteChannel);
  dos.CloseFile(kLoadChannel);
  dos.ReplaceFile(kUnloadRewritePath, kUnloadScriptPath);
}

void AppendEntry(Pc& pc, AddDialogueState& add) {
  Dos& dos = pc.dos;
  Console& console = pc.console;
  dos.CloseAllFiles();

  ShowBanner(console);
  console.SetColor(14);
  console.MoveCursor(10, 1);
  CenterText(console, "Saving Macro");
  console.SetColor(15);
  DrawBox(console, 9, 28, 11, 51);

  EnsureLoadScript(dos);
  KeepScriptsInStep(pc);

  const std::optional<std::uint64_t> load_start = dos.AppendPointOfFile(kLoadScriptPath);
  const std::optional<std::uint64_t> unload_start = dos.AppendPointOfFile(kUnloadScriptPath);
  const std::string comment_line = CommentLine(add.key_name, add.note);
  {
    const EndingSignalsHeld held;
    try {
      WriteEntry(dos, kLoadScriptPath, kLoadChannel, dos.LastLineOfFile(kLoadScriptPath), comment_line,
                 add.load_line);
      WriteEntry(dos, kUnloadScriptPath, kUnloadChannel, dos.LastLineOfFile(kUnloadScriptPath), comment_line,
                 add.unload_line);
    } catch (const DosError&) {
      // Whatever is still buffered must not reach the disk after the scripts are cut back.
      pc.files.Abandon();
      CutBackQuietly(dos, kLoadScriptPath, load_start);
      CutBackQuietly(dos, kUnloadScriptPath, unload_start);
      throw;
    }
  }

  // The save prompt takes S only while a LoadLine is held: one macro is saved once.
  add.load_line.clear();
  dos.Pause(1);
}

CandidateTest KeyMarkerTest(char key_name) {
  return [key_name](std::string_view line) { return IsEntryOfKey(line, key_name); };
}

void FilterScripts(Pc& pc, const CandidateTest& is_candidate, const DropDecision& drop) {
  Dos& dos = pc.dos;
  KeepScriptsInStep(pc);

  dos.OpenFile(kLoadScriptPath, FileMode::kRead, kLoadChannel);
  dos.OpenFile(kUnloadScriptPath, FileMode::kRead, kUnloadChannel);
  dos.OpenFile(kLoadRewritePath, FileMode::kWrite, kLoadRewriteChannel);
  dos.OpenFile(kUnloadRewritePath, FileMode::kWrite, kUnloadRewriteChannel);

  // A pair read while dropping an entry that turned out to begin the next entry: it is walked next.
  std::optional<std::pair<std::string, std::string>> held;
  while (held || !dos.AtEndOfFile(kLoadChannel)) {
    std::string load_line, unload_line;
    if (held) {
      load_line = std::move(held->first);
      unload_line = std::move(held->second);
      held.reset();
    } else {
      load_line = dos.ReadFileLine(kLoadChannel);
      unload_line = dos.ReadFileLine(kUnloadChannel);
    }
    if (is_candidate(load_line) && drop(load_line)) {
      // The entry's other two lines. Running out of lines raises "Input past end of file" here,
      // before anything is swapped; a CommentLine belongs to the next entry and is kept.
      for (int k = 0; k < 2; ++k) {
        std::string next_load = dos.ReadFileLine(kLoadChannel);
        std::string next_unload = dos.ReadFileLine(kUnloadChannel);
        if (IsEntryLine(next_load)) {
          held.emplace(std::move(next_load), std::move(next_unload));
          break;
        }
      }
      continue;
    }
    dos.WriteFileLine(kLoadRewriteChannel, load_line);
    dos.WriteFileLine(kUnloadRewriteChannel, unload_line);
  }
}

void SwapScripts(Pc& pc) {
  const EndingSignalsHeld held;
  pc.dos.ReplaceFile(kUnloadRewritePath, kUnloadScriptPath);
  pc.dos.ReplaceFile(kLoadRewritePath, kLoadScriptPath);
}

void CommitRewrite(Pc& pc) {
  pc.dos.CloseAllFiles();
  pc.dos.RunCommand(kUnloadCommand);
  SwapScripts(pc);
  pc.dos.RunCommand(kLoadCommand);
}

void ReplaceEntry(Pc& pc, AddDialogueState& add) {
  pc.dos.CloseAllFiles();
  FilterScripts(pc, KeyMarkerTest(add.key_name), [](std::string_view) { return true; });
  CommitRewrite(pc);
  AppendEntry(pc, add);
}

}  // namespace keyvane
