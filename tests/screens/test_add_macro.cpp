// The add dialogue on the virtual PC: every screen at its rows, columns and colours, and every way
// through it, down to the bytes it leaves in the scripts.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dialogue_scenes.h"

namespace keyvane {
namespace {

using namespace scenes;

// Twelve blanks and the five characters "C:\> " make 17, so what the user types begins at column
// 18 and the C stands at column 13. The row and cursor checks below count on that length.
const std::string kPrompt = "            C:\\> ";
const std::string kTypeIn = "Type in your Command(s) as you would at the DOS prompt.";
const std::string kCaptureAsk = "Type Alt+Key / ESC to Abort";
// The blank at the end is part of the centred text: 40 characters start at column 20, while 39
// would start at column 21. Trimming it makes the screen checks look one column too far right.
const std::string kTakenChoices = "(1) Replace   2) New Hot Key   3) Abort ";
const std::string kNoteAsk = "Enter a Note for this Macro";
const std::string kConfirmChoices = "(S)ave   (C)ancel   (Q)uit";

// A store with two entries, Alt+A and Alt+B, as the tests below find it.
Store TwoEntries() { return Store().Add('A', "old note", ";\"dir\";13p").Add('B', "two", ";\"ver\";13p"); }

// Each test queues its keys on the device first, then calls Run, then looks at the screen, the
// tones and the drive as the program left them. Tests that loop over cases build their own drive
// and PC per case, because a run uses up its keys and leaves its screen and files behind.
struct AddDialogue : ::testing::Test {
  TempDrive drive;
  // Built from the drive, so it has to stay declared after it; members are initialised in the
  // order of their declaration.
  VirtualPc vpc{drive};
  Store before;  // what the drive holds when the program starts

