// Fuzz target: reading the scripts and the lockstep rewrite (FilterScripts, SwapScripts), and
// appending an entry (AppendEntry), over any bytes in C:\MACROS.BAT and C:\UNMAC.BAT.
//
// The scripts are read back here with the DOS line rules written out anew (fuzz_support.h), and
// every file the store leaves is compared byte for byte with what those rules and the store's
// documented choices make of the input. Invariants, each checked below (a broken one aborts):
//  1. No crash, no undefined behaviour; the only errors are "File not found" (no LoadScript) and
//     "Input past end of file" (a dropped entry that runs past the end), and with either one the
//     LoadScript is left exactly as it was.
//  2. Scripts out of step (line counts differ, or a CommentLine of either is not the other's at the
//     same place, or no UnloadScript) get an UnloadScript rebuilt from the LoadScript before the walk
//     or the append; scripts in step keep their UnloadScript byte for byte.
//  3. A rewrite never drops a line that is not an entry's: every LoadScript line that is not part of
//     a dropped entry (its CommentLine and at most the two lines after it, never a line that begins
//     the next entry) appears in C:\MACROS.FIX in order, and the UnloadScript's line at the same
//     place appears in C:\UNMAC.FIX in step with it; each line ends in CR LF. The decision is asked
//     for exactly the candidates walked, in store order.
//  4. SwapScripts puts the rewrites in the scripts' places and leaves no .FIX behind; the scripts are
//     then in step. A line that ends in LF (a last line) is written with a CR after it, which it
//     keeps; every other line is written as it was read.
//  5. AppendEntry rewrites each script as a walk that drops nothing would (every line read by the
//     DOS rules, written as in 4) with the three lines of the entry after them, swapped in whole
//     and no .FIX left behind; the entry reads back as the last three lines.
//
// Input: a flags byte, a key byte, the LoadScript (16-bit length, bytes), the UnloadScript (the
// same), a count of decision bytes and those bytes (one answer a bit), and the rest for the note
// and command of an appended entry.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "linux_pc/host_pc.h"
#include "linux_pc/virtual_device.h"
#include "store/hotkeys.h"
#include "store/maintenance.h"
#include "store/scripts.h"

