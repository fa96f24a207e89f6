// The listing on the virtual PC: the whole screen, cell by cell, for stores of every size.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "dialogue_scenes.h"

namespace keyvane {
namespace {

using namespace scenes;

const std::string kAllKeys = "0987654321QWERTYUIOPASDFGHJKLZXCVBNM";

// The screen the listing must show, as characters and attributes.
struct ListingScreen {
  std::array<std::string, 26> rows;          // [1..25], 80 characters each
  std::array<std::array<int, 81>, 26> attr;  // 0: any foreground on background 1

  // `warning`: the console driver's buffer is passed; it shares row 23 with the overflow note.
  explicit ListingScreen(const std::vector<std::string>& fields, const std::string& overflow_note = "",
                         const std::string& full_warning = "") {
    for (auto& row : rows) row = std::string(80, ' ');
    for (auto& row : attr) row.fill(0);
    Put(1, 32, "Hot-Keys & Notes", OnBlue(14));
    for (std::size_t i = 0; i < fields.size() && i < 38; ++i) {
      std::string field = fields[i].substr(0, 37);
      field.resize(37, ' ');
      Put(3 + static_cast<int>(i) / 2, i % 2 == 0 ? 2 : 40, field, OnBlue(15));
    }
    Put(2, 2, std::string(77, '\xC4'), OnBlue(7));
    Put(22, 2, std::string(77, '\xC4'), OnBlue(7));
    for (int row = 3; row <= 21; ++row) Put(row, 39, "\xB3", OnBlue(7));
    if (fields.empty()) Put(11, 32, " No Macros Found ", 12 + 4 * 16 + 128);
    const std::string gap = !overflow_note.empty() && !full_warning.empty() ? "   " : "";
    // The row holds 79 columns; the warning is cut at their end.
    const std::string warning = full_warning.substr(0, 79 - overflow_note.size() - gap.size());
    const int start = CentreColumn(overflow_note + gap + warning);
    if (!overflow_note.empty()) Put(23, start, overflow_note, OnBlue(14));
    if (!warning.empty()) Put(23, start + static_cast<int>(overflow_note.size() + gap.size()), warning, OnBlue(12));
    Put(24, 25, " Press any Key to Continue ", 0 + 7 * 16);
  }
  void Put(int row, int column, const std::string& text, int attribute) {
    rows[static_cast<std::size_t>(row)].replace(static_cast<std::size_t>(column - 1), text.size(), text);
    for (std::size_t k = 0; k < text.size(); ++k)
      attr[static_cast<std::size_t>(row)][static_cast<std::size_t>(column) + k] = attribute;
  }
  void Expect(const VirtualPc& vpc) const {
    for (int row = 1; row <= 25; ++row) {
      ASSERT_EQ(vpc.Text(row, 1, 80), rows[static_cast<std::size_t>(row)]) << "row " << row;
      for (int column = 1; column <= 80; ++column) {
        const int want = attr[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
        const int got = vpc.Attribute(row, column);
        if (want != 0)
          ASSERT_EQ(got, want) << row << "," << column;
        else
          ASSERT_EQ(got & 0xF0, 16) << row << "," << column;  // a blank on background 1
      }
    }
    EXPECT_FALSE(vpc.frame().cursor_shown);
  }
};

struct Listing : ::testing::Test {
  TempDrive drive;
  VirtualPc vpc{drive};
  bool Run() { return RunProgram(vpc).exited; }
};

// What ANSI.SYS keeps of the stored keys, said where it is more than its buffer, with the keys it
// leaves unbound.
std::string BufferWarning(std::size_t bytes, std::string_view unbound) {
  if (bytes <= 200) return "";
  std::string warning = "ANSI.SYS keeps 200 of these " + std::to_string(bytes) + " bytes, unbound:";
  for (const char key : unbound) warning += std::string(" ") + key;
  return warning;
}

// A store of `count` entries, one per hot key in table order, and the fields they list as. Each
// entry's key types "echo K" and Enter: 9 bytes in the console driver with its two code bytes.
Store Entries(int count, std::vector<std::string>* fields) {
  Store store;
  for (int i = 0; i < count; ++i) {
    const char key = kAllKeys[static_cast<std::size_t>(i)];
    const std::string note = "note of " + std::string(1, key);
    store.Add(key, note, ";\"echo " + std::string(1, key) + "\";13p");
    fields->push_back(std::string("ALT+") + key + " = " + note);
  }
  return store;
}

TEST_F(Listing, EveryStoreSizeFillsTheColumnsLeftToRightTopToBottom) {
  for (int count : {0, 1, 2, 3, 4, 35, 36}) {
    SCOPED_TRACE(count);
    TempDrive fresh;
    VirtualPc run(fresh);
    std::vector<std::string> fields;
    const Store store = Entries(count, &fields);
    store.WriteTo(fresh);
    run.device.Type("v");
    EXPECT_FALSE(RunProgram(run).exited);
    // 22 keys of 9 bytes fill 198 of the driver's 200: the keys after them are left unbound.
    const std::string unbound = count > 22 ? kAllKeys.substr(22, static_cast<std::size_t>(count - 22)) : "";
    ListingScreen(fields, "", BufferWarning(9 * static_cast<std::size_t>(count), unbound)).Expect(run);
    store.Expect(fresh);
  }
}

TEST_F(Listing, PlacesStandWhereTheOrderPutsThem) {
  std::vector<std::string> fields;
  Entries(36, &fields).WriteTo(drive);
  vpc.device.Type("v");
  EXPECT_FALSE(Run());
  EXPECT_EQ(vpc.Text(3, 2, 9), "ALT+0 = n");
  EXPECT_EQ(vpc.Text(3, 40, 9), "ALT+9 = n");
  EXPECT_EQ(vpc.Text(4, 2, 9), "ALT+8 = n");
  EXPECT_EQ(vpc.Text(20, 40, 9), "ALT+M = n");
  EXPECT_EQ(vpc.Text(21, 1, 80), std::string(38, ' ') + "\xB3" + std::string(41, ' '));
}

TEST_F(Listing, A29CharacterNoteFillsItsFieldAndAnEmptyNoteShowsTheMarkerOnly) {
  const std::string long_note(29, 'L');
  const Store store = Store().Add('A', long_note, ";\"dir\";13p").Add('B', "", ";\"ver\";13p");
  store.WriteTo(drive);
  vpc.device.Type("v");
  EXPECT_FALSE(Run());
  ListingScreen({"ALT+A = " + long_note, "ALT+B = "}).Expect(vpc);
  EXPECT_EQ(vpc.Text(3, 2, 38), "ALT+A = " + long_note + "\xB3");
  EXPECT_EQ(vpc.Text(3, 40, 37), "ALT+B = " + std::string(29, ' '));
}

TEST_F(Listing, OnlyCommentLinesAreListedAndLongOnesAreCutTo37) {
  Store store = Store().Add('A', "one", ";\"echo ALT+B = x\";13p");
  for (const char* line :
       {"ALT+C = hand made", " REM -- ALT+D = indented", "REM -- ALT+E = a hand-made note far longer than 29"}) {
    store.load += std::string(line) + "\r\n";
    store.unload += std::string(line) + "\r\n";
  }
  store.WriteTo(drive);
  vpc.device.Type("v");
  EXPECT_FALSE(Run());
  ListingScreen({"ALT+A = one", "ALT+E = a hand-made note far longer than 29"}).Expect(vpc);
  EXPECT_EQ(vpc.Text(3, 40, 38), "ALT+E = a hand-made note far longer t ");
}

TEST_F(Listing, AnOverfullStoreShowsWhatFitsAndSaysHowManyMoreThereAre) {
  struct Case {
    int lines;
    std::string note;
  } cases[] = {{37, ""},
               {38, ""},
               {39, "+ 1 more entry not shown"},
               {40, "+ 2 more entries not shown"},
               {120, "+ 82 more entries not shown"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    TempDrive fresh;
    VirtualPc run(fresh);
    // Hand-edited: the same keys again and again.
    Store store;
    std::vector<std::string> fields;
    for (int i = 0; i < c.lines; ++i) {
      const char key = kAllKeys[static_cast<std::size_t>(i % 36)];
      const std::string note = "copy " + std::to_string(i + 1);
      store.Add(key, note, ";\"dir\";13p");
      fields.push_back(std::string("ALT+") + key + " = " + note);
    }
    store.WriteTo(fresh);
    run.device.Type("v");
    EXPECT_FALSE(RunProgram(run).exited);
    // Each key types "dir" and Enter: 6 bytes. 33 keys take 198 of the driver's 200; a key's entry
    // again takes the place of its first, so the last three keys of the table stay unbound.
    ListingScreen(fields, c.note, BufferWarning(6 * static_cast<std::size_t>(c.lines), c.lines > 33 ? "BNM" : ""))
        .Expect(run);
  }
}

TEST_F(Listing, AnyKeyGoesBackToTheMenu) {
  for (const KeyStroke& key : {CharKey('x'), kEsc, kEnter, kF1, AltKey('A'), ScanKey(scan_code::kUp), CharKey('q')}) {
    TempDrive fresh;
    VirtualPc run(fresh);
    run.device.Type("v").Key(key);
    EXPECT_FALSE(RunProgram(run).exited);
    ExpectMenu(run);
    EXPECT_TRUE(run.device.script_done());
  }
}

TEST_F(Listing, OnlyTheLoadScriptIsReadAndNothingIsWritten) {
  std::vector<std::string> fields;
  const Store store = Entries(2, &fields);
  drive.Write("MACROS.BAT", store.load);  // no UnloadScript at all
  vpc.device.Type("v");
  EXPECT_FALSE(Run());
  ListingScreen(fields).Expect(vpc);
  EXPECT_EQ(drive.Read("MACROS.BAT"), store.load);
  EXPECT_FALSE(drive.Exists("UNMAC.BAT"));
  EXPECT_FALSE(drive.Exists("MACROS.FIX"));
}

// The entries' reassignments together against the console driver's buffer: just within it, and one
// byte over. The bytes of an entry are its key's two code bytes and each character the key types,
// Enter included, however the LoadLine writes them.
TEST_F(Listing, SaysWhenTheStoredKeysPassTheConsoleDriversBuffer) {
  for (const std::size_t total : {200u, 201u}) {
    SCOPED_TRACE(total);
    TempDrive fresh;
    VirtualPc run(fresh);
    Store store = Store()
                      .Add('A', "paged", ";\"dir \";124;\" more\";13p")      // 2 + 11
                      .Add('D', "doom", ";\"cd \\games\";13;\"doom\";13p");  // 2 + 15
    std::vector<std::string> fields = {"ALT+A = paged", "ALT+D = doom"};
    std::size_t bytes = 13 + 17;
    for (const char key : std::string("QWERTYU")) {
      store.Add(key, "twenty", ";\"" + std::string(20, key) + "\";13p");  // 2 + 21
      fields.push_back(std::string("ALT+") + key + " = twenty");
      bytes += 23;
    }
    // The last entry makes up the total: its key types total - bytes - 3 characters and Enter.
    store.Add('Z', "rest", ";\"" + std::string(total - bytes - 3, 'z') + "\";13p");
    fields.push_back("ALT+Z = rest");
    // A hand-written line is no entry's reassignment, whatever it holds.
    store.load += "echo \x1b[0;59;\"help\";13p\r\n";
    store.unload += "echo \x1b[0;59;\"\";10p\r\n";
    store.WriteTo(fresh);
    run.device.Type("v");
    EXPECT_FALSE(RunProgram(run).exited);
    // The last entry does not fit in what the others leave: its key is named.
    ListingScreen(fields, "", total > 200 ? "ANSI.SYS keeps 200 of these 201 bytes, unbound: Z" : "").Expect(run);
  }
}

TEST_F(Listing, TheOverflowNoteAndTheBufferWarningShareTheirRow) {
  // 120 hand-edited entries of 6 bytes each: 720 bytes, 82 of them not shown.
  Store store;
  std::vector<std::string> fields;
  for (int i = 0; i < 120; ++i) {
    const char key = kAllKeys[static_cast<std::size_t>(i % 36)];
    store.Add(key, "n", ";\"dir\";13p");
    fields.push_back(std::string("ALT+") + key + " = n");
  }
  store.WriteTo(drive);
  vpc.device.Type("v");
  EXPECT_FALSE(Run());
  ListingScreen(fields, "+ 82 more entries not shown", BufferWarning(720, "BNM")).Expect(vpc);
  // Cut at the row's 79th column.
  EXPECT_EQ(vpc.Row(23), "+ 82 more entries not shown   ANSI.SYS keeps 200 of these 720 bytes, unbound: B");
}

// --- The look at one key ---

// The screen an Alt key of a listed macro shows: its entry, its commands, what DOS takes of it.
void ExpectLook(const VirtualPc& vpc, const std::string& entry_text, const std::string& commands,
                const std::string& line_text, int line_colour, const std::string& bytes_text, int bytes_colour) {
  ExpectBanner(vpc);
  ExpectCentred(vpc, 7, entry_text, OnBlue(15));
  if (commands.size() < 80) {
    ExpectCentred(vpc, 8, commands, OnBlue(7));
  } else {  // from column 1, on over the next rows
    EXPECT_EQ(vpc.Text(8, 1, 80), commands);
    EXPECT_EQ(vpc.Attribute(8, 1), OnBlue(7));
  }
  ExpectCentred(vpc, 13, line_text, OnBlue(line_colour));
  if (bytes_text.empty()) {
    EXPECT_EQ(vpc.Row(14), "");
  } else {
    ExpectCentred(vpc, 14, bytes_text, OnBlue(bytes_colour));
  }
  EXPECT_EQ(vpc.Text(24, 25, 27), " Press any Key to Continue ");
  EXPECT_EQ(vpc.Attribute(24, 25), 0 + 7 * 16);
  for (int row : {5, 6, 12, 15, 23, 25}) EXPECT_EQ(vpc.Row(row), "") << row;
}

TEST_F(Listing, AnAltKeyOfAListedMacroShowsItsCommandsAndWhatDosTakesOfIt) {
  AddMacro(vpc.device, {"cd \\games", "doom"}, 'D', "Play Doom");
  vpc.device.Type("v").Key(AltKey('D'));
  EXPECT_FALSE(Run());
  // echo ESC[0;32;"cd \games";13;"doom";13p: 37 characters; 2 + 10 + 5 bytes in the driver.
  ExpectLook(vpc, "ALT+D = Play Doom", "C:\\> cd \\games , doom", "DOS reads 127 characters of a line, this one has 37",
             15, "ANSI.SYS keeps 200 bytes of keys, this one takes 17", 15);
}

// From a look, any key but an Alt key of a listed macro goes back to the listing, drawn afresh,
// and from there to the menu; one Alt key after another shows one macro after another. Alt+1's
// scan code (120) is the byte of "x", and still Alt+1.
TEST_F(Listing, AltKeysGoFromMacroToMacroAndAnyOtherKeyGoesBack) {
  const Store store = Store().Add('1', "one", ";\"ver\";13p").Add('B', "bee", ";\"dir\";13p");
  const std::vector<std::string> fields = {"ALT+1 = one", "ALT+B = bee"};
  struct Case {
    std::vector<KeyStroke> keys;  // after V
    std::string look;             // the look's entry; empty: the listing, "menu": the menu
  } cases[] = {
      {{AltKey('1')}, "ALT+1 = one"},
      {{AltKey('1'), AltKey('B')}, "ALT+B = bee"},
      {{AltKey('B'), kEsc}, ""},
      {{AltKey('B'), AltKey('Q')}, ""},
      {{AltKey('B'), CharKey(' '), AltKey('1')}, "ALT+1 = one"},
      {{AltKey('B'), CharKey(' '), CharKey(' ')}, "menu"},
      {{AltKey('Q')}, "menu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.keys.size() << " keys, " << c.look);
    TempDrive fresh;
    VirtualPc run(fresh);
    store.WriteTo(fresh);
    run.device.Type("v");
    for (const KeyStroke& key : c.keys) run.device.Key(key);
    EXPECT_FALSE(RunProgram(run).exited);
    EXPECT_TRUE(run.device.script_done());
    if (c.look == "menu") {
      ExpectMenu(run);
    } else if (c.look.empty()) {
      ListingScreen(fields).Expect(run);
    } else if (c.look == "ALT+B = bee") {
      ExpectLook(run, c.look, "C:\\> dir", "DOS reads 127 characters of a line, this one has 21", 15,
                 "ANSI.SYS keeps 200 bytes of keys, this one takes 6", 15);
    } else {
      ExpectLook(run, c.look, "C:\\> ver", "DOS reads 127 characters of a line, this one has 22", 15,
                 "ANSI.SYS keeps 200 bytes of keys, this one takes 6", 15);
    }
    store.Expect(fresh);
  }
}

// Past a limit the figure is in the warning's colour: a LoadLine longer than COMMAND.COM reads (its
// commands running on over the next rows), and a reassignment the driver has no room left for. A
// line that is no reassignment shows as it stands, with its length and no bytes.
TEST_F(Listing, TheLookSaysWhereAMacroPassesALimit) {
  const std::string long_command(120, 'x');
  struct Case {
    char key;
    std::string commands, line_text, bytes_text;
    int line_colour, bytes_colour;
  } cases[] = {
      {'L', "C:\\> " + long_command.substr(0, 75), "DOS reads 127 characters of a line, this one has 138",
       "ANSI.SYS keeps 200 bytes of keys, this one takes 123", 12, 15},
      {'M', "C:\\> more", "DOS reads 127 characters of a line, this one has 22",
       "ANSI.SYS keeps 200 bytes of keys, no room is left for this one's 7", 15, 12},
      {'R', "rem by hand", "DOS reads 127 characters of a line, this one has 11", "", 15, 15},
      // Longer than the part of a line the listing reads at first: counted whole all the same.
      {'H', "rem " + std::string(76, 'h'), "DOS reads 127 characters of a line, this one has 6004", "", 12, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    TempDrive fresh;
    VirtualPc run(fresh);
    // L's line is cut by DOS and takes no room; A and B take 100 bytes each, all the room M finds.
    Store store = Store().Add('L', "l", ";\"" + long_command + "\";13p");
    store.Add('A', "a", ";\"" + std::string(97, 'a') + "\";13p").Add('B', "b", ";\"" + std::string(97, 'b') + "\";13p");
    store.Add('M', "m", ";\"more\";13p");
    store.load += "REM -- ALT+R = r\r\nrem by hand\r\nREM -- ALT+H = h\r\nrem " + std::string(6000, 'h') + "\r\n";
    store.unload += "REM -- ALT+R = r\r\nREM\r\nREM -- ALT+H = h\r\nREM\r\n";
    store.WriteTo(fresh);
    run.device.Type("v").Key(AltKey(c.key));
    EXPECT_FALSE(RunProgram(run).exited);
    ExpectLook(run, std::string("ALT+") + c.key + " = " + static_cast<char>(c.key - 'A' + 'a'), c.commands, c.line_text,
               c.line_colour, c.bytes_text, c.bytes_colour);
    EXPECT_EQ(run.Row(9), c.key == 'L' ? long_command.substr(75) : c.key == 'H' ? std::string(80, 'h') : "");
  }
}

// The listing names the keys by limit: L's line is longer than DOS reads, M finds no room left.
TEST_F(Listing, NamesTheKeysALimitLeavesUnbound) {
  Store store = Store().Add('L', "l", ";\"" + std::string(120, 'x') + "\";13p");
  store.Add('A', "a", ";\"" + std::string(97, 'a') + "\";13p").Add('B', "b", ";\"" + std::string(97, 'b') + "\";13p");
  store.Add('M', "m", ";\"more\";13p").Add('N', "n", ";\"" + std::string(130, 'n') + "\";13p");
  store.WriteTo(drive);
  vpc.device.Type("v");
  EXPECT_FALSE(Run());
  ListingScreen({"ALT+L = l", "ALT+A = a", "ALT+B = b", "ALT+M = m", "ALT+N = n"}, "",
                "Too long for DOS: L N   ANSI.SYS keeps 200 of these 207 bytes, unbound: M")
      .Expect(vpc);
}

}  // namespace
}  // namespace keyvane
