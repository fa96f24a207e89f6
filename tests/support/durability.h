// The host operations on drive C: in the order they were made, for the tests of what reaches the
// disk: what matters is the order of a file's last write, its flush and its rename, and the
// folder's flush after the rename, not the whole trace (which any harmless extra read would break).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "linux_pc/host_files.h"

namespace keyvane::support {

class HostTrace {
 public:
  // Records each operation with its path from the drive's folder ("." for the folder itself).
  explicit HostTrace(const std::filesystem::path& drive) : drive_(std::filesystem::canonical(drive)) {}
  FaultHook Recorder() {
    return FaultHook([this](FileOperation operation, const std::filesystem::path& path) {
      seen_.emplace_back(operation, path.lexically_relative(drive_).string());
    });
  }
  void Clear() { seen_.clear(); }

  // Where the last `operation` on `name` stands in the trace, or -1.
  long Last(FileOperation operation, const std::string& name) const {
    for (std::size_t i = seen_.size(); i-- > 0;) {
      if (seen_[i] == std::make_pair(operation, name)) return static_cast<long>(i);
    }
    return -1;
  }
  // Whether an `operation` on `name` comes after place `after` (and before `before`, when given).
  bool Between(FileOperation operation, const std::string& name, long after, long before = -1) const {
    const long end = before < 0 ? static_cast<long>(seen_.size()) : before;
    for (long i = after + 1; i < end; ++i) {
      if (seen_[static_cast<std::size_t>(i)] == std::make_pair(operation, name)) return true;
    }
    return false;
  }

  // Empty when `file` was written, then flushed after its last write, then put in its place, and the
  // folder flushed after that: a crash at any moment finds the old file or the whole new one.
  // Otherwise what is out of order.
  std::string ReplacedDurably(const std::string& file) const {
    using Op = FileOperation;
    const long written = Last(Op::kWrite, file);
    const long replaced = Last(Op::kReplace, file);
    if (written < 0) return file + " was not written";
    if (replaced < 0) return file + " was not put in place";
    if (replaced < written) return file + " was written after it was put in place";
    if (!Between(Op::kSync, file, written, replaced)) return file + " was not flushed between its last write and its rename";
    if (!Between(Op::kSync, ".", replaced)) return "the folder was not flushed after " + file + " was put in place";
    return "";
  }
  // Empty when `file` was flushed after its last write; otherwise what is wrong.
  std::string FlushedAfterLastWrite(const std::string& file) const {
    const long written = Last(FileOperation::kWrite, file);
    if (written < 0) return file + " was not written";
    if (!Between(FileOperation::kSync, file, written)) return file + " was not flushed after its last write";
    return "";
  }

 private:
  std::filesystem::path drive_;
  std::vector<std::pair<FileOperation, std::string>> seen_;
};

}  // namespace keyvane::support
