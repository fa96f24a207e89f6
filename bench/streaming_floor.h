// The streaming floor of the store's operations: the least work that lists, deletes or replaces an
// entry of the two scripts and runs them, written straight on POSIX calls with none of Keyvane's
// code. It does what Keyvane does to the same files: the scripts filtered in lockstep, a line at a
// time and never held whole (a line longer than the buffer is streamed through it); the rewrite
// files written, flushed to the disk and renamed over the scripts, each followed by a flush of the
// folder; and the old UnloadScript and the new LoadScript read the way a command interpreter must
// (every line found and its command told, "@echo off" heeded, REM passed over, ECHO's text handed
// to the console, here a buffer, whose escape sequences are told apart and each reassignment kept
// in a table as a console driver keeps it); the key check and the add read the LoadScript for the
// key's CommentLine, and the add checks the scripts in step and rewrites both with the entry at
// the end, swapped in with no script run. It takes the scripts as the benchmarks make them (lines ended by
// CR LF), which is all a floor needs; the benchmarks compare its files with Keyvane's byte for byte.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

namespace keyvane::bench::floor {

constexpr std::size_t kBufferBytes = 64 * 1024;
// At a line's start at least this much of it is in the buffer, so that its start can be looked at.
constexpr std::size_t kHeadBytes = 64;

inline void Check(bool ok, const char* what) {
  if (!ok) {
    std::perror(what);
    std::abort();
  }
}

// A file read a buffer at a time, handing out each line in pieces without its CR LF.
class Reader {
 public:
  explicit Reader(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    Check(fd_ >= 0, "open for reading");
  }
  ~Reader() { ::close(fd_); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Starts the next line; false at the end of the file. head() is then at least kHeadBytes of the
  // line (or all of it).
  bool Start() {
    if (end_ - begin_ < kHeadBytes) Refill();
    return begin_ < end_;
  }
  // The line's bytes in the buffer from here on, up to its end or the buffer's.
  std::string_view head() const {
    const void* lf = std::memchr(buffer_ + begin_, '\n', end_ - begin_);
    std::size_t stop = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - buffer_) : end_;
    if (lf && stop > begin_ && buffer_[stop - 1] == '\r') --stop;
    return {buffer_ + begin_, stop - begin_};
  }
  // Hands the rest of the line to `piece` (CR LF left out) and goes past its end.
  template <class Piece>
  void Finish(Piece&& piece) {
    for (;;) {
      const void* lf = std::memchr(buffer_ + begin_, '\n', end_ - begin_);
      if (lf) {
        std::size_t stop = static_cast<std::size_t>(static_cast<const char*>(lf) - buffer_);
        const std::size_t next = stop + 1;
        if (stop > begin_ && buffer_[stop - 1] == '\r') --stop;
        piece(std::string_view(buffer_ + begin_, stop - begin_));
        begin_ = next;
        return;
      }
      // Keep a CR at the buffer's end: it may be the line's ending.
      std::size_t stop = end_;
      if (stop > begin_ && buffer_[stop - 1] == '\r') --stop;
      piece(std::string_view(buffer_ + begin_, stop - begin_));
      begin_ = stop;
      if (!Refill() && end_ - begin_ <= 1) {
        begin_ = end_;
        return;
      }
    }
  }
  void Skip() {
    Finish([](std::string_view) {});
  }

 private:
  // Moves what is left to the front and reads on; false at the end of the file.
  bool Refill() {
    std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    const ssize_t got = ::read(fd_, buffer_ + end_, kBufferBytes - end_);
    Check(got >= 0, "read");
    end_ += static_cast<std::size_t>(got);
    return got > 0;
  }

