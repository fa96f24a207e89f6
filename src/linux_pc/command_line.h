// Linux PC: the emulated PC on a Linux host, the Linux program only.
// The Linux program's own command line: --help (-h) and --version (-V), and nothing else. The tool
// on the PC takes no arguments; these are answered before the terminal or drive C: is touched.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace keyvane {

inline constexpr int kExitBadArgument = 2;

// What the command line asks for; `argument` names the one that was not understood, and
// `bad_option` tells an unknown option from a word (which the program takes none of).
struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kBad };
  Action action = Action::kRun;
  std::string argument;
  bool bad_option = false;
};

// Arguments in order: the first --help or --version (or -h, -V) decides; anything else (an unknown
// option or any word, since the program takes none) is a bad argument. "--" ends the options;
// nothing may follow it.
CommandLine ParseCommandLine(int argc, const char* const* argv);

// The usage: what Keyvane does, the keys of the main menu, the settings and the exit statuses, and
// `drive_c`, the folder that is drive C: now.
std::string UsageText(const std::filesystem::path& drive_c);
// "keyvane " and the version.
std::string VersionText();

// Answers --help, --version and a bad argument (one line naming it, and where the help is) on `out`
// and `err`; gives the exit status then, or nothing when the program is to run.
std::optional<int> AnswerCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace keyvane