namespace keyvane::fuzz {
namespace {

constexpr char kKeyNames[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

ScratchDrive& Drive() {
  static ScratchDrive drive;
  return drive;
}

// The KeyText of a hot key (character 0 and its scan code), from the table of hot keys.
std::string KeyTextOf(char key_name) {
  for (const HotKeyRow& row : kHotKeyTable)
    if (row.key_name == key_name) return std::string(1, '\0') + static_cast<char>(-row.key_code);
  std::abort();
}

// What the rebuilt UnloadScript holds in the place of a LoadScript line: its header for the
// LoadScript's header, the key's UnloadLine for a reassignment line, the line itself otherwise.
std::string Counterpart(const std::string& load_line) {
  if (load_line == "REM Load Hot-Keys") return "REM UnLoad Hot-Keys";
  if (std::optional<std::string> key_text = ReassignedKey(load_line)) return ComposeUnloadLine(*key_text);
  return load_line;
}

// Nothing the user saved is lost: the entry just appended is the last three lines read back.
template <typename Show>
void CheckEntryLast(const std::string& load_bytes, const std::vector<std::string>& entry, const Show& show_input) {
  const std::vector<std::string> lines = DosLines(load_bytes);
  const bool last = lines.size() >= 3 && std::equal(entry.begin(), entry.end(), lines.end() - 3);
  FUZZ_CHECK(last, "the appended entry does not read back; the LoadScript's last line: " +
                       Visible(lines.empty() ? std::string() : lines.back()) + "\n" + show_input());
}

struct Files {
  std::optional<std::string> load, unload, load_fix, unload_fix;
};

Files ReadFiles(const std::filesystem::path& folder) {
  return Files{ReadHostFile(folder / "MACROS.BAT"), ReadHostFile(folder / "UNMAC.BAT"),
               ReadHostFile(folder / "MACROS.FIX"), ReadHostFile(folder / "UNMAC.FIX")};
}

struct Outcome {
  int error = 0;  // the DOS error raised, 0 for none
};

// The scripts after the step check, as this target expects them.
struct Stepped {
  std::vector<std::string> load;
  std::vector<std::string> unload;
  std::string unload_bytes;  // the UnloadScript file after the check
};

Stepped ExpectStep(const std::string& load_bytes, const std::optional<std::string>& unload_bytes) {
  Stepped stepped;
  stepped.load = DosLines(load_bytes);
  std::optional<std::vector<std::string>> unload;
  if (unload_bytes) unload = DosLines(*unload_bytes);
  if (LinesInStep(stepped.load, unload)) {
    stepped.unload = *unload;
    stepped.unload_bytes = *unload_bytes;
  } else {
    for (const std::string& line : stepped.load) stepped.unload.push_back(Counterpart(line));
    stepped.unload_bytes = StoredBytes(stepped.unload);
  }
  return stepped;
}

void Run(Input& input) {
  const std::uint8_t flags = input.Byte();
  const char key_name = kKeyNames[input.Byte() % 36];
  const bool by_key = (flags & 2) != 0;  // ReplaceEntry's candidates, else the delete walk's
  const bool unload_missing = (flags & 4) != 0;
  const bool load_missing = (flags & 0x18) == 0x18;
  const bool append_after = (flags & 0x20) != 0;
  const bool append_only = (flags & 0x40) != 0;  // AppendEntry on the store as it is, no walk
  const std::string load_in(input.Bytes(input.Word()));
  const std::string unload_in(input.Bytes(input.Word()));
  const std::string decisions(input.Bytes(input.Byte()));
  std::string typed;
  for (char c : input.Rest())
    if (static_cast<unsigned char>(c) >= 32 && typed.size() < 29) typed.push_back(c);  // as ReadLine takes them
  while (!typed.empty() && typed.back() == ' ') typed.pop_back();

  const std::filesystem::path& folder = Drive().Empty();
  if (!load_missing) WriteHostFile(folder / "MACROS.BAT", load_in);
  if (!unload_missing) WriteHostFile(folder / "UNMAC.BAT", unload_in);
  const std::optional<std::string> load_before = load_missing ? std::nullopt : std::optional<std::string>(load_in);
  const std::optional<std::string> unload_before =
      unload_missing ? std::nullopt : std::optional<std::string>(unload_in);
  auto show_input = [&] {
    return std::string("flags ") + std::to_string(flags) + " key " + key_name +
           "\nload:   " + (load_before ? Visible(*load_before) : "(none)") +
           "\nunload: " + (unload_before ? Visible(*unload_before) : "(none)") + "\ndecisions: " + Visible(decisions);
  };

  VirtualDevice device;
  PcSettings settings;
  settings.drive_c = folder;
  Pc pc(device, Frame{}, settings);

  MacroEntry add;
  add.key_name = key_name;
  add.note = typed;
  add.load_line =
      ComposeLoadLine(KeyTextOf(key_name), CloseCommandChain(AppendCommand("", typed.empty() ? "dir" : typed)));
  add.unload_line = ComposeUnloadLine(KeyTextOf(key_name));
  const std::vector<std::string> entry = {CommentLine(key_name, add.note), add.load_line, std::string(kCursorUpLine)};

  if (append_only) {
    int error = 0;
    try {
      AppendEntry(pc, add);
    } catch (const DosError& e) {
      error = e.number();
    }
    FUZZ_CHECK(error == 0, "AppendEntry raised " + std::to_string(error) + "\n" + show_input());
    const std::string load_start = load_before ? *load_before : std::string("@echo off\r\nREM Load Hot-Keys\r\n");
    const Stepped stepped = ExpectStep(load_start, unload_before);
    const Files after = ReadFiles(folder);
    FUZZ_CHECK(after.load == StoredBytes(stepped.load) + CrlfBytes(entry),
               "the LoadScript after AppendEntry: " + Visible(after.load.value_or("(none)")) + "\n" + show_input());
    std::vector<std::string> unload_entry = entry;
    unload_entry[1] = add.unload_line;
    FUZZ_CHECK(after.unload == StoredBytes(stepped.unload) + CrlfBytes(unload_entry),
               "the UnloadScript after AppendEntry: " + Visible(after.unload.value_or("(none)")) + "\n" + show_input());
    FUZZ_CHECK(!after.load_fix && !after.unload_fix, "a rewrite left behind after AppendEntry");
    CheckEntryLast(*after.load, entry, show_input);
    return;
  }

  // The k-th answer is bit k of the decision bytes; past them every answer is no.
  auto answer_of = [&](std::size_t k) {
    return k / 8 < decisions.size() && ((static_cast<unsigned char>(decisions[k / 8]) >> (k % 8)) & 1) != 0;
  };
  std::vector<std::string> asked;
  Outcome outcome;
  try {
    auto candidate = by_key ? KeyMarkerTest(key_name) : CandidateTest(IsEntryLine);
    // The delete walk reads each candidate's next line ahead; the model's rewrites are the same.
    std::string_view next_line;
    FilterScripts(
        pc, candidate,
        [&](std::string_view line) {
          asked.emplace_back(line);
          return answer_of(asked.size() - 1);
        },
        by_key ? nullptr : &next_line);
    pc.dos.CloseAllFiles();
  } catch (const DosError& e) {
    outcome.error = e.number();
    pc.dos.CloseAllFiles();
  }
  const Files after_walk = ReadFiles(folder);

  if (load_missing) {
    FUZZ_CHECK(outcome.error == kFileNotFound, "no LoadScript gave error " + std::to_string(outcome.error));
    FUZZ_CHECK(!after_walk.load && after_walk.unload == unload_before, "no LoadScript, yet the files changed");
    return;
  }

  const Stepped stepped = ExpectStep(load_in, unload_before);
  FUZZ_CHECK(after_walk.load == load_before, "the walk changed the LoadScript\n" + show_input());
  FUZZ_CHECK(after_walk.unload == stepped.unload_bytes,
             "the UnloadScript after the step check: " + Visible(after_walk.unload.value_or("(none)")) + "\nexpected " +
                 Visible(stepped.unload_bytes) + "\n" + show_input());

  // Walk it again here, answering from the same bits in the same order.
  const std::vector<std::string>& load = stepped.load;
  // The walk reads the UnloadScript the check left, so a rebuilt one as it reads back: each line
  // the same but for one that ends in LF, which comes back with the CR the store wrote after it.
  const std::vector<std::string> unload = DosLines(stepped.unload_bytes);
  const std::size_t n = load.size();
  FUZZ_CHECK(unload.size() == n, "the UnloadScript after the step check has " + std::to_string(unload.size()) +
                                     " lines, the LoadScript " + std::to_string(n) + "\n" + show_input());
  std::vector<std::size_t> kept;
  std::vector<std::string> expected_asked;
  std::vector<bool> dropped_line(n, false);
  bool past_end = false;
  for (std::size_t i = 0; i < n && !past_end;) {
    bool is_candidate = by_key ? BeginsEntryOf(load[i], key_name) : BeginsEntry(load[i]);
    if (is_candidate) {
      expected_asked.push_back(load[i]);
      if (answer_of(expected_asked.size() - 1)) {
        dropped_line[i] = true;
        std::size_t j = i + 1;
        for (int taken = 0; taken < 2; ++taken) {
          if (j >= n) {
            past_end = true;
            break;
          }
          if (BeginsEntry(load[j])) break;  // the next entry's own line: walked next
          dropped_line[j++] = true;
        }
        i = j;
        continue;
      }
    }
    kept.push_back(i++);
  }
  FUZZ_CHECK(asked == expected_asked, "the decision was asked " + std::to_string(asked.size()) + " times, not " +
                                          std::to_string(expected_asked.size()) + "\n" + show_input());

  if (past_end) {
    FUZZ_CHECK(outcome.error == kInputPastEndOfFile,
               "a dropped entry past the end gave error " + std::to_string(outcome.error) + "\n" + show_input());
    return;
  }
  FUZZ_CHECK(outcome.error == 0, "the walk raised " + std::to_string(outcome.error) + "\n" + show_input());

  // Invariant 3 in its own words: a line that is gone is a dropped CommentLine or one of the two
  // after it, never a line that begins an entry of its own.
  std::vector<std::string> load_kept, unload_kept;
  for (std::size_t k = 0, i = 0; i < n; ++i) {
    if (k < kept.size() && kept[k] == i) {
      load_kept.push_back(load[i]);
      unload_kept.push_back(unload[i]);
      ++k;
      continue;
    }
    FUZZ_CHECK(dropped_line[i], "line " + std::to_string(i) + " left out of the expected walk");
    if (BeginsEntry(load[i])) {
      bool was_asked_and_dropped = by_key ? BeginsEntryOf(load[i], key_name) : true;
      FUZZ_CHECK(was_asked_and_dropped, "an entry line dropped as the tail of another");
    }
  }
  FUZZ_CHECK(after_walk.load_fix == StoredBytes(load_kept),
             "C:\\MACROS.FIX: " + Visible(after_walk.load_fix.value_or("(none)")) + "\nexpected " +
                 Visible(StoredBytes(load_kept)) + "\n" + show_input());
  FUZZ_CHECK(after_walk.unload_fix == StoredBytes(unload_kept),
             "C:\\UNMAC.FIX: " + Visible(after_walk.unload_fix.value_or("(none)")) + "\nexpected " +
                 Visible(StoredBytes(unload_kept)) + "\n" + show_input());

  // Invariant 4.
  SwapScripts(pc);
  const Files swapped = ReadFiles(folder);
  FUZZ_CHECK(swapped.load == StoredBytes(load_kept) && swapped.unload == StoredBytes(unload_kept),
             "SwapScripts did not put the rewrites in place\n" + show_input());
  FUZZ_CHECK(!swapped.load_fix && !swapped.unload_fix, "a rewrite left behind after SwapScripts");
  // In step afterwards, by the store's own check and by this one alike: a rewrite gives scripts in
  // step at once, whatever lines it carried over.
  const bool in_step = LinesInStep(DosLines(*swapped.load), DosLines(*swapped.unload));
  FUZZ_CHECK(ScriptsInStep(pc) == in_step, "ScriptsInStep disagrees with the line rules\n" + show_input());
  FUZZ_CHECK(in_step, "out of step after the rewrite\n" + show_input());

  if (!append_after) return;
  // Invariant 5, on a store in step and free of byte 26.
  AppendEntry(pc, add);
  const Files appended = ReadFiles(folder);
  std::vector<std::string> unload_entry = entry;
  unload_entry[1] = add.unload_line;
  FUZZ_CHECK(appended.load == StoredBytes(load_kept) + CrlfBytes(entry),
             "AppendEntry after a rewrite: LoadScript\n" + show_input());
  FUZZ_CHECK(appended.unload == StoredBytes(unload_kept) + CrlfBytes(unload_entry),
             "AppendEntry after a rewrite: UnloadScript\n" + show_input());
  CheckEntryLast(*appended.load, entry, show_input);
  FUZZ_CHECK(ScriptsInStep(pc), "out of step after AppendEntry\n" + show_input());
}

}  // namespace
}  // namespace keyvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  keyvane::fuzz::Input input(data, size);
  keyvane::fuzz::Run(input);
  return 0;
}
