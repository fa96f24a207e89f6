// The file table on the real PC: DOS file handles behind the channels, read and written through
// buffers of their own. Every DOS call that fails is turned into the program's error number by
// dos_call.h (a disk failure, which DOS would ask the user about, included) and raised once
// whatever the call held is given back, so that a raise leaves nothing open behind it.
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "dos/dos_call.h"
#include "dos/real_pc.h"
#include "pc/dos_error.h"
#include "pc/files.h"

namespace keyvane {

using Where = std::source_location;
using dos::CallDos;
using dos::DosCallKind;
using dos::DosRegisters;
using dos::ErrorAfterCall;

namespace {

// Small: the channels and the lines share one 64 KB segment with the rest of the program.
constexpr std::size_t kBufferBytes = 1024;
constexpr std::size_t kAppendScanBytes = 128;
constexpr unsigned char kCtrlZ = 26;
constexpr int kChannelCount = 256;
// DOS takes paths of at most 64 characters after the drive; anything near 128 cannot be one.
constexpr std::size_t kLongestPath = 127;

// A path as DOS takes it: upper case, backslashes, ended by a NUL. Held in place rather than on the
// heap, so that a raise past it gives nothing back.
struct PathText {
  char text[kLongestPath + 1] = {};
  const char* c_str() const { return text; }
  friend bool operator==(const PathText& a, const PathText& b) { return std::strcmp(a.text, b.text) == 0; }
};

}  // namespace

struct FileTable::Channel {
  std::uint16_t handle = 0;
  FileMode mode = FileMode::kRead;
  PathText name;

  std::unique_ptr<char[]> input;
  std::size_t input_begin = 0;
  std::size_t input_end = 0;
  bool host_ended = false;
  bool data_ended = false;
  bool in_line = false;

