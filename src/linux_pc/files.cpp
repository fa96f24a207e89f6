#include "pc/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <utility>

#include "pc/dos_error.h"
#include "linux_pc/host_files.h"
#include "linux_pc/host_io.h"

namespace keyvane {

namespace fs = std::filesystem;
using Where = std::source_location;
using host::RaiseHostError;
using host::RaiseNoRegularFile;
using host::StatEntry;
using host::UniqueFd;

namespace {

// Reads and writes go through buffers of this size, so a channel's memory does not follow the file.
constexpr std::size_t kBufferBytes = 64 * 1024;
// Appending looks for the end-of-file mark (Ctrl-Z) only this far back from the end, as DOS tools do.
constexpr std::size_t kAppendScanBytes = 128;
constexpr unsigned char kCtrlZ = 26;
constexpr int kChannelCount = 256;
constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
};

}  // namespace

struct FileTable::Channel {
  UniqueFd fd;
  FileMode mode = FileMode::kRead;
  fs::path host_path;
  Identity identity;

  // Reading: a window of the file; `data_ended` once a Ctrl-Z has been met, which is never taken.
  std::unique_ptr<char[]> input;
  std::size_t input_begin = 0;
  std::size_t input_end = 0;
  bool host_ended = false;
  bool data_ended = false;
  // Between the pieces of one line (ReadFileLinePart): the line has begun.
  bool in_line = false;
  // Where in the window the next CR, LF, NUL and Ctrl-Z stand (input_end for none, kUnknown before
  // it is looked for): each is looked for once per time it is passed, not byte by byte.
  std::array<std::size_t, 4> next_stops{};

  // Writing: what is not yet written to the host file.
  std::string output;
};

namespace {

using Channel = FileTable::Channel;

void CallHook(const FaultHook& hook, FileOperation operation, const fs::path& path) {
  if (hook) hook(operation, path);
}

// Refills the input window; false at the end of the host file.
bool Fill(Channel& channel, const FaultHook& hook, const Where& where) {
  if (channel.host_ended) return false;
  CallHook(hook, FileOperation::kRead, channel.host_path);
  ssize_t count;
  do {
    count = ::read(channel.fd.get(), channel.input.get(), kBufferBytes);
  } while (count < 0 && errno == EINTR);
  if (count < 0) RaiseHostError(errno, HostErrorContext::kFile, channel.host_path, where);
  channel.input_begin = 0;
  channel.input_end = static_cast<std::size_t>(count);
  channel.next_stops.fill(kUnknown);
  if (count == 0) channel.host_ended = true;
  return count > 0;
}

// Peek past NULs, a refill or the end of the data.
[[gnu::noinline]] int PeekFar(Channel& channel, const FaultHook& hook, const Where& where) {
  while (true) {
    if (channel.data_ended) return -1;
    if (channel.input_begin == channel.input_end && !Fill(channel, hook, where)) return -1;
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

// The next character of the data without taking it, NUL bytes passed over (they are dropped
// wherever they stand); -1 when the data has ended (end of the file, or Ctrl-Z next).
inline int Peek(Channel& channel, const FaultHook& hook, const Where& where) {
  if (!channel.data_ended && channel.input_begin < channel.input_end) {
    const auto c = static_cast<unsigned char>(channel.input[channel.input_begin]);
    if (c != 0 && c != kCtrlZ) return c;
  }
  return PeekFar(channel, hook, where);
}

// Where in the window the next `byte` stands at or after input_begin (input_end for none), looked
// for once per time it is passed.
std::size_t NextOf(Channel& channel, std::size_t k, char byte) {
  std::size_t& next = channel.next_stops[k];
  if (next == kUnknown || next < channel.input_begin) {
    const char* from = channel.input.get() + channel.input_begin;
    const void* found = std::memchr(from, byte, channel.input_end - channel.input_begin);
    next = found ? static_cast<std::size_t>(static_cast<const char*>(found) - channel.input.get()) : channel.input_end;
  }
  return next;
}

bool IsStop(char c) { return c == '\r' || c == '\n' || c == '\0' || static_cast<unsigned char>(c) == kCtrlZ; }

// The first CR, LF, NUL or Ctrl-Z in [from, end), else end: eight bytes at a time, for the few
// dozen bytes of a usual line, where a library search costs more in its start than in its looking.
[[gnu::always_inline]] inline const char* FirstStop(const char* from, const char* end) {
#if defined(__SSE2__)
  // Sixteen bytes at a time where the processor has it.
  const __m128i highest = _mm_set1_epi8(static_cast<char>(kCtrlZ));
  for (; end - from >= 16; from += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    // A bit for each byte of at most 26: every stop is one, and so are the other controls.
    auto low = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, highest), bytes)));
    for (; low != 0; low &= low - 1) {
      const char* at = from + std::countr_zero(low);
      if (IsStop(*at)) return at;
    }
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    while (end - from >= 8) {
      std::uint64_t word;
      std::memcpy(&word, from, sizeof word);
      // A high bit for each byte below 27 (every stop is one, and so are the other controls); the
      // lowest of them is exact.
      const std::uint64_t low = (word - kOnes * (kCtrlZ + 1)) & ~word & kHighs;
      if (low == 0) {
        from += 8;
        continue;
      }
      const char* at = from + std::countr_zero(low) / 8;
      if (IsStop(*at)) return at;
      from = at + 1;  // a tab or another control character: ordinary here
    }
  }
  for (; from < end; ++from) {
    if (IsStop(*from)) return from;
  }
  return end;
}

