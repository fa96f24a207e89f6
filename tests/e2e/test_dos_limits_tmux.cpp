// The warnings of what a real DOS takes, in a real terminal: a macro one character over the batch
// line COMMAND.COM reads, then the listing of a store past the console driver's buffer.
#include <gtest/gtest.h>

#include <string>

#include "screens/dialogue_scenes.h"
#include "support/tmux.h"

namespace keyvane {
namespace {

using support::Quoted;
using support::TempDrive;
using support::Tmux;

TEST(DosLimitsInTmux, TheConfirmationAndTheListingSayWhatDosWillNotTake) {
  if (!support::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  TempDrive drive;
  // Hand-edited: 34 keys that each type "dir" and Enter, 6 bytes a key in the driver: 204 bytes.
  scenes::Store store;
  const std::string keys = "QWERTYUIOPSDFGHJKLZXCVBNM123456789";
  for (const char key : keys) {
    store.Add(key, "dir", ";\"dir\";13p");
  }
  store.WriteTo(drive);
  Tmux tmux;
  tmux.Start(84, 28);
  tmux.Type("KEYVANE_DRIVE_C=" + Quoted(drive.path().string()) + " " + Quoted(KEYVANE_BINARY) + "; echo DO\"\"NE");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("A)dd    D)elete    V)iew    Q)uit")) << tmux.Capture();

  tmux.Type("v");
  ASSERT_TRUE(tmux.WaitFor("Press any Key to Continue")) << tmux.Capture();
  // 33 keys fill 198 of the driver's 200 bytes; the last, 9, finds no room.
  EXPECT_EQ(tmux.Line(23), std::string(15, ' ') + "ANSI.SYS keeps 200 of these 204 bytes, unbound: 9");
  tmux.Type(" ");
  ASSERT_TRUE(tmux.WaitFor("A)dd    D)elete    V)iew    Q)uit")) << tmux.Capture();

  // Alt+A with one command of 110 characters: a LoadLine of 128.
  tmux.Type("a");
  ASSERT_TRUE(tmux.WaitFor("Type in your Command(s)")) << tmux.Capture();
  tmux.Type(std::string(110, 'x'));
  tmux.Keys("Enter");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Type Alt+Key / ESC to Abort")) << tmux.Capture();
  tmux.Keys("M-a");
  ASSERT_TRUE(tmux.WaitFor("Enter a Note for this Macro")) << tmux.Capture();
  tmux.Type("long one");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("(S)ave   (C)ancel   (Q)uit")) << tmux.Capture();
  EXPECT_EQ(tmux.Line(16), std::string(13, ' ') + "DOS reads 127 characters of a line, this one has 128");
  tmux.Type("c");
  ASSERT_TRUE(tmux.WaitFor("A)dd    D)elete    V)iew    Q)uit")) << tmux.Capture();
  tmux.Type("q");
  ASSERT_TRUE(tmux.WaitFor("DONE")) << tmux.Capture();
  store.Expect(drive);
}

// The commands of a macro wherever it is decided about, and the key the driver's room leaves out:
// the same keys as the DOS session's look at them.
TEST(DosLimitsInTmux, TheCommandsOfAMacroShowWhereverItIsDecidedAbout) {
  if (!support::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  TempDrive drive;
  const scenes::Store store = scenes::PastTheRoomStore();
  store.WriteTo(drive);
  Tmux tmux;
  tmux.Start(84, 28);
  tmux.Type("KEYVANE_DRIVE_C=" + Quoted(drive.path().string()) + " " + Quoted(KEYVANE_BINARY) + "; echo DO\"\"NE");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("A)dd    D)elete    V)iew    Q)uit")) << tmux.Capture();
  const auto centred = [](std::string_view text) { return std::string(39 - text.size() / 2, ' ') + std::string(text); };

  tmux.Type("v");
  ASSERT_TRUE(tmux.WaitFor("Press any Key to Continue")) << tmux.Capture();
  EXPECT_EQ(tmux.Line(23), centred(scenes::kPastTheRoomWarning));
  tmux.Keys("M-d");
  ASSERT_TRUE(tmux.WaitFor("DOS reads 127 characters")) << tmux.Capture();
  EXPECT_EQ(tmux.Line(7), centred("ALT+D = Play Doom"));
  EXPECT_EQ(tmux.Line(8), centred("C:\\> cd \\games , doom"));
  EXPECT_EQ(tmux.Line(13), centred("DOS reads 127 characters of a line, this one has 37"));
  EXPECT_EQ(tmux.Line(14), centred("ANSI.SYS keeps 200 bytes of keys, this one takes 17"));
  tmux.Keys("M-i");
  ASSERT_TRUE(tmux.WaitFor("no room is left")) << tmux.Capture();
  EXPECT_EQ(tmux.Line(14), centred("ANSI.SYS keeps 200 bytes of keys, no room is left for this one's 24"));
  tmux.Type(" ");
  ASSERT_TRUE(tmux.WaitFor("Hot-Keys & Notes")) << tmux.Capture();
  tmux.Type(" ");
  ASSERT_TRUE(tmux.WaitFor("A)dd    D)elete    V)iew    Q)uit")) << tmux.Capture();

  tmux.Type("a");
  ASSERT_TRUE(tmux.WaitFor("Type in your Command(s)")) << tmux.Capture();
  tmux.Type("doom2");
  tmux.Keys("Enter");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Type Alt+Key / ESC to Abort")) << tmux.Capture();
  tmux.Keys("M-d");
  ASSERT_TRUE(tmux.WaitFor("has already been defined")) << tmux.Capture();
  EXPECT_EQ(tmux.Line(10), centred("Key > ALT+D = Play Doom"));
  EXPECT_EQ(tmux.Line(11), centred("C:\\> cd \\games , doom"));
  tmux.Type("3");
  ASSERT_TRUE(tmux.WaitFor("A)dd    D)elete    V)iew    Q)uit")) << tmux.Capture();

  tmux.Type("d");
  ASSERT_TRUE(tmux.WaitFor("Delete (Y)es or (N)o")) << tmux.Capture();
  EXPECT_EQ(tmux.Line(7), centred("ALT+D = Play Doom"));
  EXPECT_EQ(tmux.Line(8), centred("C:\\> cd \\games , doom"));
  tmux.Type("n");
  ASSERT_TRUE(tmux.WaitFor("ALT+Q = key Q")) << tmux.Capture();
  EXPECT_EQ(tmux.Line(8), centred("C:\\> echo QQQQQQQQQQQQQQQQ"));
  tmux.Type("nnnnnnnn");
  ASSERT_TRUE(tmux.WaitFor("A)dd    D)elete    V)iew    Q)uit")) << tmux.Capture();
  tmux.Type("q");
  ASSERT_TRUE(tmux.WaitFor("DONE")) << tmux.Capture();
  store.Expect(drive);
}

}  // namespace
}  // namespace keyvane
