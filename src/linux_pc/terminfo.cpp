#include "linux_pc/terminfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace keyvane {
namespace {

constexpr int kLegacyMagic = 0432;
constexpr int kWideMagic = 01036;     // numbers of 32 bits
constexpr int kCursorAddress = 10;    // cup, in the order of the string capabilities
constexpr int kAutoRightMargin = 1;   // am, in the order of the boolean capabilities
constexpr int kEatNewlineGlitch = 4;  // xenl
constexpr int kBackColorErase = 28;   // bce

int ShortAt(std::string_view bytes, std::size_t at) {
  const auto low = static_cast<unsigned char>(bytes[at]);
  const auto high = static_cast<unsigned char>(bytes[at + 1]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

std::optional<std::string> ReadSmallFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > (1u << 20)) break;  // no terminal description is that large
  }
  ::close(fd);
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<bool> TerminfoHasCursorAddress(std::string_view compiled) {
  if (compiled.size() < 12) return std::nullopt;
  const int magic = ShortAt(compiled, 0);
  if (magic != kLegacyMagic && magic != kWideMagic) return std::nullopt;
  const int names_size = ShortAt(compiled, 2);
  const int bool_count = ShortAt(compiled, 4);
  const int number_count = ShortAt(compiled, 6);
  const int string_count = ShortAt(compiled, 8);
  if (names_size < 0 || bool_count < 0 || number_count < 0 || string_count < 0) return std::nullopt;
  std::size_t at = 12 + static_cast<std::size_t>(names_size) + static_cast<std::size_t>(bool_count);
  if (at % 2 != 0) ++at;  // the numbers start on an even byte
  at += static_cast<std::size_t>(number_count) * (magic == kWideMagic ? 4 : 2);
  if (string_count <= kCursorAddress) return false;
  const std::size_t offset_at = at + 2 * kCursorAddress;
  if (offset_at + 2 > compiled.size()) return std::nullopt;
  // -1 is absent, -2 cancelled; any other offset into the string table is the capability.
  return ShortAt(compiled, offset_at) >= 0;
}

namespace {

// The boolean capability at `index` in the order of term(5); false where the entry has fewer.
std::optional<bool> BooleanAt(std::string_view compiled, int index) {
  if (compiled.size() < 12) return std::nullopt;
  const int magic = ShortAt(compiled, 0);
  if (magic != kLegacyMagic && magic != kWideMagic) return std::nullopt;
  const int names_size = ShortAt(compiled, 2);
  const int bool_count = ShortAt(compiled, 4);
  if (names_size < 0 || bool_count < 0) return std::nullopt;
  if (bool_count <= index) return false;
  const std::size_t at = 12 + static_cast<std::size_t>(names_size) + static_cast<std::size_t>(index);
  if (at >= compiled.size()) return std::nullopt;
  // 1 is set; 0 unset and -2 (0xFE) cancelled.
  return compiled[at] == 1;
}

}  // namespace

std::optional<bool> TerminfoHasBackColorErase(std::string_view compiled) {
  return BooleanAt(compiled, kBackColorErase);
}

std::optional<bool> TerminfoWrapsAfterLastColumn(std::string_view compiled) {
  const std::optional<bool> margin = BooleanAt(compiled, kAutoRightMargin);
  const std::optional<bool> glitch = BooleanAt(compiled, kEatNewlineGlitch);
  if (!margin || !glitch) return std::nullopt;
  return *margin && *glitch;
}

std::optional<std::string> FullScreenRefusal(const char* term, const std::optional<std::string>& entry) {
  if (term == nullptr || *term == '\0') return std::string("TERM is not set, so the terminal's kind is not known");
  const std::string name = term;
  if (name == "dumb") return "the terminal (TERM=" + name + ") cannot move the cursor";
  if (entry && TerminfoHasCursorAddress(*entry) == false) {
    return "the terminal (TERM=" + name + ") cannot move the cursor";
  }
  return std::nullopt;
}

std::optional<std::string> ReadTerminfoEntry(const std::string& term) {
  if (term.empty() || term.find('/') != std::string::npos || term[0] == '.') return std::nullopt;
  std::vector<std::string> folders;
  if (const char* own = std::getenv("TERMINFO"); own && *own) folders.emplace_back(own);
  if (const char* home = std::getenv("HOME"); home && *home) folders.push_back(std::string(home) + "/.terminfo");
  const char* dirs = std::getenv("TERMINFO_DIRS");
  std::string list = dirs ? dirs : "";
  const std::vector<std::string> defaults = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
  std::size_t start = 0;
  bool defaults_added = false;
  while (dirs && start <= list.size()) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string folder = list.substr(start, end - start);
    if (folder.empty()) {
      // An empty field of TERMINFO_DIRS stands for the system's places.
      folders.insert(folders.end(), defaults.begin(), defaults.end());
      defaults_added = true;
    } else {
      folders.push_back(folder);
    }
    start = end + 1;
  }
  if (!defaults_added) folders.insert(folders.end(), defaults.begin(), defaults.end());
  static const char kHex[] = "0123456789abcdef";
  const auto first = static_cast<unsigned char>(term[0]);
  const std::string letter(1, term[0]);
  const std::string hex{kHex[first >> 4], kHex[first & 15]};
  for (const std::string& folder : folders) {
    for (const std::string& sub : {letter, hex}) {
      if (auto entry = ReadSmallFile(folder + "/" + sub + "/" + term)) return entry;
    }
  }
  return std::nullopt;
}

}  // namespace keyvane
