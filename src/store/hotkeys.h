// The 36 hot keys and the two key-reassignment lines that carry a macro in the scripts: the LoadLine,
// which binds a key to its commands, and the UnloadLine, which takes the binding away. Everything
// here is a constant or a pure function of its arguments.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace keyvane {

struct HotKeyRow {
  std::int16_t key_code;  // minus the scan code GetKey reports for the Alt combination
  char key_name;          // the key's capital letter or digit
};

// In the order the lookup scans them.
inline constexpr std::array<HotKeyRow, 36> kHotKeyTable{{
    {-129, '0'}, {-128, '9'}, {-127, '8'}, {-126, '7'}, {-125, '6'}, {-124, '5'}, {-123, '4'}, {-122, '3'}, {-121, '2'},
    {-120, '1'}, {-16, 'Q'},  {-17, 'W'},  {-18, 'E'},  {-19, 'R'},  {-20, 'T'},  {-21, 'Y'},  {-22, 'U'},  {-23, 'I'},
    {-24, 'O'},  {-25, 'P'},  {-30, 'A'},  {-31, 'S'},  {-32, 'D'},  {-33, 'F'},  {-34, 'G'},  {-35, 'H'},  {-36, 'J'},
    {-37, 'K'},  {-38, 'L'},  {-44, 'Z'},  {-45, 'X'},  {-46, 'C'},  {-47, 'V'},  {-48, 'B'},  {-49, 'N'},  {-50, 'M'},
}};

// "echo " ESC "[": what both reassignment lines begin with.
inline constexpr std::string_view kReassignPrefix = "echo \x1b[";

// True for the codes of Alt+letter and Alt+digit: -129..-120, -50..-44, -38..-30, -25..-16.
bool IsHotKeyCode(std::int16_t key_code);
// The KeyName of the table row with this code; 0 for a code that is no hot key.
char FindKeyName(std::int16_t key_code);

// The decimal code of the first and of the second character of a KeyText ("0" and "30" for Alt+A).
std::string FirstCodeText(std::string_view key_text);
std::string SecondCodeText(std::string_view key_text);

// Adds one command to a CommandChain. Each command is typed by the key exactly as given, but the
// characters a DOS shell acts on anywhere in a batch line (" % < > |) and the control codes 0 to 31
// and 127 go in as decimal codes between the quoted pieces: `dir | more` becomes ;"dir ";124;" more".
// The chain is taken by value, so that a caller growing one chain moves it in and adds a command in
// time of the command alone.
std::string AppendCommand(std::string chain, std::string_view command);
// Ends the chain after the last command with ";13p".
std::string CloseCommandChain(std::string_view chain);

// ReassignPrefix, the two code texts of the KeyText, and the closed chain.
std::string ComposeLoadLine(std::string_view key_text, std::string_view closed_chain);
// ReassignPrefix, the two code texts, then ;"";10p: the same for a key whatever it was bound to.
std::string ComposeUnloadLine(std::string_view key_text);

// What the console driver keeps of the reassignment a line makes, read as the driver reads it: one
// byte for each number (the key's code, two for an extended key: 0 and the scan code; then a
// character code such as 13) and each character of a quoted text. Nothing for a line that does not
// begin with a whole reassignment ("echo " ESC "[" ... "p"); what follows the "p" is echoed as text.
std::optional<std::string> ReassignedText(std::string_view line);
// The number of those bytes, each also appended to `kept` when it is given.
std::optional<std::size_t> ScanReassignment(std::string_view line, std::string* kept);
// The commands a reassignment line types, as the add dialogue echoes them: "C:\> " and the
// commands, each ended by an Enter (13), joined by " , " (what follows the last Enter is one more
// command). A line that is no whole reassignment as it stands.
std::string CommandsShown(std::string_view line);

// The KeyText of the extended key that a LoadLine (or an UnloadLine) reassigns: character 0 and the
// scan code, read from the line's leading "0;<scan>;". Nothing for a line of any other form.
std::optional<std::string> ReassignedKey(std::string_view line);

}  // namespace keyvane