// Where the run of ordinary characters at input_begin ends: at the next CR, LF, NUL or Ctrl-Z, else
// at the end of the window.
[[gnu::always_inline]] inline std::size_t NextStop(Channel& channel) {
  constexpr std::size_t kNear = 128;
  const char* window = channel.input.get();
  const std::size_t near = std::min(channel.input_end, channel.input_begin + kNear);
  const std::size_t stop = static_cast<std::size_t>(FirstStop(window + channel.input_begin, window + near) - window);
  if (stop < near || near == channel.input_end) return stop;
  // A long run: each stop looked for through the window once per time it is passed.
  return std::min({NextOf(channel, 0, '\r'), NextOf(channel, 1, '\n'), NextOf(channel, 2, '\0'),
                   NextOf(channel, 3, static_cast<char>(kCtrlZ))});
}

// Writes out everything pending. A write that does not fit, or fails otherwise, raises its error;
// the caller closes the channel.
void Flush(Channel& channel, const FaultHook& hook, const Where& where) {
  std::size_t done = 0;
  while (done < channel.output.size()) {
    CallHook(hook, FileOperation::kWrite, channel.host_path);
    ssize_t count = ::write(channel.fd.get(), channel.output.data() + done, channel.output.size() - done);
    if (count < 0) {
      if (errno == EINTR) continue;
      RaiseHostError(errno, HostErrorContext::kFile, channel.host_path, where);
    }
    done += static_cast<std::size_t>(count);
  }
  channel.output.clear();
  // One long line may have grown the buffer; give that memory back rather than keep it for the
  // rest of the file.
  if (channel.output.capacity() > 2 * kBufferBytes) {
    channel.output.shrink_to_fit();
    channel.output.reserve(kBufferBytes);
  }
}

// Where appending to an open file of `size` bytes goes on: from the first Ctrl-Z among its last
// bytes, else from its end. The one place this rule is kept.
off_t EndMarkOf(int fd, off_t size, const fs::path& host_path, const FaultHook& hook, const Where& where) {
  if (size <= 0) return size;
  const auto scan = static_cast<std::size_t>(std::min<off_t>(size, static_cast<off_t>(kAppendScanBytes)));
  const off_t scan_start = size - static_cast<off_t>(scan);
  char tail[kAppendScanBytes];
  std::size_t got = 0;
  CallHook(hook, FileOperation::kRead, host_path);
  while (got < scan) {
    ssize_t count = ::pread(fd, tail + got, scan - got, scan_start + static_cast<off_t>(got));
    if (count < 0) {
      if (errno == EINTR) continue;
      RaiseHostError(errno, HostErrorContext::kFile, host_path, where);
    }
    if (count == 0) break;
    got += static_cast<std::size_t>(count);
  }
  if (const void* mark = std::memchr(tail, kCtrlZ, got)) {
    return scan_start + (static_cast<const char*>(mark) - tail);
  }
  return size;
}