  std::string output;
  // Where the file ends once what was written is on the disk: its start plus every byte that DOS
  // said it wrote.
  std::uint32_t end = 0;
};

struct FileTable::Hooks {
  std::function<void()> work;
};

namespace {

using Channel = FileTable::Channel;

// `path` as DOS takes it; 0 or the error number of a path that cannot be one.
int DosPath(std::string_view path, PathText& out) {
  if (path.empty()) return kBadFileNameOrNumber;
  if (path.size() > kLongestPath) return kBadFileName;
  for (std::size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    if (c == '\0') return kBadFileName;
    if (c == '/') c = '\\';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    out.text[i] = c;
  }
  out.text[path.size()] = '\0';
  return 0;
}

std::uint32_t Offset(const void* pointer) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// The name's attributes (AX=4300h); -1 when nothing has the name.
std::int32_t Attributes(const PathText& path) {
  const DosRegisters out = CallDos(DosRegisters{.ax = 0x4300, .dx = Offset(path.c_str())});
  dos::TakeDiskFailure();
  return out.carry ? -1 : static_cast<std::int32_t>(out.cx & 0xFF);
}

constexpr std::int32_t kNotAFile = 0x18;  // a directory or a volume label

bool Exists(const PathText& path) {
  const std::int32_t attributes = Attributes(path);
  return attributes >= 0 && (attributes & kNotAFile) == 0;
}

struct Opened {
  int error = 0;
  std::uint16_t handle = 0;
};

Opened OpenHandle(const PathText& path, std::uint32_t access) {
  const DosRegisters out = CallDos(DosRegisters{.ax = 0x3D00 | access, .dx = Offset(path.c_str())});
  const int error = ErrorAfterCall(out, DosCallKind::kOpen);
  return Opened{error, static_cast<std::uint16_t>(out.ax)};
}

Opened CreateHandle(const PathText& path, bool existed) {
  const DosRegisters out = CallDos(DosRegisters{.ax = 0x3C00, .cx = 0, .dx = Offset(path.c_str())});
  const int error = ErrorAfterCall(out, DosCallKind::kCreate, existed);
  return Opened{error, static_cast<std::uint16_t>(out.ax)};
}

int CloseHandle(std::uint16_t handle) { return ErrorAfterCall(CallDos(DosRegisters{.ax = 0x3E00, .bx = handle})); }

// Moves the handle's place (AH=42h; `how` 0 from the start, 2 from the end) and gives the place.
int Seek(std::uint16_t handle, std::uint32_t how, std::uint32_t offset, std::uint32_t& place) {
  const DosRegisters out =
      CallDos(DosRegisters{.ax = 0x4200 | how, .bx = handle, .cx = offset >> 16, .dx = offset & 0xFFFF});
  place = out.dx << 16 | out.ax;
  return ErrorAfterCall(out);
}

int ReadHandle(std::uint16_t handle, char* buffer, std::size_t size, std::size_t& got) {
  const DosRegisters out = CallDos(DosRegisters{.ax = 0x3F00, .bx = handle, .cx = size, .dx = Offset(buffer)});
  got = out.carry ? 0 : out.ax;
  return ErrorAfterCall(out);
}

// Writes all of `bytes`; a write that DOS cuts short is a full disk. No bytes cut the file at the
// handle's place. What DOS says it wrote is added to `written`.
int WriteHandle(std::uint16_t handle, const char* bytes, std::size_t size, std::uint32_t& written) {
  const DosRegisters out = CallDos(DosRegisters{.ax = 0x4000, .bx = handle, .cx = size, .dx = Offset(bytes)});
  if (const int error = ErrorAfterCall(out)) return error;
  written += out.ax;
  return out.ax < size ? kDiskFull : 0;
}

int CutAtPlace(std::uint16_t handle) {
  std::uint32_t written = 0;
  return WriteHandle(handle, "", 0, written);
}

// Where appending to the open file goes on: from the first Ctrl-Z among its last bytes, else from
// its end.
int EndMarkOf(std::uint16_t handle, std::uint32_t& mark) {
  std::uint32_t size;
  if (const int error = Seek(handle, 2, 0, size)) return error;
  mark = size;
  if (size == 0) return 0;
  const std::uint32_t scan = size < kAppendScanBytes ? size : kAppendScanBytes;
  std::uint32_t at;
  if (const int error = Seek(handle, 0, size - scan, at)) return error;
  char tail[kAppendScanBytes];
  std::size_t got;
  if (const int error = ReadHandle(handle, tail, scan, got)) return error;
  if (const void* found = std::memchr(tail, kCtrlZ, got)) mark = size - scan + Offset(found) - Offset(tail);
  return 0;
}

// The 55 rule, by name: DOS gives no identity of a file, and every name the program opens is
// written one way.
bool OpenOnAnyChannel(const std::unique_ptr<Channel>* channels, const PathText& name) {
  for (int channel = 1; channel < kChannelCount; ++channel) {
    if (channels[channel] && channels[channel]->name == name) return true;
  }
  return false;
}

// Writes out what is pending.
int Flush(Channel& channel) {
  if (channel.output.empty()) return 0;
  const int error = WriteHandle(channel.handle, channel.output.data(), channel.output.size(), channel.end);
  channel.output.clear();
  return error;
}

// Writes out what is pending, then asks DOS where the file ends: a drive that reports a write done
// and drops it (an emulator's on a full host disk, some network drives and disk drivers) shows a
// file shorter than what DOS said it wrote. Such a file is a full disk, seen before it is closed
// and counted as written.
int FinishWriting(Channel& channel) {
  if (channel.mode == FileMode::kRead) return 0;
  if (const int error = Flush(channel)) return error;
  std::uint32_t size = 0;
  if (const int error = Seek(channel.handle, 2, 0, size)) return error;
  return size == channel.end ? 0 : kDiskFull;
}

// Refills the input window; false at the end of the file. A failure is left in `error`.
bool Fill(Channel& channel, int& error) {
  if (channel.host_ended) return false;
  std::size_t got = 0;
  error = ReadHandle(channel.handle, channel.input.get(), kBufferBytes, got);
  channel.input_begin = 0;
  channel.input_end = got;
  if (error != 0 || got == 0) channel.host_ended = true;
  return got > 0;
}

// The rewrite name a replace onto `to` goes through: the same name with the extension "$$$". A file
// under it is a rewrite written whole, so a replace cut off after it was made can be finished.
PathText ReplacingName(const PathText& to) {
  PathText name = to;
  std::size_t length = std::strlen(name.text);
  std::size_t base = length;
  while (base > 0 && name.text[base - 1] != '\\' && name.text[base - 1] != ':') --base;
  for (std::size_t i = base; i < length; ++i) {
    if (name.text[i] == '.') length = i;
  }
  if (length + 4 > kLongestPath) length = kLongestPath - 4;
  std::memcpy(name.text + length, ".$$$", 5);
  return name;
}

int DeleteName(const PathText& path) {
  return ErrorAfterCall(CallDos(DosRegisters{.ax = 0x4100, .dx = Offset(path.c_str())}));
}

int RenameName(const PathText& from, const PathText& to) {
  // AH=56h takes the new name at ES:DI; ES is the data segment.
  return ErrorAfterCall(CallDos(DosRegisters{.ax = 0x5600, .dx = Offset(from.c_str()), .di = Offset(to.c_str())}),
                        DosCallKind::kRename);
}

bool NamesOtherDrive(const PathText& path) {
  return path.text[0] != '\0' && path.text[1] == ':' && path.text[0] != 'C';
}

}  // namespace

FileTable::FileTable(DriveC& drive) : drive_(drive), hooks_(std::make_unique<Hooks>()) {}

FileTable::~FileTable() {
  for (int channel = 1; channel < kChannelCount; ++channel) {
    if (!channels_[channel]) continue;
    if (channels_[channel]->mode != FileMode::kRead) Flush(*channels_[channel]);
    CloseHandle(channels_[channel]->handle);
    channels_[channel].reset();
  }
}

void FileTable::set_work_hook(std::function<void()> hook) { hooks_->work = std::move(hook); }

namespace {

void CheckChannelNumber(int channel, const Where& where) {
  if (channel < 1 || channel >= kChannelCount) RaiseDosError(kBadFileNameOrNumber, where);
}

void Work(const std::function<void()>& hook) {
  if (hook) hook();
}

}  // namespace

void FileTable::OpenFile(std::string_view path, FileMode mode, int channel, const Where& where) {
  CheckChannelNumber(channel, where);
  if (channels_[channel]) RaiseDosError(kFileAlreadyOpen, where);
  PathText name;
  if (const int error = DosPath(path, name)) RaiseDosError(error, where);
  if (mode != FileMode::kRead && OpenOnAnyChannel(channels_, name)) RaiseDosError(kFileAlreadyOpen, where);
  // The channel holds everything from here on, so that a raise below leaves nothing behind: a failed
  // open takes it back before it raises.
  channels_[channel] = std::make_unique<Channel>();
  Channel& open = *channels_[channel];
  open.name = name;
  open.mode = mode;
  if (mode == FileMode::kRead) open.input = std::make_unique<char[]>(kBufferBytes);
  Work(hooks_->work);
  Opened opened;
  switch (mode) {
    case FileMode::kRead: opened = OpenHandle(name, 0); break;
    case FileMode::kWrite: opened = CreateHandle(name, Exists(name)); break;
    case FileMode::kAppend:
      opened = OpenHandle(name, 2);
      if (opened.error == kFileNotFound) opened = CreateHandle(name, false);
      break;
  }
  int error = opened.error;
  if (error == 0 && mode == FileMode::kAppend) {
    // Appending goes on from the first Ctrl-Z among the last bytes: the mark and what follows it are
    // cut, so the file holds no Ctrl-Z afterwards.
    std::uint32_t mark = 0, at = 0;
    error = EndMarkOf(opened.handle, mark);
    if (error == 0) error = Seek(opened.handle, 0, mark, at);
    if (error == 0) error = CutAtPlace(opened.handle);
    if (error != 0) CloseHandle(opened.handle);
    open.end = mark;
  }
  if (error != 0) {
    channels_[channel].reset();
    RaiseDosError(error, where);
  }
  open.handle = opened.handle;
}

namespace {

Channel& OpenedChannel(std::unique_ptr<Channel>* channels, int channel, bool for_writing, const Where& where) {
  CheckChannelNumber(channel, where);
  Channel* open = channels[channel].get();
  if (open == nullptr || (open->mode != FileMode::kRead) != for_writing) RaiseDosError(kBadFileNameOrNumber, where);
  return *open;
}

// The next character without taking it, NULs passed over; -1 once the data has ended.
int Peek(Channel& channel, const Where& where) {
  for (;;) {
    if (channel.data_ended) return -1;
    if (channel.input_begin == channel.input_end) {
      int error = 0;
      if (!Fill(channel, error)) {
        if (error != 0) RaiseDosError(error, where);
        return -1;
      }
    }
    const auto c = static_cast<unsigned char>(channel.input[channel.input_begin]);
    if (c == 0) {
      ++channel.input_begin;
      continue;
    }
    if (c == kCtrlZ) {
      channel.data_ended = true;
      return -1;
    }
    return c;
  }
}

}  // namespace

bool FileTable::TakeLine(int channel, std::string* part, std::size_t limit, const Where& where) {
  Channel& open = OpenedChannel(channels_, channel, false, where);
  if (!open.in_line) {
    if (open.input_begin == open.input_end) Work(hooks_->work);
    if (Peek(open, where) < 0) RaiseDosError(kInputPastEndOfFile, where);
    open.in_line = true;
  }
  std::size_t taken = 0;
  for (;;) {
    if (open.input_begin == open.input_end) Work(hooks_->work);
    // The run of ordinary characters ahead in the window is taken at once: a line then costs no
    // call a character.
    const char* begin = open.input.get() + open.input_begin;
    const std::size_t most = limit - taken < open.input_end - open.input_begin ? limit - taken
                                                                               : open.input_end - open.input_begin;
    std::size_t run = 0;
    while (!open.data_ended && run < most) {
      const auto c = static_cast<unsigned char>(begin[run]);
      if (c == 0 || c == '\r' || c == '\n' || c == kCtrlZ) break;
      ++run;
    }
    if (run > 0) {
      if (part) part->append(begin, run);
      taken += run;
      open.input_begin += run;
      continue;
    }
    const int c = Peek(open, where);
    if (c < 0) break;
    if (taken == limit) return false;
    ++open.input_begin;
    if (c == '\r' || c == '\n') {
      // A CR or an LF ends the line; the other one right after it belongs to the ending (CR LF,
      // LF CR), anything else stays.
      if (Peek(open, where) == (c ^ '\r' ^ '\n')) ++open.input_begin;
      break;
    }
    if (part) part->push_back(static_cast<char>(c));
    ++taken;
  }
  open.in_line = false;
  return true;
}

void FileTable::WriteOut(int channel, const Where& where) {
  Channel& open = *channels_[channel];
  if (open.output.size() < kBufferBytes) return;
  Work(hooks_->work);
  if (const int error = Flush(open)) {
    // A write that failed closes the file before the error is raised; what did not fit is lost.
    CloseHandle(open.handle);
    channels_[channel].reset();
    RaiseDosError(error, where);
  }
}

// The text goes into the channel's buffer a buffer's room at a time, so that a long line costs the
// buffer and no more.
void FileTable::WriteFileText(int channel, std::string_view text, const Where& where) {
  do {
    std::string& output = OpenedChannel(channels_, channel, true, where).output;
    const std::size_t room = kBufferBytes - output.size();
    output.append(text.substr(0, room));
    text.remove_prefix(text.size() < room ? text.size() : room);
    WriteOut(channel, where);
  } while (!text.empty());
}

void FileTable::WriteFileLine(int channel, std::string_view text, const Where& where) {
  WriteFileText(channel, text, where);
  WriteFileText(channel, "\r\n", where);
}

bool FileTable::AtEndOfFile(int channel, const Where& where) {
  return Peek(OpenedChannel(channels_, channel, false, where), where) < 0;
}

void FileTable::CloseFile(int channel, const Where& where) {
  CheckChannelNumber(channel, where);
  if (!channels_[channel]) return;
  Work(hooks_->work);
  Channel& open = *channels_[channel];
  int error = FinishWriting(open);
  const int closed = CloseHandle(open.handle);
  if (error == 0) error = closed;
  // The channel is free whatever happened while it was written out.
  channels_[channel].reset();
  if (error != 0) RaiseDosError(error, where);
}

void FileTable::CloseAllFiles(const Where& where) {
  int first_error = 0;
  for (int channel = 1; channel < kChannelCount; ++channel) {
    if (!channels_[channel]) continue;
    Channel& open = *channels_[channel];
    int error = FinishWriting(open);
    const int closed = CloseHandle(open.handle);
    if (error == 0) error = closed;
    channels_[channel].reset();
    if (first_error == 0) first_error = error;
  }
  if (first_error != 0) RaiseDosError(first_error, where);
}

void FileTable::Abandon() {
  for (auto& channel : channels_) {
    if (!channel) continue;
    CloseHandle(channel->handle);
    channel.reset();
  }
}

void FileTable::DeleteFile(std::string_view path, const Where& where) {
  PathText name;
  if (const int error = DosPath(path, name)) RaiseDosError(error, where);
  if (OpenOnAnyChannel(channels_, name)) RaiseDosError(kFileAlreadyOpen, where);
  Work(hooks_->work);
  if (const int error = DeleteName(name)) RaiseDosError(error, where);
}

void FileTable::RenameFile(std::string_view old_path, std::string_view new_path, const Where& where) {
  PathText from, to;
  if (const int error = DosPath(old_path, from)) RaiseDosError(error, where);
  if (const int error = DosPath(new_path, to)) RaiseDosError(error, where);
  if (OpenOnAnyChannel(channels_, from)) RaiseDosError(kFileAlreadyOpen, where);
  if (NamesOtherDrive(to)) RaiseDosError(kRenameAcrossDisks, where);
  Work(hooks_->work);
  if (!Exists(from)) RaiseDosError(kFileNotFound, where);
  if (const int error = RenameName(from, to)) RaiseDosError(error, where);
}

// DOS cannot rename over a file, so the switch is three steps: the rewrite takes the replacing name
// (from then on it counts as written whole), the old file goes, the rewrite takes its name. Cut
// off between them, FinishReplaceFile does the rest at the next start: at every moment either the
// old file is in place or the new one is, under its own name or the replacing one.
void FileTable::ReplaceFile(std::string_view from, std::string_view to, const Where& where) {
  PathText from_name, to_name;
  if (const int error = DosPath(from, from_name)) RaiseDosError(error, where);
  if (const int error = DosPath(to, to_name)) RaiseDosError(error, where);
  if (NamesOtherDrive(to_name)) RaiseDosError(kRenameAcrossDisks, where);
  if (OpenOnAnyChannel(channels_, from_name) || OpenOnAnyChannel(channels_, to_name)) {
    RaiseDosError(kFileAlreadyOpen, where);
  }
  Work(hooks_->work);
  if (!Exists(from_name)) RaiseDosError(kFileNotFound, where);
  // A folder where the file should be is refused before any name moves.
  if (const std::int32_t attributes = Attributes(to_name); attributes > 0 && (attributes & kNotAFile) != 0) {
    RaiseDosError(kPathFileAccessError, where);
  }
  CheckWritable(to, where);
  const PathText replacing = ReplacingName(to_name);
  if (Exists(replacing)) {
    if (const int error = DeleteName(replacing)) RaiseDosError(error, where);
  }
  if (const int error = RenameName(from_name, replacing)) RaiseDosError(error, where);
  if (Exists(to_name)) {
    if (const int error = DeleteName(to_name)) {
      // The old file stays (read-only, say): the rewrite goes back to its own name, unused.
      RenameName(replacing, from_name);
      RaiseDosError(error, where);
    }
  }
  if (const int error = RenameName(replacing, to_name)) RaiseDosError(error, where);
}

// DOS refuses to delete a read-only file, but some hosts under DOS (DOSBox) delete what they will
// not let be written: an open for writing asks what DOS would answer.
void FileTable::CheckWritable(std::string_view path, const Where& where) {
  PathText name;
  if (const int error = DosPath(path, name)) RaiseDosError(error, where);
  if (!Exists(name)) return;
  const Opened probe = OpenHandle(name, 1);
  if (probe.error != 0) RaiseDosError(probe.error, where);
  CloseHandle(probe.handle);
}

void FileTable::FinishReplaceFile(std::string_view to, const Where& where) {
  PathText to_name;
  if (const int error = DosPath(to, to_name)) RaiseDosError(error, where);
  const PathText replacing = ReplacingName(to_name);
  if (!Exists(replacing)) return;
  if (Exists(to_name)) {
    if (const int error = DeleteName(to_name)) RaiseDosError(error, where);
  }
  if (const int error = RenameName(replacing, to_name)) RaiseDosError(error, where);
}

}  // namespace keyvane
