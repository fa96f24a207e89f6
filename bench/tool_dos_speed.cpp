// KEYVANE.EXE's speed on a PC of the 386's time: DOSBox at a fixed cycle count, the key feeder
// typing a session, and KEYTIME.COM (bench/dos/keytime.asm) timing each answer of the program's
// from the key it took to its next wait for a key, on the emulated clock. A program of its own,
// run on demand (never by ctest: DOSBox keeps real time, and a run takes a minute or two).
//
//   build-bench/tool_dos_speed build-bench/dos [CYCLES]
//
// The folder is the DOS build's (KEYVANE.EXE, and KEYFEED.COM and ANSIYES.COM of the DOS tests);
// KEYTIME.COM is assembled with nasm. CYCLES is DOSBox's fixed cycle count, 6075 unless given:
// DOSBox emulates that many instructions a millisecond ("3000 equates 3 MIPS", its manual says),
// and 6075 is the count DOSBox front-ends give a 386DX at 33 MHz.
//
// Two stores, each run by one KEYVANE from its start to Q: 36 entries (every key bound once), and
// 500 lines (the three saved macros and hand-written REM and ECHO lines). Each session lists the
// entries, deletes one in the walk (the answers typed one at a time), adds a macro on the key
// freed (Alt+K, "ver"), and quits. Prints the time of each step that does work, and the longest of
// the steps that only move from screen to screen; fails when a step's time is missing (a key came
// before the program was ready for it).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "store/hotkeys.h"
#include "store/scripts.h"

