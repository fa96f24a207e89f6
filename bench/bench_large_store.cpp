// Stores far beyond what the tool writes: listing, the add dialogue's key check, adding, deleting,
// replacing and quitting over a store of many entries, over a LoadScript of many short hand-written
// lines, and over one whose extra line is very long; and the LoadScript run through COMMAND.COM on
// its own. Each is timed against its streaming floor (streaming_floor.h) on copies of the same
// files in the same run, and the floor's files are compared with Keyvane's byte for byte (the
// listing: the entries it shows and the count of those left out; the key check: the note's
// question that follows a free key); a difference fails the benchmark. Time should grow linearly
// with the size (the complexity fit says so), memory not at all.
//
//   build-bench/bench_large_store
//   build-bench/bench_large_store --benchmark_filter=Entries    (10^4 .. 10^6 entries)
//   build-bench/bench_large_store --benchmark_filter=Lines      (10^4 .. 10^6 lines)
//   build-bench/bench_large_store --benchmark_filter=OneLine    (one line of 10^6 .. 10^8 bytes)
//
// Counters: floor_ms (the floor's mean time), vs_floor (Keyvane's time over the floor's, the
// benchmark's own Time being Keyvane's), peak_rss_mb and store_mb.
//
// Each store is the three macros a user saved, then: entries (CommentLine, reassignment and
// CursorUpLine in each script, in step; the keys in turn, Alt+K never); or REM lines, every tenth
// an ECHO (which the runs of the scripts put on the screen), in both scripts alike so that they
// stay in step; or one REM line of the given length. They are made at run time in a temporary
// folder. The key check and the add give Alt+K the command "ver"; delete answers Y to the second
// entry and N to every other, each answer typed ahead of its question; replace gives Alt+W new
// commands; quit runs the UnloadScript and the LoadScript as the tool does when it ends. Delete and
// replace commit the rewrite, which runs both scripts through COMMAND.COM. Before the timed runs
// each operation runs once in a fresh process of this program, which reports its peak resident
// memory above what it held before the operation: counters peak_rss_mb and longest_line_mb.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "bench_support.h"
#include "screens/dialogues.h"
#include "store/hotkeys.h"
#include "store/maintenance.h"
#include "store/scripts.h"
#include "streaming_floor.h"

