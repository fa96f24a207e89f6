// The macro store: the two batch scripts on drive C:, their layout, how entries are recognised when
// they are read back, their creation and their running.
#pragma once

#include <string>
#include <string_view>

#include "platform/pc.h"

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

// Writes both scripts afresh with their header lines, behind the "Creating file" screen. Both are
// written to their rewrites first and swapped in, the LoadScript last: a creation that fails (a
// full disk) leaves no half-made script, and the next start creates them again.
void CreateScripts(Pc& pc);
// Runs the UnloadScript, then the LoadScript, through the command interpreter.
void ApplyScripts(Pc& pc);

}  // namespace keyvane
