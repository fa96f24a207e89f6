// What a real DOS takes: the bytes the console driver keeps for a reassignment line, and the two
// warnings at their limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/dos_limits.h"
#include "store/hotkeys.h"

namespace keyvane {
namespace {

TEST(ReassignmentBytes, CountsTheKeysCodeBytesAndWhatTheKeyTypes) {
  struct Case {
    std::string line;
    std::optional<std::size_t> bytes;
  } cases[] = {
      {"echo \x1b[0;30;\"dir\";13p", 2 + 3 + 1},
      {"echo \x1b[0;30;\"\";10p", 2 + 0 + 1},  // an UnloadLine
      {"echo \x1b[0;129;\"cd \\\";13;\"dir /w\";13p", 2 + 4 + 1 + 6 + 1},
      {"echo \x1b[0;30;\"dir \";124;\" more\";13p", 2 + 4 + 1 + 5 + 1},
      {"echo \x1b[0;30;\"a;b\";13p", 2 + 3 + 1},  // a ; inside quotes is text
      {"echo \x1b[0;30;\"x\";13p and more", 2 + 1 + 1},
      {"echo \x1b[65;\"B\"p", 1 + 1},  // an ordinary key has one code byte
      {"ECHO \x1b[2A", std::nullopt},
      {"REM -- ALT+A = dir", std::nullopt},
      {"echo \x1b[0;30;\"dir;13p", std::nullopt},   // the quote never closes
      {"echo \x1b[0;30;\"dir\";13", std::nullopt},  // no closing p
      {"echo \x1b[0;30;;13p", std::nullopt},
      {"echo \x1b[0;30;\"dir\"x13p", std::nullopt},
      {"echo \x1b[", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ReassignmentBytes(c.line), c.bytes);
  }
}

// Whatever a command holds, the driver keeps each of its characters once and the Enter after it:
// the characters written as decimal codes count one byte each, like the others.
TEST(ReassignmentBytes, AComposedLoadLineKeepsEveryTypedCharacterOnce) {
  const std::vector<std::vector<std::string>> macros = {
      {"dir"},
      {"cd \\games", "doom"},
      {"echo \"100%\" | find \"1\" > out.txt"},
      {std::string("a\033b\177c\x01", 6), "type <in"},
      {std::string(255, 'x'), std::string(255, '|')},
  };
  for (const auto& commands : macros) {
    std::string chain;
    std::size_t typed = 0;
    for (const std::string& command : commands) {
      chain = AppendCommand(std::move(chain), command);
      typed += command.size() + 1;
    }
    const std::string line = ComposeLoadLine(std::string("\0\x1e", 2), CloseCommandChain(chain));
    SCOPED_TRACE(line);
    EXPECT_EQ(ReassignmentBytes(line), 2 + typed);
  }
}

TEST(DosLimits, WarnJustOverEachLimitAndNotAtIt) {
  EXPECT_EQ(BatchLineWarning(std::string(126, 'x')), "");
  EXPECT_EQ(BatchLineWarning(std::string(127, 'x')), "");
  EXPECT_EQ(BatchLineWarning(std::string(128, 'x')), "DOS reads 127 characters of a line, this one has 128");
}

// The driver's room as MACROS.BAT fills it at a start: entry by entry, a reassignment kept where it
// fits in what is left; a key's entry again takes its first one's place; a line DOS cuts takes
// nothing and is named apart.
TEST(DriverRoom, NamesTheKeysItLeavesUnboundInTheirOrder) {
  struct Entry {
    char key;
    std::size_t length;
    std::optional<std::size_t> bytes;
    bool kept = true;
  };
  struct Case {
    std::vector<Entry> entries;
    std::string unbound, cut, warnings;
  } cases[] = {
      {{{'A', 40, 100}, {'B', 40, 100}}, "", "", ""},
      {{{'A', 40, 100}, {'B', 40, 101, false}}, "B", "", "ANSI.SYS keeps 200 of these 201 bytes, unbound: B"},
      // A smaller one still fits after one that did not.
      {{{'A', 40, 150}, {'B', 40, 60, false}, {'C', 40, 50}, {'D', 40, 9, false}},
       "BD",
       "",
       "ANSI.SYS keeps 200 of these 269 bytes, unbound: B D"},
      // Hand-edited, A twice: its second reassignment takes the first one's place.
      {{{'A', 40, 150}, {'A', 40, 150}, {'B', 40, 60, false}},
       "B",
       "",
       "ANSI.SYS keeps 200 of these 360 bytes, unbound: B"},
      // B's later entry fits where its first did not.
      {{{'A', 40, 150}, {'B', 40, 60, false}, {'B', 40, 50}}, "", "", ""},
      {{{'A', 128, 120}, {'B', 127, 120}}, "", "A", "Too long for DOS: A"},
      {{{'A', 128, 120}, {'B', 127, 120}, {'C', 100, 90, false}, {'D', 4000, std::nullopt}},
       "C",
       "AD",
       "Too long for DOS: A D   ANSI.SYS keeps 200 of these 210 bytes, unbound: C"},
      {{{'A', 20, std::nullopt, false}}, "", "", ""},  // no reassignment at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warnings);
    DriverRoom room;
    for (const Entry& entry : c.entries) {
      EXPECT_EQ(room.Add(entry.key, entry.length, entry.bytes), entry.kept) << entry.key;
    }
    EXPECT_EQ(room.unbound(), c.unbound);
    EXPECT_EQ(room.cut(), c.cut);
    EXPECT_EQ(room.Warnings(), c.warnings);
  }
}

}  // namespace
}  // namespace keyvane
