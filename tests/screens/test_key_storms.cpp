// Key storms: long random key sequences through the whole program on the virtual PC, one key for
// each wait, from random hand-edited stores (LF-only lines, byte 26, NULs, 10,000-byte lines,
// "ALT+" in notes and commands, out-of-step scripts, a missing UnloadScript, an entry cut short).
// When the program ends, it is started again on the same drive with the keys that are left.
//
// The device looks at the screen each key is typed at, so the test knows what the user did: which
// entry each delete question showed and what the answer was, which key was replaced, which macro
// was saved. After every run of the program:
//  - it returned (or waits for a key the storm no longer gives) with exit status 0;
//  - a fatal-error report is a proper report, for "Input past end of file" (a deleted entry cut
//    short by the end of the LoadScript) only, and then the LoadScript is as it was;
//  - a run that changed nothing in the store (no walk, no save) left both scripts byte for byte;
//  - the scripts are in step once the program has walked or appended to them (the store rebuilds
//    an UnloadScript that is not), and stay in step when they were;
//  - nothing is lost that the user did not delete: every entry of the start store, and every entry
//    saved since, is still there unless its delete question was answered Y or its key replaced;
//    and no entry turns up that was neither there nor saved.
//
// KEYVANE_STORMS=<n> runs n storms instead of 30; KEYVANE_STORM_TRACE=1 adds every key and the
// screen it met to the events a failure shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "linux_pc/host_pc.h"
#include "pc/console.h"
#include "screens/program.h"
#include "store/hotkeys.h"
#include "store/scripts.h"
#include "support/scenario.h"

