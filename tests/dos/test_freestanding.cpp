// What the DOS build needs of the shared code, checked with its compiler's flags: the store, the
// kit and the screens reach none of the host's headers through ours, and use nothing but the error
// path to raise and catch. That they compile freestanding without exceptions, warnings as errors,
// is the DOS build's own work (KEYVANE.EXE and tests/dos/freestanding, made before these tests).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace keyvane::support {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = KEYVANE_SOURCE_DIR;

// The DOS build's flags that decide what compiles (src/dos/toolchain.cmake), warnings as errors.
const std::string kDosFlags =
    "-m16 -march=i386 -std=c++20 -ffreestanding -fno-exceptions -fno-rtti -fsyntax-only -Wall -Wextra -Werror";

struct Compiled {
  bool ok = false;
  std::string messages;
};

Compiled CompileForDos(const fs::path& file) {
  TempFolder scratch("keyvane-freestanding");
  const fs::path log = scratch / "messages.txt";
  const std::string command = std::string(KEYVANE_DOS_CXX) + " " + kDosFlags + " -I'" + (kSource / "src").string() +
                              "' '" + file.string() + "' >'" + log.string() + "' 2>&1";
  Compiled result;
  result.ok = std::system(command.c_str()) == 0;
  result.messages = scratch.Read("messages.txt").value_or("");
  return result;
}

// Why nothing can be compiled for DOS here, or empty.
std::string MissingCompiler() {
  if (!fs::exists(KEYVANE_DOS_CXX)) return "g++-12 is not installed";
  TempFolder scratch("keyvane-freestanding");
  scratch.Write("probe.cpp", "#include <string>\nunsigned f() { return std::string(\"a\").size(); }\n");
  if (!CompileForDos(scratch / "probe.cpp").ok) {
    return "g++'s 32-bit headers are missing (g++-12-multilib): bash .ci/setup --dos installs them";
  }
  return "";
}

// What goes into the DOS build from the shared code: every source of the store, the kit and the
// screens but the Linux program's entry.
std::vector<fs::path> SharedSources() {
  std::vector<fs::path> sources;
  for (const char* room : {"src/store", "src/kit", "src/screens"}) {
    for (const fs::directory_entry& entry : fs::directory_iterator(kSource / room)) {
      if (entry.path().extension() == ".cpp" && entry.path().filename() != "main.cpp") sources.push_back(entry.path());
    }
  }
  std::sort(sources.begin(), sources.end());
  return sources;
}

// The headers of ours that `file` reaches, as the DOS compiler finds them.
std::vector<fs::path> ProjectHeadersOf(const fs::path& file) {
  TempFolder scratch("keyvane-freestanding");
  const fs::path list = scratch / "depends.txt";
  const std::string command = std::string(KEYVANE_DOS_CXX) + " " + kDosFlags + " -MM -MF '" + list.string() + "' -I'" +
                              (kSource / "src").string() + "' '" + file.string() + "' 2>/dev/null";
  std::vector<fs::path> headers;
  if (std::system(command.c_str()) != 0) return headers;
  std::istringstream words(scratch.Read("depends.txt").value_or(""));
  for (std::string word; words >> word;) {
    if (word.size() > 2 && word.ends_with(".h")) headers.push_back(fs::path(word).lexically_normal());
  }
  return headers;
}

// The host's own headers among the ones `header` includes: the ones a freestanding build lacks,
// or whose library code it lacks (the filesystem, the map, runtime_error, POSIX, streams).
std::vector<std::string> HostIncludesOf(const fs::path& header) {
  static const std::vector<std::string> kHostHeaders = {
      "filesystem", "stdexcept", "map",     "set",      "unordered_map", "iostream", "fstream", "sstream",
      "thread",     "mutex",     "csignal", "signal.h", "unistd.h",      "fcntl.h",  "cstdio",  "chrono"};
  std::ifstream in(header, std::ios::binary);
  std::vector<std::string> found;
  for (std::string line; std::getline(in, line);) {
    const std::size_t open = line.find("#include <");
    if (open == std::string::npos) continue;
    const std::size_t name = open + 10;
    const std::string included = line.substr(name, line.find('>', name) - name);
    if (included.starts_with("sys/") ||
        std::find(kHostHeaders.begin(), kHostHeaders.end(), included) != kHostHeaders.end()) {
      found.push_back(header.filename().string() + ": <" + included + ">");
    }
  }
  return found;
}

std::vector<std::string> HostIncludesReachedFrom(const fs::path& file) {
  std::vector<std::string> found = HostIncludesOf(file);
  for (const fs::path& header : ProjectHeadersOf(file)) {
    const std::vector<std::string> more = HostIncludesOf(header);
    found.insert(found.end(), more.begin(), more.end());
  }
  return found;
}

