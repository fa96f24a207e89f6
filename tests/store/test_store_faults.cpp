// Faults at every host file operation of the store's operations: a failing device, a full disk, the
// process ending right there, and a drive that fails and is then gone, so that even putting things
// back after the first error fails. Whatever happens, the store is the old one or the new one, and no
// entry is lost but the one being saved.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "store/maintenance.h"
#include "store_support.h"

namespace keyvane {
namespace {

using support::Crlf;
using support::Macro;
using support::ReadStore;
using support::Store;
using support::StoreOf;
using support::TempDrive;
using support::UnloadLines;
using support::VirtualPc;

// Stands for the process dying inside a host operation; nothing of the program runs after it.
struct ProcessDied {};

enum class Fault { kDeviceError, kDiskFull, kDeath, kDriveGone };

const Macro kA{'A', "list", {"dir /w"}};
const Macro kB{'B', "two of them", {"cd \\", "dir | more"}};
const Macro kC{'C', "", {"echo 100%"}};
const Macro kNewA{'A', "new list", {"type \"a b\" > prn"}};

struct Scenario {
  const char* name;
  std::string load;                   // the LoadScript before
  std::optional<std::string> unload;  // the UnloadScript before; nothing: missing
  std::function<void(Pc&)> run;
  std::vector<Store> allowed;  // what the store may be once the next operation has checked it
  Store done;                  // after a run without fault
};

// What DOS reads of a script: up to its first end-of-file mark.
std::string Meaning(std::string text) {
  if (auto mark = text.find('\x1a'); mark != std::string::npos) text.resize(mark);
  return text;
}
Store Meaning(const Store& store) { return Store{Meaning(store.load), Meaning(store.unload)}; }

bool IsOneOf(const Store& store, const std::vector<Store>& allowed) {
  for (const Store& candidate : allowed) {
    if (Meaning(store) == Meaning(candidate)) return true;
  }
  return false;
}

void Append(Pc& pc, const Macro& macro) {
  const MacroEntry add = macro.Entry();
  AppendEntry(pc, add);
}
void Replace(Pc& pc, const Macro& macro) {
  const MacroEntry add = macro.Entry();
  ReplaceEntry(pc, add);
}
void Delete(Pc& pc, char key_name) {
  FilterScripts(pc, IsEntryLine, [key_name](std::string_view line) { return line[11] == key_name; });
  CommitRewrite(pc);
}

std::vector<Scenario> Scenarios() {
  const Store ab = StoreOf({kA, kB}), abc = StoreOf({kA, kB, kC});
  std::vector<std::string> unload_lost_b = UnloadLines({kA, kB, kC});
  unload_lost_b.erase(unload_lost_b.begin() + 5, unload_lost_b.begin() + 8);
  return {
      {"append", ab.load, ab.unload, [](Pc& pc) { Append(pc, kC); }, {ab, abc}, abc},
      {"append after an end-of-file mark",
       ab.load + "\x1a",
       ab.unload + "\x1a\x1a",
       [](Pc& pc) { Append(pc, kC); },
       {ab, abc},
       abc},
      {"append with the UnloadScript missing", ab.load, std::nullopt, [](Pc& pc) { Append(pc, kC); }, {ab, abc}, abc},
      {"delete", abc.load, abc.unload, [](Pc& pc) { Delete(pc, 'B'); }, {abc, StoreOf({kA, kC})}, StoreOf({kA, kC})},
      {"delete with the scripts out of step",
       abc.load,
       Crlf(unload_lost_b),
       [](Pc& pc) { Delete(pc, 'B'); },
       {abc, StoreOf({kA, kC})},
       StoreOf({kA, kC})},
      // One swap takes the store from the old binding to the new: never a store without the key.
      {"replace",
       abc.load,
       abc.unload,
       [](Pc& pc) { Replace(pc, kNewA); },
       {abc, StoreOf({kB, kC, kNewA})},
       StoreOf({kB, kC, kNewA})},
  };
}

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::kDeviceError: return "device error";
    case Fault::kDiskFull: return "disk full";
    case Fault::kDeath: return "process ends";
    case Fault::kDriveGone: return "drive gone";
  }
  return "";
}

// Each kind of fault a test of its own, so that the four run side by side.
class StoreFaults : public ::testing::TestWithParam<Fault> {};

