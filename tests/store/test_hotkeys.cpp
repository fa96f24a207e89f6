// The hot-key table and the two reassignment lines.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "store/hotkeys.h"

namespace keyvane {
namespace {

std::string KeyText(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }

TEST(HotKeyTable, RowsStandInTheTableOrder) {
  const std::string names = "0987654321QWERTYUIOPASDFGHJKLZXCVBNM";
  const int scans[36] = {129, 128, 127, 126, 125, 124, 123, 122, 121, 120, 16, 17, 18, 19, 20, 21, 22, 23,
                         24,  25,  30,  31,  32,  33,  34,  35,  36,  37,  38, 44, 45, 46, 47, 48, 49, 50};
  ASSERT_EQ(kHotKeyTable.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(kHotKeyTable[i].key_name, names[i]) << i;
    EXPECT_EQ(kHotKeyTable[i].key_code, -scans[i]) << i;
    EXPECT_EQ(FindKeyName(static_cast<std::int16_t>(-scans[i])), names[i]) << i;
  }
}

// Every 16-bit code: accepted exactly when a table row carries it, so no row is unreachable and no
// accepted code lacks its row.
TEST(HotKeyTable, IsHotKeyCodeAcceptsExactlyTheTableCodes) {
  std::set<int> codes;
  for (const HotKeyRow& row : kHotKeyTable) codes.insert(row.key_code);
  for (int code = -32768; code <= 32767; ++code) {
    const auto key_code = static_cast<std::int16_t>(code);
    EXPECT_EQ(IsHotKeyCode(key_code), codes.count(code) == 1) << code;
    if (codes.count(code) == 0) {
      EXPECT_EQ(FindKeyName(key_code), 0) << code;
    }
  }
}

TEST(HotKeyTable, NamedBounds) {
  struct Case {
    std::int16_t code;
    bool accepted;
    char name;
  };
  const Case cases[] = {
      {-129, true, '0'}, {-120, true, '1'}, {-16, true, 'Q'}, {-50, true, 'M'}, {-25, true, 'P'}, {-30, true, 'A'},
      {-38, true, 'L'},  {-44, true, 'Z'},  {0, false, 0},    {27, false, 0},   {1, false, 0},    {255, false, 0},
      {-130, false, 0},  {-119, false, 0},  {-51, false, 0},  {-43, false, 0},  {-39, false, 0},  {-29, false, 0},
      {-26, false, 0},   {-15, false, 0},   {-59, false, 0},  {-72, false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsHotKeyCode(c.code), c.accepted) << c.code;
    if (c.accepted) {
      EXPECT_EQ(FindKeyName(c.code), c.name) << c.code;
    }
  }
}

TEST(CodeTexts, ComeFromTheKeyText) {
  struct Case {
    std::string key_text, first, second;
  };
  const Case cases[] = {
      {KeyText(129), "0", "129"},
      {KeyText(44), "0", "44"},
      {KeyText(30), "0", "30"},
      {KeyText(16), "0", "16"},
      {KeyText(120), "0", "120"},
      {std::string("\xff\x07", 2), "255", "7"},  // no sign, no leading zero: the code of each byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FirstCodeText(c.key_text), c.first);
    EXPECT_EQ(SecondCodeText(c.key_text), c.second);
  }
}

TEST(ReassignmentLines, WorkedExamples) {
  const std::string c1 = "copy a b", c2 = "dir";
  const std::string alt_a_load = ComposeLoadLine(KeyText(30), CloseCommandChain(AppendCommand("", c1)));
  EXPECT_EQ(alt_a_load, "echo \x1b[0;30;\"copy a b\";13p");
  EXPECT_EQ(alt_a_load.size(), 18 + c1.size());
  EXPECT_EQ(ComposeUnloadLine(KeyText(30)), "echo \x1b[0;30;\"\";10p");
  EXPECT_EQ(ComposeUnloadLine(KeyText(30)).size(), 18u);

  const std::string chain = CloseCommandChain(AppendCommand(AppendCommand("", c1), c2));
  EXPECT_EQ(ComposeLoadLine(KeyText(120), chain), "echo \x1b[0;120;\"copy a b\";13;\"dir\";13p");
  EXPECT_EQ(ComposeUnloadLine(KeyText(120)), "echo \x1b[0;120;\"\";10p");
  EXPECT_EQ(ComposeUnloadLine(KeyText(120)).size(), 19u);
}

TEST(ReassignmentLines, ChainsOfPlainCommandsAreTheCommandsBetweenQuotes) {
  struct Case {
    std::vector<std::string> commands;
    std::string closed_chain;
  };
  const Case cases[] = {
      {{"cls"}, ";\"cls\";13p"},
      {{"a", "b", "c"}, ";\"a\";13;\"b\";13;\"c\";13p"},
      {{"  cd \\dos"}, ";\"  cd \\dos\";13p"},      // leading blanks kept inside the quotes
      {{"a;b,c'd"}, ";\"a;b,c'd\";13p"},            // a semicolon goes in unchanged
      {{"\x80\xb3\xff"}, ";\"\x80\xb3\xff\";13p"},  // code page 437 characters unchanged
      {{"ALT+A = x"}, ";\"ALT+A = x\";13p"},
  };
  for (const Case& c : cases) {
    std::string chain;
    for (const std::string& command : c.commands) chain = AppendCommand(chain, command);
    EXPECT_EQ(CloseCommandChain(chain), c.closed_chain);
  }
}

TEST(ReassignmentLines, ShellCharactersGoInAsCodes) {
  struct Case {
    std::string command, piece;
  };
  std::vector<Case> cases = {
      {"dir | more", ";\"dir \";124;\" more\""},
      {"type a.txt > prn", ";\"type a.txt \";62;\" prn\""},
      {"echo 100%", ";\"echo 100\";37"},
      {"find \"x\" a.txt", ";\"find \";34;\"x\";34;\" a.txt\""},
      {"sort < a", ";\"sort \";60;\" a\""},
      {"a>>b", ";\"a\";62;62;\"b\""},
      {"%path%", ";37;\"path\";37"},
      {"   ", ";\"   \""},  // a command of blanks
      {"\x7f", ";127"},
      {std::string("a\0b", 3), ";\"a\";0;\"b\""},
      {"a\rb\n\x1a\x1b", ";\"a\";13;\"b\";10;26;27"},
  };
  // Each of the five alone, at the start, at the end and twice in a row.
  for (char c : std::string("\"%<>|")) {
    const std::string code = std::to_string(static_cast<unsigned char>(c));
    cases.push_back({std::string(1, c), ";" + code});
    cases.push_back({std::string(1, c) + "ab", ";" + code + ";\"ab\""});
    cases.push_back({"ab" + std::string(1, c), ";\"ab\";" + code});
    cases.push_back({"a" + std::string(2, c) + "b", ";\"a\";" + code + ";" + code + ";\"b\""});
    cases.push_back({std::string(2, c), ";" + code + ";" + code});
  }
  for (int control = 1; control < 32; ++control) {
    cases.push_back({"x" + std::string(1, static_cast<char>(control)), ";\"x\";" + std::to_string(control)});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(AppendCommand("", c.command), c.piece) << c.command;
    // A later command gets its ";13" first and the same pieces.
    EXPECT_EQ(AppendCommand(";\"cls\"", c.command), ";\"cls\";13" + c.piece) << c.command;
  }
}

TEST(ReassignmentLines, UnloadLineIsTheSameWhateverTheLoadLineCarries) {
  for (const HotKeyRow& row : kHotKeyTable) {
    const std::string key_text = KeyText(-row.key_code);
    const std::string unload = ComposeUnloadLine(key_text);
    EXPECT_EQ(unload, "echo \x1b[0;" + std::to_string(-row.key_code) + ";\"\";10p");
    for (const std::string command : {"dir", "dir | more", "\"\""}) {
      const std::string load = ComposeLoadLine(key_text, CloseCommandChain(AppendCommand("", command)));
      EXPECT_EQ(ReassignedKey(load), key_text) << load;
    }
    EXPECT_EQ(ReassignedKey(unload), key_text);
  }
}

TEST(ReassignmentLines, ReassignedKeyRefusesOtherLines) {
  for (const std::string line : {"", "echo off", "ECHO \x1b[2A", "echo \x1b[1;33m", "echo \x1b[0;p", "echo \x1b[0;30p",
                                 "echo \x1b[0;1234;\"\";10p", "echo \x1b[0;256;\"\";10p",
                                 "REM -- ALT+A = echo \x1b[0;30;\"x\";13p", "Echo \x1b[0;30;\"x\";13p"}) {
    EXPECT_EQ(ReassignedKey(line), std::nullopt) << line;
  }
}

}  // namespace
}  // namespace keyvane

