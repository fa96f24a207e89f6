// Runs of DOS programs in DOSBox, headless, on a temporary drive C:, for the DOS tests: DOSBox keeps
// real time, so each run does several things at once and the suite has only a few.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_folder.h"

namespace keyvane::support {

namespace fs = std::filesystem;

inline bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::stringstream folders(path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Why the DOS tests cannot run here, or empty.
inline std::string MissingForDos(bool needs_dosbox) {
  if (!KEYVANE_DOS_TOOLCHAIN) {
    return "the DOS toolchain is missing (nasm, g++-12-multilib): bash .ci/setup --dos installs it";
  }
  if (needs_dosbox && !OnPath("dosbox")) return "dosbox is not installed: bash .ci/setup --tests installs it";
  return "";
}

#define SKIP_WITHOUT(needs_dosbox)                           \
  do {                                                       \
    const std::string missing = MissingForDos(needs_dosbox); \
    if (!missing.empty()) GTEST_SKIP() << missing;           \
  } while (false)

inline std::string Shell(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Batch lines that leave the exit status of the command just run in <name>.RC: the largest of 0,
// 1, 2, 3 and 255 that it reaches (3 stands for 3 to 254), as the last of the lines written there.
// Appended, because DOSBox opens the file of an IF line's redirection even when the IF fails.
inline std::vector<std::string> KeepStatus(const std::string& name) {
  std::vector<std::string> lines;
  for (int level : {0, 1, 2, 3, 255}) {
    lines.push_back("IF ERRORLEVEL " + std::to_string(level) + " ECHO " + std::to_string(level) + " >>" + name + ".RC");
  }
  return lines;
}

// One DOSBox run: the named DOS programs copied onto a fresh drive C:, a batch file run there, and
// DOSBox ended by it. DOSBox keeps its own files under a HOME of its own.
class DosBoxRun {
 public:
  explicit DosBoxRun(const std::vector<std::string>& programs) {
    for (const std::string& program : programs) {
      fs::copy_file(fs::path(KEYVANE_DOS_PROGRAMS) / program, drive_.path() / program);
    }
  }

  const TempFolder& drive() const { return drive_; }
  // Puts drive C: (where the store lives) on `folder` instead: the temporary folder becomes D:,
  // where the batch runs and the programs are, so that C: can be a small disk of its own.
  void StoreOn(const fs::path& folder) { store_ = folder; }

  // Runs the lines as C:\RUN.BAT; fails the test when DOSBox did not get to the batch's end. With
  // `unprivileged`, DOSBox runs as a user that file permissions bind (nobody, when the tests run as
  // root, whom DOSBox lets write a read-only file), and the drive and DOSBox's home are opened to it.
  void Run(const std::vector<std::string>& lines, bool unprivileged = false) {
    fs::remove(drive_.path() / "END.TXT");  // a run again on the drive: a new boot
    std::string batch = "@ECHO OFF\r\n";
    for (const std::string& line : lines) batch += line + "\r\n";
    batch += "ECHO end >END.TXT\r\nEXIT\r\n";
    drive_.Write("RUN.BAT", batch);
    const fs::path conf = home_.path() / "dosbox.conf";
    home_.Write(
        "dosbox.conf",
        "[sdl]\nfullscreen=false\noutput=surface\n"
        "[dosbox]\nmachine=svga_s3\nmemsize=16\n"
        "[cpu]\ncore=auto\ncycles=auto\n"
        "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
        "[autoexec]\n" +
            (store_.empty() ? "mount c \"" + drive_.path().string() + "\"\nC:\n"
                            : "mount c \"" + store_.string() + "\"\nmount d \"" + drive_.path().string() + "\"\nD:\n") +
            "RUN.BAT\n");
    const fs::path log = home_.path() / "dosbox.log";
    std::string as_user;
    if (unprivileged && ::geteuid() == 0) {
      for (const fs::path& folder : {drive_.path(), home_.path()}) {
        fs::permissions(folder, fs::perms::all, fs::perm_options::add);
        for (const auto& entry : fs::directory_iterator(folder)) {
          if (::chown(entry.path().c_str(), 65534, 65534) != 0) ADD_FAILURE() << "cannot hand over " << entry.path();
        }
      }
      as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    const std::string command = "cd " + Shell(home_.path().string()) + " && HOME=" + Shell(home_.path().string()) +
                                " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -k 10 180 " + as_user +
                                "dosbox -conf " + Shell(conf.string()) + " >" + Shell(log.string()) + " 2>&1";
    const int status = std::system(command.c_str());
    std::string files;  // how far the batch got
    for (const auto& entry : fs::directory_iterator(drive_.path())) {
      files += " " + entry.path().filename().string();
      if (entry.path().extension() == ".RC") files += "=" + Text(entry.path().filename().string());
    }
    ASSERT_TRUE(drive_.Exists("END.TXT"))
        << "DOSBox did not finish the batch (status " << status << "); drive C: holds" << files << "\n"
        << home_.Read("dosbox.log").value_or("(no log)");
  }

  std::string Text(const std::string& name) const { return drive_.Read(name).value_or("(no " + name + ")"); }
  int Status(const std::string& name) const {
    std::stringstream lines(drive_.Read(name + ".RC").value_or(""));
    int status = -1;
    for (std::string line; std::getline(lines, line);) status = std::atoi(line.c_str());
    return status;
  }

 private:
  TempFolder drive_{"keyvane-dos"};
  TempFolder home_{"keyvane-dosbox-home"};
  fs::path store_;
};

// A command with its output in <name>.OUT and its exit status in <name>.RC.
inline std::vector<std::string> Command(const std::string& command, const std::string& name) {
  std::vector<std::string> lines = {command + " >" + name + ".OUT"};
  for (const std::string& line : KeepStatus(name)) lines.push_back(line);
  return lines;
}

inline std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Key feeder items that type `text`: each character with scan code 0 as the feeder gives it, a
// CR as the Enter key.
inline std::string Typed(std::string_view text) {
  std::string items;
  for (char c : text) {
    char item[8];
    std::snprintf(item, sizeof item, "%04X ", c == '\r' ? 0x1C0Du : static_cast<unsigned char>(c));
    items += item;
  }
  return items;
}

// The text of row `row` (from 0) of a 4000-byte screen snapshot, without its trailing blanks.
inline std::string Row(const std::string& snapshot, int row) {
  std::string text;
  for (int column = 0; column < 80; ++column) text += snapshot[static_cast<std::size_t>((row * 80 + column) * 2)];
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

}  // namespace keyvane::support