namespace keyvane {
namespace {

using fuzz::BeginsEntry;
using fuzz::BeginsEntryOf;
using fuzz::DosLines;
using fuzz::LinesInStep;
using fuzz::Visible;
using support::AltKey;
using support::TempDrive;

// --- What a frame shows ---

std::string RowOf(const Frame& frame, int row) {
  std::string text;
  for (int column = 1; column <= kColumns; ++column) text.push_back(static_cast<char>(frame.at(row, column).character));
  return text;
}
bool RowHas(const Frame& frame, int row, std::string_view text) {
  return RowOf(frame, row).find(text) != std::string::npos;
}
std::string Trimmed(std::string text) {
  text.erase(0, text.find_first_not_of(' '));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

bool IsMenu(const Frame& f) { return RowHas(f, 10, "A)dd    D)elete    V)iew    Q)uit"); }
bool IsSaving(const Frame& f) { return RowHas(f, 10, "Saving Macro"); }
bool IsDeleteQuestion(const Frame& f) { return RowHas(f, 10, "Delete (Y)es or (N)o"); }
// " The Hot-Key ALT+ K has already been defined.": the key, or 0.
char AlreadyDefinedKey(const Frame& f) {
  const std::string row = RowOf(f, 8);
  const std::size_t at = row.find("The Hot-Key ALT+ ");
  if (at == std::string::npos || row.find("has already been defined.") == std::string::npos) return 0;
  return row[at + 17];
}
// The screens a long entry text cannot scroll away: their prompts are drawn at fixed rows after it.
bool IsKeyCapture(const Frame& f) { return RowHas(f, 10, "Type Alt+Key / ESC to Abort"); }
bool IsAlreadyDefined(const Frame& f) { return RowHas(f, 13, "(1) Replace   2) New Hot Key   3) Abort"); }
// The KeyName of an Alt+letter or Alt+digit keystroke, or 0.
char HotKeyName(const KeyStroke& key) {
  if (key.text.size() != 2 || key.text[0] != '\0') return 0;
  return FindKeyName(static_cast<std::int16_t>(-static_cast<unsigned char>(key.text[1])));
}
// The row of a fatal-error report, if the frame shows one.
std::optional<std::string> ReportLine(const Frame& f) {
  for (int row = 1; row <= kRows; ++row) {
    std::string text = RowOf(f, row);
    if (text.find(" in line 0 of module ") != std::string::npos) return Trimmed(text);
  }
  return std::nullopt;
}

// --- The store on the drive, read with the DOS line rules ---

struct StoreFiles {
  std::optional<std::string> load, unload;
  bool fix_left = false;
};
StoreFiles ReadStore(const TempDrive& drive) {
  return StoreFiles{drive.Read("MACROS.BAT"), drive.Read("UNMAC.BAT"),
                    drive.Exists("MACROS.FIX") || drive.Exists("UNMAC.FIX")};
}
std::vector<std::string> Entries(const std::optional<std::string>& load) {
  std::vector<std::string> entries;
  if (!load) return entries;
  for (std::string& line : DosLines(*load))
    if (BeginsEntry(line)) entries.push_back(std::move(line));
  return entries;
}
// A line that ends the file in LF comes back from a rewrite with a CR more (written so that the CR
// LF after it is not read as part of it); it is the same entry for this test.
std::string Same(std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return line;
}
bool InStep(const StoreFiles& files) {
  if (!files.load) return false;
  std::optional<std::vector<std::string>> unload;
  if (files.unload) unload = DosLines(*files.unload);
  return LinesInStep(DosLines(*files.load), unload);
}

// The CursorUpLine, the last line of every entry.
std::string CursorUpText() { return std::string(kCursorUpLine); }

// --- Random hand-edited stores ---

std::string KeyTextOf(char key_name) {
  for (const HotKeyRow& row : kHotKeyTable)
    if (row.key_name == key_name) return std::string(1, '\0') + static_cast<char>(-row.key_code);
  std::abort();
}

// The keys the storms use: few enough that keys are often taken already.
constexpr char kStormKeys[] = "ABDQZ019";

struct HandEdited {
  std::optional<std::string> load, unload;
  std::string what;  // the edits made, for the failure message
};

HandEdited RandomStore(std::mt19937& rng) {
  auto chance = [&rng](int percent) { return static_cast<int>(rng() % 100) < percent; };
  auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  HandEdited store;
  std::vector<std::string> load = {std::string(kEchoOff), std::string(kLoadHeader)};
  std::vector<std::string> unload = {std::string(kEchoOff), std::string(kUnloadHeader)};
  static const char* kNotes[] = {"list files", "ALT+ in a note", "go to ALT+Q = here",
                                 "",           "a, b and \"c\"", "twenty-nine characters long!"};
  static const char* kCommands[] = {"dir", "cd \\", "echo ALT+X", "copy a b", "dir | more", "type \"%1\""};
  const std::size_t macros = pick(7);
  for (std::size_t m = 0; m < macros; ++m) {
    const char key = kStormKeys[pick(sizeof kStormKeys - 1)];
    std::string note = kNotes[pick(std::size(kNotes))];
    std::string chain;
    std::size_t commands = 1 + pick(3);
    for (std::size_t c = 0; c < commands; ++c)
      chain = AppendCommand(std::move(chain), kCommands[pick(std::size(kCommands))]);
    if (chance(8)) {
      store.what += "10,000-byte note; ";
      note = std::string(10000, 'n');
    }
    if (chance(8)) {
      store.what += "10,000-byte command; ";
      chain = AppendCommand(std::move(chain), std::string(10000, 'c'));
    }
    const std::string comment = CommentLine(key, note);
    load.insert(load.end(),
                {comment, ComposeLoadLine(KeyTextOf(key), CloseCommandChain(chain)), std::string(kCursorUpLine)});
    unload.insert(unload.end(), {comment, ComposeUnloadLine(KeyTextOf(key)), std::string(kCursorUpLine)});
    if (chance(15)) {
      store.what += "a line of the user's own; ";
      const std::string own = chance(50) ? "REM my own line" : "echo hello";
      load.push_back(own);
      unload.push_back(own);
    }
  }
  if (chance(15)) {
    store.what += "an entry cut short at the end; ";
    const char key = kStormKeys[pick(sizeof kStormKeys - 1)];
    load.insert(load.end(), {CommentLine(key, "cut short"), "echo x"});
    unload.insert(unload.end(), {CommentLine(key, "cut short"), "echo x"});
  }
  if (chance(20) && unload.size() > 2) {
    store.what += "out of step: ";
    const std::size_t at = 2 + pick(unload.size() - 2);
    switch (pick(3)) {
      case 0:
        store.what += "a line gone from the UnloadScript; ";
        unload.erase(unload.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      case 1:
        store.what += "a CommentLine changed; ";
        unload[at] = CommentLine('Z', "not in the LoadScript");
        break;
      default:
        store.what += "a line more in the LoadScript; ";
        load.insert(load.begin() + static_cast<std::ptrdiff_t>(std::min(at, load.size())), "REM extra");
        break;
    }
  }

  auto bytes_of = [&](const std::vector<std::string>& lines) {
    std::string bytes;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      bytes += lines[i];
      if (i + 1 == lines.size() && chance(10)) {
        store.what += "last line without its end; ";
        break;
      }
      bytes += chance(6) ? "\n" : "\r\n";
    }
    if (chance(4)) store.what += "LF-only lines; ";
    if (chance(4)) {
      std::string lf;
      for (char c : bytes)
        if (c != '\r') lf.push_back(c);
      bytes = lf;
    }
    if (chance(10)) {
      store.what += "NULs; ";
      for (int k = 0; k < 3; ++k) bytes.insert(pick(bytes.size() + 1), 1, '\0');
    }
    if (chance(15)) {
      store.what += "byte 26 at the end; ";
      bytes += "\x1a";
    } else if (chance(4)) {
      store.what += "byte 26 in the middle; ";
      bytes.insert(pick(bytes.size() + 1), "\x1a");
    }
    return bytes;
  };
  if (!chance(3)) store.load = bytes_of(load);
  if (!chance(8)) store.unload = bytes_of(unload);
  if (!store.load) store.what += "no LoadScript; ";
  if (!store.unload) store.what += "no UnloadScript; ";
  return store;
}

// --- Random keys ---

std::vector<KeyStroke> RandomKeys(std::mt19937& rng, std::size_t count) {
  struct Weighted {
    int weight;
    std::function<KeyStroke(std::mt19937&)> make;
  };
  auto ch = [](char c) { return [c](std::mt19937&) { return CharKey(static_cast<unsigned char>(c)); }; };
  using namespace scan_code;
  static const unsigned char kExtended[] = {kF1,   kF2,  kHome, kUp,   kLeft, kRight, kEnd,
                                            kDown, kIns, kDel,  kPgUp, kPgDn, kF11};
  const std::vector<Weighted> table = {
      {5, ch('A')},
      {4, ch('D')},
      {3, ch('V')},
      {1, ch('Q')},
      {2, ch('\x1b')},
      {7, ch('Y')},
      {4, ch('N')},
      {4, ch('1')},
      {2, ch('2')},
      {2, ch('3')},
      {5, ch('S')},
      {2, ch('C')},
      {14, ch('\r')},
      {11, [](std::mt19937& r) { return AltKey(kStormKeys[r() % (sizeof kStormKeys - 1)]); }},
      {2, [](std::mt19937& r) { return AltKey("EFGHIJKLMNOPRSTUVWXY2345678"[r() % 27]); }},
      {14,
       [](std::mt19937& r) {
         return CharKey(static_cast<unsigned char>("abcdefghijklmnopqrstuvwxyz0123456789 ."[r() % 38]));
       }},
      {4, [](std::mt19937& r) { return ScanKey(kExtended[r() % std::size(kExtended)]); }},
      {2, ch('\b')},
      {1, ch('\t')},
      {4, [](std::mt19937& r) { return CharKey(static_cast<unsigned char>("\",<>|%"[r() % 6])); }},
      {1,
       [](std::mt19937& r) {
         return CharKey(static_cast<unsigned char>(1 + r() % 26));
       }},  // Ctrl+letter, Ctrl+C among them
      {1, [](std::mt19937& r) { return CharKey(static_cast<unsigned char>(128 + r() % 128)); }},
  };
  int total = 0;
  for (const Weighted& w : table) total += w.weight;
  std::vector<KeyStroke> keys;
  while (keys.size() < count) {
    int roll = static_cast<int>(rng() % static_cast<unsigned>(total));
    for (const Weighted& w : table) {
      if ((roll -= w.weight) < 0) {
        KeyStroke key = w.make(rng);
        // Ctrl+C ends the program at any entry line: rare, so that runs stay long.
        if (key == CharKey(key_char::kCtrlC) && rng() % 8 != 0) key = CharKey(4);
        keys.push_back(std::move(key));
        break;
      }
    }
  }
  return keys;
}

// --- The device: one key for each wait, each seen with the screen it is typed at ---

class StormDevice : public Device {
 public:
  using Watch = std::function<void(const Frame& frame)>;
  using Typed = std::function<void(const Frame& frame, const KeyStroke& key)>;

  StormDevice(std::vector<KeyStroke> keys, Watch watch, Typed typed)
      : keys_(std::move(keys)), watch_(std::move(watch)), typed_(std::move(typed)) {}

  bool done() const { return next_ >= keys_.size(); }
  std::size_t typed() const { return next_; }

  // The console of the run: a key is seen with the screen as it stands when the key is read,
  // which may be drawn after the last wait (a tone's wait comes before its screen).
  void set_console(const Console* console) { console_ = console; }

  std::optional<KeyStroke> PollKey() override {
    if (!ready_ || done()) return std::nullopt;
    ready_ = false;
    typed_(console_ ? console_->frame() : last_, keys_[next_]);
    return keys_[next_++];
  }
  void Idle(const Frame& frame) override {
    ++ticks_;
    last_ = frame;
    watch_(frame);
    ready_ = true;
    if (done() && ++idle_after_end_ > 200) throw KeyScriptExhausted{};
  }
  void Present(const Frame& frame) override { last_ = frame; }
  std::uint64_t Ticks() override { return ticks_; }
  void Tone(int, int) override {}
  void Beep() override {}

 private:
  std::vector<KeyStroke> keys_;
  Watch watch_;
  Typed typed_;
  std::size_t next_ = 0;
  bool ready_ = false;
  Frame last_;
  const Console* console_ = nullptr;
  std::uint64_t ticks_ = 0;
  int idle_after_end_ = 0;
};

// --- What the user did, and what must therefore be in the store ---

class Ledger {
 public:
  explicit Ledger(const TempDrive& drive) : drive_(drive) {}

  // Everything the store holds at the start of the storm is the user's.
  void Start(const StoreFiles& files) {
    for (const std::string& entry : Entries(files.load)) {
      ++must_have_[Same(entry)];
      known_.insert(Same(entry));
    }
  }
  // A fresh store made at start-up (no LoadScript): only the LoadScript's entries were ever the
  // user's, and there were none.
  void Created() { must_have_.clear(); }

  void Typed(const Frame& frame, const KeyStroke& key) {
    if (std::getenv("KEYVANE_STORM_TRACE"))
      Log("key " + Visible(key.text) + " at " + Visible(Trimmed(RowOf(frame, 10)), 40));
    // After a report the program only waits for a key to end; the screen under it is stale.
    if (report_) return;
    const std::string text =
        key.text.size() == 1 ? std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(key.text[0]))))
                             : std::string();
    if ((IsMenu(frame) || IsSaving(frame)) && text == "D") {
      // The delete walk asks for each entry of the LoadScript in turn.
      walk_ = Entries(ReadStore(drive_).load);
      walk_at_ = 0;
      Log("delete walk over " + std::to_string(walk_.size()) + " entries");
      load_at_walk_ = ReadStore(drive_).load;
      store_changed_ = true;
      walk_started_ = true;
    } else if (IsDeleteQuestion(frame)) {
      ASSERT_LT(walk_at_, walk_.size()) << "more delete questions than entries\n" << Events();
      const std::string& entry = walk_[walk_at_++];
      const std::string entry_text = entry.substr(7);
      const bool plain = entry_text.size() <= 78 &&
                         std::all_of(entry_text.begin(), entry_text.end(), [](char c) { return c >= 32 && c < 127; });
      if (plain) {
        EXPECT_EQ(Trimmed(RowOf(frame, 7)), Trimmed(entry_text)) << "the question shows another entry";
      }
      Log("asked " + Visible(entry, 60) + ": " + Visible(key.text));
      if (text == "Y") {
        auto it = must_have_.find(Same(entry));
        if (it != must_have_.end() && it->second > 0) --it->second;
        ++deletes_;
      }
    } else if (IsKeyCapture(frame)) {
      if (char key_name = HotKeyName(key)) adding_ = key_name;
    } else if (IsAlreadyDefined(frame) && text == "1") {
      // Replace: after the note, every entry of the key goes (and the new one is saved). A break in
      // the note leaves the store as it is; the saving screen says when the store has changed.
      if (char shown = AlreadyDefinedKey(frame)) {
        EXPECT_EQ(shown, adding_) << "the screen names another key";
      }
      for (auto& [entry, count] : must_have_)
        if (BeginsEntryOf(entry, adding_)) count = 0;
      load_at_walk_ = ReadStore(drive_).load;
      walk_started_ = true;
      Log(std::string("replace Alt+") + adding_);
      ++replaces_;
    }
    saving_seen_ = false;
  }