  // With `before` still empty this writes the two bare scripts. Loops with a fresh drive that skip
  // this step begin with no scripts at all, and their expected stores show that the program then
  // makes both itself.
  void SetUp() override { before.WriteTo(drive); }
  // Fills the drive and nothing more; the program begins with Run, so this call has to come before
  // it. It also replaces `before`, which lets a later before.Expect(drive) compare with the store
  // the test really began with.
  void Start(const Store& store) {
    before = store;
    before.WriteTo(drive);
  }
  VirtualDevice& keys() { return vpc.device; }
  // True when the program ended; false when it stopped at a key wait the script did not answer.
  bool Run() { return RunProgram(vpc).exited; }
  // The column is where the next typed character would go. Position and visibility are separate
  // checks, because the screens that wait for a single key hide the cursor.
  void ExpectCursorAt(int row, int column, bool shown) {
    EXPECT_EQ(vpc.console().CursorRow(), row);
    EXPECT_EQ(vpc.console().CursorColumn(), column);
    EXPECT_EQ(vpc.frame().cursor_shown, shown);
  }
  // Row 15 is in the blank rows because the note is typed there, so a note left over from a later
  // screen would be found. `echo` with its "C:\> " has to stay under 80 characters, the limit of
  // CentreColumn.
  void ExpectCaptureScreen(const std::string& echo) {
    ExpectBanner(vpc);
    ExpectCentred(vpc, 7, "C:\\> " + echo, OnBlue(7));
    ExpectCentred(vpc, 10, kCaptureAsk, OnBlue(14));
    ExpectBox(vpc, 9, 24, 11, 56, OnBlue(4));
    for (int row : {5, 6, 8, 12, 13, 15}) EXPECT_EQ(vpc.Row(row), "") << row;
    EXPECT_FALSE(vpc.frame().cursor_shown);
  }
  // Leaves row 15 and the cursor to the caller, since they depend on how much of the note is typed
  // already. Both a free key and the choice to replace lead to this screen.
  void ExpectNoteScreen(const std::string& echo, char key) {
    ExpectBanner(vpc);
    ExpectCentred(vpc, 7, "C:\\> " + echo, OnBlue(7));
    ExpectCentred(vpc, 10, std::string("Hot-Key = Alt+") + key, OnBlue(15));
    ExpectCentred(vpc, 13, kNoteAsk, OnBlue(14));
    ExpectBox(vpc, 12, 18, 14, 63, OnBlue(4));
  }
  // `key_line` is the whole line, such as "Alt+C = third", with the note after the equals sign.
  // Row 15 has to be blank again: the note was typed there one screen earlier.
  void ExpectConfirmScreen(const std::string& echo, const std::string& key_line) {
    ExpectBanner(vpc);
    ExpectCentred(vpc, 7, "C:\\> " + echo, OnBlue(7));
    ExpectCentred(vpc, 10, key_line, OnBlue(15));
    ExpectCentred(vpc, 13, kConfirmChoices, OnBlue(14));
    ExpectBox(vpc, 12, 24, 14, 55, OnBlue(4));
    EXPECT_EQ(vpc.Row(15), "");
    EXPECT_FALSE(vpc.frame().cursor_shown);
  }
  // `old_commands`: what the taken key types now, under its entry.
  void ExpectTakenScreen(char key, const std::string& old_entry_text, const std::string& old_commands) {
    ExpectBanner(vpc);
    EXPECT_EQ(vpc.Row(7), "");  // this screen shows no commands being added
    // Colour 26 becomes (26 & 15) + 16 + 128 = 154, and the top bit of a text attribute makes it
    // blink. The blank before "The" belongs to the text: its 45 characters start at column 18, and
    // the colour is checked on that blank.
    ExpectCentred(vpc, 8, std::string(" The Hot-Key ALT+ ") + key + " has already been defined.", OnBlue(26));
    ExpectCentred(vpc, 10, "Key > " + old_entry_text, OnBlue(15));
    ExpectCentred(vpc, 11, "C:\\> " + old_commands, OnBlue(7));
    ExpectCentred(vpc, 13, kTakenChoices, OnBlue(14));
    ExpectBox(vpc, 12, 18, 14, 63, OnBlue(4));
    EXPECT_FALSE(vpc.frame().cursor_shown);
  }
};

// --- The command entry ---

TEST_F(AddDialogue, CommandScreenAsksAtRow8Column18) {
  // The script stops here, so the program halts at the first command prompt and Run gives false.
  // That is how the tests look at a screen in the middle of a dialogue.
  keys().Type("a");
  EXPECT_FALSE(Run());
  ExpectBanner(vpc);
  ExpectCentred(vpc, 5, kTypeIn, OnBlue(15));
  ExpectCentred(vpc, 6, "'ENTER' Only when finished", OnBlue(14));
  EXPECT_EQ(vpc.Row(7), "");
  EXPECT_EQ(vpc.Text(8, 1, 17), kPrompt);
  EXPECT_EQ(vpc.Attribute(8, 13), OnBlue(7));
  EXPECT_EQ(vpc.Row(9), "");
  ExpectCursorAt(8, 18, true);
}

TEST_F(AddDialogue, TypedCommandsStandInColour7OneBelowTheOther) {
  // "ver" gets no Enter, so it is still being edited on row 9 and the cursor stands three
  // characters past column 18, at 21.
  keys().Type("a").Type("dir\r").Type("ver");
  EXPECT_FALSE(Run());
  EXPECT_EQ(vpc.Row(8), kPrompt + "dir");
  EXPECT_EQ(vpc.Row(9), kPrompt + "ver");
  EXPECT_EQ(vpc.Attribute(9, 18), OnBlue(7));
  ExpectCursorAt(9, 21, true);
}

TEST_F(AddDialogue, AnEmptyFirstEntryGoesBackToTheMenuWithNothingKept) {
  // Blanks, an empty pair of quotes and a lone opening quote all count as an empty entry. As the
  // first entry it ends the dialogue with a single Enter, before any hot key is asked for.
  for (const char* entry : {"", "     ", "\"\"", "   \"\"   ", "\""}) {
    SCOPED_TRACE(std::string("[") + entry + "]");
    TempDrive fresh;
    VirtualPc run(fresh);
    before.WriteTo(fresh);
    run.device.Type("a").Type(entry).Type("\r");
    EXPECT_FALSE(RunProgram(run).exited);
    ExpectMenu(run);
    for (int row : {5, 6, 8}) EXPECT_EQ(run.Row(row), "") << row;
    before.Expect(fresh);
    EXPECT_TRUE(run.device.tones().empty());
  }
}

struct CommandCase {
  std::vector<std::string> typed;  // entry lines as typed, without Enter
  std::string echo;                // what the later screens show after "C:\> "
  std::string chain;               // the LoadLine after "0;30"
};

TEST_F(AddDialogue, EntriesBecomeTheEchoAndTheChain) {
  // Commands are joined with " , " in the echo and with code 13, Enter, in the chain. Outer blanks
  // go unless a quote opens the entry, and a quote left open keeps the blanks at the end too. A
  // quote, bar or percent sign inside a command leaves the quoted piece as its code: find "x"
  // gives "find ";34;"x";34. The percent sign that ends "echo 100%" is followed by no empty piece.
  const CommandCase cases[] = {
      {{"dir"}, "dir", ";\"dir\";13p"},
      {{"cd \\", "dir /w", "ver"}, "cd \\ , dir /w , ver", ";\"cd \\\";13;\"dir /w\";13;\"ver\";13p"},
      {{"   dir  /w   "}, "dir  /w", ";\"dir  /w\";13p"},
      {{"\"copy a,b c\""}, "copy a,b c", ";\"copy a,b c\";13p"},
      {{"  \"  dir\"  "}, "  dir", ";\"  dir\";13p"},
      {{"\"open, to the end  "}, "open, to the end  ", ";\"open, to the end  \";13p"},
      {{"find \"x\" a.txt"}, "find \"x\" a.txt", ";\"find \";34;\"x\";34;\" a.txt\";13p"},
      {{"dir | more", "echo 100%"}, "dir | more , echo 100%", ";\"dir \";124;\" more\";13;\"echo 100\";37;13p"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.echo);
    {  // the capture screen shows the echo
      TempDrive fresh;
      VirtualPc run(fresh);
      run.device.Type("a");
      // The same keys as TypeCommands, sent by hand: that helper takes an initializer_list, which
      // the vector of a case cannot become.
      for (const auto& line : c.typed) run.device.Type(line).Type("\r");
      run.device.Type("\r");
      EXPECT_FALSE(RunProgram(run).exited);
      ExpectCentred(run, 7, "C:\\> " + c.echo, OnBlue(7));
      ExpectCentred(run, 10, kCaptureAsk, OnBlue(14));
    }
    {  // and the saved LoadLine carries the chain
      TempDrive fresh;
      VirtualPc run(fresh);
      run.device.Type("a");
      for (const auto& line : c.typed) run.device.Type(line).Type("\r");
      run.device.Type("\r");
      AtCapture(run.device, AltKey('A')).Type("n\r").Type("s");
      EXPECT_FALSE(RunProgram(run).exited);
      // The expected scripts are built from an empty Store although nothing was written to this
      // drive, so this also checks that the program creates both scripts with their opening lines.
      Store().Add('A', "n", c.chain).Expect(fresh);
      EXPECT_EQ(run.device.beeps(), 0);
    }
  }
}

TEST_F(AddDialogue, ARefusedEntryLeavesALineEmptyThenRedoFromStartThenThePrompt) {
  // An entry is refused for a comma outside quotes or for anything after the closing quote. The
  // accepted entries before it move the refused line down: with two of them it stands on row 10,
  // the message on row 12 and the new prompt on row 13.
  struct Case {
    std::vector<std::string> before_refused;
    std::string refused;
  } cases[] = {{{}, "a,b"}, {{}, "\"dir\" x"}, {{"dir"}, "copy a,b"}, {{"cd \\", "dir"}, "\"a\"\","}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused);
    TempDrive fresh;
    VirtualPc run(fresh);
    run.device.Type("a");
    for (const auto& line : c.before_refused) run.device.Type(line).Type("\r");
    run.device.Type(c.refused).Type("\r");
    EXPECT_FALSE(RunProgram(run).exited);
    const int row = 8 + static_cast<int>(c.before_refused.size());
    EXPECT_EQ(run.Row(row), kPrompt + c.refused);  // the refused line stays visible
    EXPECT_EQ(run.Row(row + 1), "");
    EXPECT_EQ(run.Row(row + 2), "Redo from start");
    EXPECT_EQ(run.Attribute(row + 2, 1), OnBlue(7));
    EXPECT_EQ(run.Text(row + 3, 1, 17), kPrompt);
    EXPECT_EQ(run.console().CursorRow(), row + 3);
    EXPECT_EQ(run.console().CursorColumn(), 18);
    EXPECT_TRUE(run.frame().cursor_shown);
    // Nothing reaches the scripts while commands are still being entered, so they hold no entry
    // here.
    Store().Expect(fresh);
  }
}

TEST_F(AddDialogue, ARefusedEntryIsDiscardedAndTheStateGoesOn) {
  // Refused lines stand before and between good ones. The list of accepted commands has to survive
  // each refusal, and the closing empty entry ends it with two commands, not four.
  keys().Type("a").Type("a,b\r").Type("dir\r").Type("x,y\r").Type("ver\r").Type("\r");
  AtCapture(keys(), AltKey('A')).Type("n\r").Type("s");
  EXPECT_FALSE(Run());
  Store().Add('A', "n", ";\"dir\";13;\"ver\";13p").Expect(drive);
}

TEST_F(AddDialogue, A255CharacterLineIsTakenAndThe256thIsRefusedWithABeep) {
  for (int typed : {254, 255, 256, 300}) {
    SCOPED_TRACE(typed);
    TempDrive fresh;
    VirtualPc run(fresh);
    const std::string line(static_cast<std::size_t>(typed), 'x');
    run.device.Type("a").Type(line).Type("\r").Type("\r");
    AtCapture(run.device, AltKey('A')).Type("n\r").Type("s");
    EXPECT_FALSE(RunProgram(run).exited);
    // Characters past the limit are dropped one by one with a beep each, and the line itself stays
    // usable: 300 typed characters keep 255 and give 45 beeps, and Enter then takes what was kept.
    const std::string kept(static_cast<std::size_t>(std::min(typed, 255)), 'x');
    Store().Add('A', "n", ";\"" + kept + "\";13p").Expect(fresh);
    EXPECT_EQ(run.device.beeps(), std::max(typed - 255, 0));
  }
}

TEST_F(AddDialogue, EscWhileTypingClearsOnlyTheLine) {
  keys().Type("a").Type("junk").Key(kEsc).Type("dir\r");
  // Esc empties the line, so the Enter after it is the empty entry that ends the list. That is why
  // no further Enter follows before the capture, and why "dir" is the sole command saved.
  keys().Type("more junk").Key(kEsc).Type("\r");
  AtCapture(keys(), AltKey('A')).Type("n\r").Type("s");
  EXPECT_FALSE(Run());
  Store().Add('A', "n", ";\"dir\";13p").Expect(drive);
}

TEST_F(AddDialogue, EntriesPastRow24ScrollTheScreenBannerAndAll) {
  keys().Type("a");
  for (int k = 1; k <= 20; ++k) keys().Type("c" + std::to_string(k) + "\r");
  EXPECT_FALSE(Run());
  // 17 entries fill rows 8 to 24; each of the next three scrolled rows 1 to 24 up once more.
  EXPECT_EQ(vpc.Text(24, 1, 17), kPrompt);
  EXPECT_EQ(vpc.Row(23), kPrompt + "c20");
  // Four scrolls in all, since the Enter after the 17th entry already needed one: "c1" moved from
  // row 8 to row 4 and the heading from row 5 to row 1, which pushed the banner off the top. Row
  // 25 takes no part in the scrolling.
  EXPECT_EQ(vpc.Row(4), kPrompt + "c1");
  ExpectCentred(vpc, 1, kTypeIn, OnBlue(15));
  EXPECT_EQ(vpc.Row(25), "");
  ExpectCursorAt(24, 18, true);
}

// --- The hot-key capture ---

TEST_F(AddDialogue, CaptureScreenShowsTheCommandsAndAsksForTheKey) {
  TypeCommands(keys(), {"cd \\", "dir"});
  EXPECT_FALSE(Run());
  ExpectCaptureScreen("cd \\ , dir");
}

TEST_F(AddDialogue, PlainKeysAtTheCaptureOnlySoundTheWarningTone) {
  // Each key goes through AtCapture with its own wait. Sent in one burst, some could be thrown
  // away as typed too early, and the count of eight tones would not hold.
  TypeCommands(keys(), {"dir"});
  // Codes 1 (Ctrl+A) to 255: none is a hot key, and none but Esc leaves.
  for (const KeyStroke& key :
       {CharKey(1), kEnter, CharKey('a'), CharKey('7'), CharKey('Z'), CharKey(' '), CharKey(255), CharKey(1)})
    AtCapture(keys(), key);
  EXPECT_FALSE(Run());
  ASSERT_EQ(vpc.device.tones().size(), 8u);
  for (const auto& tone : vpc.device.tones()) {
    EXPECT_EQ(tone.frequency_hz, 1660);
    EXPECT_EQ(tone.duration_ticks, 2);
  }
  // The screen is unchanged after eight wrong keys, so the capture is still waiting and the
  // commands are not lost.
  ExpectCaptureScreen("dir");
  before.Expect(drive);
}

TEST_F(AddDialogue, AfterAPlainKeyTheCaptureStillTakesAHotKey) {
  TypeCommands(keys(), {"dir"});
  // A plain "b" is refused with a tone although Alt+B is a hot key; the one tone counted below
  // belongs to it, and the accepted key adds none.
  AtCapture(keys(), CharKey('b'));
  AtCapture(keys(), AltKey('B'));
  EXPECT_FALSE(Run());
  EXPECT_EQ(vpc.device.tones().size(), 1u);
  ExpectNoteScreen("dir", 'B');
}

TEST_F(AddDialogue, EscAndExtendedKeysThatAreNoHotKeyGoBackToTheMenu) {
  // Unlike plain characters, these leave the dialogue without a tone. The list mixes keys without
  // Alt and Alt keys that are neither letters nor digits, so holding Alt is not enough to make a
  // hot key.
  const KeyStroke leave[] = {kEsc,
                             kF1,
                             ScanKey(scan_code::kUp),
                             ScanKey(scan_code::kHome, shift_flag::kLeft),
                             ScanKey(scan_code::kDel, shift_flag::kRight),
                             ScanKey(scan_code::kAltF1),
                             ScanKey(scan_code::kAltMinus),
                             ScanKey(scan_code::kAltBackslash),
                             ScanKey(scan_code::kAltSemicolon)};
  for (const KeyStroke& key : leave) {
    // The last byte of the text tells these keys apart. It goes through unsigned char first, as a
    // code above 127 would print as a negative number where char is signed.
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(key.text.back())));
    TempDrive fresh;
    VirtualPc run(fresh);
    TwoEntries().WriteTo(fresh);
    TypeCommands(run.device, {"dir"});
    AtCapture(run.device, key);
    EXPECT_FALSE(RunProgram(run).exited);
    ExpectMenu(run);
    EXPECT_TRUE(run.device.tones().empty());
    TwoEntries().Expect(fresh);
  }
}

