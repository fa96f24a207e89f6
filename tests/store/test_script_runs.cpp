// Scripts made by AppendEntry for commands full of characters a DOS shell acts on, run by our own
// command interpreter and by a real DOS shell (DOSBox): the keys are bound to exactly the commands.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "store/maintenance.h"
#include "store_support.h"

namespace keyvane {
namespace {

using support::DriveFiles;
using support::KeyTextOf;
using support::Macro;
using support::StoreOf;
using support::TempDrive;
using support::VirtualPc;

const std::vector<Macro>& Macros() {
  static const std::vector<Macro> macros = {
      {'A', "pipe", {"dir | more"}},
      {'B', "redirect and percent", {"type a.txt > prn", "echo 100%"}},
      {'C', "quotes", {"find \"x\" a.txt"}},
      {'D', "", {"sort < in.txt", "%path%", "echo %1 %%"}},
      {'E', "blanks", {"a>>b", "   ", "  cd \\dos"}},
      {'F', "plain", {"it's; a=b 'q'"}},
      {'G', "control codes", {"x\x7fy\tz\xb3\x1b[2J"}},
      {'H', "shell characters only", {"\"%<>|", "\"\""}},
      {'1', "ALT+A = not an entry", {"echo ALT+A = x", "REM -- ALT+B = y"}},
  };
  return macros;
}

std::map<std::string, std::string> BoundKeys() {
  std::map<std::string, std::string> keys;
  for (const Macro& macro : Macros()) keys[KeyTextOf(macro.key_name)] = macro.Typed();
  return keys;
}

// Saves every macro the way the add dialogue does.
void SaveAll(const TempDrive& drive) {
  support::WriteStore(drive, StoreOf({}));
  VirtualPc vpc(drive);
  for (const Macro& macro : Macros()) {
    const MacroEntry add = macro.Entry();
    AppendEntry(*vpc.pc, add);
  }
  ASSERT_EQ(support::ReadStore(drive), StoreOf(Macros()));
}

TEST(ScriptRuns, OurInterpreterBindsEachKeyToExactlyItsCommands) {
  TempDrive drive;
  SaveAll(drive);
  VirtualPc vpc(drive);
  vpc.pc->dos.RunCommand(kLoadCommand);
  EXPECT_EQ(vpc.pc->driver.key_table(), BoundKeys());

  vpc.pc->dos.RunCommand(kUnloadCommand);
  for (const auto& [key, produced] : vpc.pc->driver.key_table()) EXPECT_EQ(produced, "\n");
  EXPECT_EQ(vpc.pc->driver.key_table().size(), Macros().size());
  // Nothing was redirected or piped anywhere.
  EXPECT_EQ(DriveFiles(drive.path()), (std::vector<std::string>{"MACROS.BAT", "UNMAC.BAT"}));
}

bool HaveDosBox() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string folders = path;
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string candidate = folders.substr(start, end - start) + "/dosbox";
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Runs one command in DOSBox with the folder as drive C: (and as the current drive, so that a stray
// redirection would land in the folder too). DOSBox keeps its own files under a HOME of its own.
void RunInDosBox(const std::filesystem::path& folder, const std::string& command) {
  TempDrive home;
  const std::string line = "HOME='" + home.path().string() + "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " +
                           "timeout 20 dosbox -conf /dev/null -c 'mount c " + folder.string() + "' -c 'C:' -c '" +
                           command + "' -c exit >/dev/null 2>&1";
  ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

// What echo writes for a script line: the line after "echo " and a line end.
std::string Echoed(std::string_view line) { return std::string(line.substr(5)) + "\r\n"; }

TEST(ScriptRuns, ARealDosShellEchoesExactlyTheReassignmentSequences) {
  if (!HaveDosBox()) GTEST_SKIP() << "dosbox is not installed";
  TempDrive drive;
  SaveAll(drive);
  RunInDosBox(drive.path(), "COMMAND /C C:\\MACROS > C:\\LOAD.TXT");
  RunInDosBox(drive.path(), "COMMAND /C C:\\UNMAC > C:\\UNLOAD.TXT");

  std::string load_out, unload_out;
  for (const Macro& macro : Macros()) {
    load_out += Echoed(macro.LoadLine()) + Echoed(kCursorUpLine);
    unload_out += Echoed(macro.UnloadLine()) + Echoed(kCursorUpLine);
  }
  EXPECT_EQ(drive.Read("LOAD.TXT"), load_out);
  EXPECT_EQ(drive.Read("UNLOAD.TXT"), unload_out);
  EXPECT_EQ(DriveFiles(drive.path()), (std::vector<std::string>{"LOAD.TXT", "MACROS.BAT", "UNLOAD.TXT", "UNMAC.BAT"}));

  // DOSBox's console has no keyboard reassignment; what it wrote, handed to our console driver,
  // binds the keys to exactly the commands.
  TempDrive other;
  VirtualPc vpc(other);
  vpc.pc->driver.Write(drive.Read("LOAD.TXT").value_or(""));
  EXPECT_EQ(vpc.pc->driver.key_table(), BoundKeys());
}

}  // namespace
}  // namespace keyvane