  void Watch(const Frame& frame) {
    if (std::optional<std::string> report = ReportLine(frame)) {
      if (!report_) Log("report: " + *report);
      report_ = report;
      store_changed_ = true;
    }
    if (IsSaving(frame) && !saving_seen_) {
      saving_seen_ = true;
      store_changed_ = true;
      ++saves_;
      // The pause after the save: the entry is written. It reads back as the last three lines,
      // unless a byte 26 before it hides it (appending goes on past a mark that is not among the
      // last 128 bytes), as DOS does.
      const std::optional<std::string> load = ReadStore(drive_).load;
      ASSERT_TRUE(load.has_value());
      if (load->find('\x1a') != std::string::npos) {
        ++hidden_saves_;
        Log("saved behind a byte 26");
        return;
      }
      const std::vector<std::string> lines = DosLines(*load);
      ASSERT_GE(lines.size(), 3u);
      const std::string& comment = lines[lines.size() - 3];
      EXPECT_TRUE(BeginsEntryOf(comment, adding_) && lines.back() == kCursorUpLine)
          << "the macro saved for Alt+" << adding_ << " does not read back; the LoadScript ends "
          << Visible(lines.size() >= 4 ? lines[lines.size() - 4] : std::string()) << " | " << Visible(comment);
      ++must_have_[Same(comment)];
      known_.insert(Same(comment));
      Log("saved " + Visible(comment, 60));
    }
  }

