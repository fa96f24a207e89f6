// The DOS build where it runs: its programs in DOSBox, headless, on a temporary drive C:, and its
// link script refusing what does not fit the segments. DOSBox keeps real time, so each run does
// several things at once and the suite has only a few.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "dos/dosbox_run.h"

namespace keyvane::support {
namespace {

TEST(DosRuntime, TheStandardLibraryPartsWorkOverIt) {
  SKIP_WITHOUT(true);
  DosBoxRun dos({"RTCHECK.EXE"});
  dos.Run(Command("RTCHECK", "RT"));
  EXPECT_EQ(dos.Text("RT.OUT"),
            "ok static-initialisers\r\nok memory\r\nok string\r\nok vector-array-algorithm\r\nok string_view\r\nok "
            "optional\r\n"
            "ok function-unique_ptr-virtual\r\nok jump-table\r\nok division-64\r\nok heap\r\nok new-handler\r\n"
            "done\r\n");
  EXPECT_EQ(dos.Status("RT"), 0);
}

// Where a hosted build would throw, the run ends with a message naming the broken rule, status 255.
TEST(DosRuntime, ABrokenLibraryRuleEndsTheRunSayingWhich) {
  SKIP_WITHOUT(true);
  struct Case {
    std::string mode, message;
  };
  const std::vector<Case> cases = {
      {"AT", "Program error: out of range: vector::_M_range_check: __n (which is 5) >= this->size() (which is 3)"},
      {"EMPTY", "Program error: empty function called"},
      {"HEAP", "Out of memory"},
  };
  DosBoxRun dos({"RTCHECK.EXE"});
  std::vector<std::string> lines;
  for (const Case& c : cases) lines = Join({lines, Command("RTCHECK " + c.mode, c.mode)});
  dos.Run(lines);
  for (const Case& c : cases) {
    EXPECT_EQ(dos.Text(c.mode + ".OUT"), "\r\n" + c.message + "\r\n") << c.mode;
    EXPECT_EQ(dos.Status(c.mode), 255) << c.mode;
  }
}

TEST(DosTools, TheInstallCheckIsAnsweredOnlyOnceTheAnswererIsResident) {
  SKIP_WITHOUT(true);
  DosBoxRun dos({"ANSIPRB.COM", "ANSIYES.COM"});
  dos.Run(Join({Command("ANSIPRB", "BEFORE"), Command("ANSIYES", "LOAD"), Command("ANSIPRB", "AFTER")}));
  EXPECT_EQ(dos.Text("BEFORE.OUT"), "ANSI install check: not answered\r\n");
  EXPECT_EQ(dos.Status("BEFORE"), 1);
  EXPECT_EQ(dos.Status("LOAD"), 0);
  EXPECT_EQ(dos.Text("AFTER.OUT"), "ANSI install check: answered\r\n");
  EXPECT_EQ(dos.Status("AFTER"), 0);
}

// The text of one row of a snapshot (4000 bytes: character and attribute of each cell).

// The feeder types into a program that, like one flushing the keyboard before each key it asks
// for, throws typed-ahead keys away and shows them with "!": every key arrives, once, in order,
// and the snapshots show the screen as it was at their place in the script. At the typing pace
// (T) a key follows the one before it a tick later, typed ahead, until N brings the normal pace
// back. The install-check
// answerer is loaded after the feeder, so the second call finds the feeder through it.
TEST(DosTools, TheKeyFeederTypesKeysOneAtATimeAndKeepsScreens) {
  SKIP_WITHOUT(true);
  DosBoxRun dos({"KEYFEED.COM", "KEYECHO.COM", "ANSIYES.COM"});
  dos.drive().Write("BAD.TXT", "1E61 12345\r\n");
  dos.drive().Write("NOKEY.TXT", "1E61 FFFE\r\n");  // the code of an item, not a key
  dos.drive().Write("KEYS.TXT", "1E61 3062\r\n2e63 S\n1C0D P 1E00\t8400 T 1F73 1F73 n 3064 s 011B\r\n");
  dos.Run(Join({Command("KEYFEED BAD.TXT", "BAD"),
                Command("KEYFEED NOKEY.TXT", "NOKEY"),
                Command("KEYFEED KEYS.TXT", "FEED"),
                {"ANSIYES >NUL", "CLS", "KEYECHO"},
                Command("KEYFEED /W", "WRITE")}));
  EXPECT_EQ(dos.Text("BAD.OUT"), "KEYFEED: bad script item\r\n");
  EXPECT_EQ(dos.Status("BAD"), 2);
  EXPECT_EQ(dos.Text("NOKEY.OUT"), "KEYFEED: bad script item\r\n");
  EXPECT_EQ(dos.Status("NOKEY"), 2);
  EXPECT_EQ(dos.Status("FEED"), 0);
  EXPECT_EQ(dos.Text("WRITE.OUT"), "KEYFEED: script finished, snapshots written\r\n");
  EXPECT_EQ(dos.Status("WRITE"), 0);

  const std::string first = dos.Text("SNAP1.SCR");
  const std::string second = dos.Text("SNAP2.SCR");
  ASSERT_EQ(first.size(), 4000u);
  ASSERT_EQ(second.size(), 4000u);
  EXPECT_FALSE(dos.drive().Exists("SNAP3.SCR"));
  EXPECT_EQ(Row(first, 0), "1E61 3062 2E63");
  EXPECT_EQ(Row(first, 1), "");
  EXPECT_EQ(Row(second, 0), "1E61 3062 2E63 1C0D 1E00 8400 1F73 !1F73 3064");
  for (int row = 1; row < 25; ++row) EXPECT_EQ(Row(second, row), "") << row;
  // The attributes came along: DOS writes grey on black.
  EXPECT_EQ(second[1], '\x07');
  EXPECT_EQ(second[2 * 28 + 1], '\x07');
}

// The real PC's device, driven by DEVCHECK.EXE (tests/dos/device_check.cpp): the start screen and
// cursor read back, the clock moving under Idle, the tone stopped and unhooked from the timer, keys
// with their Shift state as the feeder types them, the frame on the screen cell for cell, the
// cursor where the video hardware shows it, and a tone left sounding at the end silenced.
TEST(DosDevice, DrawsTheFrameReadsKeysKeepsTimeAndStopsTheTone) {
  SKIP_WITHOUT(true);
  DosBoxRun dos({"KEYFEED.COM", "DEVCHECK.EXE"});
  // a, Shift+A (left), blank, F1 with right Shift, Up, Ctrl+C; the snapshot; Esc.
  dos.drive().Write("KEYS.TXT", "1E61 L 1E41 U 3920 R 3B00 U 4800 2E03 S 011B\r\n");
  dos.Run(Join({Command("KEYFEED KEYS.TXT", "FEED"),
                {"CLS", "ECHO DEVCHECK START"},
                Command("DEVCHECK", "DEV"),
                Command("DEVCHECK VECTOR", "AFTER"),
                Command("KEYFEED /W", "WRITE")}));
  EXPECT_EQ(dos.Status("FEED"), 0);
  EXPECT_EQ(dos.Status("WRITE"), 0) << dos.Text("WRITE.OUT");
  EXPECT_EQ(dos.Status("DEV"), 0);

  std::stringstream lines(dos.Text("DEV.OUT"));
  std::string vector_line;
  std::getline(lines, vector_line);
  ASSERT_EQ(vector_line.rfind("vector ", 0), 0u) << dos.Text("DEV.OUT");
  vector_line.erase(vector_line.find_last_not_of('\r') + 1);
  std::string rest((std::istreambuf_iterator<char>(lines)), std::istreambuf_iterator<char>());
  EXPECT_EQ(rest,
            "start: \"DEVCHECK START\" 07, cursor 2,1 shown\r\n"
            "ticks: moved\r\n"
            "midnight: counted on\r\n"
            "tone: sounding, hooked; stopped, unhooked\r\n"
            "keys: c61/0 c41/2 c20/0 s3B/1 s48/0 c03/0\r\n"
            "cursor: 12,34 shown 02-05\r\n"
            "cursor: 25,80 hidden 06-07\r\n");
  // The tone left sounding at the end: the speaker off and the timer vector as it was before.
  EXPECT_EQ(dos.Text("AFTER.OUT"), vector_line + ", speaker off\r\n");

  // The screen as DEVCHECK's frame drew it, before Esc: every character and attribute, the keys on
  // row 24, and nothing of the beep.
  std::string expected(4000, '\0');
  auto put = [&expected](int index, int character, int attribute) {
    expected[static_cast<std::size_t>(index * 2)] = static_cast<char>(character);
    expected[static_cast<std::size_t>(index * 2 + 1)] = static_cast<char>(attribute);
  };
  for (int i = 0; i < 23 * 80; ++i) put(i, i % 256, (i * 37 + 11) % 256);
  const std::string keys = "c61/0 c41/2 c20/0 s3B/1 s48/0 c03/0";
  for (int column = 0; column < 80; ++column) {
    put(23 * 80 + column, column < static_cast<int>(keys.size()) ? keys[static_cast<std::size_t>(column)] : ' ', 0x1F);
  }
  const std::string title = " DEVCHECK ";
  for (int column = 0; column < 80; ++column) {
    put(24 * 80 + column, column < static_cast<int>(title.size()) ? title[static_cast<std::size_t>(column)] : ' ',
        column < static_cast<int>(title.size()) ? 0x70 : 0x07);
  }
  const std::string snapshot = dos.Text("SNAP1.SCR");
  ASSERT_EQ(snapshot.size(), 4000u);
  for (std::size_t row = 0; row < 25; ++row) {
    EXPECT_EQ(snapshot.substr(row * 160, 160), expected.substr(row * 160, 160)) << "row " << row + 1;
  }
  EXPECT_FALSE(dos.drive().Exists("SNAP2.SCR"));
}

// The command tail that EXEC hands the interpreter: "/C " and the command after a length byte that
// counts them and not the CR that ends them, for a short command and for the longest one taken (124
// characters: the tail fills DOS's 127, and the CR no longer fits). A stand-in interpreter named
// by COMSPEC records each tail as it was given.
TEST(DosExec, TheTailsLengthByteCountsTheCommandNotTheCr) {
  SKIP_WITHOUT(true);
  DosBoxRun dos({"EXECCHK.EXE", "TAILREC.COM"});
  dos.Run(Join({{"SET COMSPEC=C:\\TAILREC.COM"}, Command("EXECCHK", "EXEC"), {"SET COMSPEC=Z:\\COMMAND.COM"}}));
  EXPECT_EQ(dos.Text("EXEC.OUT"), "ran\r\n");
  EXPECT_EQ(dos.Status("EXEC"), 0);
  std::string longest = "C:\\";
  while (longest.size() < 124) longest += static_cast<char>('A' + longest.size() % 26);
  const std::string records = dos.Text("TAILS.BIN");
  ASSERT_EQ(records.size(), 2u * 128) << records;
  const std::vector<std::string> tails = {"/C C:\\UNMAC", "/C " + longest};
  for (std::size_t i = 0; i < tails.size(); ++i) {
    const std::string record = records.substr(i * 128, 128);
    const std::string& tail = tails[i];
    EXPECT_EQ(static_cast<unsigned char>(record[0]), tail.size()) << tail;
    EXPECT_EQ(record.substr(1, tail.size()), tail);
    if (tail.size() < 127) {
      EXPECT_EQ(record[1 + tail.size()], '\r') << tail;
    }
  }
}

// The link script fails a program whose code or data pass their 64 KB segment, and writes an MZ
// header that DOS loads as the two segments: checked on programs of chosen sizes, made by nasm.
struct Sizes {
  std::string name;
  int code_bytes, data_bytes, bss_bytes;
  std::string refusal;  // empty where the link must succeed
};

void PrintTo(const Sizes& sizes, std::ostream* out) {
  *out << "code " << sizes.code_bytes << ", data " << sizes.data_bytes << ", bss " << sizes.bss_bytes;
}

class LinkScript : public ::testing::TestWithParam<Sizes> {};

std::uint16_t Word(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1])
                                                                                << 8);
}

