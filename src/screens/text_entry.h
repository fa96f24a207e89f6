// The entry field of the add dialogue: one typed line read as exactly one text, the way the
// commands and the note are both taken.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pc/console.h"

namespace keyvane {

inline constexpr std::string_view kRedoFromStart = "Redo from start";

// The one text a typed line holds, or nothing when the line breaks the rules: leading blanks are
// skipped; a text that opens with a double quote runs to the next one (or the end of the line) and
// only blanks may follow it; any other text is the rest of the line without its trailing blanks and
// may hold no comma.
std::optional<std::string> ParseTextEntry(std::string_view line);

// Leaves a refused line standing and asks again below it: the line under the entry stays empty,
// `message` goes at the start of the line after it, and the cursor waits at the start of the next.
void RefuseEntry(Console& console, std::string_view message);

// Prints `prompt` at the cursor and reads lines (visible cursor, at most 255 characters, Ctrl+C ends
// the program) until one gives a text; a refused line gets "Redo from start" and the prompt again.
std::string ReadTextEntry(Console& console, std::string_view prompt);

}  // namespace keyvane