TEST_P(StoreFaults, EveryOperationKeepsTheOldStoreOrTheNew) {
  const Fault fault = GetParam();
  for (const Scenario& scenario : Scenarios()) {
    const int error_number = fault == Fault::kDiskFull ? kDiskFull : kDeviceIoError;
    bool completed = false;
    for (int n = 1; !completed && n < 1000; ++n) {
      SCOPED_TRACE(std::string(scenario.name) + ", " + FaultName(fault) + " at host operation " + std::to_string(n));
      TempDrive drive;
      drive.Write("MACROS.BAT", scenario.load);
      if (scenario.unload) drive.Write("UNMAC.BAT", *scenario.unload);
      VirtualPc vpc(drive);
      Pc& pc = *vpc.pc;
      int count = 0;
      pc.files.set_fault_hook([&](FileOperation operation, const std::filesystem::path&) {
        ++count;
        // Gone: every operation after the first failure fails too, with another error; all but
        // letting go of a descriptor, which asks nothing of the drive (what was pending for it is
        // written at kWrite, which fails).
        if (fault == Fault::kDriveGone && count > n && operation != FileOperation::kClose) {
          throw DosError(kDiskNotReady, CallAddress{});
        }
        if (count != n) return;
        if (fault == Fault::kDeath) throw ProcessDied{};
        throw DosError(error_number, CallAddress{});
      });
      bool failed = false;
      try {
        scenario.run(pc);
      } catch (const DosError& error) {
        failed = true;
        EXPECT_NE(fault, Fault::kDeath);
        // The first error is the one reported, whatever failed while putting things back.
        EXPECT_EQ(error.number(), error_number);
        // The program's top level now writes the fatal-error report, which closes every file.
        pc.files.set_fault_hook(nullptr);
        try {
          pc.dos.CloseAllFiles();
        } catch (const DosError&) {}
      } catch (const ProcessDied&) {
        failed = true;
        EXPECT_EQ(fault, Fault::kDeath);
        pc.files.Abandon();
      }
      pc.files.set_fault_hook(nullptr);
      if (!failed) {
        EXPECT_LT(count, n);
        EXPECT_EQ(Meaning(ReadStore(drive)), Meaning(scenario.done));
        completed = true;
        continue;
      }
      const Store on_disk = ReadStore(drive);
      // Each script on its own is whole: one that was there before, or one of the allowed stores.
      bool load_whole = Meaning(on_disk.load) == Meaning(scenario.load);
      bool unload_whole =
          scenario.unload ? Meaning(on_disk.unload) == Meaning(*scenario.unload) : on_disk.unload == "<missing>";
      for (const Store& store : scenario.allowed) {
        load_whole = load_whole || Meaning(on_disk.load) == Meaning(store.load);
        unload_whole = unload_whole || Meaning(on_disk.unload) == Meaning(store.unload);
      }
      EXPECT_TRUE(load_whole) << on_disk;
      EXPECT_TRUE(unload_whole) << on_disk;

      // The next run checks the scripts before it walks or appends: then they are in step, and
      // the store is one of the allowed.
      VirtualPc next(drive);
      try {
        KeepScriptsInStep(*next.pc);
        EXPECT_TRUE(ScriptsInStep(*next.pc));
      } catch (const DosError& error) {
        ADD_FAILURE() << "the next run cannot read the store: " << error.what() << on_disk;
      }
      const Store checked = ReadStore(drive);
      EXPECT_TRUE(IsOneOf(checked, scenario.allowed)) << checked;
    }
    EXPECT_TRUE(completed) << scenario.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, StoreFaults,
                         ::testing::Values(Fault::kDeviceError, Fault::kDiskFull, Fault::kDeath, Fault::kDriveGone),
                         [](const ::testing::TestParamInfo<Fault>& fault) {
                           switch (fault.param) {
                             case Fault::kDeviceError: return "DeviceError";
                             case Fault::kDiskFull: return "DiskFull";
                             case Fault::kDeath: return "ProcessEnds";
                             case Fault::kDriveGone: return "DriveGone";
                           }
                           return "";
                         });

// A large add (one macro of 20,000 commands of 250 characters, a LoadLine of 5 MB) ended by SIGKILL
// at random moments of its run, in a process of its own: each time, each script is one the store
// had before or after the add, and once the next run has checked them, the store is the old one or
// the new one, never a torn entry.
TEST(StoreKills, ALargeAddKilledAtRandomLeavesTheOldStoreOrTheNew) {
  Macro big{'X', "big", {}};
  for (int k = 0; k < 20'000; ++k) big.commands.push_back("echo " + std::string(245, static_cast<char>('a' + k % 26)));
  const MacroEntry entry = big.Entry();
  const Store before = StoreOf({kA, kB}), after = StoreOf({kA, kB, big});
  using Clock = std::chrono::steady_clock;
  // The add in a child process; `kill_after` ends it with SIGKILL, nothing lets it run to its end.
  auto add = [&](const TempDrive& drive, std::optional<Clock::duration> kill_after) {
    WriteStore(drive, before);
    const Clock::time_point start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
      VirtualPc vpc(drive);
      vpc.device.Type(" ");  // ends the saving screen's pause
      AppendEntry(*vpc.pc, entry);
      ::_exit(0);
    }
    if (kill_after) {
      std::this_thread::sleep_for(*kill_after);
      ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return std::pair{Clock::now() - start, status};
  };
  // The kills are spread over the middle one of three whole runs, so that most land inside the add.
  std::vector<Clock::duration> wholes;
  for (int run = 0; run < 3; ++run) {
    TempDrive drive;
    const auto [took, status] = add(drive, std::nullopt);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(ReadStore(drive), after);
    wholes.push_back(took);
  }
  std::sort(wholes.begin(), wholes.end());
  const Clock::duration whole = wholes[1];
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<Clock::rep> moment(0, whole.count());
  int ended_midway = 0;
  for (int run = 0; run < 20; ++run) {
    TempDrive drive;
    const Clock::duration kill_after(moment(random));
    SCOPED_TRACE("killed after " + std::to_string(std::chrono::duration<double>(kill_after).count()) + " s");
    const int status = add(drive, kill_after).second;
    if (WIFSIGNALED(status)) ++ended_midway;
    const Store on_disk = ReadStore(drive);
    EXPECT_TRUE(on_disk.load == before.load || on_disk.load == after.load) << on_disk.load.size() << " bytes";
    EXPECT_TRUE(on_disk.unload == before.unload || on_disk.unload == after.unload) << on_disk.unload.size() << " bytes";
    VirtualPc next(drive);
    KeepScriptsInStep(*next.pc);
    const Store checked = ReadStore(drive);
    EXPECT_TRUE(checked == before || checked == after);
  }
  // A run that ended before its kill shows nothing; most land inside the add, and some must.
  EXPECT_GT(ended_midway, 0);
}

}  // namespace
}  // namespace keyvane