// --- The key check ---

TEST_F(AddDialogue, AFreeKeyAsksTheNoteAtOnceBelowTheBox) {
  Start(TwoEntries());
  TypeCommands(keys(), {"dir"});
  AtCapture(keys(), AltKey('D'));
  // The note is typed straight after the hot key with no wait, and the field takes all of it: the
  // throwing away of early keys at the capture does not apply here.
  keys().Type("abc");
  EXPECT_FALSE(Run());
  ExpectNoteScreen("dir", 'D');
  EXPECT_EQ(vpc.Text(15, 20, 3), "abc");
  EXPECT_EQ(vpc.Attribute(15, 20), OnBlue(15));
  EXPECT_EQ(vpc.Text(15, 1, 19), std::string(19, ' '));
  ExpectCursorAt(15, 23, true);
  EXPECT_TRUE(vpc.device.tones().empty());
  before.Expect(drive);
}

TEST_F(AddDialogue, WithAnEmptyStoreEveryHotKeyIsFree) {
  for (char key : std::string("AZ0M9Q")) {
    SCOPED_TRACE(key);
    TempDrive fresh;
    VirtualPc run(fresh);
    TypeCommands(run.device, {"dir"});
    AtCapture(run.device, AltKey(key));
    EXPECT_FALSE(RunProgram(run).exited);
    ExpectCentred(run, 10, std::string("Hot-Key = Alt+") + key, OnBlue(15));
    // A visible cursor tells the note field from the capture and the already-defined screen, which
    // both hide it.
    EXPECT_TRUE(run.frame().cursor_shown);
  }
}