// Appending goes on from the first Ctrl-Z among the last bytes of the file; that mark and what
// follows it are cut, so the file holds no Ctrl-Z afterwards.
void CutAtEndMark(Channel& channel, off_t size, const FaultHook& hook, const Where& where) {
  const off_t cut = EndMarkOf(channel.fd.get(), size, channel.host_path, hook, where);
  if (cut < size) {
    CallHook(hook, FileOperation::kWrite, channel.host_path);
    if (::ftruncate(channel.fd.get(), cut) != 0) {
      RaiseHostError(errno, HostErrorContext::kFile, channel.host_path, where);
    }
  }
  if (::lseek(channel.fd.get(), 0, SEEK_END) < 0) {
    RaiseHostError(errno, HostErrorContext::kFile, channel.host_path, where);
  }
}

void FlushFolder(const fs::path& folder, const FaultHook& hook, const Where& where) {
  CallHook(hook, FileOperation::kSync, folder);
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) RaiseHostError(errno, HostErrorContext::kPath, folder, where);
  // Some file systems cannot flush a folder; the rename has been made all the same.
  if (::fsync(fd.get()) != 0 && errno != EINVAL) RaiseHostError(errno, HostErrorContext::kFile, folder, where);
}

// Flushes a file to the disk; given `like` (the file it is to replace), it takes that file's
// permissions first, and its owner where this run may give it (as root): a store of mode 600 keeps
// its commands private through every rewrite.
void FlushFile(const fs::path& file, const FaultHook& hook, const Where& where, const struct stat* like = nullptr) {
  CallHook(hook, FileOperation::kSync, file);
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) RaiseHostError(errno, HostErrorContext::kFile, file, where);
  if (like) {
    // The owner before the mode: a change of owner may clear the set-id bits.
    if (::geteuid() == 0 && ::fchown(fd.get(), like->st_uid, like->st_gid) != 0) {
      RaiseHostError(errno, HostErrorContext::kFile, file, where);
    }
    if (::fchmod(fd.get(), like->st_mode & 07777) != 0) RaiseHostError(errno, HostErrorContext::kFile, file, where);
  }
  if (::fsync(fd.get()) != 0 && errno != EINVAL) RaiseHostError(errno, HostErrorContext::kFile, file, where);
}

// DOS refuses to write, replace or delete a read-only file, whoever asks: a file without any write
// permission is one, and so is one that this run may not write.
void RefuseUnwritable(const struct stat& info, const fs::path& host_path, const Where& where) {
  if (!S_ISREG(info.st_mode)) RaiseNoRegularFile(info.st_mode, host_path, where);
  if ((info.st_mode & 0222) == 0) {
    RaiseDosError(kPathFileAccessError, where, HostFailure{host_path.string(), "read-only file"});
  }
  if (::faccessat(AT_FDCWD, host_path.c_str(), W_OK, AT_EACCESS) != 0) {
    RaiseHostError(errno, HostErrorContext::kFile, host_path, where);
  }
}

}  // namespace

struct FileTable::Hooks {
  FaultHook joined;  // what every host operation calls: the two below
  FaultHook test;
  std::function<void()> work;

  void Join() {
    if (!work) {
      joined = test;
      return;
    }
    joined = [this](FileOperation operation, const fs::path& path) {
      work();
      if (test) test(operation, path);
    };
  }
};

FileTable::FileTable(DriveC& drive) : drive_(drive), hooks_(std::make_unique<Hooks>()) {}

void FileTable::set_fault_hook(FaultHook hook) {
  hooks_->test = std::move(hook);
  hooks_->Join();
}

void FileTable::set_work_hook(std::function<void()> hook) {
  hooks_->work = std::move(hook);
  hooks_->Join();
}

FileTable::~FileTable() {
  for (int channel = 1; channel < kChannelCount; ++channel) {
    try {
      CloseFile(channel);
    } catch (...) {
      // Nobody is left to hear of it; the descriptor is closed all the same.
    }
  }
}

