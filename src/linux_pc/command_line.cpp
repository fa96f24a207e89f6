/*
 * Turns the program's arguments into either an exit status or the go-ahead to run.
 * AnswerCommandLine has ParseCommandLine reduce argv to one action, then sends the help or version
 * text through Answer, or complains on err about a bad argument. The parser prints nothing itself,
 * and no state is kept between calls.
 */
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
  // A successful call need not reset errno, so an older failure's value could otherwise be
  // reported below.
  errno = 0;
  std::fputs(text.c_str(), out);
  // The result of fputs can go unchecked: a failed write sets the stream's error flag, which
  // ferror still sees when the flush itself succeeds.
  if (std::fflush(out) == 0 && !std::ferror(out)) return 0;
  std::fprintf(err, "keyvane: write error: %s\n", std::strerror(errno != 0 ? errno : EIO));
  return 1;
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine result;
  bool options_ended = false;
  // Only "--" lets the loop go on; any other argument returns at once. So "--help foo" gives the
  // help without looking at foo, while "-- --help" ends as a bad argument. With no arguments the
  // action stays kRun.
  for (int i = 1; i < argc; ++i) {
    // A string_view must not be built from a null pointer; a null entry becomes an empty, and so
    // bad, argument.
    const std::string_view argument = argv[i] == nullptr ? std::string_view() : argv[i];
    if (!options_ended && (argument == "--help" || argument == "-h")) {
      result.action = CommandLine::Action::kHelp;
      return result;
    }
    if (!options_ended && (argument == "--version" || argument == "-V")) {
      result.action = CommandLine::Action::kVersion;
      return result;
    }
    if (!options_ended && argument == "--") {
      options_ended = true;
      continue;
    }
    result.action = CommandLine::Action::kBad;
    result.argument = std::string(argument);
    // "-x" counts as an option, but a lone "-" (size 1) and anything after "--" count as words.
    result.bad_option = !options_ended && argument.size() > 1 && argument.front() == '-';
    return result;
  }
  return result;
}

// Fits a terminal of 80x24 (the smallest Keyvane runs in) without wrapping or scrolling; the rest
// is in the manual page.
std::string UsageText(const std::filesystem::path& drive_c) {
  std::string text =
      "Usage: keyvane [-h | --help | -V | --version]\n"
      "\n"
      "Binds a sequence of DOS commands to an Alt+letter or Alt+digit hot key: an\n"
      "ANSI.SYS keyboard reassignment written into C:\\MACROS.BAT, undone by\n"
      "C:\\UNMAC.BAT. Runs full screen on an emulated 80x25 PC (a terminal of at least\n"
      "80x24) and on quitting runs both scripts, so the console driver holds the keys.\n"
      "\n"
      "Main menu:\n"
      "  A        add a macro: type the commands (Enter alone ends them), press the\n"
      "           Alt key, give a note, then (S)ave, (C)ancel or (Q)uit\n"
      "  D        walk the macros and answer Y to delete one\n"
      "  V        view the bound hot keys and their notes\n"
      "  Q, Esc   quit: run UNMAC.BAT and MACROS.BAT and give the terminal back\n"
      "Ctrl+Z suspends Keyvane (fg brings it back).\n"
      "\n"
      "Options: -h, --help  show this help;  -V, --version  show the version\n"
      "Environment: KEYVANE_DRIVE_C  the host folder that is drive C:, made if missing\n"
      "             KEYVANE_ANSI=0   run the PC without its ANSI console driver\n"
      "Drive C: is now ";
  text += drive_c.string();
  text +=
      "\n"
      "\n"
      "Exit status: 0 at a normal end; 1 after the error report, or when Keyvane cannot\n"
      "start; 2 for a bad argument; 130 after *Break*; 128+n when signal n ends it.\n"
      "The scripts' format, the hot keys on DOS, and more: man keyvane\n";
  return text;
}

std::string VersionText() { return "keyvane " + std::string(kVersion) + "\n"; }

std::optional<int> AnswerCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  const CommandLine command_line = ParseCommandLine(argc, argv);
  switch (command_line.action) {
    // Nothing is not the same as 0, which means answered and done.
    case CommandLine::Action::kRun: return std::nullopt;
    // DefaultFolder only works out the path, so asking for help creates no folder.
    case CommandLine::Action::kHelp: return Answer(UsageText(DriveC::DefaultFolder()), out, err);
    case CommandLine::Action::kVersion: return Answer(VersionText(), out, err);
    case CommandLine::Action::kBad: break;
  }
  std::fprintf(err, "keyvane: %s '%s'\n", command_line.bad_option ? "unrecognized option" : "unexpected argument",
               command_line.argument.c_str());
  std::fputs("Try 'keyvane --help' for more information.\n", err);
  return kExitBadArgument;
}

}  // namespace keyvane
