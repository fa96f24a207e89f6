// The operations that change the macro store or hand it to the console driver. Each returns to its
// caller; the dialogue loop decides what comes next (as a rule the MainMenu).
//
// The LoadScript is the store's record. The UnloadScript follows from it line for line (an
// UnloadLine depends on its key alone), so before either script is walked in lockstep or appended
// to, the two are checked to be in step, and an UnloadScript that is not (or is missing) is
// rebuilt from the LoadScript. Nothing a user saved lives only in the UnloadScript.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "pc/pc.h"

namespace keyvane {

// One macro as the store keeps it: its key, its note and its two reassignment lines.
struct MacroEntry {
  char key_name = 0;
  std::string note;
  std::string load_line;
  std::string unload_line;
};

// Picks the LoadScript lines whose entries FilterScripts may drop. It is given the line's first
// ScriptLine::kHeadBytes bytes (the whole line when it is shorter), as every rule for entries
// decides by a line's start.
using CandidateTest = std::function<bool(std::string_view load_line)>;
// Asked once per candidate, in store order, with the whole line: true drops the candidate's entry
// from both rewrites. The delete dialogue shows its question here. An empty decision drops every
// candidate without asking.
using DropDecision = std::function<bool(std::string_view load_line)>;

// The saving screen, then one MacroEntry (CommentLine, LoadLine or UnloadLine, CursorUpLine) at the
// end of each script; then the program pauses a second (a key ends the pause and stays for the
// menu). The caller empties the LoadLine it holds, so that one macro is saved once.
// Both scripts are rewritten with the entry at their ends and swapped in whole (SwapScripts), so
// that a failure or the end of the process at any moment leaves the old store or the new; both are
// on the disk before the pause. A missing LoadScript is started afresh with its header lines.
void AppendEntry(Pc& pc, const MacroEntry& entry);

// Copies both scripts into C:\MACROS.FIX and C:\UNMAC.FIX, leaving out the entries of the candidates
// the decision drops (the candidate line and the two lines after it, in each script). Returns with
// the four files open; CommitRewrite follows and closes them. A dropped entry whose lines run past
// the end of the LoadScript raises "Input past end of file" with both scripts unchanged; a line
// that begins another entry is never taken as part of the one before it.
// With `next_line`, each decision finds there the first bytes of the line after its candidate
// (the entry's LoadLine; empty at the end of the script, or where that line begins another entry).
void FilterScripts(Pc& pc, const CandidateTest& is_candidate, const DropDecision& drop,
                   std::string_view* next_line = nullptr);

// Puts each rewrite in its script's place in one step; the UnloadScript first, so that the
// LoadScript's switch is the moment the new store counts.
void SwapScripts(Pc& pc);
// Finishes a SwapScripts that the end of the PC cut off where a file cannot be switched in one step
// (DOS deletes the old script, then renames the rewrite): a script whose rewrite was complete
// takes it. Run before the scripts are first looked at.
void FinishSwapScripts(Pc& pc);

// Closes every file, runs the old UnloadScript, SwapScripts, runs the new LoadScript.
void CommitRewrite(Pc& pc);

// Replaces the key's entry in one step: FilterScripts with the KeyMarker rule (nothing asked) and
// the new entry written at the end of both rewrites, then CommitRewrite, whose LoadScript run binds
// the new macro at once; then the saving screen and its pause, as after AppendEntry. A failure or
// the end of the process at any moment leaves the old store or the new one.
void ReplaceEntry(Pc& pc, const MacroEntry& entry);

// The candidate test of ReplaceEntry: the CommentLine of that key.
CandidateTest KeyMarkerTest(char key_name);

// True when both scripts have the same number of lines and the same CommentLines at the same places.
// A missing UnloadScript is out of step; a missing LoadScript raises "File not found".
bool ScriptsInStep(Pc& pc);
// Rebuilds the UnloadScript from the LoadScript when ScriptsInStep says they differ: header and
// CommentLines and CursorUpLines kept, each reassignment line turned into its key's UnloadLine,
// anything else copied. Written to C:\UNMAC.FIX and put in place in one step.
void KeepScriptsInStep(Pc& pc);
// What the UnloadScript holds in the place of one LoadScript line.
std::string UnloadCounterpart(std::string_view load_line);

}  // namespace keyvane
