#include "linux_pc/drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "pc/ascii.h"
#include "pc/dos_error.h"
#include "linux_pc/host_io.h"

namespace keyvane {

namespace fs = std::filesystem;
using Where = std::source_location;
using host::RaiseHostError;
using host::StatEntry;

namespace {

// The characters DOS refuses in a file name (the separators are split off before this is asked).
bool ForbiddenInName(unsigned char c) {
  if (c < 32) return true;
  return std::strchr("\"*+,:;<=>?[]|", c) != nullptr;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The drive letter a DOS path starts with, in capitals; nullopt when it names none.
std::optional<char> DriveLetterOf(std::string_view dos_path) {
  if (dos_path.size() >= 2 && dos_path[1] == ':') return AsciiUpper(dos_path[0]);
  return std::nullopt;
}

// Splits a DOS path on drive C: into its names. Every path is taken from the root: the current
// folder of drive C: never moves away from it.
std::vector<std::string> SplitDosPath(std::string_view dos_path, const Where& where) {
  if (dos_path.empty()) RaiseDosError(kBadFileNameOrNumber, where);
  if (std::optional<char> letter = DriveLetterOf(dos_path)) {
    if (*letter < 'A' || *letter > 'Z') RaiseDosError(kBadFileName, where);
    // Drive C: is the only drive of this PC; asking for any other finds it not ready, as an
    // empty floppy drive would be.
    if (*letter != 'C') RaiseDosError(kDiskNotReady, where);
    dos_path.remove_prefix(2);
  }
  if (!dos_path.empty() && IsSeparator(dos_path.front())) dos_path.remove_prefix(1);
  std::vector<std::string> names;
  std::size_t start = 0;
  while (true) {
    std::size_t end = start;
    while (end < dos_path.size() && !IsSeparator(dos_path[end])) ++end;
    std::string_view name = dos_path.substr(start, end - start);
    // An empty name: "C:\", a trailing separator, or two separators in a row.
    if (name.empty()) RaiseDosError(kBadFileName, where);
    for (char c : name) {
      if (ForbiddenInName(static_cast<unsigned char>(c))) RaiseDosError(kBadFileName, where);
    }
    if (name != "." && name != ".." && name.find_first_not_of('.') == std::string_view::npos) {
      RaiseDosError(kBadFileName, where);
    }
    names.emplace_back(name);
    if (end == dos_path.size()) break;
    start = end + 1;
  }
  return names;
}

// The entry of `folder` that a DOS name means: the exact name if it is there, else the first (in
// byte order, so the choice does not depend on the file system) that differs only in case.
std::optional<std::string> FindEntry(const fs::path& folder, const std::string& name, const Where& where) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) RaiseHostError(errno, HostErrorContext::kPath, folder, where);
  std::optional<std::string> found;
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view candidate = entry->d_name;
    if (candidate == "." || candidate == "..") continue;
    if (candidate == name) {
      found = std::string(candidate);
      break;
    }
    if (SameTextIgnoringCase(candidate, name) && (!found || candidate < *found)) found = std::string(candidate);
  }
  int read_errno = errno;
  ::closedir(dir);
  if (read_errno != 0 && !found) RaiseHostError(read_errno, HostErrorContext::kPath, folder, where);
  return found;
}

bool Inside(const fs::path& root, const fs::path& target) {
  fs::path relative = target.lexically_relative(root);
  return !relative.empty() && *relative.begin() != "..";
}

fs::path Join(const fs::path& root, const std::vector<std::string>& names) {
  fs::path joined = root;
  for (const std::string& name : names) joined /= name;
  return joined;
}

}  // namespace

bool NamesOtherDrive(std::string_view dos_path) {
  std::optional<char> letter = DriveLetterOf(dos_path);
  return letter && *letter != 'C' && *letter >= 'A' && *letter <= 'Z';
}

int DosErrorForHostError(int host_errno, HostErrorContext context) {
  switch (host_errno) {
    case ENOENT:
      if (context == HostErrorContext::kPath) return kPathNotFound;
      return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return kPathFileAccessError;
    case EROFS:
    case EBUSY:
    case ETXTBSY:
    case EAGAIN: return kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDiskFull;
    case EMFILE:
    case ENFILE: return kTooManyFiles;
    case EEXIST:
    case ENOTEMPTY: return kFileAlreadyExists;
    case EXDEV: return kRenameAcrossDisks;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM: return kDiskNotReady;
    case EMEDIUMTYPE: return kDiskMediaError;
    case ENAMETOOLONG:
    case ELOOP: return kBadFileName;
    case EIO: return kDeviceIoError;
    default: return context == HostErrorContext::kRename ? kIllegalFunctionCall : kDeviceIoError;
  }
}

DriveC::DriveC(fs::path host_folder, std::optional<FolderIdentity> held)
    : host_folder_(std::move(host_folder)), held_(held) {}