TEST_F(AddDialogue, OnlyTheKeysCommentLineMakesItTaken) {
  // "ALT+A" in another entry's note, in a command, in hand-made lines and in another key's marker.
  Store store = Store().Add('B', "see ALT+A = x", ";\"ver\";13p").Add('C', "c", ";\"echo REM -- ALT+A = \";13p");
  // Not one of these marks the key as taken: the marker has to begin its line, in capitals, with
  // the key right after the plus sign. The next test shows the other side, that the blanks around
  // the equals sign do not matter.
  for (const char* line : {"ALT+A = hand made", " REM -- ALT+A = indented", "REM -- ALT+ A = x", "rem -- ALT+A = x"}) {
    store.load += std::string(line) + "\r\n";
    store.unload += std::string(line) + "\r\n";
  }
  Start(store);
  TypeCommands(keys(), {"dir"});
  AtCapture(keys(), AltKey('A'));
  EXPECT_FALSE(Run());
  ExpectNoteScreen("dir", 'A');
  EXPECT_TRUE(vpc.device.tones().empty());
}

// The listing and the delete walk take a hand-written "REM -- ALT+A=..." for Alt+A's entry; so do
// the key check and the replace, or saving Alt+A would leave two entries of the key.
TEST_F(AddDialogue, AHandWrittenEntryOfTheKeyIsTakenAndReplaced) {
  Store store = Store().Add('B', "two", ";\"ver\";13p");
  // Written out by hand because Add would put " = " after the key. An entry is three lines, the
  // comment, the echo and the cursor-up line, and all three have to be gone from both scripts
  // after the replace.
  store.load += "REM -- ALT+A=hand made\r\necho \x1b[0;30;\"x\";13p\r\nECHO \x1b[2A\r\n";
  store.unload += "REM -- ALT+A=hand made\r\necho \x1b[0;30;0;30p\r\nECHO \x1b[2A\r\n";
  Start(store);
  TypeCommands(keys(), {"cls"});
  AtCapture(keys(), AltKey('A')).Type("1").Type("new\r");
  EXPECT_FALSE(Run());
  ExpectMenu(vpc);
  Store().Add('B', "two", ";\"ver\";13p").Add('A', "new", ";\"cls\";13p").Expect(drive);
}

TEST_F(AddDialogue, TheFirstMatchingCommentLineIsTheOneShown) {
  // Two entries for one key. The commands shown have to come from the same entry as the note, so
  // "ver" goes with "first".
  Start(Store().Add('B', "first", ";\"ver\";13p").Add('B', "second", ";\"cls\";13p"));
  TypeCommands(keys(), {"dir"});
  AtCapture(keys(), AltKey('B'));
  EXPECT_FALSE(Run());
  ExpectTakenScreen('B', "ALT+B = first", "ver");
}