TEST_P(LinkScript, RefusesWhatPassesASegmentAndHeadsTheRest) {
  SKIP_WITHOUT(false);
  const Sizes sizes = GetParam();
  TempFolder folder("keyvane-dos-link");
  folder.Write("program.asm",
               "BITS 16\n"
               "section .startup progbits alloc exec nowrite\n"
               "global _start\n_start:\n    mov ax, [filler]\n    mov ax, [zeroes]\n"
               "    times " +
                   std::to_string(sizes.code_bytes - 6) +
                   " nop\n"
                   "section .data\nfiller: times " +
                   std::to_string(sizes.data_bytes) +
                   " db 1\n"
                   "section .bss\nzeroes: resb " +
                   std::to_string(sizes.bss_bytes) +
                   "\n"
                   "section .note.GNU-stack noalloc noexec nowrite progbits\n");
  const std::string in = Shell(folder.path().string()) + "/";
  const std::string assemble = std::string(KEYVANE_NASM) + " -f elf32 -o " + in + "program.o " + in + "program.asm";
  ASSERT_EQ(std::system(assemble.c_str()), 0);
  const std::string link =
      std::string(KEYVANE_DOS_LINK) + " -o " + in + "program.elf " + in + "program.o >" + in + "link.log 2>&1";
  const int linked = std::system(link.c_str());
  const std::string log = folder.Read("link.log").value_or("");
  if (!sizes.refusal.empty()) {
    EXPECT_NE(linked, 0);
    EXPECT_NE(log.find(sizes.refusal), std::string::npos) << log;
    return;
  }
  ASSERT_EQ(linked, 0) << log;
  const std::string copy = std::string(KEYVANE_OBJCOPY) + " -O binary " + in + "program.elf " + in + "PROGRAM.EXE";
  ASSERT_EQ(std::system(copy.c_str()), 0);
  const std::string exe = folder.Read("PROGRAM.EXE").value_or("");
  const std::size_t code_paragraphs = (static_cast<std::size_t>(sizes.code_bytes) + 15) / 16;
  const std::size_t data_in_file = (static_cast<std::size_t>(sizes.data_bytes) + 15) / 16 * 16;
  ASSERT_EQ(exe.size(), 32 + code_paragraphs * 16 + data_in_file);
  EXPECT_EQ(exe.substr(0, 2), "MZ");
  EXPECT_EQ(Word(exe, 2), exe.size() % 512);
  EXPECT_EQ(Word(exe, 4), (exe.size() + 511) / 512);
  EXPECT_EQ(Word(exe, 6), 0);                                 // no relocations
  EXPECT_EQ(Word(exe, 8), 2);                                 // header paragraphs
  EXPECT_EQ(Word(exe, 0x0A), (0x10000 - data_in_file) / 16);  // the data segment is a whole 64 KB
  EXPECT_EQ(Word(exe, 0x0C), Word(exe, 0x0A));
  EXPECT_EQ(Word(exe, 0x0E), code_paragraphs);        // SS: the data, after the code
  EXPECT_EQ(Word(exe, 0x10), 0xFFFC);                 // SP at the top of it
  EXPECT_EQ(Word(exe, 0x14), 0);                      // IP: the start-up comes first
  EXPECT_EQ(Word(exe, 0x16), 0);                      // CS: the code, at the image's start
  EXPECT_EQ(exe[32 + code_paragraphs * 16], '\x01');  // the data, where SS points
}

constexpr const char* kCodePasses = "DOS link: the code passes its 64 KB segment";
constexpr const char* kDataPasses = "DOS link: data, bss, stack and the least heap pass their 64 KB segment";

// The data segment holds 8 KB of stack and at least 1 KB of heap besides data and bss.
INSTANTIATE_TEST_SUITE_P(Sizes, LinkScript,
                         ::testing::Values(Sizes{"Small", 100, 16, 0, ""},
                                           Sizes{"CodeFillsItsSegment", 65536, 100, 0, ""},
                                           Sizes{"CodeOneBytePast", 65537, 100, 0, kCodePasses},
                                           Sizes{"DataFillsItsSegment", 200, 56320, 0, ""},
                                           Sizes{"DataOneBytePast", 200, 56321, 0, kDataPasses},
                                           Sizes{"BssPast", 200, 1000, 55400, kDataPasses}),
                         [](const ::testing::TestParamInfo<Sizes>& sizes) { return sizes.param.name; });

}  // namespace
}  // namespace keyvane::support