// Compiling is not the whole of it: the 32-bit host headers are there, so a host header would
// compile and fail only at the link. The shared code reaches no header of ours that includes one.
TEST(Freestanding, TheSharedCodeReachesOnlyHostFreeHeaders) {
  if (const std::string missing = MissingCompiler(); !missing.empty()) GTEST_SKIP() << missing;
  for (const fs::path& file : SharedSources()) {
    ASSERT_FALSE(ProjectHeadersOf(file).empty()) << file;
    EXPECT_EQ(HostIncludesReachedFrom(file), std::vector<std::string>{}) << file;
  }
  // The same look finds the Linux PC's own headers.
  TempFolder scratch("keyvane-freestanding");
  scratch.Write("linux_pc.cpp", "#include \"linux_pc/host_pc.h\"\n");
  const std::vector<std::string> found = HostIncludesReachedFrom(scratch / "linux_pc.cpp");
  EXPECT_NE(std::find(found.begin(), found.end(), "host_pc.h: <filesystem>"), found.end())
      << ::testing::PrintToString(found);
  EXPECT_NE(std::find(found.begin(), found.end(), "host_files.h: <filesystem>"), found.end())
      << ::testing::PrintToString(found);
}

// The DOS build would prove nothing if these flags let an exception through.
TEST(Freestanding, TheDosFlagsRefuseTryAndThrow) {
  if (const std::string missing = MissingCompiler(); !missing.empty()) GTEST_SKIP() << missing;
  TempFolder scratch("keyvane-freestanding");
  scratch.Write("throws.cpp", "#include \"pc/error_path.h\"\nvoid f() { throw 1; }\n");
  scratch.Write("catches.cpp", "void g();\nvoid f() {\n  try {\n    g();\n  } catch (...) {}\n}\n");
  for (const char* file : {"throws.cpp", "catches.cpp"}) {
    const Compiled compiled = CompileForDos(scratch / file);
    EXPECT_FALSE(compiled.ok) << file;
    EXPECT_NE(compiled.messages.find("exception handling disabled"), std::string::npos) << compiled.messages;
  }
}

// The source with its comments, string literals and character literals blanked out.
std::string CodeOnly(const std::string& text) {
  std::string code = text;
  enum { kCode, kLineComment, kBlockComment, kString, kChar } state = kCode;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    switch (state) {
      case kCode:
        if (c == '/' && next == '/') state = kLineComment;
        if (c == '/' && next == '*') state = kBlockComment;
        if (c == '"') state = kString;
        if (c == '\'') state = kChar;
        if (state != kCode) code[i] = ' ';
        continue;
      case kLineComment:
        if (c == '\n') state = kCode;
        break;
      case kBlockComment:
        if (c == '*' && next == '/') {
          code[i + 1] = ' ';
          ++i;
          state = kCode;
        }
        break;
      case kString:
      case kChar:
        if (c == '\\') {
          code[i] = ' ';
          if (i + 1 < code.size()) code[++i] = ' ';
          continue;
        }
        if (c == (state == kString ? '"' : '\'')) state = kCode;
        break;
    }
    if (code[i] != '\n') code[i] = ' ';
  }
  return code;
}

// The words of `code` among try, catch and throw, each with its line.
std::vector<std::string> ExceptionWords(const std::string& code) {
  std::vector<std::string> found;
  int line = 1;
  std::string word;
  for (std::size_t i = 0; i <= code.size(); ++i) {
    const char c = i < code.size() ? code[i] : '\n';
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      word += c;
      continue;
    }
    if (word == "try" || word == "catch" || word == "throw") found.push_back(word + " on line " + std::to_string(line));
    word.clear();
    if (c == '\n') ++line;
  }
  return found;
}

TEST(Freestanding, TheWordFinderSeesCodeOnly) {
  EXPECT_EQ(ExceptionWords(CodeOnly("// try this\nint tryst; /* throw */ const char* s = \"catch \\\" throw\";\n"
                                    "char q = '\\''; void f() { throw 1; }\n")),
            std::vector<std::string>{"throw on line 3"});
}

// The screen kit goes into the DOS build with the screens and the store.
TEST(Freestanding, ScreensAndStoreHoldNoTryCatchOrThrow) {
  for (const char* room : {"src/screens", "src/kit", "src/store"}) {
    for (const fs::directory_entry& entry : fs::directory_iterator(kSource / room)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      const std::vector<std::string> found = ExceptionWords(CodeOnly(text.str()));
      EXPECT_TRUE(found.empty()) << entry.path() << ": " << ::testing::PrintToString(found)
                                 << " (raise and catch through pc/error_path.h instead)";
    }
  }
}

}  // namespace
}  // namespace keyvane::support
