// KVKEYS.COM in DOSBox, whose console takes no keyboard reassignment: the hot keys saved with
// KEYVANE.EXE pressed at the DOS prompt after its end, and after a new boot; hand-written lines, the
// room, a program that looks before it reads, one copy and the unload. The keys are fed into the
// BIOS keyboard buffer by the key feeder, and DOSBox's own shell (a COMMAND started by the batch,
// ended by "exit") reads them: the files its commands write show that the shell ran them.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "dos/dosbox_run.h"
#include "dos/same_keys.h"
#include "support/virtual_pc.h"

namespace keyvane::support {
namespace {

constexpr const char* kAltD = "2000 ";

std::string Esc(const std::string& sequence) { return "\x1b[" + sequence; }

// The screen of a snapshot, one line a row.
std::string Screen(const std::string& snapshot) {
  std::string shown;
  for (int row = 0; row < 25; ++row) shown += Row(snapshot, row) + "\n";
  return shown;
}

// A first load's output: the lines `before`, then "KVKEYS resident (N bytes): " and the summary.
void ExpectResident(const std::string& out, const std::string& before, const std::string& summary) {
  const std::string head = before + "KVKEYS resident (";
  const std::string tail = " bytes): " + summary + "\r\n";
  ASSERT_GT(out.size(), head.size() + tail.size()) << out;
  EXPECT_EQ(out.substr(0, head.size()), head);
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  const std::string size = out.substr(head.size(), out.size() - head.size() - tail.size());
  EXPECT_EQ(size.find_first_not_of("0123456789"), std::string::npos) << out;
}

// Alt+D saved with KEYVANE.EXE: two commands that each redirect, then quit.
Keys SaveAltD() {
  Keys keys;
  keys.Text("a").Typed("echo one>C:\\A.TXT\recho two>C:\\B.TXT\r\r").Key(AltKey('D'));
  keys.Typed("Two files\r").Text("s").Quiet(2).Text("q");
  return keys;
}

// Typed at the DOS prompt, whose line keeps typed-ahead keys: at the feeder's typing pace.
std::string AtThePrompt(std::string_view text) { return "T " + Typed(text) + "N "; }

TEST(KvKeys, AKeySavedWithKeyvaneActsAtThePromptAfterItsEnd) {
  SKIP_WITHOUT(true);
  DosBoxRun dos({"KVKEYS.COM", "KEYFEED.COM", "KEYVANE.EXE"});
  // The first boot: KVKEYS with no store yet (so KEYVANE.EXE, which makes it, runs on KVKEYS's
  // answer to the install check), Alt+D saved; at the prompt after KEYVANE.EXE the screen, then Alt+D.
  const Keys save = SaveAltD();
  dos.drive().Write("KEYS.TXT",
                    "P P " + save.FeederScript() + "P P P P P P P P S " + kAltD + "P P " + AtThePrompt("exit\r"));
  dos.Run(Join({Command("KVKEYS", "LOAD"),
                {"KEYFEED KEYS.TXT >NUL", "CLS", "KEYVANE", "COMMAND"},
                Command("KEYFEED /W", "WAIT")}));
  ASSERT_EQ(dos.Status("WAIT"), 0) << dos.Text("WAIT.OUT");
  ExpectResident(dos.Text("LOAD.OUT"), "KVKEYS: cannot read C:\\MACROS.BAT: no keys bound\r\n",
                 "0 keys bound, 0 of 4096 bytes");
  EXPECT_EQ(dos.Status("LOAD"), 1);
  EXPECT_EQ(dos.Text("A.TXT"), "one\r\n");
  EXPECT_EQ(dos.Text("B.TXT"), "two\r\n");
  // At the prompt after KEYVANE.EXE's end nothing of the reassignment lines shows (DOSBox's console
  // would print the part after the first quoted text).
  const std::string prompt = Screen(dos.Text("SNAP1.SCR"));
  EXPECT_NE(prompt.find("\nC:\\>\n"), std::string::npos) << prompt;
  for (const char* fragment : {"13p", "\"", ";", "\x1b", "[0"}) {
    EXPECT_EQ(prompt.find(fragment), std::string::npos) << fragment << " in\n" << prompt;
  }
  const std::string load_script = dos.Text("MACROS.BAT");
  EXPECT_NE(load_script.find(Esc("0;32;\"echo one\";62;\"C:\\A.TXT\";13;\"echo two\";62;\"C:\\B.TXT\";13p")),
            std::string::npos)
      << load_script;
  // The store is the Linux program's from the same keys, byte for byte: the one a new boot starts
  // from below.
  TempDrive linux_drive("keyvane-linux");
  ASSERT_TRUE(RunOnLinux(linux_drive, save, save.steps().size()).result.exited);
  EXPECT_EQ(load_script, linux_drive.Read("MACROS.BAT").value_or("(none)"));
  EXPECT_EQ(dos.Text("UNMAC.BAT"), linux_drive.Read("UNMAC.BAT").value_or("(none)"));
}

// A new boot with KVKEYS alone in its start-up, on the store that saving Alt+D leaves (made by the
// Linux program, which the test above holds KEYVANE.EXE's to), with a line of the user's own in
// the scripts (a remark in step with it in UNMAC.BAT) that must still run each time KEYVANE.EXE
// runs MACROS.BAT: Alt+D at the prompt, which types both commands again; KEYVANE.EXE with `keys`;
// at the prompt after it Alt+D and then `typed`.
void RunAfterANewBoot(DosBoxRun& dos, const Keys& keys, const std::string& typed) {
  TempDrive saved("keyvane-linux");
  const Keys save = SaveAltD();
  ASSERT_TRUE(RunOnLinux(saved, save, save.steps().size()).result.exited);
  dos.drive().Write("MACROS.BAT", saved.Read("MACROS.BAT").value_or("") + "ECHO ran>>C:\\RAN.TXT\r\n");
  dos.drive().Write("UNMAC.BAT", saved.Read("UNMAC.BAT").value_or("") + "REM\r\n");
  dos.drive().Write("KEYS.TXT", "P P " + std::string(kAltD) + "P P " + AtThePrompt("exit\r") + "P P P P " +
                                    keys.FeederScript() + "P P P P P P P P " + kAltD + "P P " +
                                    AtThePrompt(typed + "exit\r"));
  dos.Run(
      Join({Command("KVKEYS", "BOOT"),
            {"KEYFEED KEYS.TXT >NUL", "COMMAND", "REN A.TXT A1.TXT", "REN B.TXT B1.TXT", "CLS", "KEYVANE", "COMMAND"},
            Command("KEYFEED /W", "WAIT")}));
  ASSERT_EQ(dos.Status("WAIT"), 0) << dos.Text("WAIT.OUT");
  ExpectResident(dos.Text("BOOT.OUT"), "", "1 key bound, 40 of 4096 bytes");
  EXPECT_EQ(dos.Status("BOOT"), 0);
  EXPECT_EQ(dos.Text("A1.TXT"), "one\r\n");
  EXPECT_EQ(dos.Text("B1.TXT"), "two\r\n");
  // After the change, and at the end of the run.
  EXPECT_EQ(dos.Text("RAN.TXT"), "ran\r\nran\r\n");
}

TEST(KvKeys, AfterANewBootTheSavedKeyActsAndOnceReplacedTypesTheNewCommand) {
  SKIP_WITHOUT(true);
  DosBoxRun dos({"KVKEYS.COM", "KEYFEED.COM", "KEYVANE.EXE"});
  // Alt+D again: the key is taken, and "1" replaces it.
  Keys replace;
  replace.Text("a").Typed("echo three>C:\\C.TXT\r\r").Key(AltKey('D')).Quiet(2).Text("1");
  replace.Typed("Three\r").Quiet(2).Text("q");
  ASSERT_NO_FATAL_FAILURE(RunAfterANewBoot(dos, replace, ""));
  // The new command, and nothing of the old ones.
  EXPECT_EQ(dos.Text("C.TXT"), "three\r\n");
  EXPECT_FALSE(dos.drive().Exists("A.TXT"));
  EXPECT_FALSE(dos.drive().Exists("B.TXT"));
}

TEST(KvKeys, AfterANewBootTheSavedKeyActsAndOnceDeletedTypesNothing) {
  SKIP_WITHOUT(true);
  DosBoxRun dos({"KVKEYS.COM", "KEYFEED.COM", "KEYVANE.EXE"});
  Keys remove;
  remove.Text("d").Quiet(2).Text("y").Quiet(4).Text("q");
  // After Alt+D a command of its own, so that the shell is seen to read.
  ASSERT_NO_FATAL_FAILURE(RunAfterANewBoot(dos, remove, "echo done>C:\\D.TXT\r"));
  // Deleted: Alt+D types nothing, and the shell ran what was typed after it.
  EXPECT_FALSE(dos.drive().Exists("A.TXT"));
  EXPECT_FALSE(dos.drive().Exists("B.TXT"));
  EXPECT_EQ(dos.Text("D.TXT"), "done\r\n");
  EXPECT_EQ(dos.Text("MACROS.BAT").find("ALT+D"), std::string::npos) << dos.Text("MACROS.BAT");
}

TEST(KvKeys, HandWrittenLinesTheRoomAProgramThatLooksFirstOneCopyAndTheUnload) {
  SKIP_WITHOUT(true);
  DosBoxRun dos({"KVKEYS.COM", "KEYFEED.COM", "KEYPOLL.COM", "ANSIPRB.COM", "ANSIYES.COM"});
  // Written by hand: single and double quotes and codes; a cursor line; a remark, which the
  // interpreter does not show; a quote left open and a code past 255 (reported, nothing bound);
  // an extended key in a text; a key bound and then unbound by an UnloadLine; a character key.
  dos.drive().Write("HAND.BAT",
                    "@ECHO OFF\r\n"
                    "REM written by hand\r\n"
                    "ECHO " +
                        Esc("0;35;'echo hand';62;\"H.TXT\";13p") +
                        "\r\n"
                        "ECHO " +
                        Esc("2A") +
                        "\r\n"
                        "REM ECHO " +
                        Esc("0;36;\"not bound\";13p") +
                        "\r\n"
                        "ECHO " +
                        Esc("0;37;\"open;13p") +
                        "\r\n"
                        "ECHO " +
                        Esc("0;38;300p") +
                        "\r\n"
                        "ECHO " +
                        Esc("0;16;\"q\";0;59p") +
                        "\r\n"
                        "echo " +
                        Esc("0;17;\"w\"p") +
                        "\r\n"
                        "echo " +
                        Esc("0;17;\"\";10p") +
                        "\r\n"
                        "ECHO " +
                        Esc("\"z\";\"zz\"p") + "\r\n");
  // A room of 64 bytes: Alt+Q's 29 bytes fit, Alt+W's 36 do not, Alt+E's 6 do.
  dos.drive().Write("BIG.BAT", "ECHO " + Esc("0;16;\"" + std::string(25, 'a') + "\"p") + "\r\n" + "ECHO " +
                                   Esc("0;17;\"" + std::string(32, 'b') + "\"p") + "\r\n" + "ECHO " +
                                   Esc("0;18;\"cc\"p") + "\r\n");
  // Alt+H, z, Alt+Q, Alt+W, Alt+J, Esc; then Alt+E, Alt+W, Esc; then Alt+E, Esc.
  dos.drive().Write("KEYS.TXT", "P P 2300 007A 1000 1100 2400 011B 1200 1100 011B 1200 011B\r\n");
  dos.Run(Join({Command("ANSIPRB", "PRB0"),
                Command("KVKEYS /?", "HELP"),
                Command("KVKEYS /X", "BADARG"),
                Command("KVKEYS /U", "NOTRES"),
                {"KEYFEED KEYS.TXT >NUL"},
                Command("KVKEYS HAND.BAT", "HAND"),
                Command("ANSIPRB", "PRB1"),
                {"MEM >MEM1.OUT"},
                Command("KVKEYS HAND.BAT", "AGAIN"),
                {"MEM >MEM2.OUT"},
                Command("KVKEYS /R:64 NOFILE.BAT", "MISSING"),
                Command("KEYPOLL", "POLL"),
                Command("KVKEYS /U", "UNLOAD"),
                {"MEM >MEM3.OUT"},
                Command("ANSIPRB", "PRB2"),
                Command("KVKEYS /R:64 BIG.BAT", "BIG"),
                Command("KEYPOLL", "POLL2"),
                {"ANSIYES >NUL"},
                Command("KVKEYS /U", "REFUSED"),
                Command("KEYPOLL", "POLL3"),
                Command("KEYFEED /W", "WAIT")}));
  ASSERT_EQ(dos.Status("WAIT"), 0) << dos.Text("WAIT.OUT");

  // The usage fits 80 columns; a bad argument and an unload with nothing resident are refused.
  const std::string help = dos.Text("HELP.OUT");
  EXPECT_EQ(help.rfind("Usage: KVKEYS [file] [/R:bytes]", 0), 0u) << help;
  for (std::size_t at = 0, end; (end = help.find("\r\n", at)) != std::string::npos; at = end + 2) {
    EXPECT_LT(end - at, 80u) << help.substr(at, end - at);
  }
  EXPECT_EQ(dos.Status("HELP"), 0);
  EXPECT_EQ(dos.Text("BADARG.OUT"), "KVKEYS: bad argument (KVKEYS /? gives the usage)\r\n");
  EXPECT_EQ(dos.Status("BADARG"), 2);
  EXPECT_EQ(dos.Text("NOTRES.OUT"), "KVKEYS: not resident\r\n");
  EXPECT_EQ(dos.Status("NOTRES"), 1);

  // The hand-written file: the lines it cannot read named, the rest bound; the install check
  // answered from then on, on DOSBox's console, which acts on ANSI sequences.
  const std::string unreadable =
      "KVKEYS: line 6: a sequence it cannot read, nothing bound by it\r\n"
      "KVKEYS: line 7: a sequence it cannot read, nothing bound by it\r\n";
  ExpectResident(dos.Text("HAND.OUT"), unreadable, "3 keys bound, 33 of 4096 bytes");
  EXPECT_EQ(dos.Status("HAND"), 1);
  EXPECT_EQ(dos.Text("PRB0.OUT"), "ANSI install check: not answered\r\n");
  EXPECT_EQ(dos.Text("PRB1.OUT"), "ANSI install check: answered\r\n");
  // Run again, the resident copy takes the file: no second copy.
  EXPECT_EQ(dos.Text("AGAIN.OUT"), unreadable + "3 keys bound, 33 of 4096 bytes\r\n");
  EXPECT_EQ(dos.Status("AGAIN"), 1);
  EXPECT_EQ(dos.Text("MEM2.OUT"), dos.Text("MEM1.OUT"));
  // A file that is not there changes nothing, and the room stays as loaded.
  EXPECT_EQ(dos.Text("MISSING.OUT"),
            "KVKEYS: the room stays 4096 bytes, as loaded (KVKEYS /U, then load again to change it)\r\n"
            "KVKEYS: cannot read NOFILE.BAT: the keys stay as they were\r\n");
  EXPECT_EQ(dos.Status("MISSING"), 1);
  // Every character, each seen by the look before it is read; Enter as the Enter key, F1 as F1,
  // z as zz; the unbound and the remarked key as they are; then the key typed after them.
  EXPECT_EQ(dos.Text("POLL.OUT"),
            "0065 0063 0068 006F 0020 0068 0061 006E 0064 003E 0048 002E 0054 0058 0054 1C0D "
            "007A 007A 0071 3B00 1100 2400 011B \r\n");
  // Unloaded: the memory back, the install check no longer answered.
  EXPECT_EQ(dos.Text("UNLOAD.OUT"), "KVKEYS: unloaded\r\n");
  EXPECT_EQ(dos.Status("UNLOAD"), 0);
  EXPECT_NE(dos.Text("MEM3.OUT"), dos.Text("MEM1.OUT"));
  EXPECT_EQ(dos.Text("PRB2.OUT"), "ANSI install check: not answered\r\n");

  // Over the room: the keys that fit bound, the other named and left unbound.
  const std::string big = dos.Text("BIG.OUT");
  ExpectResident(big, "KVKEYS: line 2: no room for Alt+W, left unbound (/R gives more room)\r\n",
                 "2 keys bound, 35 of 64 bytes");
  EXPECT_EQ(dos.Status("BIG"), 1);
  EXPECT_EQ(dos.Text("POLL2.OUT"), "0063 0063 1100 011B \r\n");
  // A program loaded after it holds INT 2Fh: not unloaded, and the keys still act.
  EXPECT_EQ(dos.Text("REFUSED.OUT"),
            "KVKEYS: not unloaded: INT 2Fh hooked by a program loaded after it (unload that first)\r\n");
  EXPECT_EQ(dos.Status("REFUSED"), 1);
  EXPECT_EQ(dos.Text("POLL3.OUT"), "0063 0063 011B \r\n");
}

}  // namespace
}  // namespace keyvane::support
