// Replays a fuzz target without libFuzzer: runs its entry point over every file of the folders (or
// the files) named on the command line, in name order, and then over seeded mutations of them, so
// that ctest keeps the corpus passing with any compiler and under the sanitizers.
//
//   fuzz_x_replay [--mutations=N] FOLDER_OR_FILE...
//
// A target that finds a broken invariant aborts, which fails the test. No file found fails too: a
// corpus that has gone missing must not pass as an empty one.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The input being run, kept where the abort handler can write it out: a mutation that breaks an
// invariant is then there to be replayed alone, and to be added to the corpus.
const std::string* running = nullptr;

extern "C" void SaveRunningInput(int signal_number) {
  if (running != nullptr) {
    const int fd = ::open("replay-failure.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      ssize_t ignored = ::write(fd, running->data(), running->size());
      (void)ignored;
      ::close(fd);
    }
    static const char kNote[] = "the failing input is in replay-failure.bin\n";
    ssize_t ignored = ::write(2, kNote, sizeof kNote - 1);
    (void)ignored;
  }
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void Run(const std::string& bytes) {
  running = &bytes;
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  running = nullptr;
}

std::uint64_t state = 0x5EED;
std::uint64_t Next() {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
std::size_t Below(std::size_t bound) { return bound == 0 ? 0 : static_cast<std::size_t>(Next() % bound); }

// A few of libFuzzer's own kinds of change: flip a bit, set a byte, insert, erase, repeat a piece,
// or splice in a piece of another input.
std::string Mutate(std::string bytes, const std::vector<std::string>& corpus) {
  int changes = 1 + static_cast<int>(Below(4));
  for (int k = 0; k < changes; ++k) {
    switch (Below(6)) {
      case 0:
        if (!bytes.empty()) bytes[Below(bytes.size())] ^= static_cast<char>(1 << Below(8));
        break;
      case 1:
        if (!bytes.empty()) bytes[Below(bytes.size())] = static_cast<char>(Next());
        break;
      case 2:
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(Below(bytes.size() + 1)), static_cast<char>(Next()));
        break;
      case 3:
        if (!bytes.empty()) {
          std::size_t at = Below(bytes.size());
          bytes.erase(at, 1 + Below(std::min<std::size_t>(8, bytes.size() - at)));
        }
        break;
      case 4:
        if (!bytes.empty() && bytes.size() < 65536) {
          std::size_t at = Below(bytes.size());
          std::string piece = bytes.substr(at, 1 + Below(16));
          bytes.insert(Below(bytes.size() + 1), piece);
        }
        break;
      default: {
        const std::string& other = corpus[Below(corpus.size())];
        if (!other.empty()) {
          std::size_t at = Below(other.size());
          bytes.insert(Below(bytes.size() + 1), other.substr(at, 1 + Below(64)));
        }
        break;
      }
    }
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mutations = 0;
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.rfind("--mutations=", 0) == 0) {
      mutations = static_cast<std::size_t>(std::strtoul(argv[i] + 12, nullptr, 10));
      continue;
    }
    std::filesystem::path path(arg);
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::directory_iterator(path))
        if (entry.is_regular_file()) files.push_back(entry.path());
    } else if (std::filesystem::is_regular_file(path)) {
      files.push_back(path);
    } else {
      std::fprintf(stderr, "no such corpus: %s\n", argv[i]);
      return 2;
    }
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "the corpus is empty\n");
    return 2;
  }
  std::vector<std::string> corpus;
  for (const auto& file : files) {
    std::fprintf(stderr, "replaying %s\n", file.c_str());
    corpus.push_back(ReadAll(file));
    Run(corpus.back());
  }
  std::signal(SIGABRT, SaveRunningInput);
  for (std::size_t m = 0; m < mutations; ++m) {
    const std::string mutated = Mutate(corpus[m % corpus.size()], corpus);
    Run(mutated);
  }
  std::fprintf(stderr, "%zu inputs and %zu mutations passed\n", corpus.size(), mutations);
  return 0;
}