namespace keyvane::bench {
namespace {

namespace fs = std::filesystem;

enum class Shape { kLines, kEntries, kOneLine };
enum class Operation { kList, kKeyCheck, kAdd, kDelete, kReplace, kQuit, kRun };
constexpr Operation kOperations[] = {Operation::kList,    Operation::kKeyCheck, Operation::kAdd, Operation::kDelete,
                                     Operation::kReplace, Operation::kQuit,     Operation::kRun};

const char* NameOf(Operation operation) {
  switch (operation) {
    case Operation::kList: return "list";
    case Operation::kKeyCheck: return "keycheck";
    case Operation::kAdd: return "add";
    case Operation::kDelete: return "delete";
    case Operation::kReplace: return "replace";
    case Operation::kQuit: return "quit";
    case Operation::kRun: return "run";
  }
  return "";
}

// The key the add gives its macro, which no entry of any store here holds: the key check reads the
// whole LoadScript.
constexpr char kNewKey = 'K';
// The keys of the entries in a store of entries, in turn.
constexpr std::string_view kEntryKeys = "ABCDEFGHIJLMNOPQRSTUVWXYZ0123456789";

// The folders made for one run of this program, removed at its end.
struct Folders {
  support::TempDrive root;
  std::map<std::pair<Shape, long>, fs::path> pristine;
};
Folders& TheFolders() {
  static Folders folders;
  return folders;
}

// The two scripts after a user saved three macros, as the program itself writes them.
std::pair<std::string, std::string> SavedStore() {
  static const std::pair<std::string, std::string> store = [] {
    support::TempDrive drive;
    VirtualDevice device;
    ScriptThreeMacros(device);
    PressText(device, "q");
    if (!RunOn(device, drive)) std::abort();
    return std::make_pair(*drive.Read("MACROS.BAT"), *drive.Read("UNMAC.BAT"));
  }();
  return store;
}

// One entry's three lines in one script, as the store writes them.
std::string EntryLines(char key, std::string_view note, std::string_view reassignment) {
  std::string lines = CommentLine(key, note);
  lines.append("\r\n").append(reassignment).append("\r\n").append(kCursorUpLine).append("\r\n");
  return lines;
}

// The entries' reassignments in each script.
std::pair<std::string, std::string> Reassignments(char key, std::string_view commands) {
  const std::string key_text = support::AltKey(key).text;
  return {ComposeLoadLine(key_text, CloseCommandChain(AppendCommand("", commands))), ComposeUnloadLine(key_text)};
}

// Writes the hand-edited part into both scripts, a piece at a time, so that making a big store
// does not itself take the memory that is to be measured.
void WriteStore(const fs::path& folder, Shape shape, long size) {
  fs::create_directories(folder);
  const auto [load, unload] = SavedStore();
  for (const auto& [name, saved] : {std::pair{"MACROS.BAT", load}, std::pair{"UNMAC.BAT", unload}}) {
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out << saved;
    if (shape == Shape::kEntries) {
      const bool loading = std::string_view(name) == "MACROS.BAT";
      for (long k = 0; k < size; ++k) {
        const char key = kEntryKeys[static_cast<std::size_t>(k) % kEntryKeys.size()];
        const auto [load_line, unload_line] = Reassignments(key, "cd \\util\\tool" + std::to_string(k % 100));
        out << EntryLines(key, "Tool " + std::to_string(k), loading ? load_line : unload_line);
      }
    } else if (shape == Shape::kLines) {
      std::string line;
      for (long k = 0; k < size; ++k) {
        line = k % 10 == 9 ? "ECHO Hand-edited line " + std::to_string(k)
                           : "REM Hand-edited line " + std::to_string(k) + ": the tools are in C:\\UTIL";
        line += "\r\n";
        out << line;
      }
    } else {
      out << "REM ";
      const std::string piece(1 << 16, 'x');
      for (long left = size - 4; left > 0; left -= static_cast<long>(piece.size())) {
        out.write(piece.data(), std::min<long>(left, static_cast<long>(piece.size())));
      }
      out << "\r\n";
    }
  }
}

const fs::path& Pristine(Shape shape, long size) {
  Folders& folders = TheFolders();
  auto [at, made] = folders.pristine.try_emplace({shape, size});
  if (made) {
    const char* name = shape == Shape::kLines ? "lines-" : shape == Shape::kEntries ? "entries-" : "oneline-";
    at->second = folders.root / (name + std::to_string(size));
    WriteStore(at->second, shape, size);
  }
  return at->second;
}

void CopyStore(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const char* name : {"MACROS.BAT", "UNMAC.BAT"}) {
    fs::copy_file(from / name, to / name, fs::copy_options::overwrite_existing);
  }
  fs::remove(to / "MACROS.FIX");
  fs::remove(to / "UNMAC.FIX");
}

// The macro replace gives Alt+W.
MacroEntry ReplacingEntry() {
  const std::string key_text = support::AltKey('W').text;
  MacroEntry entry;
  entry.key_name = 'W';
  entry.load_line =
      ComposeLoadLine(key_text, CloseCommandChain(AppendCommand(AppendCommand("", "dir /w /o"), "pause")));
  entry.unload_line = ComposeUnloadLine(key_text);
  entry.note = "Wide listing, sorted";
  return entry;
}

using Clock = std::chrono::steady_clock;

// How many entries a store holds: the three saved, and in a store of entries its size more.
long EntriesOf(Shape shape, long size) { return 3 + (shape == Shape::kEntries ? size : 0); }

// Types the add dialogue up to its key check: one command, an empty one, the new key.
void TypeUpToKeyCheck(VirtualDevice& device) {
  PressText(device, "ver");
  Press(device, support::kEnter);
  Press(device, support::kEnter);
  Press(device, support::AltKey(kNewKey));
}

// The delete walk's answers typed ahead of its questions: each is there when its question comes.
// They are made as the console takes them (it holds one key at a time), not scripted up front: a
// million keys typed at once would be memory of the benchmark's own. The second entry goes, every
// other stays.
class AnsweringDevice : public VirtualDevice {
 public:
  explicit AnsweringDevice(long answers) : left_(answers) {}
  std::optional<KeyStroke> PollKey() override {
    if (left_ == 0) return VirtualDevice::PollKey();
    --left_;
    return CharKey(++given_ == 2 ? 'y' : 'n');
  }
  bool answered() const { return left_ == 0; }