TEST_F(AddDialogue, ALoadScriptGoneAtTheKeyCheckEndsInTheFatalErrorReport) {
  int opens = 0;
  // The path is tested before the counter goes up, so opens of other files do not count. The first
  // open of the load script succeeds and the second finds the file just removed. `opens` is
  // captured by reference and has to outlive the run.
  vpc.pc->files.set_fault_hook([&opens](FileOperation operation, const std::filesystem::path& path) {
    if (operation == FileOperation::kOpen && path.filename() == "MACROS.BAT" && ++opens == 2)
      std::filesystem::remove(path);
  });
  TypeCommands(keys(), {"dir"});
  AtCapture(keys(), AltKey('A'));
  keys().Wait(10).Type("x");  // answers "Hit any key to return to system"
  const auto result = RunProgram(vpc);
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.status, 1);
  // The key-check screen stands above the report.
  ExpectCentred(vpc, 7, "C:\\> dir", OnBlue(7));
  ExpectCentred(vpc, 10, "Hot-Key = Alt+A", OnBlue(15));
  EXPECT_NE(vpc.console().farewell().find("File not found in line 0 of module KEYVANE"), std::string::npos);
  EXPECT_TRUE(vpc.pc->driver.key_table().empty());  // the scripts never ran
}

// --- The already-defined screen ---

TEST_F(AddDialogue, ATakenKeyShowsItsOldEntryAndIgnoresOtherKeys) {
  Start(TwoEntries());
  TypeCommands(keys(), {"cls"});
  AtCapture(keys(), AltKey('B'));
  // Esc does not leave this screen, digits outside 1 to 3 do nothing, and Alt+1 is not the choice
  // "1". The single tone counted below came with the screen itself; the ignored keys are silent.
  for (const KeyStroke& key : {kEsc, CharKey('x'), kEnter, kF1, CharKey('4'), CharKey('0'), AltKey('1')})
    keys().Key(key);
  EXPECT_FALSE(Run());
  ExpectTakenScreen('B', "ALT+B = two", "ver");
  ASSERT_EQ(vpc.device.tones().size(), 1u);
  EXPECT_EQ(vpc.device.tones()[0].frequency_hz, 1660);
  EXPECT_EQ(vpc.device.tones()[0].duration_ticks, 2);
  before.Expect(drive);
}

TEST_F(AddDialogue, ATakenKeyShowsUnderItsEntryTheCommandsItTypesNow) {
  // The first macro is added in the same run, so the entry shown later is read back from what the
  // program itself saved.
  AddMacro(keys(), {"cd \\games", "doom"}, 'D', "Play Doom");
  TypeCommands(keys(), {"doom2"});
  AtCapture(keys(), AltKey('D'));
  EXPECT_FALSE(Run());
  ExpectTakenScreen('D', "ALT+D = Play Doom", "cd \\games , doom");
  // "C:\> cd \games , doom" has 21 characters, and 40 - 10 gives column 30.
  EXPECT_EQ(vpc.Find(11, "C:\\>"), 30);
}