  // What the user did, for the failure messages: the last events.
  void Log(const std::string& event) {
    log_.push_back(event);
    if (log_.size() > 40) log_.erase(log_.begin());
  }
  std::string Events() const {
    std::string out;
    for (const std::string& event : log_) out += "  " + event + "\n";
    return out;
  }

  // Per run of the program.
  void NewRun() {
    report_.reset();
    store_changed_ = false;
    walk_started_ = false;
    load_at_walk_.reset();
  }
  const std::optional<std::string>& report() const { return report_; }
  bool store_changed() const { return store_changed_; }
  bool walk_started() const { return walk_started_; }
  const std::optional<std::string>& load_at_walk() const { return load_at_walk_; }

  // Nothing lost, nothing made up.
  void CheckStore(const StoreFiles& files, const std::string& context) const {
    std::map<std::string, int> have;
    for (const std::string& entry : Entries(files.load)) ++have[Same(entry)];
    for (const auto& [entry, count] : must_have_) {
      EXPECT_GE(have[entry], count) << "lost: " << Visible(entry, 120) << "\n" << context;
    }
    for (const auto& [entry, count] : have) {
      EXPECT_TRUE(known_.count(entry)) << "an entry nobody made: " << Visible(entry, 120) << "\n" << context;
    }
  }
  std::string Summary() const {
    return std::to_string(deletes_) + " deletes, " + std::to_string(replaces_) + " replaces, " +
           std::to_string(saves_) + " saves (" + std::to_string(hidden_saves_) + " behind a byte 26)";
  }

