// keyvane: the tool on the user's terminal. Answers --help and --version before anything else is
// touched, and reads no configuration; the emulated PC's own settings come from the environment
// (see PcSettings::FromEnvironment).
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "linux_pc/command_line.h"
#include "pc/files.h"
#include "linux_pc/host_pc.h"
#include "linux_pc/terminal_device.h"
#include "screens/program.h"

int main(int argc, char** argv) {
  if (const std::optional<int> answered = keyvane::AnswerCommandLine(argc, argv, stdout, stderr)) return *answered;

  // A script that would grow past a file size limit (ulimit -f) is a full disk to the PC, reported
  // as such, rather than a signal that ends the run with the terminal left raw.
  std::signal(SIGXFSZ, SIG_IGN);

  // A terminal that cannot be used is refused before anything is made, drive folder included.
  const keyvane::TerminalDevice::Look look = keyvane::TerminalDevice::LookAtTerminal();
  if (look.refusal) {
    std::fprintf(stderr, "keyvane: %s\n", look.refusal->c_str());
    return 1;
  }

  keyvane::PcSettings settings = keyvane::PcSettings::FromEnvironment();
  if (settings.drive_c.empty()) {
    std::fprintf(stderr,
                 "keyvane: cannot tell which folder is drive C: HOME is not set and the user has no home folder; "
                 "set KEYVANE_DRIVE_C or HOME\n");
    return 1;
  }
  // Before the terminal is taken: a second run on the same drive must change nothing at all, and a
  // folder that cannot be made or opened is the host's fault, said in the host's words on a
  // terminal left as it was, not a DOS report on a screen taken for nothing.
  const keyvane::DriveLock lock = keyvane::DriveLock::Take(settings.drive_c);
  if (lock.outcome() == keyvane::DriveLock::Outcome::kInUse) {
    std::fprintf(stderr, "keyvane: drive C: (%s) is in use by another Keyvane\n", settings.drive_c.c_str());
    return 1;
  }
  if (lock.outcome() == keyvane::DriveLock::Outcome::kNoFolder) {
    std::fprintf(stderr, "keyvane: drive C: (%s) cannot be made or opened: %s\n", settings.drive_c.c_str(),
                 std::strerror(lock.folder_error()));
    return 1;
  }
  settings.held_folder = lock.held();

  std::string error;
  auto terminal = keyvane::TerminalDevice::Open(look, error);
  if (!terminal) {
    std::fprintf(stderr, "keyvane: %s\n", error.c_str());
    return 1;
  }
  int status = 0;
  std::string farewell;
  keyvane::HostFailure host_failure;
  {
    keyvane::Pc pc(*terminal, terminal->StartScreen(), settings);
    status = keyvane::RunKeyvane(pc);
    farewell = pc.console.farewell();
    host_failure = pc.dos.reported_host_failure();
  }
  terminal->Shutdown(farewell);
  // The report on the PC's screen speaks DOS; the user's shell also gets the host's own words.
  if (!host_failure.path.empty()) {
    std::fprintf(stderr, "keyvane: %s: %s\n", host_failure.path.c_str(), host_failure.reason.c_str());
  }
  return status;
}
