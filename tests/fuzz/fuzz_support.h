// What the fuzz targets share: a check that aborts with a message (libFuzzer then keeps the input),
// a reader over the fuzzer's bytes, a small seeded generator, and a reading of DOS text lines
// written from the rules of the file services rather than taken from their code, so that a target
// can compare what the program read or wrote with what it should have.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_folder.h"

namespace keyvane::fuzz {

[[noreturn]] inline void Fail(const char* file, int line, const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n%s\n", file, line, what, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

#define FUZZ_CHECK(condition, detail)                                                  \
  do {                                                                                 \
    if (!(condition)) ::keyvane::fuzz::Fail(__FILE__, __LINE__, #condition, (detail)); \
  } while (false)

// Bytes shown so that a failure message can be read: printable ASCII as is, the rest as \xNN.
inline std::string Visible(std::string_view bytes, std::size_t limit = 400) {
  std::string out;
  static const char kHex[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 32 && c < 127 && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  if (bytes.size() > limit) out += "...(" + std::to_string(bytes.size()) + " bytes)";
  return out;
}

// The fuzzer's bytes, taken from the front; past the end every read gives zeros.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::size_t left() const { return size_ - at_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t Word() {
    auto low = Byte();
    return static_cast<std::uint16_t>(low | (Byte() << 8));
  }
  // Up to `count` bytes (fewer at the end).
  std::string_view Bytes(std::size_t count) {
    std::size_t n = count < left() ? count : left();
    std::string_view view(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return view;
  }
  std::string_view Rest() { return Bytes(left()); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// splitmix64: enough to spread one seed byte over many choices, the same on every machine.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 .. bound-1
  std::size_t Below(std::size_t bound) { return bound == 0 ? 0 : static_cast<std::size_t>(Next() % bound); }

 private:
  std::uint64_t state_;
};

// The lines a DOS program reads from a text file: byte 26 ends the data, NULs are dropped, a CR or
// an LF ends a line, and the other one right after it belongs to the ending (CR LF, LF CR); the
// last line needs no ending. No data at all is no line at all. No line holds a CR or an LF.
inline std::vector<std::string> DosLines(std::string_view bytes) {
  std::string data;
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) == 26) break;
    if (c != '\0') data.push_back(c);
  }
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < data.size()) {
    std::string line;
    while (i < data.size()) {
      const char c = data[i++];
      if (c == '\r' || c == '\n') {
        if (i < data.size() && (data[i] == '\r' || data[i] == '\n') && data[i] != c) ++i;
        break;
      }
      line.push_back(c);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// What a file of these lines holds when the program writes them: each line and CR LF.
inline std::string CrlfBytes(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// A CommentLine as the store recognises one: the line begins "REM -- ALT+" and a key name.
inline bool BeginsEntry(std::string_view line) {
  if (line.size() < 12 || line.substr(0, 11) != "REM -- ALT+") return false;
  return (line[11] >= 'A' && line[11] <= 'Z') || (line[11] >= '0' && line[11] <= '9');
}
// The CommentLine of one key: its key name is the 12th character.
inline bool BeginsEntryOf(std::string_view line, char key) { return BeginsEntry(line) && line[11] == key; }

// In step, as the store means it: the same number of lines, and wherever either script has a
// CommentLine the other has the same line. A missing UnloadScript is never in step.
inline bool LinesInStep(const std::vector<std::string>& load, const std::optional<std::vector<std::string>>& unload) {
  if (!unload || unload->size() != load.size()) return false;
  for (std::size_t i = 0; i < load.size(); ++i) {
    if ((BeginsEntry(load[i]) || BeginsEntry((*unload)[i])) && load[i] != (*unload)[i]) {
      return false;
    }
  }
  return true;
}

inline std::optional<std::string> ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteHostFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// One folder for the whole process, emptied before each input: creating a folder per input would
// cost more than most inputs take to run.
class ScratchDrive : public support::TempFolder {
 public:
  ScratchDrive() : support::TempFolder("keyvane-fuzz") {}
};

}  // namespace keyvane::fuzz