namespace {

void CheckChannelNumber(int channel, const Where& where) {
  if (channel < 1 || channel >= kChannelCount) RaiseDosError(kBadFileNameOrNumber, where);
}

// The 55 rule: a file open on any channel may be read again, but not written, deleted or renamed.
bool OpenOnAnyChannel(const std::unique_ptr<Channel>* channels, const struct stat& info) {
  for (int channel = 1; channel < kChannelCount; ++channel) {
    const Channel* open = channels[channel].get();
    if (open && open->identity.device == info.st_dev && open->identity.inode == info.st_ino) return true;
  }
  return false;
}

}  // namespace

void FileTable::OpenFile(std::string_view path, FileMode mode, int channel, const Where& where) {
  CheckChannelNumber(channel, where);
  if (channels_[channel]) RaiseDosError(kFileAlreadyOpen, where);
  const fs::path host_path = drive_.Resolve(path, where);

  std::optional<struct stat> info = StatEntry(host_path, HostErrorContext::kFile, where);
  if (info && !S_ISREG(info->st_mode)) RaiseNoRegularFile(info->st_mode, host_path, where);
  if (!info && mode == FileMode::kRead) RaiseDosError(kFileNotFound, where);
  if (info && mode != FileMode::kRead && OpenOnAnyChannel(channels_, *info)) RaiseDosError(kFileAlreadyOpen, where);
  if (info && mode != FileMode::kRead) RefuseUnwritable(*info, host_path, where);

  int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  switch (mode) {
    case FileMode::kRead: flags |= O_RDONLY; break;
    case FileMode::kWrite: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case FileMode::kAppend: flags |= O_RDWR | O_CREAT; break;
  }
  CallHook(hooks_->joined, FileOperation::kOpen, host_path);
  auto opened = std::make_unique<Channel>();
  opened->fd = UniqueFd(::open(host_path.c_str(), flags, 0666));
  if (opened->fd.get() < 0) {
    // The file was there a moment ago, or its folder was: something moved under us.
    RaiseHostError(errno, mode == FileMode::kRead ? HostErrorContext::kFile : HostErrorContext::kPath, host_path,
                   where);
  }
  struct stat opened_info {};
  if (::fstat(opened->fd.get(), &opened_info) != 0) RaiseHostError(errno, HostErrorContext::kFile, host_path, where);
  if (!S_ISREG(opened_info.st_mode)) RaiseNoRegularFile(opened_info.st_mode, host_path, where);
  // O_NONBLOCK was only there so that a FIFO put in the file's place cannot hang the open.
  const int status = ::fcntl(opened->fd.get(), F_GETFL);
  if (status < 0 || ::fcntl(opened->fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
    RaiseHostError(errno, HostErrorContext::kFile, host_path, where);
  }
  opened->mode = mode;
  opened->host_path = host_path;
  opened->identity = {opened_info.st_dev, opened_info.st_ino};
  if (mode == FileMode::kRead) {
    // Not zero-filled: only what a read has put there is ever looked at.
    opened->input = std::make_unique_for_overwrite<char[]>(kBufferBytes);
  } else {
    opened->output.reserve(kBufferBytes);
    if (mode == FileMode::kAppend) CutAtEndMark(*opened, opened_info.st_size, hooks_->joined, where);
  }
  channels_[channel] = std::move(opened);
}

namespace {

// The open channel for reading or writing; a channel not open in that mode is a bad number.
Channel& Opened(std::unique_ptr<Channel>* channels, int channel, bool for_writing, const Where& where) {
  CheckChannelNumber(channel, where);
  Channel* open = channels[channel].get();
  if (open == nullptr || (open->mode != FileMode::kRead) != for_writing) RaiseDosError(kBadFileNameOrNumber, where);
  return *open;
}

}  // namespace

bool FileTable::TakeLine(int channel, std::string* part, std::size_t limit, const Where& where) {
  Channel& open = Opened(channels_, channel, false, where);
  if (!open.in_line && !open.data_ended && open.input_begin < open.input_end) {
    // Most lines are ordinary characters ended by CR LF within the window: taken in one step.
    const std::size_t stop = NextStop(open);
    const std::size_t length = stop - open.input_begin;
    if (stop + 1 < open.input_end && open.input[stop] == '\r' && open.input[stop + 1] == '\n' && length <= limit) {
      try {
        if (part) part->append(open.input.get() + open.input_begin, length);
      } catch (const std::bad_alloc&) {
        RaiseDosError(kOutOfStringSpace, where);
      }
      open.input_begin = stop + 2;
      return true;
    }
  }
  if (!open.in_line) {
    if (Peek(open, hooks_->joined, where) < 0) RaiseDosError(kInputPastEndOfFile, where);
    open.in_line = true;
  }
  std::size_t taken = 0;
  for (;;) {
    if ((open.input_begin == open.input_end || open.data_ended) && Peek(open, hooks_->joined, where) < 0) break;
    const char* begin = open.input.get() + open.input_begin;
    const auto first = static_cast<unsigned char>(*begin);
    if (first == 0) {  // dropped wherever it stands
      ++open.input_begin;
      continue;
    }
    if (first == kCtrlZ) {  // the data ends here, and the mark is never taken
      open.data_ended = true;
      break;
    }
    if (taken == limit) return false;
    // Take the run of ordinary characters at once; a long line is then no slower than a short one.
    const std::size_t run = std::min(NextStop(open) - open.input_begin, limit - taken);
    const char* stop = begin + run;
    if (stop != begin) {
      try {
        if (part) part->append(begin, stop);
      } catch (const std::bad_alloc&) {
        // A line longer than the memory left: DOS runs out of string space.
        RaiseDosError(kOutOfStringSpace, where);
      }
      open.input_begin += static_cast<std::size_t>(stop - begin);
      taken += static_cast<std::size_t>(stop - begin);
      continue;
    }
    // What stopped the run, a CR or an LF, ends the line; the other one right after it belongs to
    // the ending (CR LF, LF CR), anything else stays.
    const char ending = *begin;
    ++open.input_begin;
    if (Peek(open, hooks_->joined, where) == (ending ^ '\r' ^ '\n')) ++open.input_begin;
    break;
  }
  open.in_line = false;
  return true;
}

void FileTable::WriteOut(int channel, const Where& where) {
  Channel& open = *channels_[channel];
  if (open.output.size() < kBufferBytes) return;
  try {
    Flush(open, hooks_->joined, where);
  } catch (...) {
    // A write that failed closes the file before the error is raised; what did not fit is lost.
    channels_[channel].reset();
    throw;
  }
}

void FileTable::WriteFileText(int channel, std::string_view text, const Where& where) {
  Opened(channels_, channel, true, where).output.append(text);
  WriteOut(channel, where);
}

void FileTable::WriteFileLine(int channel, std::string_view text, const Where& where) {
  Channel& open = Opened(channels_, channel, true, where);
  // Room for the line and its ending at once: a long line is copied once, not grown into twice.
  open.output.reserve(open.output.size() + text.size() + 2);
  open.output.append(text);
  open.output.append("\r\n");
  WriteOut(channel, where);
}

bool FileTable::AtEndOfFile(int channel, const Where& where) {
  return Peek(Opened(channels_, channel, false, where), hooks_->joined, where) < 0;
}

void FileTable::CloseFile(int channel, const Where& where) {
  CheckChannelNumber(channel, where);
  // The channel is free from here on, whatever happens while it is written out.
  std::unique_ptr<Channel> open = std::move(channels_[channel]);
  if (!open) return;
  if (open->mode != FileMode::kRead) Flush(*open, hooks_->joined, where);
  CallHook(hooks_->joined, FileOperation::kClose, open->host_path);
  if (::close(open->fd.Release()) != 0 && errno != EINTR) {
    RaiseHostError(errno, HostErrorContext::kFile, open->host_path, where);
  }
}

void FileTable::CloseAllFiles(const Where& where) {
  std::exception_ptr first_error;
  for (int channel = 1; channel < kChannelCount; ++channel) {
    try {
      CloseFile(channel, where);
    } catch (const DosError&) {
      if (!first_error) first_error = std::current_exception();
    }
  }
  if (first_error) std::rethrow_exception(first_error);
}

void FileTable::Abandon() {
  for (auto& channel : channels_) channel.reset();
}

std::size_t FileTable::HeldBytes(int channel) const {
  if (channel < 1 || channel >= kChannelCount || !channels_[channel]) return 0;
  const Channel& open = *channels_[channel];
  return open.mode == FileMode::kRead ? kBufferBytes : open.output.capacity();
}

void FileTable::DeleteFile(std::string_view path, const Where& where) {
  const fs::path host_path = drive_.Resolve(path, where);
  std::optional<struct stat> info = StatEntry(host_path, HostErrorContext::kFile, where);
  if (!info) RaiseDosError(kFileNotFound, where);
  if (S_ISDIR(info->st_mode)) RaiseNoRegularFile(info->st_mode, host_path, where);
  if (OpenOnAnyChannel(channels_, *info)) RaiseDosError(kFileAlreadyOpen, where);
  CallHook(hooks_->joined, FileOperation::kDelete, host_path);
  if (::unlink(host_path.c_str()) != 0) RaiseHostError(errno, HostErrorContext::kFile, host_path, where);
}

void FileTable::RenameFile(std::string_view old_path, std::string_view new_path, const Where& where) {
  const fs::path old_host = drive_.Resolve(old_path, where);
  std::optional<struct stat> old_info = StatEntry(old_host, HostErrorContext::kFile, where);
  if (!old_info) RaiseDosError(kFileNotFound, where);
  if (OpenOnAnyChannel(channels_, *old_info)) RaiseDosError(kFileAlreadyOpen, where);
  if (NamesOtherDrive(new_path)) RaiseDosError(kRenameAcrossDisks, where);
  const fs::path new_host = drive_.Resolve(new_path, where);
  // The new name is taken even when it is the old file under another case: DOS names have none.
  if (StatEntry(new_host, HostErrorContext::kFile, where)) RaiseDosError(kFileAlreadyExists, where);
  CallHook(hooks_->joined, FileOperation::kRename, old_host);
  // RENAME_NOREPLACE keeps a file that appears under the new name meanwhile; where the file system
  // cannot do that, the check above has to do.
  int result = ::renameat2(AT_FDCWD, old_host.c_str(), AT_FDCWD, new_host.c_str(), RENAME_NOREPLACE);
  if (result != 0 && (errno == EINVAL || errno == ENOSYS)) result = ::rename(old_host.c_str(), new_host.c_str());
  if (result != 0) RaiseHostError(errno, HostErrorContext::kRename, old_host, where);
}

void FileTable::ReplaceFile(std::string_view from, std::string_view to, const Where& where) {
  const fs::path from_host = drive_.Resolve(from, where);
  std::optional<struct stat> from_info = StatEntry(from_host, HostErrorContext::kFile, where);
  if (!from_info) RaiseDosError(kFileNotFound, where);
  if (!S_ISREG(from_info->st_mode)) RaiseNoRegularFile(from_info->st_mode, from_host, where);
  if (NamesOtherDrive(to)) RaiseDosError(kRenameAcrossDisks, where);
  const fs::path to_host = drive_.Resolve(to, where);
  std::optional<struct stat> to_info = StatEntry(to_host, HostErrorContext::kFile, where);
  if (to_info) RefuseUnwritable(*to_info, to_host, where);
  if (OpenOnAnyChannel(channels_, *from_info) || (to_info && OpenOnAnyChannel(channels_, *to_info))) {
    RaiseDosError(kFileAlreadyOpen, where);
  }
  // The new content is on the disk before its name is; then the name is switched in one step and
  // the folder flushed, so a crash leaves either the old file or the new one, never neither.
  FlushFile(from_host, hooks_->joined, where, to_info ? &*to_info : nullptr);
  CallHook(hooks_->joined, FileOperation::kReplace, from_host);
  if (::rename(from_host.c_str(), to_host.c_str()) != 0) {
    RaiseHostError(errno, HostErrorContext::kRename, from_host, where);
  }
  FlushFolder(to_host.parent_path(), hooks_->joined, where);
}

void FileTable::CheckWritable(std::string_view path, const Where& where) {
  const fs::path host_path = drive_.Resolve(path, where);
  if (std::optional<struct stat> info = StatEntry(host_path, HostErrorContext::kFile, where)) {
    RefuseUnwritable(*info, host_path, where);
  }
}

// The Linux PC replaces a file by one rename: never left half done.
void FileTable::FinishReplaceFile(std::string_view, const Where&) {}

// ---------------------------------------------------------------------------------------------
// The interpreter's files

// Nothing is pending when it goes (every Append has reached the host), so closing only lets go of
// the descriptor, which asks nothing of the drive.
ShellFile::~ShellFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t ShellFile::ReadAt(std::uint64_t offset, char* buffer, std::size_t size, const Where& where) {
  CallHook(hook_, FileOperation::kRead, host_path_);
  ssize_t got;
  do {
    got = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  if (got < 0) RaiseHostError(errno, HostErrorContext::kFile, host_path_, where);
  return static_cast<std::size_t>(got);
}

void ShellFile::Append(std::string_view text, const Where& where) {
  std::size_t done = 0;
  while (done < text.size()) {
    CallHook(hook_, FileOperation::kWrite, host_path_);
    ssize_t count = ::write(fd_, text.data() + done, text.size() - done);
    if (count < 0) {
      if (errno == EINTR) continue;
      RaiseHostError(errno, HostErrorContext::kFile, host_path_, where);
    }
    done += static_cast<std::size_t>(count);
  }
}

std::unique_ptr<ShellFile> FileTable::OpenForShell(std::string_view path, ShellAccess access, const Where& where) {
  const fs::path host_path = drive_.Resolve(path, where);
  std::optional<struct stat> info = StatEntry(host_path, HostErrorContext::kFile, where);
  if (info && !S_ISREG(info->st_mode)) RaiseNoRegularFile(info->st_mode, host_path, where);
  if (!info && access == ShellAccess::kRead) RaiseDosError(kFileNotFound, where);
  // O_NONBLOCK: a FIFO put in the file's place between the look and the open must not hang it.
  int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  switch (access) {
    case ShellAccess::kRead: flags |= O_RDONLY; break;
    case ShellAccess::kCreate: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case ShellAccess::kAppend: flags |= O_RDWR | O_CREAT | O_APPEND; break;
  }
  CallHook(hooks_->joined, FileOperation::kOpen, host_path);
  UniqueFd fd(::open(host_path.c_str(), flags, 0666));
  if (fd.get() < 0) {
    RaiseHostError(errno, access == ShellAccess::kRead ? HostErrorContext::kFile : HostErrorContext::kPath, host_path,
                   where);
  }
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) RaiseHostError(errno, HostErrorContext::kFile, host_path, where);
  if (!S_ISREG(opened.st_mode)) RaiseNoRegularFile(opened.st_mode, host_path, where);
  const int status = ::fcntl(fd.get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
    RaiseHostError(errno, HostErrorContext::kFile, host_path, where);
  }
  if (access == ShellAccess::kAppend && opened.st_size > 0) {
    // Appending goes on over a closing end-of-file mark.
    char last = 0;
    CallHook(hooks_->joined, FileOperation::kRead, host_path);
    if (::pread(fd.get(), &last, 1, opened.st_size - 1) == 1 && last == kCtrlZ) {
      CallHook(hooks_->joined, FileOperation::kTruncate, host_path);
      if (::ftruncate(fd.get(), opened.st_size - 1) != 0) {
        RaiseHostError(errno, HostErrorContext::kFile, host_path, where);
      }
    }
  }
  return std::unique_ptr<ShellFile>(new ShellFile(fd.Release(), host_path, hooks_->joined));
}

bool FileTable::IsFile(std::string_view path, const Where& where) {
  // A drive folder moved or removed under the run is no missing file: its error goes on.
  drive_.Root(where);
  try {
    const fs::path host_path = drive_.Resolve(path);
    struct stat info {};
    return ::stat(host_path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  } catch (const DosError&) {
    return false;
  }
}

}  // namespace keyvane
