// One huge line in the store: listing, deleting, replacing and running the scripts take memory for
// their buffers, not for the line. Every allocation of this test program is counted, so that the
// peak an operation reaches above what was held before it can be checked against a bound that a
// line held whole would pass.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "screens/dialogues.h"
#include "screens/session.h"
#include "store/hotkeys.h"
#include "store/maintenance.h"
#include "store/scripts.h"
#include "support/virtual_pc.h"

namespace {

std::atomic<std::size_t> held_bytes{0};
std::atomic<std::size_t> peak_bytes{0};
constexpr std::size_t kHeader = 16;  // keeps the block's size, and the alignment new promises

void* Allocate(std::size_t size) {
  void* block = std::malloc(size + kHeader);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  const std::size_t now = held_bytes.fetch_add(size) + size;
  std::size_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {}
  return static_cast<char*>(block) + kHeader;
}

void Release(void* pointer) noexcept {
  if (pointer == nullptr) return;
  void* block = static_cast<char*>(pointer) - kHeader;
  held_bytes.fetch_sub(*static_cast<std::size_t*>(block));
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* pointer) noexcept { Release(pointer); }
void operator delete[](void* pointer) noexcept { Release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { Release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { Release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { Release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { Release(pointer); }

namespace keyvane {
namespace {

using support::AltKey;
using support::kEmptyLoadScript;
using support::kEmptyUnloadScript;
using support::TempDrive;
using support::VirtualPc;

// Far less than either line length below: a line held whole, even once, goes over it.
constexpr std::size_t kBound = 1u << 20;

MacroEntry EntryOf(char key, std::string note) {
  const std::string key_text = AltKey(key).text;
  return MacroEntry{key, std::move(note), ComposeLoadLine(key_text, CloseCommandChain(AppendCommand("", "dir"))),
                    ComposeUnloadLine(key_text)};
}

// The three lines of an entry in one script, the note `note_bytes` long when it is not empty.
void WriteEntry(std::ofstream& out, char key, std::size_t note_bytes, bool load) {
  const MacroEntry entry = EntryOf(key, "");
  out << "REM -- ALT+" << key << " = ";
  for (std::size_t k = 0; k < note_bytes; ++k) out.put('n');
  out << "\r\n" << (load ? entry.load_line : entry.unload_line) << "\r\n" << kCursorUpLine << "\r\n";
}

// Both scripts: the entries of A, L (its note `note_bytes` long) and B, then a remark
// `remark_bytes` long.
void WriteStore(const TempDrive& drive, std::size_t note_bytes, std::size_t remark_bytes) {
  for (bool load : {true, false}) {
    std::ofstream out(drive / (load ? "MACROS.BAT" : "UNMAC.BAT"), std::ios::binary);
    out << (load ? kEmptyLoadScript : kEmptyUnloadScript);
    WriteEntry(out, 'A', 0, load);
    WriteEntry(out, 'L', note_bytes, load);
    WriteEntry(out, 'B', 0, load);
    out << "REM ";
    const std::string block(1 << 16, 'r');
    for (std::size_t done = 0; done < remark_bytes; done += block.size()) {
      out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), remark_bytes - done)));
    }
    out << "\r\n";
  }
}

enum class Operation { kList, kReplaceA, kReplaceL, kRunScripts };

// The peak of allocated memory above what was held before the operation.
std::size_t PeakOf(Operation operation, const TempDrive& drive) {
  VirtualPc vpc(drive);
  Pc& pc = *vpc.pc;
  Session session;
  const std::size_t before = held_bytes.load();
  peak_bytes.store(before);
  switch (operation) {
    case Operation::kList:
      vpc.device.Type(" ");
      ListHotKeys(pc, session);
      break;
    case Operation::kReplaceA:
      vpc.device.Type(" ");
      ReplaceEntry(pc, EntryOf('A', "new"));
      break;
    case Operation::kReplaceL:
      vpc.device.Type(" ");
      ReplaceEntry(pc, EntryOf('L', "short now"));
      break;
    case Operation::kRunScripts: ApplyScripts(pc); break;
  }
  EXPECT_TRUE(vpc.device.script_done());
  return peak_bytes.load() - before;
}

TEST(HugeLineMemory, EachOperationStaysWithinItsBuffersWhateverTheLineLength) {
  struct Case {
    const char* what;
    Operation operation;
    bool huge_note;  // else a huge remark
  } cases[] = {
      {"list, a huge remark", Operation::kList, false},
      {"list, a huge note", Operation::kList, true},
      {"replace, a huge remark", Operation::kReplaceA, false},
      {"replace another entry than the huge note's", Operation::kReplaceA, true},
      {"replace the huge note's entry", Operation::kReplaceL, true},
      {"the scripts run, a huge remark", Operation::kRunScripts, false},
      {"the scripts run, a huge note", Operation::kRunScripts, true},
  };
  for (std::size_t length : {std::size_t{3} << 20, std::size_t{24} << 20}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(length >> 20) + " MB");
      TempDrive drive;
      WriteStore(drive, c.huge_note ? length : 0, c.huge_note ? 0 : length);
      const auto load_size = std::filesystem::file_size(drive / "MACROS.BAT");
      EXPECT_LE(PeakOf(c.operation, drive), kBound);
      // The huge line is still there (or, with its entry replaced, gone with it).
      const auto size_after = std::filesystem::file_size(drive / "MACROS.BAT");
      if (c.operation == Operation::kReplaceL) {
        EXPECT_LT(size_after, length);
      } else {
        EXPECT_GE(size_after, load_size - 64);
      }
    }
  }
}

// The delete walk shows an entry's line whole in its question; with the huge line no entry's, the
// walk and its commit stay within their buffers too.
TEST(HugeLineMemory, DeletingBesideAHugeRemark) {
  for (std::size_t length : {std::size_t{3} << 20, std::size_t{24} << 20}) {
    SCOPED_TRACE(length);
    TempDrive drive;
    WriteStore(drive, 0, length);
    VirtualPc vpc(drive);
    Pc& pc = *vpc.pc;
    Session session;
    vpc.device.Type("nyn");  // A kept, L dropped, B kept
    const std::size_t before = held_bytes.load();
    peak_bytes.store(before);
    DeleteEntries(pc, session);
    EXPECT_LE(peak_bytes.load() - before, kBound);
    EXPECT_TRUE(vpc.device.script_done());
    EXPECT_EQ(drive.Read("MACROS.BAT")->find("ALT+L"), std::string::npos);
    EXPECT_GE(std::filesystem::file_size(drive / "MACROS.BAT"), length);
  }
}

}  // namespace
}  // namespace keyvane
