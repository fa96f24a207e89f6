// The macro store: the two batch scripts on drive C:, their layout, how entries are recognised when
// they are read back, their creation and their running.
#pragma once

#include <string>
#include <string_view>

#include "pc/pc.h"

namespace keyvane {

inline constexpr std::string_view kLoadScriptPath = "C:\\MACROS.BAT";
inline constexpr std::string_view kUnloadScriptPath = "C:\\UNMAC.BAT";
inline constexpr std::string_view kLoadRewritePath = "C:\\MACROS.FIX";
inline constexpr std::string_view kUnloadRewritePath = "C:\\UNMAC.FIX";
inline constexpr std::string_view kLoadCommand = "C:\\MACROS";
inline constexpr std::string_view kUnloadCommand = "C:\\UNMAC";

inline constexpr std::string_view kEchoOff = "@echo off";
inline constexpr std::string_view kLoadHeader = "REM Load Hot-Keys";
inline constexpr std::string_view kUnloadHeader = "REM UnLoad Hot-Keys";
// "ECHO " ESC "[2A": moves the cursor back up over the entry's echo line.
inline constexpr std::string_view kCursorUpLine = "ECHO \x1b[2A";

// Every CommentLine begins so; the EntryMarker "ALT+" stands at its 8th character.
inline constexpr std::string_view kCommentStart = "REM -- ";
inline constexpr std::string_view kEntryMarker = "ALT+";

// Channels the store uses; one operation opens and closes its own.
inline constexpr int kLoadChannel = 1;
inline constexpr int kUnloadChannel = 2;
inline constexpr int kLoadRewriteChannel = 3;
inline constexpr int kUnloadRewriteChannel = 4;

// "REM -- ALT+" + key name + " = " + note.
std::string CommentLine(char key_name, std::string_view note);

// An entry is recognised by its CommentLine only: a line that begins with "REM -- ALT+" and a key
// name (a capital letter or a digit), which is the entry's key. A command or a note that holds
// "ALT+" never makes another line look like an entry. The listing, the delete walk, the key check
// and a replace all go by this one rule, so each key has at most one entry after any save.
bool IsEntryLine(std::string_view line);
// The key name of an entry's CommentLine; 0 for a line that is not one.
char EntryKeyName(std::string_view line);
// The CommentLine of one hot key.
bool IsEntryOfKey(std::string_view line, char key_name);
// The line from its 8th character on ("ALT+A = note" for a CommentLine); empty for a shorter line.
std::string_view EntryText(std::string_view line);

// One line of a script as it is read through a channel: its first bytes (the head), with the rest
// left on the channel until it is copied, skipped or taken whole. Every rule that tells the
// script's lines apart decides by a line's first bytes, so a line is never held whole for being
// long: walking a script costs a head's memory whatever its lines hold.
class ScriptLine {
 public:
  // Enough for every rule that looks at a line's start, and a piece big enough that a long line
  // streams in few steps.
  static constexpr std::size_t kHeadBytes = 4096;

  // Reads the head of the channel's next line ("Input past end of file" as ReadFileLine).
  void Read(Dos& dos, int channel);
  std::string_view head() const { return head_; }
  // True when the head is the whole line.
  bool whole() const { return whole_; }
  // Appends the line's next piece (at most kHeadBytes) to `into`; for comparing two lines a piece
  // at a time.
  void ReadMore(Dos& dos, std::string& into);
  // Reads the rest of the line and lets it go.
  void Skip(Dos& dos);
  // Reads the rest into the head, for the one use that needs the line whole (a question that
  // shows it).
  void TakeWhole(Dos& dos);
  // Writes the whole line to a rewrite channel so that it reads back the same (see
  // WriteStoredLine), the rest streamed from the script through the head's room as it is read
  // (the head holds the line's last piece afterwards).
  void CopyTo(Dos& dos, int channel);

 private:
  int channel_ = 0;
  std::string head_;
  bool whole_ = true;
};

// Writes a line that was read from a script so that it reads back the same. A line can end in an
// LF only where the file ended right after it; written with CR LF behind it, that CR would be
// kept in the line (after an LF it is) and the line would run on into the next one, and grow by a
// CR LF at every rewrite. Such a line is written with one CR more, which it keeps from then on.
void WriteStoredLine(Dos& dos, int channel, std::string_view line);

// Writes a script's rewrite afresh with its two header lines ("@echo off" and `header`), to be put
// in the script's place whole.
void WriteFreshRewrite(Dos& dos, std::string_view rewrite_path, int channel, std::string_view header);

// After a failure that ends the run: every channel dropped, and the rewrites that the failed
// operation left (C:\MACROS.FIX, C:\UNMAC.FIX) removed, so that the store stays as it was and
// nothing beside it. Best effort: the failure on its way to the report stays the one reported.
void DropRewrites(Pc& pc);

// Writes both scripts afresh with their header lines, behind the "Creating file" screen. Both are
// written to their rewrites first and swapped in, the LoadScript last: a creation that fails (a
// full disk) leaves no half-made script, and the next start creates them again.
void CreateScripts(Pc& pc);
// Runs the UnloadScript, then the LoadScript, through the command interpreter.
void ApplyScripts(Pc& pc);

}  // namespace keyvane
