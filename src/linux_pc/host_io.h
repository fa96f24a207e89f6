// Linux PC: the emulated PC on a Linux host, the Linux program only.
// The host calls under drive C: and its files, shared by the drive and the file table: descriptors
// that close themselves, and host failures raised as the DOS errors they stand for, with the host's
// own words kept for the user's shell.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <source_location>
#include <utility>

#include "pc/dos_error.h"
#include "linux_pc/drive.h"

namespace keyvane::host {

// A file descriptor that is closed when it goes away, without any error report: the paths that
// must report a failing close() release it and close it themselves.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

[[noreturn]] inline void RaiseHostError(int host_errno, HostErrorContext context,
                                        const std::filesystem::path& host_path, const std::source_location& where) {
  RaiseDosError(DosErrorForHostError(host_errno, context), where,
                HostFailure{host_path.string(), std::strerror(host_errno)});
}

// What DOS calls a denied access when the name is there but is no file: a folder, a FIFO, a device.
[[noreturn]] inline void RaiseNoRegularFile(mode_t mode, const std::filesystem::path& host_path,
                                            const std::source_location& where) {
  RaiseDosError(kPathFileAccessError, where,
                HostFailure{host_path.string(), S_ISDIR(mode) ? std::strerror(EISDIR) : "not a regular file"});
}

// lstat() of a resolved path: nullopt when there is nothing by that name.
inline std::optional<struct stat> StatEntry(const std::filesystem::path& host_path, HostErrorContext context,
                                            const std::source_location& where) {
  struct stat info {};
  if (::lstat(host_path.c_str(), &info) == 0) return info;
  if (errno == ENOENT) return std::nullopt;
  RaiseHostError(errno, context, host_path, where);
}

}  // namespace keyvane::host