 private:
  long left_;
  long given_ = 0;
};

// One operation on the store in `folder`, as the dialogues run it (the key check: the add dialogue
// up to the wait for the note that follows a free key; the quit: both scripts run as the tool
// leaves; the run: the LoadScript through COMMAND.COM). Returns the seconds it took, the PC's start
// left out; `screen` gets the screen.
double RunOperation(Operation operation, Shape shape, long size, const fs::path& folder, Frame* screen = nullptr) {
  AnsweringDevice device(operation == Operation::kDelete ? EntriesOf(shape, size) : 0);
  PcSettings settings;
  settings.drive_c = folder;
  Pc pc(device, support::BlankScreen(), settings);
  Session session;
  const Clock::time_point start = Clock::now();
  switch (operation) {
    case Operation::kList:
      device.Type(" ");
      ListHotKeys(pc, session);
      break;
    case Operation::kKeyCheck:
      TypeUpToKeyCheck(device);
      try {
        AddMacro(pc, session);
        std::abort();  // the dialogue went past the note's wait
      } catch (const KeyScriptExhausted&) {
      }
      break;
    case Operation::kAdd:
      TypeUpToKeyCheck(device);
      PressText(device, "Version");  // the note, Save, a key that ends the pause
      Press(device, support::kEnter);
      PressText(device, "s ");
      AddMacro(pc, session);
      break;
    case Operation::kDelete: DeleteEntries(pc, session); break;
    case Operation::kQuit: ApplyScripts(pc); break;
    case Operation::kReplace:
      device.Type(" ");  // ends the pause after saving
      ReplaceEntry(pc, ReplacingEntry());
      break;
    case Operation::kRun: pc.dos.RunCommand(kLoadCommand); break;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!device.script_done() || !device.answered()) std::abort();
  if (screen) *screen = pc.console.frame();
  return seconds;
}

// The same work on the same files by the streaming floor. Returns the seconds it took; `listed`
// gets the listing's entries.
double RunFloor(Operation operation, const fs::path& folder, floor::Listing* listed = nullptr) {
  floor::Console console;
  const Clock::time_point start = Clock::now();
  switch (operation) {
    case Operation::kList: *listed = floor::List(folder); break;
    case Operation::kKeyCheck:
      if (floor::FindEntry(folder, kNewKey)) std::abort();
      break;
    case Operation::kAdd: {
      // The key check, the scripts checked in step, and a rewrite with nothing dropped and the new
      // entry at the end, swapped in whole with no script run: an add must leave the old store or
      // the new one whatever ends the process.
      if (floor::FindEntry(folder, kNewKey)) std::abort();
      floor::Check(floor::InStep(folder), "the scripts are out of step");
      const auto [load_line, unload_line] = Reassignments(kNewKey, "ver");
      floor::Rewrite(
          folder, [](std::string_view) { return false; }, EntryLines(kNewKey, "Version", load_line),
          EntryLines(kNewKey, "Version", unload_line), nullptr);
      break;
    }
    case Operation::kQuit:
      floor::RunScript(folder / "UNMAC.BAT", console);
      floor::RunScript(folder / "MACROS.BAT", console);
      break;
    case Operation::kDelete: {
      int entries = 0;
      floor::Rewrite(
          folder, [&](std::string_view) { return ++entries == 2; }, "", "", &console);
      break;
    }
    case Operation::kReplace: {
      // The new entry's three lines as the store writes them; the floor is handed them whole.
      const MacroEntry entry = ReplacingEntry();
      const std::string comment = CommentLine(entry.key_name, entry.note) + "\r\n";
      const std::string tail = "\r\n" + std::string(kCursorUpLine) + "\r\n";
      floor::Rewrite(
          folder, [](std::string_view head) { return floor::EntryKey(head) == 'W'; }, comment + entry.load_line + tail,
          comment + entry.unload_line + tail, &console);
      break;
    }
    case Operation::kRun: floor::RunScript(folder / "MACROS.BAT", console); break;
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The listing's fields as the screen shows them, in store order (left, then right, row by row).
std::string ListedFields(const Frame& screen) {
  std::string fields;
  for (int row = 3; row <= 21; ++row) {
    for (int column : {2, 40}) {
      std::string field;
      for (int c = column; c < column + 37; ++c) field.push_back(static_cast<char>(screen.at(row, c).character));
      if (field.find_first_not_of(' ') == std::string::npos) return fields;
      fields += field;
    }
  }
  return fields;
}

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

long MaxRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// In the fresh process: the operation once, then the peak resident memory above what the process
// held before it, in kilobytes.
int MeasureInThisProcess(const char* operation_name, Shape shape, long size, const char* folder) {
  for (Operation operation : kOperations) {
    if (std::strcmp(operation_name, NameOf(operation)) != 0) continue;
    const long before = MaxRssKb();
    RunOperation(operation, shape, size, folder);
    std::printf("%ld\n", MaxRssKb() - before);
    return 0;
  }
  return 2;
}

std::string ThisProgram() {
  std::string path(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0) std::abort();
  path.resize(static_cast<std::size_t>(length));
  return path;
}

// Runs the operation once in a fresh process of this program, on a copy of the store; its peak
// resident memory above its start, in megabytes.
double PeakRssMb(Operation operation, Shape shape, long size, const fs::path& pristine) {
  const fs::path scratch = TheFolders().root / "memory";
  CopyStore(pristine, scratch);
  std::string command = "'";
  command.append(ThisProgram()).append("' --measure-memory ").append(NameOf(operation));
  command.append(" ").append(std::to_string(static_cast<int>(shape))).append(" ").append(std::to_string(size));
  command.append(" '").append(scratch.string()).append("'");
  std::unique_ptr<FILE, int (*)(FILE*)> child(popen(command.c_str(), "r"), pclose);
  long kilobytes = -1;
  if (!child || std::fscanf(child.get(), "%ld", &kilobytes) != 1) std::abort();
  return static_cast<double>(kilobytes) / 1024.0;
}

void RunBenchmark(benchmark::State& state, Shape shape, Operation operation) {
  const long size = state.range(0);
  const fs::path& pristine = Pristine(shape, size);
  const fs::path work = TheFolders().root / "work";
  const fs::path floor_work = TheFolders().root / "floor";
  // The memory once per size, not once per settling run of the benchmark.
  static std::map<std::tuple<Shape, Operation, long>, double> peaks;
  auto [peak, fresh] = peaks.try_emplace({shape, operation, size}, 0.0);
  if (fresh) peak->second = PeakRssMb(operation, shape, size, pristine);

  double keyvane_seconds = 0;
  double floor_seconds = 0;
  bool compared = false;
  for (auto _ : state) {
    CopyStore(pristine, work);
    CopyStore(pristine, floor_work);
    floor::Listing floor_listed;
    Frame screen;
    const double seconds = RunOperation(operation, shape, size, work, &screen);
    floor_seconds += RunFloor(operation, floor_work, &floor_listed);
    keyvane_seconds += seconds;
    state.SetIterationTime(seconds);
    if (compared) continue;
    compared = true;
    // A floor that did other work than Keyvane measures nothing: the run stops there.
    auto differs = [&](const char* what) {
      std::fprintf(stderr, "bench_large_store: %s of a store of size %ld: %s differs from the floor's\n",
                   NameOf(operation), size, what);
      std::exit(1);
    };
    if (operation == Operation::kList) {
      if (ListedFields(screen) != floor_listed.fields) differs("the listing");
      // The count of the entries left out, on the row below the lower rule.
      std::string note;
      for (int c = 1; c <= 80; ++c) note.push_back(static_cast<char>(screen.at(23, c).character));
      if ((floor_listed.left_out > 0) != (note.find("+ " + std::to_string(floor_listed.left_out) + " more") != std::string::npos)) {
        differs("the count of the entries left out");
      }
      continue;
    }
    if (operation == Operation::kKeyCheck) {
      // A free key: the dialogue asks for the note.
      std::string text;
      for (const Cell& cell : screen.cells) text.push_back(static_cast<char>(cell.character));
      if (text.find("Enter a Note for this Macro") == std::string::npos) {
        for (int row = 0; row < 25; ++row) std::fprintf(stderr, "%s\n", text.substr(static_cast<std::size_t>(row) * 80, 80).c_str());
        differs("the key check");
      }
      continue;
    }
    for (const char* name : {"MACROS.BAT", "UNMAC.BAT"}) {
      if (ReadWhole(work / name) != ReadWhole(floor_work / name)) differs(name);
    }
  }
  state.SetComplexityN(size);
  const double iterations = static_cast<double>(state.iterations());
  state.counters["floor_ms"] = floor_seconds * 1000.0 / iterations;
  state.counters["vs_floor"] = keyvane_seconds / floor_seconds;
  state.counters["peak_rss_mb"] = peak->second;
  state.counters["store_mb"] = static_cast<double>(fs::file_size(pristine / "MACROS.BAT")) / (1024.0 * 1024.0);
  if (shape == Shape::kOneLine) state.counters["longest_line_mb"] = static_cast<double>(size) / (1024.0 * 1024.0);
}

#define KEYVANE_SIZES(low, high) \
  ->RangeMultiplier(10)->Range(low, high)->UseManualTime()->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond)

// One benchmark per shape and operation: BM_<Operation><Shape>, e.g. BM_DeleteEntries.
#define KEYVANE_BENCHMARK(op, shape, low, high)                                                         \
  void BM_##op##shape(benchmark::State& state) { RunBenchmark(state, Shape::k##shape, Operation::k##op); } \
  BENCHMARK(BM_##op##shape) KEYVANE_SIZES(low, high)

#define KEYVANE_OPERATIONS(shape, low, high)      \
  KEYVANE_BENCHMARK(List, shape, low, high);     \
  KEYVANE_BENCHMARK(KeyCheck, shape, low, high); \
  KEYVANE_BENCHMARK(Add, shape, low, high);      \
  KEYVANE_BENCHMARK(Delete, shape, low, high);   \
  KEYVANE_BENCHMARK(Replace, shape, low, high);  \
  KEYVANE_BENCHMARK(Quit, shape, low, high);     \
  KEYVANE_BENCHMARK(Run, shape, low, high)

KEYVANE_OPERATIONS(Lines, 10'000, 1'000'000);
KEYVANE_OPERATIONS(Entries, 10'000, 1'000'000);
KEYVANE_OPERATIONS(OneLine, 1'000'000, 100'000'000);

}  // namespace
}  // namespace keyvane::bench

// Google Benchmark's main, and the child run that measures memory in a process of its own.
int main(int argc, char** argv) {
  // For a profiler: a store made, then one operation on it in a process of its own.
  //   bench_large_store --make-store SHAPE SIZE FOLDER   (SHAPE: 0 lines, 1 entries, 2 one line)
  //   valgrind --tool=callgrind bench_large_store --measure-memory delete SHAPE SIZE FOLDER
  if (argc == 5 && std::strcmp(argv[1], "--make-store") == 0) {
    keyvane::bench::WriteStore(argv[4], static_cast<keyvane::bench::Shape>(std::atoi(argv[2])), std::atol(argv[3]));
    return 0;
  }
  if (argc == 6 && std::strcmp(argv[1], "--measure-memory") == 0) {
    return keyvane::bench::MeasureInThisProcess(argv[2], static_cast<keyvane::bench::Shape>(std::atoi(argv[3])),
                                                std::atol(argv[4]), argv[5]);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
