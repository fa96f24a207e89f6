// Linux PC: the emulated PC on a Linux host, the Linux program only.
// The Linux PC's side of the file table: host paths, the hook that tests make host operations fail
// (or end the process) at, and the files the command interpreter reaches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <source_location>
#include <string_view>
#include <utility>

#include "linux_pc/drive.h"
#include "pc/files.h"

namespace keyvane {

// Called before each host operation; may throw (a DosError, or anything a test uses to stand for the
// process dying there). `path` is the host path the operation works on: for kRename and kReplace the
// file being moved, for the folder flush of Replace (kSync) the folder.
class FaultHook : public std::function<void(FileOperation operation, const std::filesystem::path& path)> {
 public:
  using function::function;
};

// A file as the command interpreter reaches it: a batch file read at an offset, line by line, so
// that a change the script's own redirection makes to it is seen (as DOS reads a batch file), or a
// redirection target that output is appended to. It is no DOS channel (a shell keeps none open
// from one line to the next), but it goes through the same door as every file of the PC: paths of
// drive C: only, regular files only (a FIFO, a device or a folder is error 75 and never blocks),
// and every host call seen by the fault hook.
class ShellFile {
 public:
  ~ShellFile();
  ShellFile(const ShellFile&) = delete;
  ShellFile& operator=(const ShellFile&) = delete;

  // Reads up to `size` bytes from `offset`; 0 at the end of the file.
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size,
                     const std::source_location& where = std::source_location::current());
  // Writes `text` at the end of the file; a write that fails (a full disk) raises its error.
  void Append(std::string_view text, const std::source_location& where = std::source_location::current());

 private:
  friend class FileTable;
  ShellFile(int fd, std::filesystem::path host_path, const FaultHook& hook)
      : fd_(fd), host_path_(std::move(host_path)), hook_(hook) {}
  int fd_;
  std::filesystem::path host_path_;
  const FaultHook& hook_;
};

}  // namespace keyvane
