// Reading a compiled terminfo entry for cursor addressing, and what is refused for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "linux_pc/terminfo.h"

namespace keyvane {
namespace {

void Short(std::string& out, int value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

// A compiled entry in the legacy (0432) or the 32-bit (01036) format, with `cup` at string 10 or
// not; its names and one boolean end on an odd byte, so that the numbers need their padding byte.
std::string Entry(bool wide, bool with_cup, int string_count = 12) {
  const std::string names = "test|a test";
  std::string out;
  Short(out, wide ? 01036 : 0432);
  Short(out, static_cast<int>(names.size()) + 1);
  Short(out, 1);  // booleans
  Short(out, 1);  // numbers
  Short(out, string_count);
  Short(out, 4);  // string table
  out += names;
  out.push_back('\0');
  out.push_back('\x01');
  EXPECT_EQ(out.size() % 2, 1u);
  out.push_back('\0');
  if (wide) {
    out += std::string("\x50\x00\x00\x00", 4);
  } else {
    Short(out, 80);
  }
  for (int i = 0; i < string_count; ++i) Short(out, i == 10 && with_cup ? 0 : -1);
  out += std::string("\x1b[H\0", 4);
  return out;
}

TEST(Terminfo, FindsCursorAddressing) {
  EXPECT_EQ(TerminfoHasCursorAddress(Entry(false, true)), true);
  EXPECT_EQ(TerminfoHasCursorAddress(Entry(false, false)), false);
  EXPECT_EQ(TerminfoHasCursorAddress(Entry(true, true)), true);
  EXPECT_EQ(TerminfoHasCursorAddress(Entry(true, false)), false);
  EXPECT_EQ(TerminfoHasCursorAddress(Entry(false, true, 5)), false);  // too few strings to have it
  EXPECT_EQ(TerminfoHasCursorAddress("not an entry at all"), std::nullopt);
  EXPECT_EQ(TerminfoHasCursorAddress(Entry(false, true).substr(0, 30)), std::nullopt);
  // The system's own descriptions, where they are installed.
  for (const char* folder : {"/lib/terminfo", "/usr/share/terminfo"}) {
    auto read = [&](const std::string& name) -> std::optional<std::string> {
      std::ifstream in(std::string(folder) + "/" + name[0] + "/" + name, std::ios::binary);
      if (!in) return std::nullopt;
      std::stringstream s;
      s << in.rdbuf();
      return s.str();
    };
    if (auto xterm = read("xterm")) {
      EXPECT_EQ(TerminfoHasCursorAddress(*xterm), true) << folder;
    }
    if (auto dumb = read("dumb")) {
      EXPECT_EQ(TerminfoHasCursorAddress(*dumb), false) << folder;
    }
  }
}

// Erasing in the background colour set: where the system's descriptions say so, and not in an
// entry with too few booleans to tell.
TEST(Terminfo, FindsBackColorErase) {
  EXPECT_EQ(TerminfoHasBackColorErase(Entry(false, true)), false);
  EXPECT_EQ(TerminfoHasBackColorErase("not an entry at all"), std::nullopt);
  struct Known {
    const char* name;
    bool bce;
  };
  int found = 0;
  for (const Known& known : {Known{"xterm", true}, Known{"xterm-256color", true}, Known{"screen", false},
                             Known{"vt100", false}, Known{"linux", true}}) {
    for (const char* folder : {"/lib/terminfo", "/usr/share/terminfo"}) {
      std::ifstream in(std::string(folder) + "/" + known.name[0] + "/" + known.name, std::ios::binary);
      if (!in) continue;
      std::stringstream s;
      s << in.rdbuf();
      EXPECT_EQ(TerminfoHasBackColorErase(s.str()), known.bce) << folder << "/" << known.name;
      ++found;
    }
  }
  EXPECT_GT(found, 0) << "no terminal description installed";
}

// Wrapping after the last column with the cursor waiting there (am and xenl both): where the
// system's descriptions say so; a terminal with am alone wraps at once, and is not taken to.
TEST(Terminfo, FindsTheWaitAfterTheLastColumn) {
  EXPECT_EQ(TerminfoWrapsAfterLastColumn(Entry(false, true)), false);
  EXPECT_EQ(TerminfoWrapsAfterLastColumn("not an entry at all"), std::nullopt);
  struct Known {
    const char* name;
    bool wraps;
  };
  int found = 0;
  for (const Known& known : {Known{"xterm", true}, Known{"screen", true}, Known{"tmux", true}, Known{"vt100", true},
                             Known{"ansi", false}, Known{"dumb", false}}) {
    for (const char* folder : {"/lib/terminfo", "/usr/share/terminfo"}) {
      std::ifstream in(std::string(folder) + "/" + known.name[0] + "/" + known.name, std::ios::binary);
      if (!in) continue;
      std::stringstream s;
      s << in.rdbuf();
      EXPECT_EQ(TerminfoWrapsAfterLastColumn(s.str()), known.wraps) << folder << "/" << known.name;
      ++found;
    }
  }
  EXPECT_GT(found, 0) << "no terminal description installed";
}

std::optional<std::string> Entries(const std::string& term) {
  if (term == "glass") return Entry(false, false);
  if (term == "screen") return Entry(true, true);
  return std::nullopt;
}

TEST(Terminfo, RefusesWhatCannotShowAFullScreen) {
  EXPECT_TRUE(FullScreenRefusal(nullptr, std::nullopt));
  EXPECT_TRUE(FullScreenRefusal("", std::nullopt));
  EXPECT_TRUE(FullScreenRefusal("dumb", Entries("dumb")));
  EXPECT_TRUE(FullScreenRefusal("glass", Entries("glass")));
  EXPECT_FALSE(FullScreenRefusal("screen", Entries("screen")));
  // A kind with no description to be found is given the benefit of the doubt.
  EXPECT_FALSE(FullScreenRefusal("xterm-unknown-here", Entries("xterm-unknown-here")));
}

}  // namespace
}  // namespace keyvane