namespace keyvane::bench {
namespace {

namespace fs = std::filesystem;

// One step of a session: a key, the quiet periods of the feeder (three clock ticks each) before
// the next one, and the name under which its time is reported (none: a move between screens).
struct Step {
  unsigned key;  // as INT 16h gives it: the character, or the scan code high for an Alt key
  int quiet;
  const char* name;
};

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWhole(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string EntryLines(char key, const std::string& note, const std::string& reassignment) {
  return CommentLine(key, note) + "\r\n" + reassignment + "\r\n" + std::string(kCursorUpLine) + "\r\n";
}

// Every key bound once: A to Z, then 0 to 9, each to a command of its own.
void WriteKeysStore(const fs::path& folder) {
  std::string load = support::kEmptyLoadScript;
  std::string unload = support::kEmptyUnloadScript;
  const std::string keys = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const std::string key_text = support::AltKey(keys[k]).text;
    const std::string note = "Tool " + std::to_string(k + 1);
    load += EntryLines(keys[k], note,
                       ComposeLoadLine(key_text, CloseCommandChain(AppendCommand("", "cd \\util\\tool" + std::to_string(k)))));
    unload += EntryLines(keys[k], note, ComposeUnloadLine(key_text));
  }
  WriteWhole(folder / "MACROS.BAT", load);
  WriteWhole(folder / "UNMAC.BAT", unload);
}

// The three macros a user saved, then hand-written lines up to 500 in each script: REM lines,
// every tenth an ECHO.
void WriteLinesStore(const fs::path& folder) {
  support::TempDrive drive;
  {
    VirtualDevice device;
    ScriptThreeMacros(device);
    PressText(device, "q");
    if (!RunOn(device, drive)) std::abort();
  }
  for (const char* name : {"MACROS.BAT", "UNMAC.BAT"}) {
    std::string text = *drive.Read(name);
    long lines = 0;
    for (char c : text) lines += c == '\n';
    for (long k = lines; k < 500; ++k) {
      text += k % 10 == 9 ? "ECHO Hand-edited line " + std::to_string(k)
                          : "REM Hand-edited line " + std::to_string(k) + ": the tools are in C:\\UTIL";
      text += "\r\n";
    }
    WriteWhole(folder / name, text);
  }
}

constexpr unsigned kEnter = 0x0D;
constexpr unsigned kAltK = 0x2500;  // scan code 25h
// Enough quiet periods after a step that does work for the work to be over at 386 speed.
constexpr int kWork = 24;

void Text(std::vector<Step>& steps, const char* text) {
  for (const char* c = text; *c; ++c) steps.push_back(Step{static_cast<unsigned char>(*c), 0, nullptr});
}

// The session on a store: `entries` in the walk, the `deleted`th (from 1) going.
std::vector<Step> Session(int entries, int deleted) {
  std::vector<Step> steps;
  steps.push_back(Step{'v', kWork, "list"});
  steps.push_back(Step{' ', kWork, nullptr});
  steps.push_back(Step{'d', kWork, "delete: the first question"});
  for (int k = 1; k <= entries; ++k) {
    const bool last = k == entries;
    steps.push_back(Step{static_cast<unsigned>(k == deleted ? 'y' : 'n'), last ? kWork : 0, last ? "delete: the last answer to the menu" : nullptr});
  }
  steps.push_back(Step{'a', 0, nullptr});
  Text(steps, "ver");
  steps.push_back(Step{kEnter, 0, nullptr});
  steps.push_back(Step{kEnter, 0, nullptr});
  steps.push_back(Step{kAltK, kWork, "add: the key check"});
  Text(steps, "Version");
  steps.push_back(Step{kEnter, 0, nullptr});
  steps.push_back(Step{'s', kWork, "add: save"});
  steps.push_back(Step{'q', kWork, "quit"});
  return steps;
}

std::string FeederScript(const std::vector<Step>& steps) {
  std::string script;
  for (const Step& step : steps) {
    char item[8];
    std::snprintf(item, sizeof item, "%04X ", step.key);
    script += item;
    // A key is typed once the buffer has been empty for a quiet period; one more for a person's pace.
    for (int k = 0; k < step.quiet + 1; ++k) script += "P ";
  }
  return script + "\r\n";
}

// The stretches KEYTIME wrote, in microseconds.
std::vector<long> Stretches(const std::string& text) {
  std::vector<long> values;
  std::istringstream lines(text);
  for (long value; lines >> value;) values.push_back(value);
  return values;
}

bool Report(const char* store, const std::vector<Step>& steps, const std::vector<long>& stretches) {
  // The start, one a key, and the quit's end.
  if (stretches.size() != steps.size() + 1) {
    std::fprintf(stderr, "%s: %zu times for %zu steps: a key came before the program waited for it\n", store,
                 stretches.size(), steps.size() + 1);
    return false;
  }
  std::printf("%s:\n  %-40s %8.3f s\n", store, "start to the menu", static_cast<double>(stretches[0]) / 1e6);
  long longest_move = 0;
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const long time = stretches[k + 1];
    if (steps[k].name) {
      std::printf("  %-40s %8.3f s\n", steps[k].name, static_cast<double>(time) / 1e6);
    } else {
      longest_move = std::max(longest_move, time);
    }
  }
  std::printf("  %-40s %8.3f s\n", "longest other step", static_cast<double>(longest_move) / 1e6);
  return true;
}

int Measure(const fs::path& dos_build, int cycles) {
  support::TempFolder drive("keyvane-dos-speed");
  support::TempFolder home("keyvane-dosbox-home");
  for (const char* program : {"KEYVANE.EXE", "KEYFEED.COM", "ANSIYES.COM"}) {
    if (!fs::exists(dos_build / program)) {
      std::fprintf(stderr, "no %s in %s (cmake --preset dos && cmake --build --preset dos)\n", program,
                   dos_build.c_str());
      return 1;
    }
    fs::copy_file(dos_build / program, drive.path() / program);
  }
  const fs::path source = fs::path(__FILE__).parent_path() / "dos" / "keytime.asm";
  const std::string assemble = "nasm -f bin -o '" + (drive.path() / "KEYTIME.COM").string() + "' '" + source.string() + "'";
  if (std::system(assemble.c_str()) != 0) return 1;

  fs::create_directories(drive.path() / "KEYS");
  fs::create_directories(drive.path() / "LINES");
  WriteKeysStore(drive.path() / "KEYS");
  WriteLinesStore(drive.path() / "LINES");
  // The 36: Alt+K, the 11th, goes and comes back. The 500 lines hold three entries: the second goes.
  const std::vector<Step> keys_session = Session(36, 11);
  const std::vector<Step> lines_session = Session(3, 2);
  // Quiet periods ahead of each session, for the program to start.
  WriteWhole(drive.path() / "FEED.TXT", "P P " + FeederScript(keys_session) + "P P P P " + FeederScript(lines_session));
  WriteWhole(drive.path() / "RUN.BAT",
             "@ECHO OFF\r\nANSIYES >NUL\r\nKEYTIME >NUL\r\nKEYFEED FEED.TXT >NUL\r\n"
             "COPY KEYS\\*.BAT C:\\ >NUL\r\nCLS\r\nKEYTIME /S\r\nKEYVANE\r\nKEYTIME /R >KEYS.TIM\r\n"
             "COPY LINES\\*.BAT C:\\ >NUL\r\nCLS\r\nKEYTIME /S\r\nKEYVANE\r\nKEYTIME /R >LINES.TIM\r\n"
             "KEYFEED /W >NUL\r\nECHO end >END.TXT\r\nEXIT\r\n");
  WriteWhole(home.path() / "dosbox.conf",
             "[sdl]\nfullscreen=false\noutput=surface\n[dosbox]\nmachine=svga_s3\nmemsize=16\n"
             "[cpu]\ncore=normal\ncputype=386\ncycles=fixed " +
                 std::to_string(cycles) +
                 "\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
                 "[autoexec]\nmount c \"" +
                 drive.path().string() + "\"\nC:\nRUN.BAT\n");
  const std::string command = "cd '" + home.path().string() + "' && HOME='" + home.path().string() +
                              "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -k 10 600 dosbox -conf '" +
                              (home.path() / "dosbox.conf").string() + "' >'" + (home.path() / "dosbox.log").string() +
                              "' 2>&1";
  std::system(command.c_str());
  if (!fs::exists(drive.path() / "END.TXT")) {
    std::fprintf(stderr, "DOSBox did not finish the run:\n%s\n", ReadWhole(home.path() / "dosbox.log").c_str());
    return 1;
  }
  std::printf("KEYVANE.EXE in DOSBox at cycles=fixed %d (a 386DX at 33 MHz is about 6075)\n", cycles);
  const bool keys_ok = Report("36 entries", keys_session, Stretches(ReadWhole(drive.path() / "KEYS.TIM")));
  const bool lines_ok = Report("500 lines", lines_session, Stretches(ReadWhole(drive.path() / "LINES.TIM")));
  return keys_ok && lines_ok ? 0 : 1;
}

}  // namespace
}  // namespace keyvane::bench

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: tool_dos_speed DOS_BUILD_FOLDER [CYCLES]\n");
    return 2;
  }
  return keyvane::bench::Measure(argv[1], argc == 3 ? std::atoi(argv[2]) : 6075);
}