namespace keyvane {
namespace {

// A LoadLine read back as the console driver reads it: quoted texts and decimal codes give the
// characters the key types, 13 ends a command. Hand-written lines read the same way; a line that is
// no whole reassignment shows as it stands.
TEST(CommandsShown, ReadsALoadLineBackIntoItsCommands) {
  struct Case {
    std::string line;
    std::optional<std::string> echo;  // after "C:\> "; none: the line as it stands
  } cases[] = {
      {"echo \x1b[0;32;\"cd \\games\";13;\"doom\";13p", "cd \\games , doom"},
      {"echo \x1b[0;30;\"dir\";13p", "dir"},
      {"echo \x1b[0;30;\"dir \";124;\" more\";13p", "dir | more"},           // | as a code
      {"echo \x1b[0;30;\"say \";34;\"hi\";34;13p", "say \"hi\""},            // " as a code
      {"echo \x1b[0;30;\"echo 100\";37;13;\"ver\";13p", "echo 100% , ver"},  // % as a code
      {"echo \x1b[0;30;100;105;114;13;118;101;114;13p", "dir , ver"},        // codes only, by hand
      {"echo \x1b[0;30;\"dir\";13;\"ver\"p", "dir , ver"},                   // the last Enter left out
      {"echo \x1b[0;30;\"a;b\";13p", "a;b"},                                 // a ; inside quotes is text
      {"echo \x1b[0;30;13;13p", " , "},                                      // two empty commands
      {"echo \x1b[0;30;\"\";13p", ""},                                       // one empty command
      {"echo \x1b[0;30;\"\";10p", "\n"},                                     // an UnloadLine
      {"echo \x1b[65;\"B\"p", "B"},                                          // an ordinary key: one code
      {"echo \x1b[0;30;\"x\";13p and more", "x"},
      {"echo \x1b[0;30;\"dir;13p", std::nullopt},   // the quote never closes
      {"echo \x1b[0;30;\"dir\";13", std::nullopt},  // no closing p
      {"echo \x1b[0;30;;13p", std::nullopt},
      {"ECHO \x1b[2A", std::nullopt},
      {"REM -- ALT+A = dir", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(CommandsShown(c.line), c.echo ? "C:\\> " + *c.echo : c.line);
  }
}

// Whatever the commands hold, the LoadLine composed of them reads back as the add dialogue's echo:
// the characters written as codes come back as themselves.
TEST(CommandsShown, AComposedLoadLineReadsBackAsTheEcho) {
  const std::vector<std::vector<std::string>> macros = {
      {"dir"},
      {"cd \\games", "doom"},
      {"echo \"100%\" | find \"1\" > out.txt", "type <in"},
      {std::string("a\033b\177c\x01", 6)},
      {std::string(255, 'x'), std::string(255, '|')},
  };
  for (const auto& commands : macros) {
    std::string chain, echo;
    for (std::size_t i = 0; i < commands.size(); ++i) {
      chain = AppendCommand(chain, commands[i]);
      if (i > 0) echo += " , ";
      echo += commands[i];
    }
    const std::string line = ComposeLoadLine(std::string("\0\x20", 2), CloseCommandChain(chain));
    SCOPED_TRACE(line);
    EXPECT_EQ(CommandsShown(line), "C:\\> " + echo);
  }
}

}  // namespace
}  // namespace keyvane