// A hand-written entry shows its line as the driver reads it, or as it stands where it reads as no
// reassignment; an entry whose next line begins another shows nothing under it.
TEST_F(AddDialogue, ATakenHandWrittenEntryShowsItsLineReadBackOrAsItStands) {
  struct Case {
    std::string after;
    std::string row11;  // centred; empty: a blank row
  } cases[] = {
      {"echo \x1b[0;30;99;108;115;13;\"ver\";13p", "C:\\> cls , ver"},
      {"echo \x1b[0;30;\"cls", "echo \x1b[0;30;\"cls"},
      {"REM -- ALT+B = next", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    TempDrive fresh;
    VirtualPc run(fresh);
    Store store;
    store.load += "REM -- ALT+A = hand\r\n" + c.after + "\r\n";
    // The unload script gets a plain REM under its comment. The run stops at the choices, before
    // anything is rewritten, so this line just keeps the two scripts in step.
    store.unload += "REM -- ALT+A = hand\r\nREM\r\n";
    store.WriteTo(fresh);
    TypeCommands(run.device, {"dir"});
    AtCapture(run.device, AltKey('A'));
    EXPECT_FALSE(RunProgram(run).exited);
    ExpectCentred(run, 10, "Key > ALT+A = hand", OnBlue(15));
    if (c.row11.empty()) {
      EXPECT_EQ(run.Row(11), "");
    } else {
      ExpectCentred(run, 11, c.row11, OnBlue(7));
    }
    ExpectCentred(run, 13, kTakenChoices, OnBlue(14));
    ExpectBox(run, 12, 18, 14, 63, OnBlue(4));
  }
}

TEST_F(AddDialogue, ATakenKeyWithAnEmptyNoteShowsItsMarkerOnly) {
  Start(Store().Add('Z', "", ";\"dir\";13p"));
  TypeCommands(keys(), {"cls"});
  AtCapture(keys(), AltKey('Z'));
  EXPECT_FALSE(Run());
  // The blank after the equals sign counts in the centring: "Key > ALT+Z = " has 14 characters and
  // starts at column 33, while 13 would start at 34.
  ExpectTakenScreen('Z', "ALT+Z = ", "dir");
}

TEST_F(AddDialogue, ReplaceAsksTheNoteForTheKeyThenRewritesWithoutConfirming) {
  Start(TwoEntries());
  TypeCommands(keys(), {"cls", "ver"});
  AtCapture(keys(), AltKey('A')).Type("1");
  EXPECT_FALSE(Run());
  ExpectNoteScreen("cls , ver", 'A');
  // The note field starts empty at column 20; the old note is not offered for editing.
  ExpectCursorAt(15, 20, true);
}

TEST_F(AddDialogue, ReplaceDropsTheOldEntryAndAppendsTheNewOneLast) {
  Start(TwoEntries());
  TypeCommands(keys(), {"cls", "ver"});
  AtCapture(keys(), AltKey('A')).Type("1").Type("new note\r");
  EXPECT_FALSE(Run());
  ExpectMenu(vpc);  // no confirmation screen on this way
  Store().Add('B', "two", ";\"ver\";13p").Add('A', "new note", ";\"cls\";13;\"ver\";13p").Expect(drive);
  // The rewrite ran the old UnloadScript and the new LoadScript, which holds the new entry: the key
  // is bound to its new commands at once.
  const auto& table = vpc.pc->driver.key_table();
  // Code 13 in the LoadLine arrives as a carriage return, so both commands run at one key press.
  // Alt+B is bound as well, though it was not touched, because the whole script ran.
  EXPECT_EQ(table.at(ScanKey(scan_code::kAltA).text), "cls\rver\r");
  EXPECT_EQ(table.at(ScanKey(scan_code::kAltB).text), "ver\r");
}

TEST_F(AddDialogue, NewHotKeyDrawsTheCaptureAgainWithTheSameCommands) {
  Start(TwoEntries());
  TypeCommands(keys(), {"cls", "ver"});
  AtCapture(keys(), AltKey('A')).Type("2");
  EXPECT_FALSE(Run());
  ExpectCaptureScreen("cls , ver");
  EXPECT_EQ(vpc.device.tones().size(), 1u);
}

TEST_F(AddDialogue, NewHotKeyThenAFreeKeyAsksTheNoteOnceAndSaves) {
  Start(TwoEntries());
  TypeCommands(keys(), {"cls", "ver"});
  AtCapture(keys(), AltKey('A')).Type("2");
  AtCapture(keys(), AltKey('C')).Type("third\r");
  EXPECT_FALSE(Run());
  // Once a free key is chosen the dialogue is an ordinary add again and has to be confirmed.
  // Replacing a key skips this screen.
  ExpectConfirmScreen("cls , ver", "Alt+C = third");
}

TEST_F(AddDialogue, NewHotKeyThenAFreeKeySavesTheEntryForTheNewKey) {
  Start(TwoEntries());
  TypeCommands(keys(), {"cls", "ver"});
  AtCapture(keys(), AltKey('A')).Type("2");
  AtCapture(keys(), AltKey('C')).Type("third\r").Type("s");
  EXPECT_FALSE(Run());
  ExpectMenu(vpc);
  Store(TwoEntries()).Add('C', "third", ";\"cls\";13;\"ver\";13p").Expect(drive);
}

TEST_F(AddDialogue, NewHotKeyThenAnotherTakenKeyShowsThatKeysEntry) {
  Start(TwoEntries());
  TypeCommands(keys(), {"cls"});
  AtCapture(keys(), AltKey('A')).Type("2");
  AtCapture(keys(), AltKey('B'));
  EXPECT_FALSE(Run());
  ExpectTakenScreen('B', "ALT+B = two", "ver");
  // One tone for each taken key that was tried.
  EXPECT_EQ(vpc.device.tones().size(), 2u);
}

TEST_F(AddDialogue, AbortGoesBackToTheMenuAndLeavesTheScripts) {
  Start(TwoEntries());
  TypeCommands(keys(), {"cls"});
  AtCapture(keys(), AltKey('A')).Type("3");
  EXPECT_FALSE(Run());
  ExpectMenu(vpc);
  before.Expect(drive);
  EXPECT_TRUE(vpc.pc->driver.key_table().empty());
}

// --- The note ---

TEST_F(AddDialogue, TheNoteIsCutTo29AndLosesItsTrailingBlanks) {
  // The note is cut to 29 characters first and loses its trailing blanks afterwards: "abc", 26
  // blanks and "x" make 30, the "x" falls away and "abc" is left. A ">" beyond the cut is gone
  // before the check for forbidden characters, so that note is accepted. Quotes around the whole
  // note keep its leading blanks and its comma.
  struct Case {
    std::string typed, note;
  } cases[] = {
      {"short", "short"},
      {"note   ", "note"},
      {"     ", ""},
      {"", ""},
      {std::string(29, 'n'), std::string(29, 'n')},
      {"123456789012345678901234567890", "12345678901234567890123456789"},
      {"abc" + std::string(26, ' ') + "x", "abc"},
      {"\"  leading kept\"", "  leading kept"},
      {"\"a, b\"", "a, b"},
      {"12345678901234567890123456789 > past the field", "12345678901234567890123456789"},
      {"100% \"sure\"", "100% \"sure\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    {
      TempDrive fresh;
      VirtualPc run(fresh);
      TypeCommands(run.device, {"dir"});
      AtCapture(run.device, AltKey('A')).Type(c.typed).Type("\r");
      EXPECT_FALSE(RunProgram(run).exited);
      ExpectCentred(run, 10, "Alt+A = " + c.note, OnBlue(15));
    }
    {
      TempDrive fresh;
      VirtualPc run(fresh);
      AddMacro(run.device, {"dir"}, 'A', c.typed);
      EXPECT_FALSE(RunProgram(run).exited);
      Store().Add('A', c.note, ";\"dir\";13p").Expect(fresh);
    }
  }
}

TEST_F(AddDialogue, ABlankNoteGivesAConfirmationLineEndingInEquals) {
  TypeCommands(keys(), {"dir"});
  AtCapture(keys(), AltKey('M')).Type("   \r");
  EXPECT_FALSE(Run());
  // "Alt+M = " has 8 characters and starts at column 36. Had the three typed blanks been kept, 11
  // characters would start at column 35, so the position shows that they were dropped.
  EXPECT_EQ(vpc.Text(10, CentreColumn("Alt+M = "), 9), "Alt+M =  ");
  ExpectConfirmScreen("dir", "Alt+M = ");
}

TEST_F(AddDialogue, ANoteThatARealShellWouldActOnIsRefusedAndAskedAgain) {
  // Quotes protect a comma but not a bar: the quoted "dir | more" is refused all the same. An
  // unquoted comma fails earlier, as input that cannot be read, and gives the other message.
  struct Case {
    std::string typed, message;
  } cases[] = {
      {"a > b", "A Note may not hold <, > or |"},
      {"<in", "A Note may not hold <, > or |"},
      {"\"dir | more\"", "A Note may not hold <, > or |"},
      {"one, two", "Redo from start"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    TempDrive fresh;
    VirtualPc run(fresh);
    TypeCommands(run.device, {"dir"});
    AtCapture(run.device, AltKey('A')).Type(c.typed).Type("\r");
    EXPECT_FALSE(RunProgram(run).exited);
    EXPECT_EQ(run.Text(15, 20, static_cast<int>(c.typed.size())), c.typed);
    EXPECT_EQ(run.Row(16), "");
    EXPECT_EQ(run.Row(17), c.message);
    EXPECT_EQ(run.Attribute(17, 1), OnBlue(15));
    // The next note is typed from column 1 of row 18, not in the field below the box.
    EXPECT_EQ(run.console().CursorRow(), 18);
    EXPECT_EQ(run.console().CursorColumn(), 1);
    EXPECT_TRUE(run.frame().cursor_shown);
    Store().Expect(fresh);
  }
}

TEST_F(AddDialogue, AfterARefusedNoteTheNextOneIsTaken) {
  TypeCommands(keys(), {"dir"});
  AtCapture(keys(), AltKey('A')).Type("a > b\r").Type("a | b\r").Type("a and b\r").Type("s");
  EXPECT_FALSE(Run());
  Store().Add('A', "a and b", ";\"dir\";13p").Expect(drive);
}

// --- The confirmation ---

TEST_F(AddDialogue, ConfirmationShowsTheMacroAndIgnoresOtherKeys) {
  TypeCommands(keys(), {"cd \\", "dir"});
  AtCapture(keys(), AltKey('0')).Type("root listing\r");
  // Alt+S is an extended key and does not count as S, and Enter picks no default. Esc is left out
  // because it quits from here.
  for (const KeyStroke& key : {kEnter, CharKey('x'), CharKey('1'), kF1, AltKey('S'), CharKey(' ')}) keys().Key(key);
  EXPECT_FALSE(Run());
  ExpectConfirmScreen("cd \\ , dir", "Alt+0 = root listing");
  before.Expect(drive);
}

TEST_F(AddDialogue, ConfirmationChoices) {
  // Cancel goes back to the menu and Quit ends the program, both without saving. Esc acts as Quit
  // on this screen, not as Cancel.
  struct Case {
    KeyStroke key;
    bool saved;
    bool quits;
  } cases[] = {{CharKey('S'), true, false},  {CharKey('s'), true, false}, {CharKey('C'), false, false},
               {CharKey('c'), false, false}, {CharKey('Q'), false, true}, {CharKey('q'), false, true},
               {kEsc, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key.text);
    TempDrive fresh;
    VirtualPc run(fresh);
    // Add returns a reference to the temporary Store, so the result has to be copied into a value;
    // a reference kept here would dangle.
    const Store old = Store().Add('B', "two", ";\"ver\";13p");
    old.WriteTo(fresh);
    TypeCommands(run.device, {"dir"});
    AtCapture(run.device, AltKey('A')).Type("n\r").Key(c.key);
    const auto result = RunProgram(run);
    EXPECT_EQ(result.exited, c.quits);
    if (c.saved)
      Store(old).Add('A', "n", ";\"dir\";13p").Expect(fresh);
    else
      old.Expect(fresh);
    const auto& table = run.pc->driver.key_table();
    if (c.quits) {
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(run.Row(2), "");  // the start screen is back
      // Quitting runs the load script, so Alt+B is bound. A size of one also shows that the macro
      // left unsaved is not.
      EXPECT_EQ(table.size(), 1u);
      EXPECT_EQ(table.at(ScanKey(scan_code::kAltB).text), "ver\r");
    } else {
      ExpectMenu(run);
      EXPECT_TRUE(table.empty());  // saving runs no script
    }
  }
}

TEST_F(AddDialogue, AKeyDuringTheSavingPauseIsTheMenusChoice) {
  // AddMacro ends with the "s" that saves. The "v" comes while the program still pauses; it is
  // kept for the menu and opens the listing, which already has the new entry.
  AddMacro(keys(), {"dir"}, 'A', "n");
  keys().Wait(5).Type("v");
  EXPECT_FALSE(Run());
  ExpectCentred(vpc, 1, "Hot-Keys & Notes", OnBlue(14));
  EXPECT_EQ(vpc.Text(3, 2, 37), "ALT+A = n" + std::string(28, ' '));
}

// --- Ctrl+C ---

TEST_F(AddDialogue, CtrlCWhileTypingEndsTheProgramWithNothingSaved) {
  // `row` is the line being typed when the key arrives, and `line` is that whole row afterwards,
  // with the break mark right behind the text. In the second case an accepted command is lost
  // along with the unfinished one.
  struct Case {
    const char* where;
    std::function<void(VirtualDevice&)> keys;
    int row;
    std::string line;
  } cases[] = {
      {"first command", [](VirtualDevice& d) { d.Type("a").Type("di").Key(CharKey(key_char::kCtrlC)); }, 8,
       kPrompt + "di*Break*"},
      {"later command", [](VirtualDevice& d) { d.Type("a").Type("dir\r").Type("ver").Key(CharKey(key_char::kCtrlC)); },
       9, kPrompt + "ver*Break*"},
      {"note",
       [](VirtualDevice& d) {
         TypeCommands(d, {"dir"});
         AtCapture(d, AltKey('C')).Type("no").Key(CharKey(key_char::kCtrlC));
       },
       15, std::string(19, ' ') + "no*Break*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    TempDrive fresh;
    VirtualPc run(fresh);
    const Store old = TwoEntries();
    old.WriteTo(fresh);
    c.keys(run.device);
    run.device.Wait(10).Type("x");  // answers "Hit any key to return to system"
    const auto result = RunProgram(run);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.status, 130);  // as a shell reports an interrupted program
    // The queued "x" was taken too, so the program did wait for the key it asks for before it
    // ended.
    EXPECT_TRUE(run.device.script_done());
    EXPECT_EQ(run.Row(c.row), c.line);
    ExpectBanner(run);  // the screen is not put back
    // "*Break*" ends with no line end of its own: the report's question is on the very next row.
    EXPECT_EQ(run.Row(c.row + 1), "Hit any key to return to system");
    EXPECT_EQ(run.console().farewell(), "*Break*\r\nHit any key to return to system\r\n");
    old.Expect(fresh);
    EXPECT_TRUE(run.pc->driver.key_table().empty());  // the scripts were not run
  }
}

// --- What a real DOS takes ---

// Macros whose LoadLine for Alt+A is just within the 127 characters COMMAND.COM reads of a batch line,
// and one over. A "|" goes in as ";124;" between two quoted pieces, six characters more in the line.
struct LineCase {
  std::string command;
  std::size_t line_length;
};
// Around a plain command the line has 18 fixed characters: 13 up to and including the opening
// quote and 5 from the closing quote on. So 109 + 18 = 127, and with a bar 98 + 5 + 6 + 18 = 127;
// one more "x" crosses the limit in either form.
const LineCase kLineCases[] = {
    {std::string(109, 'x'), 127},
    {std::string(110, 'x'), 128},
    {std::string(98, 'x') + " | ab", 127},
    {std::string(99, 'x') + " | ab", 128},
};
const std::string kLongLineWarning = "DOS reads 127 characters of a line, this one has 128";

// Returns the line after the first Alt+A comment, without its line end, so the size can be
// compared with `line_length` directly. The script has to hold such an entry.
std::string LoadLineOf(const std::string& script) {
  const std::size_t comment = script.find("REM -- ALT+A");
  const std::size_t start = script.find("\r\n", comment) + 2;
  return script.substr(start, script.find("\r\n", start) - start);
}

TEST_F(AddDialogue, TheConfirmationWarnsOfALineLongerThanDosReads) {
  // The echo on row 7 is not checked in this test: these commands are longer than the 80 columns
  // for which CentreColumn holds.
  for (const LineCase& c : kLineCases) {
    SCOPED_TRACE(c.command);
    const bool warned = c.line_length > 127;
    {
      TempDrive fresh;
      VirtualPc run(fresh);
      Store().WriteTo(fresh);
      TypeCommands(run.device, {c.command});
      AtCapture(run.device, AltKey('A'));
      EXPECT_FALSE(RunProgram(run).exited);
      EXPECT_EQ(run.Row(22), "") << "the note screen of a new key leaves the warning to the confirmation";
    }
    TempDrive fresh;
    VirtualPc run(fresh);
    Store().WriteTo(fresh);
    TypeCommands(run.device, {c.command});
    AtCapture(run.device, AltKey('A')).Type("long one\r");
    EXPECT_FALSE(RunProgram(run).exited);
    ExpectCentred(run, 13, kConfirmChoices, OnBlue(14));
    if (warned) {
      ExpectCentred(run, 16, kLongLineWarning, OnBlue(12));
    } else {
      EXPECT_EQ(run.Row(16), "");
    }
    // Row 16 is missing from the list because it is the warning's own row, checked just above.
    for (int row : {15, 17, 18, 19, 20, 21, 22, 23, 24, 25}) EXPECT_EQ(run.Row(row), "") << row;
    // Saved all the same, whole: our own PC binds it.
    TempDrive saved;
    VirtualPc save(saved);
    Store().WriteTo(saved);
    TypeCommands(save.device, {c.command});
    AtCapture(save.device, AltKey('A')).Type("long one\r").Type("s");
    EXPECT_FALSE(RunProgram(save).exited);
    EXPECT_EQ(LoadLineOf(saved.Read("MACROS.BAT").value_or("")).size(), c.line_length);
  }
}

TEST_F(AddDialogue, TheNoteScreenOfAReplaceWarnsOfALineLongerThanDosReads) {
  for (const LineCase& c : kLineCases) {
    SCOPED_TRACE(c.command);
    TempDrive fresh;
    VirtualPc run(fresh);
    TwoEntries().WriteTo(fresh);
    TypeCommands(run.device, {c.command});
    AtCapture(run.device, AltKey('A')).Type("1");
    EXPECT_FALSE(RunProgram(run).exited);
    ExpectCentred(run, 13, kNoteAsk, OnBlue(14));
    EXPECT_EQ(run.console().CursorRow(), 15);  // the note is typed below the box, clear of the warning
    EXPECT_EQ(run.console().CursorColumn(), 20);
    // A replace has no confirmation screen, so the note screen is the last place to warn before
    // the scripts are rewritten. Row 22 also stays clear of rows 17 and 18, which a refused note
    // uses.
    if (c.line_length > 127) {
      ExpectCentred(run, 22, kLongLineWarning, OnBlue(12));
    } else {
      EXPECT_EQ(run.Row(22), "");
    }
    // The replace goes on as before: no confirmation, the new entry last.
    TempDrive replaced;
    VirtualPc replace(replaced);
    TwoEntries().WriteTo(replaced);
    TypeCommands(replace.device, {c.command});
    AtCapture(replace.device, AltKey('A')).Type("1").Type("new\r");
    EXPECT_FALSE(RunProgram(replace).exited);
    ExpectMenu(replace);
    // LoadLineOf takes the first Alt+A entry. The old "dir" line would measure 3 + 18 = 21, so a
    // matching length also shows that the old entry is gone.
    EXPECT_EQ(LoadLineOf(replaced.Read("MACROS.BAT").value_or("")).size(), c.line_length);
  }
}

}  // namespace
}  // namespace keyvane