fs::path DriveC::DefaultFolder() {
  auto variable = [](const char* name) -> std::string {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
  };
  auto absolute = [](const fs::path& folder) {
    std::error_code error;
    fs::path made = fs::absolute(folder, error);
    return error ? folder : made;
  };
  if (std::string folder = variable("KEYVANE_DRIVE_C"); !folder.empty()) return absolute(folder);
  // A relative XDG_DATA_HOME is invalid and to be ignored, like an empty one.
  if (std::string data_home = variable("XDG_DATA_HOME"); !data_home.empty() && data_home.front() == '/') {
    return fs::path(data_home) / "keyvane" / "drive_c";
  }
  std::string home = variable("HOME");
  if (home.empty()) {
    if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr) home = user->pw_dir;
  }
  if (home.empty()) return {};
  return absolute(fs::path(home) / ".local" / "share" / "keyvane" / "drive_c");
}

DriveLock DriveLock::Take(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Where making it failed, that says why better than the open of what is not there.
  if (fd < 0) return DriveLock(-1, Outcome::kNoFolder, error ? error.value() : errno);
  int result;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    return DriveLock(-1, Outcome::kInUse);
  }
  // A file system without locks (some network mounts) cannot tell; the run goes on as before.
  struct stat info {};
  if (::fstat(fd, &info) != 0) return DriveLock(fd, Outcome::kHeld);
  return DriveLock(fd, Outcome::kHeld, 0, FolderIdentity{info.st_dev, info.st_ino});
}

DriveLock::DriveLock(DriveLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      outcome_(other.outcome_),
      folder_error_(other.folder_error_),
      held_(other.held_) {}

DriveLock& DriveLock::operator=(DriveLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    outcome_ = other.outcome_;
    folder_error_ = other.folder_error_;
    held_ = other.held_;
  }
  return *this;
}

DriveLock::~DriveLock() {
  if (fd_ >= 0) ::close(fd_);
}

fs::path DriveC::Root(const Where& where) const {
  // The folder is made on first use, unless the run holds one; its canonical form is what every
  // resolved path must stay in.
  std::error_code error;
  if (!held_) fs::create_directories(host_folder_, error);
  if (error) RaiseHostError(error.value(), HostErrorContext::kPath, host_folder_, where);
  fs::path root = fs::canonical(host_folder_, error);
  if (error) RaiseHostError(error.value(), HostErrorContext::kPath, host_folder_, where);
  struct stat root_info {};
  if (::stat(root.c_str(), &root_info) != 0) RaiseHostError(errno, HostErrorContext::kPath, root, where);
  if (!S_ISDIR(root_info.st_mode)) {
    RaiseDosError(kPathNotFound, where, HostFailure{host_folder_.string(), std::strerror(ENOTDIR)});
  }
  if (held_ && *held_ != FolderIdentity{root_info.st_dev, root_info.st_ino}) {
    RaiseDosError(kPathNotFound, where,
                  HostFailure{host_folder_.string(), "no longer the folder this Keyvane holds (moved or replaced)"});
  }
  return root;
}

fs::path DriveC::Resolve(std::string_view dos_path, const Where& where) const {
  std::vector<std::string> names = SplitDosPath(dos_path, where);
  const fs::path root = Root(where);
  std::error_code error;

  // The names below the root of what has been resolved so far; none of them is a symbolic link,
  // so ".." can be taken from this list and means the real parent.
  std::vector<std::string> resolved;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    const bool last = i + 1 == names.size();
    if (name == "." || name == "..") {
      if (name == "..") {
        if (resolved.empty()) RaiseDosError(kBadFileName, where);
        resolved.pop_back();
      }
      // A path that ends here names a folder, not a file.
      if (last) RaiseDosError(kBadFileName, where);
      continue;
    }
    const fs::path folder = Join(root, resolved);
    std::optional<std::string> entry = FindEntry(folder, name, where);
    if (!entry) {
      if (!last) RaiseDosError(kPathNotFound, where);
      resolved.push_back(AsciiUpper(name));
      break;
    }
    const fs::path entry_path = folder / *entry;
    std::optional<struct stat> info = StatEntry(entry_path, HostErrorContext::kPath, where);
    if (info && S_ISLNK(info->st_mode)) {
      // A link is followed only to something that exists inside the drive; the rest of the path is
      // then taken from where it points.
      // The user's shell hears which link and why, as for any failure of the host.
      fs::path target = fs::canonical(entry_path, error);
      if (error) {
        std::error_code unread;
        RaiseDosError(
            kBadFileName, where,
            HostFailure{entry_path.string(), "symbolic link to " + fs::read_symlink(entry_path, unread).string() +
                                                 ": " + std::strerror(error.value())});
      }
      if (!Inside(root, target)) {
        RaiseDosError(kBadFileName, where,
                      HostFailure{entry_path.string(), "symbolic link out of drive C: (to " + target.string() + ")"});
      }
      resolved.clear();
      for (const fs::path& part : target.lexically_relative(root)) {
        if (part != ".") resolved.push_back(part.string());
      }
    } else {
      resolved.push_back(*entry);
    }
    if (!last) {
      struct stat folder_info {};
      if (::stat(Join(root, resolved).c_str(), &folder_info) != 0) {
        RaiseHostError(errno, HostErrorContext::kPath, Join(root, resolved), where);
      }
      if (!S_ISDIR(folder_info.st_mode)) RaiseDosError(kPathNotFound, where);
    }
  }
  // A link to the drive's root names a folder, not a file.
  if (resolved.empty()) RaiseDosError(kBadFileName, where);
  return Join(root, resolved);
}

}  // namespace keyvane
