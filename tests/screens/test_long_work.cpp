// The screens that stand while long work runs are shown while it runs, not only once it is over:
// the key check's screen during the search of a large LoadScript, and the note screen with the
// cursor hidden during a replace's rewrite. On the virtual PC with its clock running while the
// program works, the frames it shows are seen at each host operation on the files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "store/store_support.h"
#include "support/scenario.h"
#include "support/virtual_pc.h"

namespace keyvane {
namespace {

using support::AltKey;
using support::kEnter;
using support::Macro;
using support::TempDrive;
using support::VirtualPc;

// A NUL gap of 4 MB (the file table reads 64 KB at a time, and reads NULs as nothing) between `head`
// and a last CR LF: a line whose search takes many reads. Sparse, so it costs no disk.
void WriteWithGap(const std::filesystem::path& file, const std::string& head) {
  constexpr off_t kGapBytes = off_t{4} << 20;
  std::FILE* out = std::fopen(file.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(head.data(), 1, head.size(), out);
  ASSERT_EQ(::ftruncate(::fileno(out), static_cast<off_t>(head.size()) + kGapBytes), 0);
  std::fseek(out, 0, SEEK_END);
  std::fputs("\r\n", out);
  std::fclose(out);
}

// What was shown while MACROS.BAT was being read: each frame with the number of reads of the open
// it came in, before it and in all.
struct ShownWhileReading {
  Frame frame;
  std::size_t open = 0;
  int reads_before = 0;
};

class LongWork : public ::testing::Test {
 protected:
  void SetUp() override {
    vpc.device.set_running_clock(true);
    vpc.pc->files.set_fault_hook([this](FileOperation operation, const std::filesystem::path& path) {
      if (path.filename() != "MACROS.BAT") return;
      if (operation == FileOperation::kOpen) {
        reading_ = true;
        reads_.push_back(0);
      } else if (operation == FileOperation::kRead && reading_) {
        ++reads_.back();
      } else if (operation == FileOperation::kClose) {
        reading_ = false;
      }
    });
    vpc.device.set_present_hook([this](const Frame& frame) {
      if (reading_ && reads_.back() > 0) shown_.push_back({frame, reads_.size() - 1, reads_.back()});
    });
  }
  // The frames shown in the middle of a read of MACROS.BAT: after a read of it and before another.
  std::vector<Frame> ShownMidRead() const {
    std::vector<Frame> frames;
    for (const ShownWhileReading& shown : shown_) {
      if (shown.reads_before < reads_[shown.open]) frames.push_back(shown.frame);
    }
    return frames;
  }
  static bool Shows(const Frame& frame, const std::string& text) {
    std::string all;
    for (const Cell& cell : frame.cells) all.push_back(static_cast<char>(cell.character));
    return all.find(text) != std::string::npos;
  }

  TempDrive drive;
  VirtualPc vpc{drive};

 private:
  bool reading_ = false;
  std::vector<int> reads_;  // the reads of each open of MACROS.BAT
  std::vector<ShownWhileReading> shown_;
};

TEST_F(LongWork, TheKeyCheckScreenIsShownDuringALongSearch) {
  WriteWithGap(drive / "MACROS.BAT", support::kEmptyLoadScript);
  drive.Write("UNMAC.BAT", support::kEmptyUnloadScript + "\r\n");
  vpc.device.Type("a").Type("dir").Key(kEnter).Key(kEnter).Wait(1).Key(AltKey('K'));
  EXPECT_FALSE(RunProgram(vpc).exited);
  ASSERT_NE(vpc.Row(13).find("Enter a Note for this Macro"), std::string::npos) << vpc.Row(13);
  bool key_check_seen = false;
  for (const Frame& frame : ShownMidRead()) {
    if (Shows(frame, "Hot-Key = Alt+K") && !Shows(frame, "Enter a Note") && !Shows(frame, "Type Alt+Key")) {
      key_check_seen = true;
    }
  }
  EXPECT_TRUE(key_check_seen) << "the search ran with the capture screen up";
}

// Once the note of a replace is typed, the cursor is hidden while the rewrite runs, not only once
// the scripts are run at its end.
TEST_F(LongWork, TheCursorIsHiddenWhileAReplaceRuns) {
  const Macro old{'K', "old", {"dir"}};
  std::string head;
  for (const std::string& line : support::LoadLines({old})) head += line + "\r\n";
  WriteWithGap(drive / "MACROS.BAT", head);
  drive.Write("UNMAC.BAT", support::Crlf(support::UnloadLines({old})) + "\r\n");
  vpc.device.Type("a").Type("ver").Key(kEnter).Key(kEnter).Wait(1).Key(AltKey('K')).Wait(1).Type("1");
  vpc.device.Type("new").Key(kEnter);
  EXPECT_FALSE(RunProgram(vpc).exited);
  EXPECT_TRUE(Shows(vpc.frame(), "A)dd    D)elete    V)iew    Q)uit")) << "the menu after the replace";
  bool hidden_while_working = false, shown_while_working = false;
  for (const Frame& frame : ShownMidRead()) {
    if (!Shows(frame, "Enter a Note for this Macro")) continue;
    (frame.cursor_shown ? shown_while_working : hidden_while_working) = true;
  }
  EXPECT_TRUE(hidden_while_working) << "the rewrite ran without the note screen shown";
  EXPECT_FALSE(shown_while_working) << "the cursor stayed up while the rewrite ran";
  EXPECT_NE(drive.Read("MACROS.BAT").value_or("").find("REM -- ALT+K = new\r\n"), std::string::npos);
}

}  // namespace
}  // namespace keyvane
