#include "linux_pc/command_line.h"

#include <cerrno>
#include <cstring>

#include "linux_pc/drive.h"
#include "pc/files.h"

namespace keyvane {
namespace {

// The version the banner shows ("Keyvane 3.0"); a test keeps the two the same.
constexpr std::string_view kVersion = "3.0";

// Writes `text` to `out`; a text that cannot be written (a full disk, a closed pipe) is a failure to
// report, not a success.
int Answer(const std::string& text, std::FILE* out, std::FILE* err) {
  errno = 0;
  std::fputs(text.c_str(), out);
  if (std::fflush(out) == 0 && !std::ferror(out)) return 0;
  std::fprintf(err, "keyvane: write error: %s\n", std::strerror(errno != 0 ? errno : EIO));
  return 1;
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine result;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i] == nullptr ? std::string_view() : argv[i];
    if (!options_ended && argument == "--help") {
      result.action = CommandLine::Action::kHelp;
      return result;
    }
    if (!options_ended && argument == "--version") {
      result.action = CommandLine::Action::kVersion;
      return result;
    }
    if (!options_ended && argument == "--") {
      options_ended = true;
      continue;
    }
    result.action = CommandLine::Action::kBad;
    result.argument = std::string(argument);
    result.bad_option = !options_ended && argument.size() > 1 && argument.front() == '-';
    return result;
  }
  return result;
}

std::string UsageText(const std::filesystem::path& drive_c) {
  std::string text =
      "Usage: keyvane [--help | --version]\n"
      "\n"
      "Binds a sequence of DOS commands to an Alt+letter or Alt+digit hot key. Each binding is\n"
      "an ANSI.SYS keyboard reassignment written into C:\\MACROS.BAT; the one that undoes it goes\n"
      "into C:\\UNMAC.BAT. Keyvane runs full screen on an emulated 80x25 PC (a terminal of at\n"
      "least 80x24), and on quitting runs both scripts so the console driver holds the bindings.\n"
      "\n"
      "Main menu:\n"
      "  A        add a macro: type the commands (Enter alone ends them), press the Alt key,\n"
      "           give a note, then (S)ave, (C)ancel or (Q)uit\n"
      "  D        walk the macros and answer Y to delete one\n"
      "  V        view the bound hot keys and their notes\n"
      "  Q, Esc   quit: run UNMAC.BAT and MACROS.BAT and give the terminal back\n"
      "\n"
      "Options:\n"
      "  --help     show this help and exit\n"
      "  --version  show the version and exit\n"
      "\n"
      "Environment:\n"
      "  KEYVANE_DRIVE_C  the host folder that is drive C:; unset, $XDG_DATA_HOME/keyvane/drive_c\n"
      "                   or ~/.local/share/keyvane/drive_c, made on first use\n"
      "  KEYVANE_ANSI=0   run the PC without its ANSI console driver\n"
      "\n"
      "Drive C: is now ";
  text += drive_c.string();
  text +=
      "\n"
      "\n"
      "Exit status: 0 at a normal end (also after \"ANSI not Detected\" and the DOS version\n"
      "refusal); 1 after the fatal-error report, or when Keyvane cannot start (not a terminal,\n"
      "TERM=dumb, drive C: in use by another Keyvane); 2 for a bad argument; 130 after *Break*\n"
      "(Ctrl+C in an entry line); 128+n when signal n ends the run.\n"
      "\n"
      "See keyvane(1) for the scripts' format and how to use the hot keys on DOS.\n";
  return text;
}

std::string VersionText() { return "keyvane " + std::string(kVersion) + "\n"; }

std::optional<int> AnswerCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  const CommandLine command_line = ParseCommandLine(argc, argv);
  switch (command_line.action) {
    case CommandLine::Action::kRun: return std::nullopt;
    case CommandLine::Action::kHelp: return Answer(UsageText(DriveC::DefaultFolder()), out, err);
    case CommandLine::Action::kVersion: return Answer(VersionText(), out, err);
    case CommandLine::Action::kBad: break;
  }
  std::fprintf(err, "keyvane: %s '%s'\n", command_line.bad_option ? "unrecognized option" : "unexpected argument",
               command_line.argument.c_str());
  std::fputs(UsageText(DriveC::DefaultFolder()).c_str(), err);
  return kExitBadArgument;
}

}  // namespace keyvane
