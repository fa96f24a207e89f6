// Shared PC, compiled by both PCs (the Linux program and KEYVANE.EXE).
// DOS text files on drive C: by channel number, and the files the command interpreter reaches.
// Every failure raises a DosError (number and message of the DOS error table) at the caller's site.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace keyvane {

class DriveC;

enum class FileMode { kRead, kWrite, kAppend };

// Host operations that tests can make fail (or end the process at) through the fault hook.
enum class FileOperation { kOpen, kRead, kWrite, kClose, kSync, kDelete, kRename, kReplace, kTruncate };

// The Linux PC's own side of the file table: the fault hook with the host paths it is given, and
// the interpreter's files (platform/host_files.h).
class FaultHook;
class ShellFile;

// How the interpreter opens a file: a batch file to read; a target of ">" (created or cut to
// nothing) or of ">>" (created if missing, written on after its end, over a closing byte 26).
enum class ShellAccess { kRead, kCreate, kAppend };

class FileTable {
 public:
  explicit FileTable(DriveC& drive);
  ~FileTable();
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  void OpenFile(std::string_view path, FileMode mode, int channel,
                const std::source_location& where = std::source_location::current());
  std::string ReadFileLine(int channel, const std::source_location& where = std::source_location::current());
  // The next piece of the line being read, so that a line longer than any buffer can be looked at
  // by its first bytes and streamed on: appends at most `limit` bytes of it to `part` and returns
  // true once the line is over (its ending taken, or the data ended). The pieces of a line put
  // together are what ReadFileLine returns; the first piece of a line raises "Input past end of file"
  // where ReadFileLine would.
  bool ReadFileLinePart(int channel, std::string& part, std::size_t limit,
                        const std::source_location& where = std::source_location::current());
  // Reads the rest of the line being read (or the next line) and lets it go.
  void SkipFileLine(int channel, const std::source_location& where = std::source_location::current());
  void WriteFileLine(int channel, std::string_view text,
                     const std::source_location& where = std::source_location::current());
  // Writes `text` with no line ending: a line written a piece at a time, WriteFileLine's ending last.
  void WriteFileText(int channel, std::string_view text,
                     const std::source_location& where = std::source_location::current());
  bool AtEndOfFile(int channel, const std::source_location& where = std::source_location::current());
  void CloseFile(int channel, const std::source_location& where = std::source_location::current());
  // Closes every channel; when writing one out fails the others are still closed, and the first
  // error is raised afterwards.
  void CloseAllFiles(const std::source_location& where = std::source_location::current());
  void DeleteFile(std::string_view path, const std::source_location& where = std::source_location::current());
  // DOS rename: the new name must not exist (error 58).
  void RenameFile(std::string_view old_path, std::string_view new_path,
                  const std::source_location& where = std::source_location::current());
  // Puts `from` in the place of `to` in one step: `from` is flushed to the disk, renamed over `to`
  // (which may exist), and the folder is flushed. At no moment is `to` missing or half written.
  // `from` takes the permissions of the `to` it replaces (and, where the PC can give it, its owner).
  void ReplaceFile(std::string_view from, std::string_view to,
                   const std::source_location& where = std::source_location::current());

  // Raises the error that writing, replacing or deleting the file would meet, before anything is
  // changed: 75 for a read-only file (DOS refuses to delete one, whoever asks) or anything but a
  // regular file. Nothing when there is no such file. ReplaceFile checks `to` so itself.
  void CheckWritable(std::string_view path, const std::source_location& where = std::source_location::current());

  // Finishes a ReplaceFile onto `to` that was cut off (the power failed, the PC was reset) where the
  // PC cannot switch a name in one step, so that the new file takes its place; nothing where no
  // replace was left half done. Every replace onto `to` is finished by it before `to` is used.
  void FinishReplaceFile(std::string_view to, const std::source_location& where = std::source_location::current());

  // The interpreter's files (see ShellFile). Raises the DOS error when the file cannot be opened:
  // 53 for a batch file that is not there, 75 for anything but a regular file.
  std::unique_ptr<ShellFile> OpenForShell(std::string_view path, ShellAccess access,
                                          const std::source_location& where = std::source_location::current());
  // True when the path names a regular file on drive C:; a path that cannot be parsed names
  // nothing. Raises only when the drive itself cannot be reached (its folder moved or removed).
  bool IsFile(std::string_view path, const std::source_location& where = std::source_location::current());

  // Called before each host operation (FaultHook, platform/host_files.h).
  void set_fault_hook(FaultHook hook);
  // Called before each host operation too, whatever the fault hook: long work on files gives the
  // screen its chance to be shown meanwhile.
  void set_work_hook(std::function<void()> hook);
  DriveC& drive() { return drive_; }

  // Drops every channel without writing out what is pending, as a process that dies loses its
  // buffers. For tests that stand for the process ending at a file operation.
  void Abandon();

  // The bytes a channel keeps in memory for its buffers (0 when not open): stays bounded by the
  // buffer size and the longest line, however long the file. For tests.
  std::size_t HeldBytes(int channel) const;

  struct Channel;

 private:
  // Writes a writing channel's buffer out once it is full.
  void WriteOut(int channel, const std::source_location& where);
  // ReadFileLinePart and SkipFileLine: the line's bytes appended to `part`, or let go when it is null.
  bool TakeLine(int channel, std::string* part, std::size_t limit, const std::source_location& where);

  DriveC& drive_;
  struct Hooks;  // the fault hook and the work hook, and the one call that joins them
  std::unique_ptr<Hooks> hooks_;
  std::unique_ptr<Channel> channels_[256];
};

}  // namespace keyvane
