// Linux PC: the emulated PC on a Linux host, the Linux program only.
// Drive C: as a host folder: DOS paths and the host paths they map to, the folder's default place,
// one Keyvane per folder, and the DOS errors that host failures stand for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <source_location>
#include <string_view>

namespace keyvane {

// Which folder a run holds: its device and inode, which stay with it when it is moved and which a
// new folder made under its old name does not have.
struct FolderIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FolderIdentity&) const = default;
};

// The host folder that is drive C:. DOS paths ("C:\MACROS.BAT", "\UNMAC.BAT", "macros.bat", any case,
// backslashes) map into it and nowhere else.
class DriveC {
 public:
  // `held`: the folder this run has locked (DriveLock). Every path is then resolved in that folder
  // only: a folder moved or removed under the run is "Path not found" (the host's words say which),
  // and none is made in its place, for another Keyvane may hold the new one. Without it the folder
  // is made on first use.
  explicit DriveC(std::filesystem::path host_folder, std::optional<FolderIdentity> held = std::nullopt);
  // KEYVANE_DRIVE_C, else $XDG_DATA_HOME/keyvane/drive_c, else ~/.local/share/keyvane/drive_c; made
  // absolute against the current folder, so that it names the same folder for the whole run. Empty
  // when none of them can be told (no KEYVANE_DRIVE_C, XDG_DATA_HOME or HOME, and no home folder
  // for the user): a drive under whatever folder the run was started in would be a surprise.
  static std::filesystem::path DefaultFolder();
  const std::filesystem::path& host_folder() const { return host_folder_; }
  // The host path of a DOS path: an existing file whatever the case of its name, else the name in
  // capitals. Empty path: error 52; a path that cannot be parsed or would leave the folder: 64; a
  // folder of the path missing: 76. Creates the drive folder on first use, unless one is held.
  std::filesystem::path Resolve(std::string_view dos_path,
                                const std::source_location& where = std::source_location::current()) const;
  // The drive folder's canonical path, made first where none is held; raises where Resolve would
  // for the folder itself (a held folder moved or removed: 76).
  std::filesystem::path Root(const std::source_location& where = std::source_location::current()) const;

 private:
  std::filesystem::path host_folder_;
  std::optional<FolderIdentity> held_;
};

// One Keyvane per drive C: at a time. Two runs on one folder would each rewrite the scripts behind
// the other's back and splice them. The lock is an advisory lock (flock) on the drive folder itself,
// so that no file of its own appears on drive C:; it is held until the object goes, and the host
// lets go of it when the process ends, however it ends.
class DriveLock {
 public:
  enum class Outcome {
    kHeld,     // this run has the drive
    kInUse,    // another run holds it
    kNoFolder  // the folder cannot be made or opened: nothing to hold, nothing to run on
  };
  // Makes the folder if it is missing, then takes the lock without waiting.
  static DriveLock Take(const std::filesystem::path& folder);
  DriveLock(DriveLock&& other) noexcept;
  DriveLock& operator=(DriveLock&& other) noexcept;
  DriveLock(const DriveLock&) = delete;
  DriveLock& operator=(const DriveLock&) = delete;
  ~DriveLock();

  Outcome outcome() const { return outcome_; }
  // Why the folder could not be made or opened (an errno value); 0 otherwise.
  int folder_error() const { return folder_error_; }
  // The folder held (kHeld only): what the run's drive is to stay.
  std::optional<FolderIdentity> held() const { return held_; }

 private:
  DriveLock(int fd, Outcome outcome, int folder_error = 0, std::optional<FolderIdentity> held = std::nullopt)
      : fd_(fd), outcome_(outcome), folder_error_(folder_error), held_(held) {}
  int fd_ = -1;
  Outcome outcome_ = Outcome::kNoFolder;
  int folder_error_ = 0;
  std::optional<FolderIdentity> held_;
};

// Which DOS error a failing host call stands for. A missing entry is "File not found" when the file
// itself was looked for and "Path not found" when a folder of the path was; a rename that fails for
// a cause the DOS table does not name is "Illegal function call" rather than a device error.
enum class HostErrorContext { kFile, kPath, kRename };
int DosErrorForHostError(int host_errno, HostErrorContext context);

// True when a DOS path names a drive other than C: (a rename there is "Rename across disks").
bool NamesOtherDrive(std::string_view dos_path);

}  // namespace keyvane