  int fd_;
  char buffer_[kBufferBytes];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// A file written a buffer at a time, flushed to the disk before it is closed.
class Writer {
 public:
  explicit Writer(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {
    Check(fd_ >= 0, "open for writing");
    buffer_.reserve(2 * kBufferBytes);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  void Put(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kBufferBytes) Drain();
    if (bytes.size() > kBufferBytes) {
      Write(bytes);
      return;
    }
    buffer_.append(bytes);
  }
  void Line(std::string_view text) {
    Put(text);
    Put("\r\n");
  }
  void Close() {
    Drain();
    Check(::fsync(fd_) == 0, "fsync");
    Check(::close(fd_) == 0, "close");
  }

 private:
  void Drain() {
    Write(buffer_);
    buffer_.clear();
  }
  void Write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t done = ::write(fd_, bytes.data(), bytes.size());
      Check(done > 0, "write");
      bytes.remove_prefix(static_cast<std::size_t>(done));
    }
  }
  int fd_;
  std::string buffer_;
};

// An entry's CommentLine: "REM -- ALT+" and a capital letter or a digit.
inline char EntryKey(std::string_view head) {
  if (head.size() < 12 || head.substr(0, 11) != "REM -- ALT+") return 0;
  const char key = head[11];
  return (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9') ? key : 0;
}

// Rename over the old name, then the folder flushed, as a swap that survives a crash needs.
inline void Swap(const std::filesystem::path& from, const std::filesystem::path& to) {
  Check(::rename(from.c_str(), to.c_str()) == 0, "rename");
  const int folder = ::open(to.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  Check(folder >= 0, "open folder");
  Check(::fsync(folder) == 0, "fsync folder");
  ::close(folder);
}

// The console a script's ECHO text goes to: plain text kept (a buffer's worth at most), and each
// escape sequence (ESC, '[', its parameters, a final letter) told apart; a reassignment (final 'p')
// is kept in a table by its key's code, the string that follows the code replacing the key's old one.
class Console {
 public:
  void Show(std::string_view text) {
    for (char c : text) {
      if (state_ == kText) {
        if (c == '\x1b') {
          state_ = kEscape;
        } else {
          if (text_.size() >= kBufferBytes) text_.clear();
          text_.push_back(c);
        }
      } else if (state_ == kEscape) {
        state_ = c == '[' ? kParameters : kText;
        sequence_.clear();
      } else if (c >= '@' && c <= '~' && c != '[' && !quoted_) {
        if (c == 'p') Reassign();
        state_ = kText;
      } else {
        if (c == '"') quoted_ = !quoted_;
        sequence_.push_back(c);
      }
    }
  }
  std::size_t reassigned() const { return reassigned_; }

 private:
  // "0;K;..." or "K;...": the key's code, then what it types.
  void Reassign() {
    std::size_t at = 0;
    int code = 0;
    auto number = [&] {
      int value = 0;
      while (at < sequence_.size() && sequence_[at] >= '0' && sequence_[at] <= '9') value = value * 10 + (sequence_[at++] - '0');
      if (at < sequence_.size() && sequence_[at] == ';') ++at;
      return value;
    };
    code = number();
    if (code == 0) code = 256 + number();
    if (code >= static_cast<int>(table_.size())) return;
    table_[static_cast<std::size_t>(code)].assign(sequence_, at);
    ++reassigned_;
  }
  enum State { kText, kEscape, kParameters };
  State state_ = kText;
  bool quoted_ = false;
  std::string text_;
  std::string sequence_;
  std::array<std::string, 512> table_{};
  std::size_t reassigned_ = 0;
};

// Runs a batch file as a command interpreter must: each line found, '@' and blanks passed over,
// "echo off" heeded, a remark passed over to its end, ECHO's text (the line's rest) handed to the
// console. Returns the bytes handed over.
inline std::size_t RunScript(const std::filesystem::path& path, Console& console) {
  Reader script(path);
  bool echo = true;
  std::size_t shown = 0;
  auto show = [&](std::string_view text) {
    console.Show(text);
    shown += text.size();
  };
  while (script.Start()) {
    std::string_view head = script.head();
    std::size_t at = 0;
    while (at < head.size() && (head[at] == ' ' || head[at] == '@')) ++at;
    auto is = [&](std::string_view word) {
      return head.size() >= at + word.size() && strncasecmp(head.data() + at, word.data(), word.size()) == 0;
    };
    if (is("rem ") || head.size() == at) {
      script.Skip();
    } else if (is("echo off")) {
      echo = false;
      script.Skip();
    } else if (is("echo ")) {
      if (echo) show(head.substr(0, at));
      // From the text's start to the line's end, then the line break.
      std::size_t skip = at + 5;
      script.Finish([&](std::string_view piece) {
        const std::size_t drop = std::min(skip, piece.size());
        show(piece.substr(drop));
        skip -= drop;
      });
      show("\r\n");
    } else {
      script.Skip();
    }
  }
  return shown;
}

// Whether the LoadScript holds an entry of the key: read up to its CommentLine.
inline bool FindEntry(const std::filesystem::path& folder, char key) {
  Reader load(folder / "MACROS.BAT");
  while (load.Start()) {
    if (EntryKey(load.head()) == key) return true;
    load.Skip();
  }
  return false;
}

// Whether the scripts are in step: as many lines, and the same CommentLines at the same places.
inline bool InStep(const std::filesystem::path& folder) {
  Reader load(folder / "MACROS.BAT");
  Reader unload(folder / "UNMAC.BAT");
  for (;;) {
    const bool more = load.Start();
    if (more != unload.Start()) return false;
    if (!more) return true;
    const char key = EntryKey(load.head());
    if (key != EntryKey(unload.head())) return false;
    if (key && load.head().substr(0, kHeadBytes) != unload.head().substr(0, kHeadBytes)) return false;
    load.Skip();
    unload.Skip();
  }
}

// What the listing needs: the text from its 8th character, at most 37 characters of it, of each of
// the first 38 entries (the places on its screen); how many more there are; and the bytes the
// console driver keeps for every entry's reassignment (the line after its CommentLine), which the
// listing adds up.
struct Listing {
  std::string fields;
  long left_out = 0;
  std::size_t reassigned_bytes = 0;
};
inline Listing List(const std::filesystem::path& folder) {
  constexpr long kPlaces = 38;
  Reader load(folder / "MACROS.BAT");
  Listing listing;
  long listed = 0;
  bool after_entry = false;
  while (load.Start()) {
    std::string_view head = load.head();
    if (after_entry) {
      // What the driver keeps: a byte for each number, and each character of a quoted text.
      std::size_t bytes = 0;
      bool quoted = false;
      bool in_number = false;
      load.Finish([&](std::string_view piece) {
        for (char c : piece) {
          if (quoted) {
            quoted = c != '"';
            bytes += quoted;
          } else if (c >= '0' && c <= '9') {
            bytes += !in_number;
            in_number = true;
          } else {
            quoted = c == '"';
            in_number = false;
          }
        }
      });
      listing.reassigned_bytes += bytes;
      after_entry = false;
      continue;
    }
    after_entry = EntryKey(head) != 0;
    if (after_entry && listed < kPlaces) {
      std::string field(head.substr(7, 37));
      field.resize(37, ' ');
      listing.fields += field;
      ++listed;
    } else if (after_entry) {
      ++listing.left_out;
    }
    load.Skip();
  }
  return listing;
}

// Filters both scripts in lockstep into their rewrites, dropping the entries `drop` picks (the
// CommentLine and the two lines after it), then `extra_load` and `extra_unload` (each an entry's
// three lines, or empty) at the end; runs the old UnloadScript, swaps both in (the UnloadScript
// first), runs the new LoadScript. Without `console` (an add) no script is run.
template <class Drop>
void Rewrite(const std::filesystem::path& folder, Drop&& drop, std::string_view extra_load,
             std::string_view extra_unload, Console* console) {
  {
    Reader load(folder / "MACROS.BAT");
    Reader unload(folder / "UNMAC.BAT");
    Writer load_fix(folder / "MACROS.FIX");
    Writer unload_fix(folder / "UNMAC.FIX");
    int dropping = 0;
    while (load.Start()) {
      Check(unload.Start(), "the scripts are out of step");
      if (dropping == 0 && EntryKey(load.head()) && drop(load.head())) dropping = 3;
      if (dropping > 0) {
        --dropping;
        load.Skip();
        unload.Skip();
        continue;
      }
      load.Finish([&](std::string_view piece) { load_fix.Put(piece); });
      load_fix.Put("\r\n");
      unload.Finish([&](std::string_view piece) { unload_fix.Put(piece); });
      unload_fix.Put("\r\n");
    }
    load_fix.Put(extra_load);
    unload_fix.Put(extra_unload);
    load_fix.Close();
    unload_fix.Close();
  }
  if (console) RunScript(folder / "UNMAC.BAT", *console);
  Swap(folder / "UNMAC.FIX", folder / "UNMAC.BAT");
  Swap(folder / "MACROS.FIX", folder / "MACROS.BAT");
  if (console) RunScript(folder / "MACROS.BAT", *console);
}

}  // namespace keyvane::bench::floor
