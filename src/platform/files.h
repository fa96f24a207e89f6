// Drive C: as a host folder, and DOS text files on it by channel number.
// Every failure raises a DosError (number and message of the DOS error table) at the caller's site.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace keyvane {

enum class FileMode { kRead, kWrite, kAppend };

// The host folder that is drive C:. DOS paths ("C:\MACROS.BAT", "\UNMAC.BAT", "macros.bat", any case,
// backslashes) map into it and nowhere else.
class DriveC {
 public:
  explicit DriveC(std::filesystem::path host_folder);
  // KEYVANE_DRIVE_C, else $XDG_DATA_HOME/keyvane/drive_c, else ~/.local/share/keyvane/drive_c.
  static std::filesystem::path DefaultFolder();
  const std::filesystem::path& host_folder() const { return host_folder_; }
  // The host path of a DOS path: an existing file whatever the case of its name, else the name in
  // capitals. Empty path: error 52; a path that cannot be parsed or would leave the folder: 64; a
  // folder of the path missing: 76. Creates the drive folder on first use.
  std::filesystem::path Resolve(std::string_view dos_path,
                                const std::source_location& where = std::source_location::current()) const;

 private:
  std::filesystem::path host_folder_;
};

// Host operations that tests can make fail (or end the process at) through the fault hook.
enum class FileOperation { kOpen, kRead, kWrite, kClose, kSync, kDelete, kRename, kReplace, kTruncate };

// How a file ends as its reader sees it: whether what is appended next begins a line of its own
// (kEnded), goes on an open last line (kOpen), or goes on a last line that ends in an LF the line
// keeps, so that a CR written next would be kept too (kOpenAfterLineFeed).
enum class LastLine { kEnded, kOpen, kOpenAfterLineFeed };

// Called before each host operation; may throw (a DosError, or anything a test uses to stand for the
// process dying there). `path` is the host path the operation works on: for kRename and kReplace the
// file being moved, for the folder flush of Replace (kSync) the folder.
using FaultHook = std::function<void(FileOperation operation, const std::filesystem::path& path)>;

// Which DOS error a failing host call stands for. A missing entry is "File not found" when the file
// itself was looked for and "Path not found" when a folder of the path was; a rename that fails for
// a cause the DOS table does not name is "Illegal function call" rather than a device error.
enum class HostErrorContext { kFile, kPath, kRename };
int DosErrorForHostError(int host_errno, HostErrorContext context);

class FileTable {
 public:
  explicit FileTable(DriveC& drive);
  ~FileTable();
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  void Open(std::string_view path, FileMode mode, int channel,
            const std::source_location& where = std::source_location::current());
  std::string ReadLine(int channel, const std::source_location& where = std::source_location::current());
  void WriteLine(int channel, std::string_view text,
                 const std::source_location& where = std::source_location::current());
  bool AtEnd(int channel, const std::source_location& where = std::source_location::current());
  void Close(int channel, const std::source_location& where = std::source_location::current());
  // Closes every channel; when writing one out fails the others are still closed, and the first
  // error is raised afterwards.
  void CloseAll(const std::source_location& where = std::source_location::current());
  void Delete(std::string_view path, const std::source_location& where = std::source_location::current());
  // DOS rename: the new name must not exist (error 58).
  void Rename(std::string_view old_path, std::string_view new_path,
              const std::source_location& where = std::source_location::current());
  // Puts `from` in the place of `to` in one step: `from` is flushed to the disk, renamed over `to`
  // (which may exist), and the folder is flushed. At no moment is `to` missing or half written.
  void Replace(std::string_view from, std::string_view to,
               const std::source_location& where = std::source_location::current());

  // Where an append to the file will start: its length, or the place of the first end-of-file mark
  // among its last bytes (the same rule Open for appending cuts by). Nothing when there is no such
  // file.
  std::optional<std::uint64_t> AppendPoint(std::string_view path,
                                           const std::source_location& where = std::source_location::current());
  // Puts a file back as it was before an append: cut to `length` and flushed to the disk, or
  // removed when `length` is nothing (the file did not exist; one already gone is left so).
  void CutBack(std::string_view path, std::optional<std::uint64_t> length,
               const std::source_location& where = std::source_location::current());
  // How the file ends before its append point, as ReadLine would see it. A missing file is kEnded.
  LastLine LastLineOf(std::string_view path, const std::source_location& where = std::source_location::current());

  void set_fault_hook(FaultHook hook) {
    test_hook_ = std::move(hook);
    JoinHooks();
  }
  // Called before each host operation too, whatever the fault hook: long work on files gives the
  // screen its chance to be shown meanwhile.
  void set_work_hook(std::function<void()> hook) {
    work_hook_ = std::move(hook);
    JoinHooks();
  }
  DriveC& drive() { return drive_; }

  // Drops every channel without writing out what is pending, as a process that dies loses its
  // buffers. For tests that stand for the process ending at a file operation.
  void Abandon();

  // The bytes a channel keeps in memory for its buffers (0 when not open): stays bounded by the
  // buffer size and the longest line, however long the file. For tests.
  std::size_t HeldBytes(int channel) const;

  struct Channel;

 private:
  DriveC& drive_;
  void JoinHooks() {
    if (!work_hook_) {
      fault_hook_ = test_hook_;
      return;
    }
    fault_hook_ = [this](FileOperation operation, const std::filesystem::path& path) {
      work_hook_();
      if (test_hook_) test_hook_(operation, path);
    };
  }
  FaultHook fault_hook_;  // what every host operation calls: the two below
  FaultHook test_hook_;
  std::function<void()> work_hook_;
  std::unique_ptr<Channel> channels_[256];
};

}  // namespace keyvane