 private:
  const TempDrive& drive_;
  std::map<std::string, int> must_have_;
  std::set<std::string> known_;
  std::vector<std::string> walk_;
  std::size_t walk_at_ = 0;
  std::optional<std::string> load_at_walk_;
  char adding_ = 0;
  bool saving_seen_ = false;
  bool store_changed_ = false;
  bool walk_started_ = false;
  std::optional<std::string> report_;
  int deletes_ = 0, replaces_ = 0, saves_ = 0, hidden_saves_ = 0;
  std::vector<std::string> log_;
};

// "<message> in line 0 of module KEYVANE  at address SSSS:OOOO"
bool ProperReport(const std::string& line, std::string& message) {
  static const std::string kTail = " in line 0 of module KEYVANE  at address ";
  const std::size_t at = line.find(kTail);
  if (at == std::string::npos) return false;
  message = line.substr(0, at);
  // The report is written over the screen it ends: what the row held beyond it stays.
  const std::string address = line.substr(at + kTail.size(), 9);
  if (address.size() != 9 || address[4] != ':') return false;
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (i == 4) continue;
    const char c = address[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

class KeyStorm : public ::testing::TestWithParam<unsigned> {};

TEST_P(KeyStorm, NothingLostNothingOutOfStep) {
  std::mt19937 rng(GetParam());
  TempDrive drive;
  const HandEdited start = RandomStore(rng);
  if (start.load) drive.Write("MACROS.BAT", *start.load);
  if (start.unload) drive.Write("UNMAC.BAT", *start.unload);
  SCOPED_TRACE("seed " + std::to_string(GetParam()) + ", store: " + start.what);

  Ledger ledger(drive);
  ledger.Start(ReadStore(drive));
  StormDevice device(
      RandomKeys(rng, 3000), [&](const Frame& frame) { ledger.Watch(frame); },
      [&](const Frame& frame, const KeyStroke& key) { ledger.Typed(frame, key); });

  int runs = 0;
  while (!device.done() && runs < 300) {
    ++runs;
    const StoreFiles before = ReadStore(drive);
    const std::string context = "run " + std::to_string(runs) + " from key " + std::to_string(device.typed()) +
                                "; store before: " + Visible(before.load.value_or("(no LoadScript)"), 300);
    if (!before.load) ledger.Created();
    ledger.NewRun();
    ledger.Log("run " + std::to_string(runs) + (before.load ? "" : ", no LoadScript") +
               (InStep(before) ? "" : ", out of step"));

    PcSettings settings;
    settings.drive_c = drive.path();
    Pc pc(device, support::BlankScreen(), settings);
    device.set_console(&pc.console);
    std::optional<int> status;
    try {
      status = RunKeyvane(pc);
    } catch (const KeyScriptExhausted&) {
      // The storm is over while the program waits for a key.
    }
    device.set_console(nullptr);
    if (status) {
      const bool broke = pc.console.farewell().rfind("*Break*", 0) == 0;
      EXPECT_EQ(*status, ledger.report() ? 1
                         : broke         ? 130
                                         : 0)
          << "a run ends in 0, in 1 after the report, in 130 after a break\n"
          << context;
    }
    if (HasFailure()) return;

    const StoreFiles after = ReadStore(drive);
    if (ledger.report()) {
      std::string message;
      EXPECT_TRUE(ProperReport(*ledger.report(), message)) << "not a proper report: " << *ledger.report() << "\n"
                                                           << context;
      EXPECT_EQ(message, "Input past end of file") << context;
      EXPECT_TRUE(ledger.walk_started()) << "a report without a walk\n" << context;
      EXPECT_EQ(after.load, ledger.load_at_walk()) << "the LoadScript changed by the walk that failed\n" << context;
    } else if (ledger.walk_started() && status) {
      EXPECT_FALSE(after.fix_left) << "a rewrite left behind\n" << context;
    }
    if (!ledger.store_changed() && before.load) {
      EXPECT_EQ(after.load, before.load) << "the LoadScript changed with nothing saved or deleted\n" << context;
      EXPECT_EQ(after.unload, before.unload) << "the UnloadScript changed with nothing saved or deleted\n" << context;
    }
    if (ledger.store_changed() || InStep(before)) {
      // One way to stay out of step, from the DOS line rules: an entry appended past a byte 26 that
      // is not among the last 128 bytes of the LoadScript is hidden there but not in the
      // UnloadScript (which the store rebuilt without the mark). The check before the next walk or
      // append sets both right again.
      const bool hidden_by_mark = after.load && after.load->find('\x1a') != std::string::npos;
      EXPECT_TRUE(InStep(after) || hidden_by_mark) << "out of step: " << Visible(after.load.value_or(""), 300)
                                                   << "\n | " << Visible(after.unload.value_or("(none)"), 300) << "\n"
                                                   << context;
    }
    ledger.CheckStore(after, context + "\nlast events:\n" + ledger.Events());
    if (HasFailure()) return;
  }
  RecordProperty("storm", std::to_string(runs) + " runs, " + ledger.Summary());
}

// 30 storms by default; KEYVANE_STORMS=<n> runs n of them (a longer search on demand).
unsigned StormCount() {
  const char* count = std::getenv("KEYVANE_STORMS");
  return count != nullptr && std::atoi(count) > 0 ? static_cast<unsigned>(std::atoi(count)) : 30u;
}
INSTANTIATE_TEST_SUITE_P(Seeds, KeyStorm, ::testing::Range(1u, 1u + StormCount()));

// What the storms keep finding, alone: a macro saved onto a LoadScript whose last line has no CR LF
// of its own (an editor that leaves the last line open, or Unix line ends) must still be an entry
// of its own when the LoadScript is read back, and so be listed, deleted and replaced.
struct OpenEnd {
  const char* name;
  std::string load_tail;
};
void PrintTo(const OpenEnd& open_end, std::ostream* out) { *out << open_end.name; }
class SaveAfterOpenLastLine : public ::testing::TestWithParam<OpenEnd> {};

TEST_P(SaveAfterOpenLastLine, TheNewEntryIsAnEntryOfItsOwn) {
  TempDrive drive;
  const std::string comment = "REM -- ALT+A = old";
  const std::string load_line = "echo \x1b[0;30;\"dir\";13p";
  const std::string cursor_up(kCursorUpLine);
  drive.Write("MACROS.BAT",
              "@echo off\r\nREM Load Hot-Keys\r\n" + comment + "\r\n" + load_line + "\r\n" + GetParam().load_tail);
  drive.Write("UNMAC.BAT", "@echo off\r\nREM UnLoad Hot-Keys\r\n" + comment + "\r\necho \x1b[0;30;\"\";10p\r\n" +
                               GetParam().load_tail);
  support::VirtualPc vpc(drive);
  // A, the command "ver", Enter, Alt+B (typed once the program waits for it: keys typed ahead of
  // the hot key are thrown away), the note "new", Save; then stop at the menu.
  vpc.device.Type("A").Type("ver\r\r").Wait(1).Key(AltKey('B')).Type("new\r").Type("S");
  support::RunProgram(vpc);
  const std::vector<std::string> entries = Entries(drive.Read("MACROS.BAT"));
  EXPECT_NE(std::find(entries.begin(), entries.end(), "REM -- ALT+B = new"), entries.end())
      << "the LoadScript reads back as: " << Visible(drive.Read("MACROS.BAT").value_or(""));
  EXPECT_EQ(entries.front(), comment);
}

INSTANTIATE_TEST_SUITE_P(HandEdited, SaveAfterOpenLastLine,
                         ::testing::Values(OpenEnd{"NoLineEnd", CursorUpText()},
                                           OpenEnd{"LfLineEnd", CursorUpText() + "\n"},
                                           OpenEnd{"LfAfterRewrite", CursorUpText() + "\n\r\n"}),
                         [](const ::testing::TestParamInfo<OpenEnd>& param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace keyvane
