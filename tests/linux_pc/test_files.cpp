/*
 * Runs the DOS file layer against real files in a temporary folder that plays drive C:. Tests put
 * bytes into the sandbox, work on them through numbered channels of a FileTable, and compare the
 * resulting bytes, names and error numbers. DriveC turns DOS paths into host paths, and the table
 * keeps a buffer for each open channel, so written text may reach the disk as late as the close. A
 * fault hook, called ahead of the host operations, lets tests count them or make one fail. The
 * last tests cover errno mapping, the default drive folder and the folder lock.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "pc/dos_error.h"
#include "pc/files.h"
#include "linux_pc/host_files.h"
#include "linux_pc/test_files_sandbox.h"

namespace keyvane {
namespace {

using files_test::CaughtError;
using files_test::ErrorOf;
using files_test::Sandbox;
namespace fs = std::filesystem;

// The members depend on one another in the order they are declared: the drive needs the sandbox's
// folder and the table needs the drive. They are destroyed in reverse, so a channel left open by a
// test is still written into an existing folder. Each test gets a new fixture, so no channel or
// file carries over.
class FilesTest : public ::testing::Test {
 protected:
  Sandbox sandbox;
  DriveC drive{sandbox.drive()};
  FileTable files{drive};

  // Reads every line of a DOS file, checking AtEnd before each one and the error past the end.
  std::vector<std::string> ReadAllLines(const std::string& dos_path, int channel = 1) {
    files.OpenFile(dos_path, FileMode::kRead, channel);
    std::vector<std::string> lines;
    while (!files.AtEndOfFile(channel)) lines.push_back(files.ReadFileLine(channel));
    // Reading past the end must raise the error and leave the channel open. If it closed the
    // channel, the AtEndOfFile that follows would raise kBadFileNameOrNumber instead of returning
    // true.
    EXPECT_EQ(ErrorOf([&] { files.ReadFileLine(channel); }), kInputPastEndOfFile);
    EXPECT_TRUE(files.AtEndOfFile(channel));
    files.CloseFile(channel);
    return lines;
  }
};

// ---------------------------------------------------------------------------------------------
// Reading lines

TEST_F(FilesTest, LinesAreReadByTheDosRules) {
  using Lines = std::vector<std::string>;
  // A CR and an LF next to each other, in either order, make one line end, and a byte is used for
  // one end at most. In "a LF CR CR b" the LF takes the first CR, which gives "a"; the second CR
  // then ends an empty line, and "b" is the rest.
  struct Case {
    const char* what;
    // Bytes with a NUL need an explicit length, because the constructor from a plain literal stops
    // at the first NUL. The length 9 covers eight written bytes and the literal's own closing NUL,
    // which the reader drops as well. Ctrl-Z is written as octal 032 before letters such as "def",
    // since a hex escape would take those letters as further digits.
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"CR LF between, last line without ending", "abc\r\ndef", {"abc", "def"}},
      {"last line with CR LF", "abc\r\n", {"abc"}},
      {"empty file", "", {}},
      {"empty lines", "\r\n\r\n", {"", ""}},
      {"lone CR ends the line, next char stays", "abc\rdef\r\n", {"abc", "def"}},
      {"two CRs: an empty line between", "abc\r\rdef", {"abc", "", "def"}},
      {"CR at the very end", "abc\r", {"abc"}},
      {"lone LF ends the line, as in a Unix file", "a\nb\n", {"a", "b"}},
      {"two LFs: an empty line between", "a\n\nb", {"a", "", "b"}},
      {"LF CR is one line end", "a\n\rb\r\n", {"a", "b"}},
      {"LF CR LF: the last LF ends an empty line", "a\n\r\nb", {"a", "", "b"}},
      {"LF CR LF CR: two line ends", "a\n\r\n\rb", {"a", "", "b"}},
      {"line starting with LF CR", "\n\rabc\r\nx", {"", "abc", "x"}},
      {"LF CR CR: the second CR ends an empty line", "a\n\r\rb", {"a", "", "b"}},
      {"CR LF CR: the second CR ends an empty line", "a\r\n\rb", {"a", "", "b"}},
      {"NUL bytes are dropped", std::string("a\0b\r\n\0c\0", 9), {"ab", "c"}},
      {"NUL between LF and CR is passed over", std::string("a\n\0\rb", 5), {"a", "b"}},
      {"NUL between CR and LF is passed over", std::string("\r\0\nX", 4), {"", "X"}},
      {"only NULs: nothing to read", std::string("\0\0", 2), {}},
      {"Ctrl-Z ends the last line", "abc\032def\r\n", {"abc"}},
      {"Ctrl-Z after a line end", "abc\r\n\x1a\r\nxyz", {"abc"}},
      {"Ctrl-Z right after a lone CR", "abc\r\x1a", {"abc"}},
      {"Ctrl-Z right after a lone LF", "abc\n\x1a", {"abc"}},
      {"Ctrl-Z first: nothing to read", "\032abc", {}},
      {"bytes above 127 kept", "\xb0\xdb\xff\r\n", {"\xb0\xdb\xff"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new name for each case, CASE1.TXT and so on, so that no case reads bytes left by another.
    const std::string name = "CASE" + std::to_string(++n) + ".TXT";
    sandbox.Put(name, c.bytes);
    EXPECT_EQ(ReadAllLines(name), c.lines);
  }
}

TEST_F(FilesTest, AbcDefThenEndThenInputPastEnd) {
  sandbox.Put("T.TXT", "abc\r\ndef");
  files.OpenFile("C:\\T.TXT", FileMode::kRead, 1);
  EXPECT_FALSE(files.AtEndOfFile(1));
  EXPECT_EQ(files.ReadFileLine(1), "abc");
  // One line has been read, but "def" is still to come. The missing line end after it must not
  // make the file look finished early.
  EXPECT_FALSE(files.AtEndOfFile(1));
  EXPECT_EQ(files.ReadFileLine(1), "def");
  EXPECT_TRUE(files.AtEndOfFile(1));
  EXPECT_EQ(ErrorOf([&] { files.ReadFileLine(1); }), kInputPastEndOfFile);
}

// A line end that straddles the edge of the read buffer is still one line end.
TEST_F(FilesTest, LineEndsAcrossTheBufferEdge) {
  constexpr std::size_t kBuffer = 64 * 1024;
  // The pad moves the first line end across the 64 KiB mark, from 65533 to 65537. With a pad of
  // 65535 the first byte of the pair is at offset 65535, the last in the buffer, and its partner
  // is at 65536, the first byte of the next read. A reader that forgot the pending partner would
  // give an extra empty line there.
  for (std::size_t pad = kBuffer - 3; pad <= kBuffer + 1; ++pad) {
    SCOPED_TRACE(pad);
    const std::string first(pad, 'p');
    // The tail after the pair holds an LF CR end and a lone CR followed by text, so both the
    // paired and the unpaired case are decided close to the edge.
    sandbox.Put("EDGE.TXT", first + "\r\n" + "q\n\rr\r" + "s");
    EXPECT_EQ(ReadAllLines("EDGE.TXT"), (std::vector<std::string>{first, "q", "r", "s"}));
    sandbox.Put("EDGE.TXT", first + "\n\r" + "q\n\rr");
    EXPECT_EQ(ReadAllLines("EDGE.TXT"), (std::vector<std::string>{first, "q", "r"}));
  }
}

TEST_F(FilesTest, AMegabyteLineIsReadWhole) {
  // This is 1,048,576 bytes, sixteen times 64 KiB, so the line has to be put together from many
  // reads. The short lines around it show that neither neighbour loses or gains bytes.
  const std::string big(1 << 20, 'x');
  sandbox.Put("BIG.TXT", "head\r\n" + big + "\r\ntail");
  EXPECT_EQ(ReadAllLines("BIG.TXT"), (std::vector<std::string>{"head", big, "tail"}));
}

// The reader streams: its memory does not follow the file, and the file is read in many pieces.
TEST_F(FilesTest, ReadingKeepsMemoryBoundedByTheBuffer) {
  std::string content;
  const std::string line(99, 'm');
  for (int i = 0; i < 40000; ++i) content += line + "\r\n";  // about 4 MB
  sandbox.Put("MANY.TXT", content);
  // Counts the reads asked of the host, not the lines read, so the test can tell streaming from
  // loading the file in one go.
  int host_reads = 0;
  files.set_fault_hook([&](FileOperation operation, const fs::path&) {
    if (operation == FileOperation::kRead) ++host_reads;
  });
  files.OpenFile("MANY.TXT", FileMode::kRead, 3);
  const std::size_t held_at_start = files.HeldBytes(3);
  EXPECT_GT(held_at_start, 0u);
  EXPECT_LE(held_at_start, 64u * 1024u);
  int count = 0;
  while (!files.AtEndOfFile(3)) {
    ASSERT_EQ(files.ReadFileLine(3), line);
    // 997 lines of 101 bytes are 100,697 bytes, more than one buffer, so the reader has refilled
    // between two checks. The checks also fall at changing places in the buffer. ASSERT stops at
    // the first wrong line instead of reporting thousands.
    if (++count % 997 == 0) {
      ASSERT_EQ(files.HeldBytes(3), held_at_start) << "after line " << count;
    }
  }
  EXPECT_EQ(count, 40000);
  // 40,000 lines of 101 bytes are 4,040,000 bytes. Divided by 65,536 and rounded down that is 61,
  // the fewest reads possible with pieces of at most 64 KiB.
  EXPECT_GE(host_reads, static_cast<int>(content.size() / (64 * 1024)));
}

TEST_F(FilesTest, WritingKeepsMemoryBoundedByTheBuffer) {
  files.OpenFile("OUT.TXT", FileMode::kWrite, 4);
  const std::string line(120, 'w');
  std::size_t most_held = 0;
  for (int i = 0; i < 30000; ++i) {
    files.WriteFileLine(4, line);
    // Sampled after every line, because a buffer that grows and is then written out would look
    // small at the end.
    most_held = std::max(most_held, files.HeldBytes(4));
  }
  EXPECT_LE(most_held, 2u * 64u * 1024u);
  // One very long line may take memory while it is written, but not after.
  files.WriteFileLine(4, std::string(3 << 20, 'L'));
  // The short line comes after the 3 MiB one so that the measurement below shows the channel has
  // let go of the memory the long line needed.
  files.WriteFileLine(4, "after");
  EXPECT_LE(files.HeldBytes(4), 2u * 64u * 1024u);
  files.CloseFile(4);
  // 30,000 lines of 120 bytes plus CR LF make 3,660,000. The long line adds 3,145,728 and its
  // 2-byte end, and "after" with its end adds 7, which gives 6,805,737 bytes.
  EXPECT_EQ(fs::file_size(sandbox.drive() / "OUT.TXT"), 30000u * 122u + (3u << 20) + 2u + 7u);
}

// The rules of the table above, written out plainly: the lines of a file as DOS reads them.
std::vector<std::string> ModelLines(const std::string& bytes) {
  // The NULs go and the data is cut at the first Ctrl-Z before any line end is looked for. The
  // loop below can then look just one byte ahead: LF NUL CR has already become LF CR, a single
  // end.
  std::string data;
  for (char c : bytes) {
    if (c == '\x1a') break;
    if (c != '\0') data.push_back(c);
  }
  std::vector<std::string> lines;
  std::size_t at = 0;
  // The loop runs only while bytes are left, so an empty file has no lines, and a line end as the
  // last byte does not open another empty line.
  while (at < data.size()) {
    std::string line;
    for (; at < data.size(); ++at) {
      const char c = data[at];
      if (c == '\r' || c == '\n') {
        ++at;
        // Just the opposite byte is taken as a partner. After CR CR the second CR stays and ends
        // an empty line in the next round, and a CR at the very end has nothing to look at.
        if (at < data.size() && data[at] == (c == '\r' ? '\n' : '\r')) ++at;
        break;
      }
      line.push_back(c);
    }
    lines.push_back(line);
  }
  return lines;
}

// A line taken a piece at a time (any piece size, the pieces meeting anywhere: inside a CR LF or
// an LF CR, at the buffer's edge) is the line ReadLine gives; a skipped line is
// gone whole. Random files of the bytes that matter, some far longer than the buffer.
TEST_F(FilesTest, LinesReadInPiecesOrSkippedFollowTheSameRules) {
  // The fixed seed gives the same files and the same choices in every run, so a failing round can
  // be repeated.
  std::mt19937 random(20261224);
  // Repeated characters act as weights: 4 of the 15 are CR or LF, so line ends often meet, and the
  // NUL added at the end falls between them now and then. It is added separately because a literal
  // would be cut off there.
  const std::string alphabet = std::string("aaaaaaaab\r\r\n\n\t") + '\0';
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    // Every fourth round uses 200,000 bytes, which passes the 64 KiB edge three times. The other
    // rounds stay below 2,000 bytes and may even be empty.
    const std::size_t size = round % 4 == 0 ? 200'000 : random() % 2000;
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) bytes.push_back(alphabet[random() % alphabet.size()]);
    // The + 1 makes the end of the text a possible place, and it keeps the divisor above zero when
    // the text is empty.
    if (round % 5 == 0) bytes.insert(random() % (bytes.size() + 1), "\x1a");
    // Long runs too, so that the search for a line's end goes far.
    if (round % 3 == 0) bytes.insert(random() % (bytes.size() + 1), std::string(100'000, 'r'));
    sandbox.Put("R.TXT", bytes);
    const std::vector<std::string> expected = ModelLines(bytes);
    files.OpenFile("R.TXT", FileMode::kRead, 1);
    std::vector<std::string> pieced;
    std::vector<bool> skipped;
    while (!files.AtEndOfFile(1)) {
      if (random() % 4 == 0) {
        // A skip must use up exactly one line with its end. If it took too little or too much, the
        // lines read after it would no longer match the model at the same index.
        files.SkipFileLine(1);
        // An empty entry holds the skipped line's place, so that index k means the same line in
        // pieced, skipped and expected.
        pieced.emplace_back();
        skipped.push_back(true);
        continue;
      }
      std::string line;
      // Limits of 1 to 3 bytes make pieces meet inside and next to line ends, 4096 is an ordinary
      // piece, and npos sets no limit, so the whole line may come in one call.
      const std::size_t limit = std::array<std::size_t, 5>{1, 2, 3, 4096, std::string::npos}[random() % 5];
      // The line is not cleared between calls because ReadFileLinePart adds to it. It returns
      // false while more of the line is to come and true once the line is complete.
      while (!files.ReadFileLinePart(1, line, limit)) {}
      pieced.push_back(line);
      skipped.push_back(false);
    }
    EXPECT_EQ(ErrorOf([&] {
                std::string part;
                files.ReadFileLinePart(1, part, 10);
              }),
              kInputPastEndOfFile);
    files.CloseFile(1);
    // Must stop the test when the counts differ, since the loop below uses one index for all three
    // lists.
    ASSERT_EQ(pieced.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
      if (skipped[k]) continue;
      ASSERT_EQ(pieced[k], expected[k]) << "line " << k;
    }
  }
}

// A line of any length streams from one file to another through both channels' buffers.
TEST_F(FilesTest, AHugeLineStreamsThroughBoundedBuffers) {
  // 20 MiB is 320 times the 64 KiB buffer, so holding the line whole anywhere on the way would
  // break the limit checked at the end.
  constexpr std::size_t kLine = 20u << 20;
  sandbox.Put("HUGE.TXT", "head\r\nREM " + std::string(kLine, 'h') + "\r\ntail\r\n");
  files.OpenFile("HUGE.TXT", FileMode::kRead, 1);
  files.OpenFile("COPY.TXT", FileMode::kWrite, 2);
  std::size_t most_held = 0;
  std::string piece;
  while (!files.AtEndOfFile(1)) {
    bool whole = false;
    while (!whole) {
      // ReadFileLinePart adds to the string, so the piece has to be emptied first; otherwise text
      // already copied would be written again.
      piece.clear();
      whole = files.ReadFileLinePart(1, piece, 4096);
      files.WriteFileText(2, piece);
      // Counts both channels and the capacity of the piece, not its length, because the capacity
      // is the memory really kept.
      most_held = std::max(most_held, files.HeldBytes(1) + files.HeldBytes(2) + piece.capacity());
    }
    // The pieces come without the line end, so an empty line write supplies the CR LF once the
    // line is complete.
    files.WriteFileLine(2, "");
  }
  files.CloseFile(1);
  files.CloseFile(2);
  // Four buffers are 262,144 bytes, set against a line of 20,971,520.
  EXPECT_LE(most_held, 4u * 64u * 1024u);
  // The files can be equal byte for byte because the source uses CR LF throughout, also after its
  // last line. A lone LF in the source would come out as CR LF.
  EXPECT_EQ(Sandbox::ReadAll(sandbox.drive() / "COPY.TXT"), Sandbox::ReadAll(sandbox.drive() / "HUGE.TXT"));
}

// ---------------------------------------------------------------------------------------------
// Writing and appending

TEST_F(FilesTest, WriteLineEndsEveryLineWithCrLfAndNothingElse) {
  files.OpenFile("C:\\W.TXT", FileMode::kWrite, 1);
  files.WriteFileLine(1, "abc");
  files.WriteFileLine(1, "");
  // The writer passes an LF inside the text through unchanged. Read back under the rules above,
  // this one write would therefore give two lines, "x" and the rest.
  files.WriteFileLine(1, "x\ny\x1bz");
  files.CloseFile(1);
  EXPECT_EQ(sandbox.Get("W.TXT"), "abc\r\n\r\nx\ny\x1bz\r\n");
}

TEST_F(FilesTest, WritingCutsAnExistingFileToNothing) {
  sandbox.Put("W.TXT", "old content that is longer\r\n");
  files.OpenFile("W.TXT", FileMode::kWrite, 1);
  files.WriteFileLine(1, "new");
  files.CloseFile(1);
  EXPECT_EQ(sandbox.Get("W.TXT"), "new\r\n");
  // Opening for writing is enough to empty the file, even when nothing is written before the
  // close.
  files.OpenFile("W.TXT", FileMode::kWrite, 1);
  files.CloseFile(1);
  EXPECT_EQ(sandbox.Get("W.TXT"), "");
}

TEST_F(FilesTest, AppendingGoesOnAtTheEndOrOverTheFirstCtrlZOfTheTail) {
  // The lengths sit around the 128 bytes at the end that are searched for Ctrl-Z. A mark followed
  // by 127 bytes is the first byte searched and counts; one more byte puts it out of reach. In the
  // last case the file has 204 bytes and the search begins at offset 76, so the mark at 0 stays
  // and the one at 201 is cut.
  const std::string a200(200, 'a');
  const std::string a127(127, 'a');
  struct Case {
    const char* what;
    std::optional<std::string> before;  // nullopt: no such file
    std::string after;
  } cases[] = {
      {"missing file is created", std::nullopt, "NEW\r\n"},
      {"empty file", "", "NEW\r\n"},
      {"after the last byte", "abc\r\n", "abc\r\nNEW\r\n"},
      {"last line without ending", "abc", "abcNEW\r\n"},
      {"over a Ctrl-Z at the end", "abc\r\n\x1a", "abc\r\nNEW\r\n"},
      {"from the first of several", "abc\x1a\x1a\x1a", "abcNEW\r\n"},
      {"what follows the mark is cut", "abc\r\n\x1agarbage\r\n", "abc\r\nNEW\r\n"},
      {"mark 128 bytes from the end counts", "\x1a" + a127, "NEW\r\n"},
      {"mark 129 bytes from the end does not", "\x1a" + a127 + "b", "\x1a" + a127 + "bNEW\r\n"},
      {"an early mark is no cut point", "\x1a" + a200, "\x1a" + a200 + "NEW\r\n"},
      {"early mark kept, tail mark cut", "\x1a" + a200 + "\x1a" + "zz", "\x1a" + a200 + "NEW\r\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "APP" + std::to_string(++n) + ".BAT";
    // Without a value the file is not made, so opening it for appending has to create it.
    if (c.before) sandbox.Put(name, *c.before);
    files.OpenFile(name, FileMode::kAppend, 7);
    files.WriteFileLine(7, "NEW");
    files.CloseFile(7);
    EXPECT_EQ(sandbox.Get(name), c.after);
  }
}

TEST_F(FilesTest, AppendedFileHoldsNoCtrlZAndReadsToItsNewEnd) {
  sandbox.Put("MACROS.BAT", "@echo off\r\nREM Load Hot-Keys\r\n\x1a");
  files.OpenFile("C:\\MACROS.BAT", FileMode::kAppend, 1);
  files.WriteFileLine(1, "REM -- ALT+A = x");
  files.CloseFile(1);
  const std::string bytes = sandbox.Get("MACROS.BAT");
  // The mark has to go, not merely be followed by the new line: a reader stops at the first Ctrl-Z
  // and would never reach text behind it.
  EXPECT_EQ(bytes.find('\x1a'), std::string::npos);
  EXPECT_EQ(ReadAllLines("C:\\MACROS.BAT"),
            (std::vector<std::string>{"@echo off", "REM Load Hot-Keys", "REM -- ALT+A = x"}));
}

TEST_F(FilesTest, CloseWritesOutAndAbandonLosesWhatIsPending) {
  files.OpenFile("KEPT.TXT", FileMode::kWrite, 1);
  files.OpenFile("LOST.TXT", FileMode::kWrite, 2);
  files.WriteFileLine(1, "kept");
  files.WriteFileLine(2, "lost");
  files.CloseFile(1);
  // The line for LOST.TXT is still in channel 2's buffer and is dropped here. The file itself
  // remains, empty, because the open had already created it.
  files.Abandon();
  EXPECT_EQ(sandbox.Get("KEPT.TXT"), "kept\r\n");
  EXPECT_EQ(sandbox.Get("LOST.TXT"), "");
  // Every channel is free again.
  EXPECT_EQ(ErrorOf([&] { files.WriteFileLine(2, "x"); }), kBadFileNameOrNumber);
  // Opening channel 2 again would raise kFileAlreadyOpen if Abandon had left it in use.
  files.OpenFile("LOST.TXT", FileMode::kRead, 2);
  EXPECT_TRUE(files.AtEndOfFile(2));
}

TEST_F(FilesTest, CloseAllWritesOutEveryChannel) {
  // 1 and 255 are the lowest and highest channels allowed, so a loop that stops one short at
  // either end is noticed.
  for (int channel : {1, 2, 255}) {
    files.OpenFile("F" + std::to_string(channel) + ".TXT", FileMode::kWrite, channel);
    files.WriteFileLine(channel, std::to_string(channel));
  }
  files.CloseAllFiles();
  for (int channel : {1, 2, 255}) {
    EXPECT_EQ(sandbox.Get("F" + std::to_string(channel) + ".TXT"), std::to_string(channel) + "\r\n");
    EXPECT_EQ(files.HeldBytes(channel), 0u);
    EXPECT_EQ(ErrorOf([&] { files.WriteFileLine(channel, "x"); }), kBadFileNameOrNumber);
  }
}

TEST_F(FilesTest, CloseAllClosesTheRestWhenOneFails) {
  files.OpenFile("BAD.TXT", FileMode::kWrite, 1);
  files.OpenFile("GOOD.TXT", FileMode::kWrite, 2);
  files.WriteFileLine(1, "bad");
  files.WriteFileLine(2, "good");
  // Fails the write of one file by its name and leaves the other alone. Since the lines are short,
  // they are first written out inside CloseAllFiles.
  files.set_fault_hook([](FileOperation operation, const fs::path& path) {
    if (operation == FileOperation::kWrite && path.filename() == "BAD.TXT") {
      RaiseDosError(kDiskFull, std::source_location::current());
    }
  });
  // The error must still reach the caller, but not before the other channel has been written out
  // and closed, as the next checks show.
  EXPECT_EQ(ErrorOf([&] { files.CloseAllFiles(); }), kDiskFull);
  EXPECT_EQ(sandbox.Get("GOOD.TXT"), "good\r\n");
  EXPECT_EQ(files.HeldBytes(1), 0u);
  EXPECT_EQ(files.HeldBytes(2), 0u);
}

TEST_F(FilesTest, DestructorWritesOutOpenChannels) {
  {
    // The inner block ends the table's life before the file is checked, so it is the destructor
    // that writes the line out. No CloseFile is called.
    FileTable table(drive);
    table.OpenFile("LEFT.TXT", FileMode::kWrite, 9);
    table.WriteFileLine(9, "left open");
  }
  EXPECT_EQ(sandbox.Get("LEFT.TXT"), "left open\r\n");
}

// ---------------------------------------------------------------------------------------------
// Channels

TEST_F(FilesTest, ChannelNumbersOutOfRangeAreBad) {
  // The file exists, so the open can fail for no reason other than its channel number.
  sandbox.Put("R.TXT", "r\r\n");
  using Op = std::function<void(FileTable&, int)>;
  const std::pair<const char*, Op> operations[] = {
      {"open", [](FileTable& f, int ch) { f.OpenFile("R.TXT", FileMode::kRead, ch); }},
      {"read", [](FileTable& f, int ch) { f.ReadFileLine(ch); }},
      {"write", [](FileTable& f, int ch) { f.WriteFileLine(ch, "x"); }},
      {"at end", [](FileTable& f, int ch) { f.AtEndOfFile(ch); }},
      {"close", [](FileTable& f, int ch) { f.CloseFile(ch); }},
  };
  for (const auto& [what, operation] : operations) {
    // 0 and 256 lie just outside the allowed 1 to 255. The -1 and 1000 stand further out.
    for (int channel : {0, -1, 256, 1000}) {
      EXPECT_EQ(ErrorOf([&] { operation(files, channel); }), kBadFileNameOrNumber) << what << " on " << channel;
    }
  }
}

TEST_F(FilesTest, ChannelsNotOpenInTheNeededMode) {
  sandbox.Put("R.TXT", "r\r\n");
  files.OpenFile("R.TXT", FileMode::kRead, 1);
  files.OpenFile("W.TXT", FileMode::kWrite, 2);
  files.OpenFile("A.TXT", FileMode::kAppend, 3);
  // An error of 0 means that nothing was raised, as for closing a channel that is not open. That
  // close is allowed, while closing a number out of range is an error.
  struct Case {
    const char* what;
    std::function<void()> operation;
    int error;
  } cases[] = {
      {"read a channel not open", [&] { files.ReadFileLine(4); }, kBadFileNameOrNumber},
      {"write a channel not open", [&] { files.WriteFileLine(4, "x"); }, kBadFileNameOrNumber},
      {"at end of a channel not open", [&] { files.AtEndOfFile(4); }, kBadFileNameOrNumber},
      {"close a channel not open is ignored", [&] { files.CloseFile(4); }, 0},
      {"write a reading channel", [&] { files.WriteFileLine(1, "x"); }, kBadFileNameOrNumber},
      {"read a writing channel", [&] { files.ReadFileLine(2); }, kBadFileNameOrNumber},
      {"read an appending channel", [&] { files.ReadFileLine(3); }, kBadFileNameOrNumber},
      {"at end of a writing channel", [&] { files.AtEndOfFile(2); }, kBadFileNameOrNumber},
      {"open on a channel in use", [&] { files.OpenFile("OTHER.TXT", FileMode::kWrite, 2); }, kFileAlreadyOpen},
      {"open the same file on its channel", [&] { files.OpenFile("R.TXT", FileMode::kRead, 1); }, kFileAlreadyOpen},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.operation), c.error) << c.what;
  // The channel is checked before the host file is touched; otherwise the refused open would have
  // left an empty OTHER.TXT.
  EXPECT_FALSE(sandbox.Has("OTHER.TXT"));
  EXPECT_EQ(files.ReadFileLine(1), "r");  // the channels in use are untouched
}

TEST_F(FilesTest, AFileOpenOnAChannelCannotBeWrittenDeletedOrRenamed) {
  sandbox.Put("OPEN.TXT", "kept\r\n");
  sandbox.Put("SPARE.TXT", "spare\r\n");
  for (FileMode held : {FileMode::kRead, FileMode::kWrite, FileMode::kAppend}) {
    // Written anew in each round because holding the file open for writing empties it.
    sandbox.Put("OPEN.TXT", "kept\r\n");
    files.OpenFile("C:\\OPEN.TXT", held, 1);
    // The names are spelled in different ways, such as "open.txt" and "\Open.Txt", because the
    // check must go by the host file they lead to and not by their text. Channel 2 is free, so
    // kFileAlreadyOpen can come only from the file being held on channel 1.
    struct Case {
      const char* what;
      std::function<void()> operation;
      int error;
    } cases[] = {
        {"open for writing", [&] { files.OpenFile("open.txt", FileMode::kWrite, 2); }, kFileAlreadyOpen},
        {"open for appending", [&] { files.OpenFile("\\Open.Txt", FileMode::kAppend, 2); }, kFileAlreadyOpen},
        {"delete", [&] { files.DeleteFile("OPEN.TXT"); }, kFileAlreadyOpen},
        {"rename", [&] { files.RenameFile("OPEN.TXT", "MOVED.TXT"); }, kFileAlreadyOpen},
        {"replace from it", [&] { files.ReplaceFile("OPEN.TXT", "SPARE.TXT"); }, kFileAlreadyOpen},
        {"replace over it", [&] { files.ReplaceFile("SPARE.TXT", "OPEN.TXT"); }, kFileAlreadyOpen},
        {"open for reading is allowed",
         [&] {
           files.OpenFile("OPEN.TXT", FileMode::kRead, 2);
           files.CloseFile(2);
         },
         0},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(ErrorOf(c.operation), c.error) << c.what << " while open in mode " << static_cast<int>(held);
    }
    files.CloseFile(1);
    EXPECT_TRUE(sandbox.Has("OPEN.TXT"));
    EXPECT_FALSE(sandbox.Has("MOVED.TXT"));
    // SPARE.TXT is the source in one refused replace and the target in the other, so its content
    // shows that neither was partly carried out.
    EXPECT_EQ(sandbox.Get("SPARE.TXT"), "spare\r\n");
  }
  // The last round held the file open for appending and wrote nothing, so its text must be intact.
  EXPECT_EQ(sandbox.Get("OPEN.TXT"), "kept\r\n");
}

// ---------------------------------------------------------------------------------------------
// Paths

TEST_F(FilesTest, DosPathsResolveIntoTheDriveFolder) {
  sandbox.Put("Macros.Bat", "");
  sandbox.Put("sub/Inner.txt", "");
  sandbox.Put("both.txt", "");
  sandbox.Put("BOTH.TXT", "");
  // Octal 260 is byte 0xb0. An octal escape ends after three digits, while a hex escape would take
  // the "b" of "box" as one more digit; the same reason splits the literal in the table below.
  sandbox.Put("\260box.txt", "");
  // An exact name is tried first, then a match that ignores the case of ASCII letters, and a name
  // that matches nothing is put in capitals. "Both.Txt" fits two files, and BOTH.TXT wins because
  // the byte for "B" sorts before the one for "b". Folders follow the same matching, so "SUB"
  // finds "sub".
  struct Case {
    const char* dos_path;
    const char* host_name;  // below the drive folder
  } cases[] = {
      {"C:\\MACROS.BAT", "Macros.Bat"},  // an existing file whatever its case
      {"c:\\macros.bat", "Macros.Bat"},
      {"\\MACROS.BAT", "Macros.Bat"},
      {"macros.bat", "Macros.Bat"},
      {"C:MACROS.BAT", "Macros.Bat"},
      {"C:/macros.bat", "Macros.Bat"},
      {"C:\\NEW.TXT", "NEW.TXT"},  // a new name in capitals
      {"c:\\new.txt", "NEW.TXT"},
      {"c:\\\xb0"
       "BOX.TXT",
       "\260box.txt"},  // only ASCII letters fold
      {"SUB\\INNER.TXT", "sub/Inner.txt"},
      {"sub/new.txt", "sub/NEW.TXT"},
      {"SUB\\..\\MACROS.BAT", "Macros.Bat"},
      {".\\SUB\\.\\INNER.TXT", "sub/Inner.txt"},
      {"both.txt", "both.txt"},  // an exact match beats another case
      {"BOTH.TXT", "BOTH.TXT"},
      {"Both.Txt", "BOTH.TXT"},  // of two matches the first in byte order
  };
  // Resolve gives paths with links already followed, so the folder is brought to the same form
  // before comparing. A temporary folder reached through a link would differ otherwise.
  const fs::path folder = fs::canonical(sandbox.drive());
  for (const auto& c : cases) {
    EXPECT_EQ(drive.Resolve(c.dos_path), folder / c.host_name) << c.dos_path;
  }
}

TEST_F(FilesTest, BadPathsAreRefused) {
  // The file and the folder give the cases something real to stumble on: FILE.TXT used as a
  // folder, SUB named without a file, and a missing folder below an existing one.
  sandbox.Put("FILE.TXT", "");
  fs::create_directories(sandbox.drive() / "SUB");
  // A letter other than C before the colon is a drive that is not ready. A digit there, or a colon
  // further on as in "C:\A:B", makes a bad name. A path that climbs above the root is refused as a
  // name too, even when it first goes down into SUB.
  struct Case {
    std::string dos_path;
    int error;
  } cases[] = {
      {"", kBadFileNameOrNumber},
      {"..\\X", kBadFileName},
      {"C:\\..\\OUTSIDE\\X", kBadFileName},
      {"SUB\\..\\..\\X", kBadFileName},
      {"../outside/x", kBadFileName},
      {"C:\\", kBadFileName},
      {"C:", kBadFileName},
      {"\\", kBadFileName},
      {"SUB\\", kBadFileName},
      {"C:\\\\X", kBadFileName},
      {"SUB\\.", kBadFileName},
      {"SUB\\..", kBadFileName},
      {"...", kBadFileName},
      {"A<B", kBadFileName},
      {"A>B", kBadFileName},
      {"A|B", kBadFileName},
      {"A\"B", kBadFileName},
      {"*.BAT", kBadFileName},
      {"A?.BAT", kBadFileName},
      {"A:B\\C", kDiskNotReady},
      {"C:\\A:B", kBadFileName},
      {"A;B", kBadFileName},
      {"A+B", kBadFileName},
      {"A=B", kBadFileName},
      {"A,B", kBadFileName},
      {"A[1]", kBadFileName},
      {"A\001B", kBadFileName},
      {"A\tB", kBadFileName},
      {std::string("A\0B", 3), kBadFileName},
      {"1:\\X", kBadFileName},
      {"D:\\X", kDiskNotReady},
      {"a:x", kDiskNotReady},
      {"NOSUCH\\X", kPathNotFound},
      {"SUB\\NOSUCH\\X", kPathNotFound},
      {"FILE.TXT\\X", kPathNotFound},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf([&] { drive.Resolve(c.dos_path); }), c.error) << '"' << c.dos_path << '"';
  }
  // No failed path left anything behind, in the drive or next to it.
  EXPECT_EQ(sandbox.Names(), (std::vector<std::string>{"FILE.TXT", "SUB"}));
  EXPECT_TRUE(fs::is_empty(sandbox.outside()));
}

TEST_F(FilesTest, SymbolicLinksMayNotLeadOutOfTheDrive) {
  const fs::path outside_file = sandbox.outside() / "SECRET.TXT";
  { std::ofstream(outside_file) << "secret"; }
  fs::create_directories(sandbox.drive() / "REAL");
  sandbox.Put("REAL/IN.TXT", "in\r\n");
  fs::create_symlink(outside_file, sandbox.drive() / "OUT.BAT");
  fs::create_symlink(sandbox.outside(), sandbox.drive() / "OUTDIR");
  fs::create_symlink("../outside/SECRET.TXT", sandbox.drive() / "REL.BAT");
  // The target does not exist, so there is nothing outside to read. Opening the link for writing
  // would create the file there, which is why a dangling link has to be refused as well.
  fs::create_symlink(sandbox.outside() / "MISSING.TXT", sandbox.drive() / "DANGLE.BAT");
  fs::create_symlink("REAL/IN.TXT", sandbox.drive() / "INLINK.TXT");
  fs::create_symlink("REAL", sandbox.drive() / "INDIR");
  // A link to the drive folder is refused as the name of a file, but it may stand as a folder
  // inside a path, as the SELF case further down shows.
  fs::create_symlink(sandbox.drive(), sandbox.drive() / "SELF");

  for (const char* path :
       {"OUT.BAT", "out.bat", "OUTDIR\\SECRET.TXT", "OUTDIR\\NEW.TXT", "REL.BAT", "DANGLE.BAT", "SELF"}) {
    EXPECT_EQ(ErrorOf([&] { drive.Resolve(path); }), kBadFileName) << path;
    // Writing is tried before reading: had the open gone through, the outside file would have been
    // emptied, and the content check below would show it.
    EXPECT_EQ(ErrorOf([&] { files.OpenFile(path, FileMode::kWrite, 1); }), kBadFileName) << path;
    EXPECT_EQ(ErrorOf([&] { files.OpenFile(path, FileMode::kRead, 1); }), kBadFileName) << path;
    EXPECT_EQ(ErrorOf([&] { files.DeleteFile(path); }), kBadFileName) << path;
  }
  // The user's shell is told which link and why.
  const fs::path folder_seen = fs::canonical(sandbox.drive());
  // REL.BAT stores a relative target, yet the reason must name the full path it leads to, the same
  // text as for OUT.BAT. DANGLE.BAT leads to nothing, so its reason carries the system's message
  // instead.
  const struct {
    const char* path;
    std::string host_path, reason;
  } told[] = {
      {"OUT.BAT", folder_seen / "OUT.BAT", "symbolic link out of drive C: (to " + outside_file.string() + ")"},
      {"REL.BAT", folder_seen / "REL.BAT", "symbolic link out of drive C: (to " + outside_file.string() + ")"},
      {"DANGLE.BAT", folder_seen / "DANGLE.BAT",
       "symbolic link to " + (sandbox.outside() / "MISSING.TXT").string() + ": No such file or directory"},
  };
  for (const auto& c : told) {
    // Stays empty if Resolve raises nothing, and the comparisons below then fail.
    HostFailure host;
    try {
      drive.Resolve(c.path);
    } catch (const DosError& error) {
      host = error.host();
    }
    EXPECT_EQ(host.path, c.host_path) << c.path;
    EXPECT_EQ(host.reason, c.reason) << c.path;
  }
  EXPECT_EQ(Sandbox::ReadAll(outside_file), "secret");
  // The second iterator is the end mark, so the vector holds the whole listing. One entry means
  // that neither NEW.TXT nor MISSING.TXT was created outside.
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(sandbox.outside()), fs::directory_iterator()),
            std::vector<fs::path>{outside_file});

  // Links that stay inside lead where they point.
  const fs::path folder = fs::canonical(sandbox.drive());
  EXPECT_EQ(drive.Resolve("INLINK.TXT"), folder / "REAL" / "IN.TXT");
  EXPECT_EQ(drive.Resolve("indir\\in.txt"), folder / "REAL" / "IN.TXT");
  EXPECT_EQ(drive.Resolve("SELF\\REAL\\IN.TXT"), folder / "REAL" / "IN.TXT");
  EXPECT_EQ(drive.Resolve("INDIR\\..\\INLINK.TXT"), folder / "REAL" / "IN.TXT");  // ".." of REAL
  EXPECT_EQ(drive.Resolve("INDIR\\..\\NEW.TXT"), folder / "NEW.TXT");
  EXPECT_EQ(ReadAllLines("INDIR\\IN.TXT"), std::vector<std::string>{"in"});
}

TEST_F(FilesTest, NewFilesGetCapitalNamesAndOldOnesKeepTheirs) {
  sandbox.Put("Unmac.Bat", "old\r\n");
  files.OpenFile("c:\\macros.bat", FileMode::kWrite, 1);
  // The lower-case name finds Unmac.Bat, so that file is emptied under its old spelling and no
  // UNMAC.BAT appears beside it.
  files.OpenFile("c:\\unmac.bat", FileMode::kWrite, 2);
  files.CloseAllFiles();
  EXPECT_EQ(sandbox.Names(), (std::vector<std::string>{"MACROS.BAT", "Unmac.Bat"}));
  EXPECT_EQ(sandbox.Get("Unmac.Bat"), "");
}

TEST_F(FilesTest, TheDriveFolderIsMadeOnFirstUse) {
  const fs::path deep = sandbox.root() / "a" / "b" / "drive_c";
  // Constructing the drive touches nothing on disk. The open further down makes the folder
  // together with its missing parents a and b.
  DriveC fresh(deep);
  EXPECT_FALSE(fs::exists(deep));
  FileTable table(fresh);
  table.OpenFile("C:\\MACROS.BAT", FileMode::kWrite, 1);
  table.WriteFileLine(1, "@echo off");
  table.CloseFile(1);
  EXPECT_EQ(Sandbox::ReadAll(deep / "MACROS.BAT"), "@echo off\r\n");
}

TEST_F(FilesTest, OpeningSomethingThatIsNoFile) {
  fs::create_directories(sandbox.drive() / "SUB");
  // An ordinary open of a pipe waits for a process at the other end. The refusal therefore has to
  // come without waiting, or this test would hang.
  ASSERT_EQ(::mkfifo((sandbox.drive() / "PIPE").c_str(), 0600), 0);
  for (const char* path : {"SUB", "PIPE"}) {
    for (FileMode mode : {FileMode::kRead, FileMode::kWrite, FileMode::kAppend}) {
      EXPECT_EQ(ErrorOf([&] { files.OpenFile(path, mode, 1); }), kPathFileAccessError)
          << path << " in mode " << static_cast<int>(mode);
    }
  }
  EXPECT_EQ(ErrorOf([&] { files.DeleteFile("SUB"); }), kPathFileAccessError);
  EXPECT_TRUE(fs::is_directory(sandbox.drive() / "SUB"));
}

// ---------------------------------------------------------------------------------------------
// Delete, rename, replace

TEST_F(FilesTest, DeleteRenameAndReplaceRules) {
  // A drive other than C: gives different errors depending on its side: as the source it is not
  // ready, as the target it is a rename across disks. Renaming refuses an existing target, even
  // the same file in another case, while replacing takes its place. After a failure both files
  // must still be there.
  struct Case {
    const char* what;
    std::function<void(FileTable&)> operation;
    int error;
    std::vector<std::string> names_after;
  } cases[] = {
      {"delete", [](FileTable& f) { f.DeleteFile("c:\\a.txt"); }, 0, {"B.TXT"}},
      {"delete a missing file", [](FileTable& f) { f.DeleteFile("C:\\NONE.TXT"); }, kFileNotFound, {"A.TXT", "B.TXT"}},
      {"delete in a missing folder",
       [](FileTable& f) { f.DeleteFile("NODIR\\A.TXT"); },
       kPathNotFound,
       {"A.TXT", "B.TXT"}},
      {"rename", [](FileTable& f) { f.RenameFile("a.txt", "c.txt"); }, 0, {"B.TXT", "C.TXT"}},
      {"rename a missing file",
       [](FileTable& f) { f.RenameFile("NONE.TXT", "C.TXT"); },
       kFileNotFound,
       {"A.TXT", "B.TXT"}},
      {"rename onto an existing name",
       [](FileTable& f) { f.RenameFile("A.TXT", "b.txt"); },
       kFileAlreadyExists,
       {"A.TXT", "B.TXT"}},
      {"rename onto itself",
       [](FileTable& f) { f.RenameFile("A.TXT", "a.txt"); },
       kFileAlreadyExists,
       {"A.TXT", "B.TXT"}},
      {"rename to another drive",
       [](FileTable& f) { f.RenameFile("A.TXT", "D:\\A.TXT"); },
       kRenameAcrossDisks,
       {"A.TXT", "B.TXT"}},
      {"rename from another drive",
       [](FileTable& f) { f.RenameFile("A:\\A.TXT", "C.TXT"); },
       kDiskNotReady,
       {"A.TXT", "B.TXT"}},
      {"rename into a missing folder",
       [](FileTable& f) { f.RenameFile("A.TXT", "NODIR\\A.TXT"); },
       kPathNotFound,
       {"A.TXT", "B.TXT"}},
      {"replace", [](FileTable& f) { f.ReplaceFile("A.TXT", "B.TXT"); }, 0, {"B.TXT"}},
      {"replace onto a new name", [](FileTable& f) { f.ReplaceFile("A.TXT", "new.txt"); }, 0, {"B.TXT", "NEW.TXT"}},
      {"replace from a missing file",
       [](FileTable& f) { f.ReplaceFile("NONE.TXT", "B.TXT"); },
       kFileNotFound,
       {"A.TXT", "B.TXT"}},
      {"replace onto another drive",
       [](FileTable& f) { f.ReplaceFile("A.TXT", "E:B.TXT"); },
       kRenameAcrossDisks,
       {"A.TXT", "B.TXT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The whole folder is removed so that each case starts with just A.TXT and B.TXT, whatever the
    // case before it deleted or renamed.
    fs::remove_all(sandbox.drive());
    sandbox.Put("A.TXT", "a\r\n");
    sandbox.Put("B.TXT", "b\r\n");
    EXPECT_EQ(ErrorOf([&] { c.operation(files); }), c.error);
    EXPECT_EQ(sandbox.Names(), c.names_after);
  }
}

TEST_F(FilesTest, RenameAndReplaceCarryTheContent) {
  sandbox.Put("MACROS.FIX", "new\r\n");
  sandbox.Put("MACROS.BAT", "old\r\n");
  files.ReplaceFile("C:\\MACROS.FIX", "C:\\MACROS.BAT");
  EXPECT_EQ(sandbox.Get("MACROS.BAT"), "new\r\n");
  EXPECT_FALSE(sandbox.Has("MACROS.FIX"));
  files.RenameFile("C:\\MACROS.BAT", "C:\\SAVED.BAT");
  EXPECT_EQ(sandbox.Get("SAVED.BAT"), "new\r\n");
}

// The hook sees each host operation, in order, with the host path it works on.
TEST_F(FilesTest, TheFaultHookSeesEveryHostOperation) {
  using Op = FileOperation;
  std::vector<std::pair<Op, std::string>> seen;
  files.set_fault_hook([&](Op operation, const fs::path& path) {
    // Paths are recorded relative to the drive folder, so an operation on the folder itself
    // appears as ".".
    seen.emplace_back(operation, path.lexically_relative(fs::canonical(sandbox.drive())).string());
  });
  files.OpenFile("a.fix", FileMode::kWrite, 1);
  files.WriteFileLine(1, "line");
  files.CloseFile(1);
  files.OpenFile("A.FIX", FileMode::kRead, 1);
  files.ReadFileLine(1);
  files.CloseFile(1);
  files.RenameFile("A.FIX", "B.FIX");
  files.OpenFile("B.FIX", FileMode::kWrite, 1);
  files.WriteFileLine(1, "x");
  files.CloseFile(1);
  files.ReplaceFile("B.FIX", "C.BAT");
  sandbox.Put("C.BAT", "c\x1a");
  // No line is written on this channel. The read looks for the Ctrl-Z at the end of the file, and
  // the expected write goes with cutting it off.
  files.OpenFile("C.BAT", FileMode::kAppend, 1);
  files.CloseFile(1);
  files.DeleteFile("C.BAT");
  // The order inside a replace matters: the new content is synced first, then the name changes,
  // then the folder is synced. If the name changed first, a crash could leave the target name on
  // content that had not yet reached the disk.
  const std::vector<std::pair<Op, std::string>> expected = {
      {Op::kOpen, "A.FIX"},  {Op::kWrite, "A.FIX"},  {Op::kClose, "A.FIX"},  {Op::kOpen, "A.FIX"},
      {Op::kRead, "A.FIX"},  {Op::kClose, "A.FIX"},  {Op::kRename, "A.FIX"}, {Op::kOpen, "B.FIX"},
      {Op::kWrite, "B.FIX"}, {Op::kClose, "B.FIX"},  {Op::kSync, "B.FIX"},   {Op::kReplace, "B.FIX"},
      {Op::kSync, "."},      {Op::kOpen, "C.BAT"},   {Op::kRead, "C.BAT"},   {Op::kWrite, "C.BAT"},
      {Op::kClose, "C.BAT"}, {Op::kDelete, "C.BAT"},
  };
  EXPECT_EQ(seen, expected);
}

// Stands for the process dying at a host operation: not a DosError, so nothing traps it.
struct ProcessDies {};

TEST_F(FilesTest, AFailureAtReplaceLeavesTheOldTarget) {
  // The two points lie before the name changes: while the source is being synced, and at the
  // replace itself. The hook throws ahead of the operation, so the rename does not take place in
  // either case.
  for (FileOperation dies_at : {FileOperation::kSync, FileOperation::kReplace}) {
    sandbox.Put("MACROS.BAT", "old\r\n");
    sandbox.Put("MACROS.FIX", "new\r\n");
    files.set_fault_hook([&](FileOperation operation, const fs::path&) {
      if (operation == dies_at) throw ProcessDies{};
    });
    EXPECT_THROW(files.ReplaceFile("MACROS.FIX", "MACROS.BAT"), ProcessDies);
    EXPECT_EQ(sandbox.Get("MACROS.BAT"), "old\r\n");
    EXPECT_EQ(sandbox.Get("MACROS.FIX"), "new\r\n");
    // Tries the same step with an ordinary DOS error. Both files are still in place after the
    // first attempt, so nothing needs to be put back first.
    files.set_fault_hook([](FileOperation operation, const fs::path&) {
      if (operation == FileOperation::kReplace) RaiseDosError(kDeviceIoError, std::source_location::current());
    });
    EXPECT_EQ(ErrorOf([&] { files.ReplaceFile("MACROS.FIX", "MACROS.BAT"); }), kDeviceIoError);
    EXPECT_EQ(sandbox.Get("MACROS.BAT"), "old\r\n");
    files.set_fault_hook(nullptr);
  }
}

TEST_F(FilesTest, AFailingWriteClosesTheFileBeforeTheError) {
  struct Case {
    const char* what;
    // 70,000 bytes do not fit in a 64 KiB buffer, so that write fails at once and the CloseFile
    // after it is never reached. The channel must be closed all the same. With 10 bytes the
    // failure comes from CloseFile.
    std::size_t line_bytes;  // a long line is written out at WriteLine, a short one at Close
  } cases[] = {{"written out at close", 10}, {"written out when the buffer fills", 70000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    files.set_fault_hook([](FileOperation operation, const fs::path&) {
      if (operation == FileOperation::kWrite) RaiseDosError(kDiskFull, std::source_location::current());
    });
    files.OpenFile("FULL.TXT", FileMode::kWrite, 5);
    EXPECT_EQ(ErrorOf([&] {
                files.WriteFileLine(5, std::string(c.line_bytes, 'f'));
                files.CloseFile(5);
              }),
              kDiskFull);
    // The hook goes before CloseAllFiles is tried, so text still pending on a channel left open
    // would now reach the file and show up in the check.
    files.set_fault_hook(nullptr);
    // Closed: the channel is free, and nothing pending is written out later.
    EXPECT_EQ(files.HeldBytes(5), 0u);
    EXPECT_EQ(ErrorOf([&] { files.WriteFileLine(5, "x"); }), kBadFileNameOrNumber);
    files.CloseAllFiles();
    EXPECT_EQ(sandbox.Get("FULL.TXT"), "");
    // Deleting would raise kFileAlreadyOpen if the channel still held the file. It also clears the
    // name for the next round.
    EXPECT_EQ(ErrorOf([&] { files.DeleteFile("FULL.TXT"); }), 0);
  }
}

TEST_F(FilesTest, ProcessDyingAtAWriteLeavesTheFileAsTheDiskHasIt) {
  sandbox.Put("MACROS.BAT", "@echo off\r\n");
  files.OpenFile("MACROS.BAT", FileMode::kAppend, 1);
  files.WriteFileLine(1, "REM -- ALT+A = note");
  // Set after the open and the write, so the first host write it meets is the one made by
  // CloseFile.
  files.set_fault_hook([](FileOperation operation, const fs::path&) {
    if (operation == FileOperation::kWrite) throw ProcessDies{};
  });
  EXPECT_THROW(files.CloseFile(1), ProcessDies);
  // Drops the pending line while the hook is still set. Without it, the fixture's destructor could
  // later write the line out through a table that no longer has a hook.
  files.Abandon();
  files.set_fault_hook(nullptr);
  EXPECT_EQ(sandbox.Get("MACROS.BAT"), "@echo off\r\n");
}

// Errors carry the caller's place, so the fatal-error report names the caller, not this module.
TEST_F(FilesTest, ErrorsNameTheCallersAddress) {
  sandbox.Put("A.TXT", "a");
  sandbox.Put("B.TXT", "b");
  files.OpenFile("A.TXT", FileMode::kRead, 1);
  // Reads the one line of A.TXT, which leaves channel 1 at its end for the "past the end" case.
  files.ReadFileLine(1);
  // One place is passed to every operation, so the address expected is the same throughout. The
  // error numbers are not checked here, just the address each error carries.
  const std::source_location here = std::source_location::current();
  struct Case {
    const char* what;
    std::function<void()> operation;
  } cases[] = {
      {"bad channel", [&] { files.OpenFile("A.TXT", FileMode::kRead, 0, here); }},
      {"missing file", [&] { files.OpenFile("NONE.TXT", FileMode::kRead, 2, here); }},
      {"bad name", [&] { files.OpenFile("A*B", FileMode::kWrite, 2, here); }},
      {"resolve", [&] { drive.Resolve("..\\X", here); }},
      {"past the end", [&] { files.ReadFileLine(1, here); }},
      {"not open", [&] { files.WriteFileLine(9, "x", here); }},
      {"at end not open", [&] { files.AtEndOfFile(9, here); }},
      {"close out of range", [&] { files.CloseFile(300, here); }},
      {"delete", [&] { files.DeleteFile("NONE.TXT", here); }},
      {"rename", [&] { files.RenameFile("A.TXT", "B.TXT", here); }},
      {"replace", [&] { files.ReplaceFile("NONE.TXT", "B.TXT", here); }},
  };
  const CallAddress expected = CallAddress::Of(here);
  for (const auto& c : cases) {
    const DosError error = CaughtError(c.operation);
    EXPECT_EQ(error.where().segment, expected.segment) << c.what;
    EXPECT_EQ(error.where().offset, expected.offset) << c.what;
  }
}

// ---------------------------------------------------------------------------------------------
// Host errors and the default folder

TEST(HostErrors, MapToTheDosTable) {
  using C = HostErrorContext;
  // The context can change the answer for one errno. ENOENT is a missing file for kFile and
  // kRename but a missing path for kPath, and EINVAL is a device error for kFile but an illegal
  // call for kRename. ENOTDIR gives a missing path in both contexts listed.
  struct Case {
    int host_errno;
    HostErrorContext context;
    int dos_error;
  } cases[] = {
      {ENOENT, C::kFile, kFileNotFound},
      {ENOENT, C::kPath, kPathNotFound},
      {ENOENT, C::kRename, kFileNotFound},
      {ENOTDIR, C::kFile, kPathNotFound},
      {ENOTDIR, C::kPath, kPathNotFound},
      {EACCES, C::kFile, kPathFileAccessError},
      {EPERM, C::kFile, kPathFileAccessError},
      {EACCES, C::kRename, kPathFileAccessError},
      {EISDIR, C::kFile, kPathFileAccessError},
      {EROFS, C::kFile, kPermissionDenied},
      {EROFS, C::kRename, kPermissionDenied},
      {ETXTBSY, C::kFile, kPermissionDenied},
      {EBUSY, C::kRename, kPermissionDenied},
      {ENOSPC, C::kFile, kDiskFull},
      {EDQUOT, C::kFile, kDiskFull},
      {EFBIG, C::kFile, kDiskFull},
      {ENOSPC, C::kRename, kDiskFull},
      {EMFILE, C::kFile, kTooManyFiles},
      {ENFILE, C::kPath, kTooManyFiles},
      {EEXIST, C::kRename, kFileAlreadyExists},
      {ENOTEMPTY, C::kRename, kFileAlreadyExists},
      {EXDEV, C::kRename, kRenameAcrossDisks},
      {EIO, C::kFile, kDeviceIoError},
      {EIO, C::kRename, kDeviceIoError},
      {ENXIO, C::kFile, kDiskNotReady},
      {ENODEV, C::kFile, kDiskNotReady},
      {ENOMEDIUM, C::kFile, kDiskNotReady},
      {EMEDIUMTYPE, C::kFile, kDiskMediaError},
      {ENAMETOOLONG, C::kFile, kBadFileName},
      {ELOOP, C::kPath, kBadFileName},
      {EINVAL, C::kFile, kDeviceIoError},
      {EINVAL, C::kRename, kIllegalFunctionCall},
      {EOVERFLOW, C::kPath, kDeviceIoError},
      {EOVERFLOW, C::kRename, kIllegalFunctionCall},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DosErrorForHostError(c.host_errno, c.context), c.dos_error)
        << std::strerror(c.host_errno) << " in context " << static_cast<int>(c.context);
  }
}

// Sets environment variables for one test and puts the old values back.
class EnvironmentGuard {
 public:
  EnvironmentGuard() {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      // Copies the text, because the pointer from getenv need not survive a later setenv. A
      // variable that is not set is kept as nullopt, which differs from one set to nothing.
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  ~EnvironmentGuard() {
    // Variables that were not set before are removed again, not left behind empty.
    for (const auto& [name, value] : saved_) Set(name.c_str(), value);
  }
  // No value removes the variable, while an empty string sets it to nothing. The cases below need
  // both. Being static it saves nothing itself, so a guard must be alive before it is called.
  static void Set(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  static constexpr const char* kNames[] = {"KEYVANE_DRIVE_C", "XDG_DATA_HOME", "HOME"};

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(DriveFolder, DefaultComesFromTheEnvironment) {
  EnvironmentGuard guard;
  const std::optional<std::string> unset;
  // The home folder from the system's user database, the last resort when HOME is unset or empty.
  const std::string account_home = ::getpwuid(::getuid())->pw_dir;
  // KEYVANE_DRIVE_C is taken as it stands. Without it, XDG_DATA_HOME and then HOME are tried, with
  // the rest of the path added. An empty value counts as not set at each step. A relative
  // XDG_DATA_HOME is passed over in favour of HOME, but a relative KEYVANE_DRIVE_C or HOME is used
  // and joined to the current folder.
  struct Case {
    std::optional<std::string> drive_c, data_home, home;
    std::string expected;
  } cases[] = {
      {"/srv/dos/c", "/data", "/home/u", "/srv/dos/c"},
      {"", "/data", "/home/u", "/data/keyvane/drive_c"},
      {unset, "/data", "/home/u", "/data/keyvane/drive_c"},
      {unset, "", "/home/u", "/home/u/.local/share/keyvane/drive_c"},
      {unset, unset, "/home/u", "/home/u/.local/share/keyvane/drive_c"},
      {unset, "relative/data", "/home/u", "/home/u/.local/share/keyvane/drive_c"},
      {unset, unset, unset, account_home + "/.local/share/keyvane/drive_c"},
      {unset, unset, "", account_home + "/.local/share/keyvane/drive_c"},
      // Relative: made absolute once, so a later change of folder does not move drive C:.
      {"dos/c", unset, unset, (fs::current_path() / "dos/c").string()},
      {unset, unset, "me", (fs::current_path() / "me/.local/share/keyvane/drive_c").string()},
  };
  for (const auto& c : cases) {
    EnvironmentGuard::Set("KEYVANE_DRIVE_C", c.drive_c);
    EnvironmentGuard::Set("XDG_DATA_HOME", c.data_home);
    EnvironmentGuard::Set("HOME", c.home);
    EXPECT_EQ(DriveC::DefaultFolder(), fs::path(c.expected))
        << c.drive_c.value_or("(unset)") << " | " << c.data_home.value_or("(unset)") << " | "
        << c.home.value_or("(unset)");
  }
}

TEST(DriveFolder, DefaultIsNotMadeUntilUsed) {
  Sandbox sandbox;
  EnvironmentGuard guard;
  // A value in the environment of the test run would win over XDG_DATA_HOME and lead the test out
  // of its sandbox.
  EnvironmentGuard::Set("KEYVANE_DRIVE_C", std::nullopt);
  EnvironmentGuard::Set("XDG_DATA_HOME", (sandbox.root() / "data").string());
  const fs::path folder = DriveC::DefaultFolder();
  EXPECT_FALSE(fs::exists(folder));
  DriveC drive(folder);
  // Resolving a path counts as use: the folder appears here although no file is opened, as the
  // next check confirms.
  EXPECT_EQ(drive.Resolve("C:\\MACROS.BAT"), sandbox.root() / "data" / "keyvane" / "drive_c" / "MACROS.BAT");
  EXPECT_TRUE(fs::is_directory(folder));
}

// One Keyvane per drive folder: the lock is on the folder itself and makes no file in it.
TEST(DriveLock, OneHolderAtATimeAndNoFileOfItsOwn) {
  Sandbox sandbox;
  const fs::path folder = sandbox.root() / "new" / "drive_c";
  {
    DriveLock first = DriveLock::Take(folder);  // makes the missing folder
    EXPECT_EQ(first.outcome(), DriveLock::Outcome::kHeld);
    // The second holder is refused even within the same process. It is a temporary that goes away
    // at once, and the check after the move shows that its end did not release the first lock.
    EXPECT_EQ(DriveLock::Take(folder).outcome(), DriveLock::Outcome::kInUse);
    // The lock moves along with the object. When the block ends both objects are destroyed, and
    // the folder is free again, which the next Take relies on.
    DriveLock moved = std::move(first);
    EXPECT_EQ(DriveLock::Take(folder).outcome(), DriveLock::Outcome::kInUse);
    EXPECT_TRUE(fs::is_empty(folder));
  }
  // Each result is a temporary that lets go at the end of its statement, so the following Take
  // finds the folder free.
  EXPECT_EQ(DriveLock::Take(folder).outcome(), DriveLock::Outcome::kHeld);
  EXPECT_EQ(DriveLock::Take(folder).folder_error(), 0);
  // A folder that cannot be made, or is no folder, has nothing to hold, and says why.
  std::ofstream(sandbox.root() / "file") << "x";
  // In the first path a plain file stands where a parent folder is needed; in the second the file
  // is the path itself. Both end in ENOTDIR.
  for (const fs::path& unusable : {sandbox.root() / "file" / "drive_c", sandbox.root() / "file"}) {
    const DriveLock none = DriveLock::Take(unusable);
    EXPECT_EQ(none.outcome(), DriveLock::Outcome::kNoFolder) << unusable;
    EXPECT_EQ(none.folder_error(), ENOTDIR) << unusable;
  }
}

}  // namespace
}  // namespace keyvane
