// Lines longer than what the store reads of a line before it decides what to do with it, and longer
// than the file buffers: every walk keeps them byte for byte, and the in-step check compares them
// whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/maintenance.h"
#include "store/scripts.h"
#include "store_support.h"

namespace keyvane {
namespace {

using support::Crlf;
using support::LoadLines;
using support::Macro;
using support::ReadStore;
using support::Store;
using support::TempDrive;
using support::UnloadLines;
using support::VirtualPc;

// Past the head, and past a whole file buffer.
constexpr std::size_t kLengths[] = {ScriptLine::kHeadBytes + 10, 150'000};

const Macro kA{'A', "list", {"dir /w"}};
const Macro kB{'B', "two", {"cd \\", "ver"}};

std::vector<std::string> Joined(std::vector<std::string> lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

std::vector<std::string> EntryLines(const Macro& macro, bool load) {
  return {CommentLine(macro.key_name, macro.note), load ? macro.LoadLine() : macro.UnloadLine(),
          std::string(kCursorUpLine)};
}

TEST(LongLines, EveryWalkKeepsThemByteForByte) {
  for (std::size_t length : kLengths) {
    SCOPED_TRACE(length);
    const Macro long_note{'L', std::string(length, 'n'), {"dir"}};
    const Macro long_command{'C', "long command", {std::string(length, 'c')}};
    const Macro new_a{'A', "new", {"dir /p"}};
    const std::string remark = "REM " + std::string(length, 'r');
    const std::string echo = "ECHO " + std::string(length, 'e');
    // The macros' entries, the hand-written lines after them, then the macros appended last.
    auto store = [](const std::vector<Macro>& macros, const std::vector<std::string>& hand,
                    const std::vector<Macro>& appended) {
      std::vector<std::string> load = Joined(LoadLines(macros), hand), unload = Joined(UnloadLines(macros), hand);
      for (const Macro& macro : appended) {
        load = Joined(load, EntryLines(macro, true));
        unload = Joined(unload, EntryLines(macro, false));
      }
      return Store{Crlf(load), Crlf(unload)};
    };
    TempDrive drive;
    VirtualPc vpc(drive);
    Pc& pc = *vpc.pc;
    // The last line ends in an LF where the file ends.
    const Store written = store({kA, long_note, long_command, kB}, {remark}, {});
    drive.Write("MACROS.BAT", written.load + echo + "\n");
    drive.Write("UNMAC.BAT", written.unload + echo + "\n");

    // Kept whole; the line ending in LF is written back ended in CR LF.
    FilterScripts(pc, IsEntryLine, [](std::string_view) { return false; });
    CommitRewrite(pc);
    const std::vector<std::string> hand = {remark, echo};
    EXPECT_EQ(ReadStore(drive), store({kA, long_note, long_command, kB}, hand, {}));

    // A replace drops the old entry and copies the rest.
    ReplaceEntry(pc, new_a.Entry());
    EXPECT_EQ(ReadStore(drive), store({long_note, long_command, kB}, hand, {new_a}));

    // The delete walk asks with the whole CommentLine, however long.
    std::vector<std::string> asked;
    FilterScripts(pc, IsEntryLine, [&](std::string_view line) {
      asked.emplace_back(line);
      return line == CommentLine('L', long_note.note);
    });
    CommitRewrite(pc);
    EXPECT_EQ(asked, (std::vector<std::string>{CommentLine('L', long_note.note), CommentLine('C', "long command"),
                                               CommentLine('B', "two"), CommentLine('A', "new")}));
    EXPECT_EQ(ReadStore(drive), store({long_command, kB}, hand, {new_a}));
  }
}

TEST(LongLines, TheInStepCheckComparesEntryLinesWhole) {
  for (std::size_t length : kLengths) {
    SCOPED_TRACE(length);
    const std::string note(length, 'q');
    const std::string comment = CommentLine('Q', note);
    std::string edited_far_on = comment;
    edited_far_on[length - 7] = 'x';
    struct Case {
      const char* what;
      std::string load_last, unload_last;  // each script's last line and what ends the file
      bool in_step;
    } cases[] = {
        {"the same", comment + "\r\n", comment + "\r\n", true},
        {"one differs far on", comment + "\r\n", edited_far_on + "\r\n", false},
        {"one is a byte longer", comment + "\r\n", comment + "q\r\n", false},
        {"one a byte shorter", comment + "\r\n", comment.substr(0, comment.size() - 1) + "\r\n", false},
        {"ended in LF, and the same ended in CR LF as it is written back", comment + "\n", comment + "\r\n", true},
        {"ended in LF, and the other a byte longer", comment + "\n", comment + "x\n", false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      for (bool swapped : {false, true}) {
        TempDrive drive;
        VirtualPc vpc(drive);
        drive.Write("MACROS.BAT", Crlf(LoadLines({kA})) + (swapped ? c.unload_last : c.load_last));
        drive.Write("UNMAC.BAT", Crlf(UnloadLines({kA})) + (swapped ? c.load_last : c.unload_last));
        EXPECT_EQ(ScriptsInStep(*vpc.pc), c.in_step) << (swapped ? "swapped" : "");
      }
    }
  }
}

TEST(LongLines, TheRebuildCopiesThemAndTurnsALongLoadLineIntoItsUnloadLine) {
  for (std::size_t length : kLengths) {
    SCOPED_TRACE(length);
    const Macro long_command{'C', std::string(length, 'n'), {std::string(length, 'c')}};
    const std::string remark = "REM " + std::string(length, 'r');
    TempDrive drive;
    VirtualPc vpc(drive);
    drive.Write("MACROS.BAT", Crlf(Joined(LoadLines({kA, long_command}), {remark})));
    KeepScriptsInStep(*vpc.pc);
    EXPECT_EQ(drive.Read("UNMAC.BAT"), Crlf(Joined(UnloadLines({kA, long_command}), {remark})));
  }
}

}  // namespace
}  // namespace keyvane
