// One session as a user has it, from the first start to the exit: two macros added, one replaced,
// the other deleted, the list looked at. The scripts then hold exactly the stored entry and the
// console driver exactly its binding.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "dialogue_scenes.h"

namespace keyvane {
namespace {

using namespace scenes;

const std::string kKeyA = ScanKey(scan_code::kAltA).text, kKeyB = ScanKey(scan_code::kAltB).text;

void AddTwo(VirtualDevice& device) {
  AddMacro(device, {"cd \\", "dir /w"}, 'A', "root listing");
  AddMacro(device, {"dir | more"}, 'B', "page through");
}
void ReplaceA(VirtualDevice& device) {
  // Alt+A again: taken; replace it with new commands and a new note.
  TypeCommands(device, {"cd \\tools", "dir /w | more"});
  AtCapture(device, AltKey('A')).Type("1").Type("\"tools, paged\"\r");  // quoted, for its comma
  device.Wait(30);                                                      // the saving pause runs out
}
void DeleteB(VirtualDevice& device) {
  // The walk offers B first (A went to the end when it was replaced): delete B, keep A.
  device.Type("d").Type("y").Type("n");
}
// Up to the listing, where a run without the last keys stops.
void UpToTheListing(VirtualDevice& device) {
  AddTwo(device);
  ReplaceA(device);
  DeleteB(device);
  device.Type("v");
}

const Store kFirstA = Store().Add('A', "root listing", ";\"cd \\\";13;\"dir /w\";13p");
const Store kBoth = Store(kFirstA).Add('B', "page through", ";\"dir \";124;\" more\";13p");
const Store kReplaced = Store()
                            .Add('B', "page through", ";\"dir \";124;\" more\";13p")
                            .Add('A', "tools, paged", ";\"cd \\tools\";13;\"dir /w \";124;\" more\";13p");

TEST(UserSession, TheStoreAfterEachStep) {
  struct Step {
    const char* name;
    void (*keys)(VirtualDevice&);
    const Store& store;
  } steps[] = {{"add two", [](VirtualDevice& d) { AddTwo(d); }, kBoth},
               {"replace A",
                [](VirtualDevice& d) {
                  AddTwo(d);
                  ReplaceA(d);
                },
                kReplaced}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    TempDrive drive;
    VirtualPc vpc(drive);
    step.keys(vpc.device);
    EXPECT_FALSE(RunProgram(vpc).exited);
    ExpectMenu(vpc);
    step.store.Expect(drive);
  }
}

TEST(UserSession, TheListingShowsTheOneEntryLeft) {
  TempDrive drive;
  VirtualPc vpc(drive);
  UpToTheListing(vpc.device);
  EXPECT_FALSE(RunProgram(vpc).exited);
  ExpectCentred(vpc, 1, "Hot-Keys & Notes", OnBlue(14));
  EXPECT_EQ(vpc.Text(3, 2, 38), "ALT+A = tools, paged" + std::string(17, ' ') + "\xB3");
  EXPECT_EQ(vpc.Text(3, 40, 37), std::string(37, ' '));
  EXPECT_EQ(vpc.Row(4), std::string(38, ' ') + "\xB3");
  EXPECT_EQ(vpc.Find(11, "No Macros Found"), 0);
}

TEST(UserSession, AfterTheExitTheScriptsAndTheConsoleDriverHoldExactlyTheStoredMacro) {
  TempDrive drive;
  VirtualPc vpc(drive);
  UpToTheListing(vpc.device);
  vpc.device.Type("x").Type("q");
  const auto result = RunProgram(vpc);
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(vpc.device.script_done());

  EXPECT_EQ(drive.Read("MACROS.BAT"), scenes::kSessionLoadScript);
  EXPECT_EQ(drive.Read("UNMAC.BAT"), scenes::kSessionUnloadScript);
  EXPECT_FALSE(drive.Exists("MACROS.FIX"));
  EXPECT_FALSE(drive.Exists("UNMAC.FIX"));

  // Alt+A types its commands, each followed by Enter; Alt+B, deleted, gives a bare line feed.
  const std::map<std::string, std::string> bindings{{kKeyA, "cd \\tools\rdir /w | more\r"}, {kKeyB, "\n"}};
  EXPECT_EQ(vpc.pc->driver.key_table(), bindings);
  // The user's screen is back.
  EXPECT_EQ(vpc.Row(2), "");
  EXPECT_TRUE(vpc.frame().cursor_shown);
  // One warning tone, for the taken key.
  EXPECT_EQ(vpc.device.tones().size(), 1u);
}

}  // namespace
}  // namespace keyvane
