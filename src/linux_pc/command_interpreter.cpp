#include "linux_pc/command_interpreter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <utility>

#include "linux_pc/ansi_driver.h"
#include "pc/ascii.h"
#include "pc/dos_error.h"
#include "pc/files.h"
#include "linux_pc/host_files.h"

namespace keyvane {
namespace {

constexpr std::string_view kBadCommand = "Bad command or file name";
constexpr std::string_view kDefaultPrompt = "$P$G";
// The shell's current directory never changes: there is no CD here.
constexpr std::string_view kCurrentDirectory = "C:\\";

// The separators between a program's name and its parameters, and between parameters.
constexpr std::string_view kParameterSeparators = " \t,;=";
// What ends a program name or a redirection's file name.
constexpr std::string_view kNameTerminators = " \t,;=/+[]\"<>|";

bool In(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

std::string_view SkipBlanks(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  return text.substr(i);
}

std::string_view TrimBlanks(std::string_view text) {
  text = SkipBlanks(text);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// True when `command` begins with the internal command `name` standing as a word of its own.
bool StartsWithCommand(std::string_view command, std::string_view name) {
  if (command.size() < name.size() || !SameTextIgnoringCase(command.substr(0, name.size()), name)) return false;
  if (command.size() == name.size()) return true;
  // What may follow an internal command's name ("ECHO.", "ECHO,", "ECHO hello"), spelled out: a
  // search of a set would cost a call for every line a script runs.
  switch (command[name.size()]) {
    case ' ': case '\t': case '.': case ',': case ';': case '=': case '/': case '+': case '[': case ']': case ':':
      return true;
    default: return false;
  }
}

std::string_view TakeName(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && !In(text[end], kNameTerminators)) ++end;
  return text.substr(0, end);
}

// The DOS devices a redirection can name instead of a file, whatever the extension or folder.
enum class DeviceName { kNone, kConsole, kOther };
DeviceName DeviceOf(std::string_view name) {
  std::size_t slash = name.find_last_of("\\:");
  if (slash != std::string_view::npos) name = name.substr(slash + 1);
  std::string base = AsciiUpper(name.substr(0, name.find('.')));
  if (base == "CON") return DeviceName::kConsole;
  for (std::string_view device : {"NUL", "PRN", "AUX", "LPT1", "LPT2", "LPT3", "COM1", "COM2", "COM3", "COM4"})
    if (base == device) return DeviceName::kOther;
  return DeviceName::kNone;
}

// A batch file read line by line at an offset, as DOS reads it, through a window of the file: a
// read of the host file per line cost most of the time of running a script of many lines. What the
// script's own redirection writes (the one way a file can change while its script runs here) drops
// the window, so the next line is read as the file now is. A line ends at a CR or an LF, the other
// one right after it belonging to the ending (CR LF, LF CR), as the file table reads lines; byte 26
// ends the file.
class BatchReader {
 public:
  BatchReader(ShellFile& file, const std::uint64_t& writes) : file_(file), writes_(writes) {}

  // Reads the next line into `line`, at most `limit` bytes of it; `whole` says whether it ended
  // within them (else Skip or Take goes on with it). False when nothing is left.
  bool Next(std::string& line, std::size_t limit, bool& whole) {
    line.clear();
    bool any = false;
    whole = true;
    while (Fill()) {
      const char* begin = window_.get() + (offset_ - window_start_);
      const std::size_t room = limit - line.size();
      if (room == 0) {
        whole = false;
        return true;
      }
      const char* end = begin + std::min<std::size_t>(window_start_ + window_size_ - offset_, room);
      const char* stop = LineStop(begin, end);
      line.append(begin, stop);
      offset_ += static_cast<std::uint64_t>(stop - begin);
      any = any || stop != begin;
      if (stop != end) {
        if (*stop != 26) {
          any = true;
          EndLine(*stop);
        }
        break;  // byte 26 stays unread, so the next read ends at once
      }
    }
    return any;
  }

  // Passes over the rest of a line that Next left unfinished, or reads it into `line`.
  void Skip() { Rest(nullptr); }
  void Take(std::string& line) { Rest(&line); }

 private:
  static constexpr std::size_t kWindowBytes = 64 * 1024;

  // The first CR, LF or byte 26 in [begin, end), else end. Where each next stands in the window is
  // looked for once per time it is passed, not once per line: a file of CR-ended lines has no LF to
  // find, and byte 26 is rare.
  const char* LineStop(const char* begin, const char* end) {
    return std::min({NextOf(next_cr_, '\r', begin), NextOf(next_lf_, '\n', begin), NextOf(mark_, 26, begin), end});
  }

  const char* NextOf(const char*& next, char byte, const char* begin) {
    if (next == nullptr || next < begin) {
      const char* window_end = window_.get() + window_size_;
      const void* found = std::memchr(begin, byte, static_cast<std::size_t>(window_end - begin));
      next = found ? static_cast<const char*>(found) : window_end;
    }
    return next;
  }

  // Takes the CR or LF that ended a line, and the other one right after it.
  void EndLine(char ending) {
    ++offset_;
    if (Fill() && window_[offset_ - window_start_] == (ending ^ '\r' ^ '\n')) ++offset_;
  }

  void Rest(std::string* line) {
    while (Fill()) {
      const char* begin = window_.get() + (offset_ - window_start_);
      const char* end = window_.get() + window_size_;
      const char* stop = LineStop(begin, end);
      if (line) line->append(begin, stop);
      offset_ += static_cast<std::uint64_t>(stop - begin);
      if (stop != end) {
        if (*stop != 26) EndLine(*stop);
        return;
      }
    }
  }

  // Makes the window hold the byte at the offset; false at the end of the file.
  bool Fill() {
    if (window_ && writes_seen_ == writes_ && offset_ >= window_start_ && offset_ < window_start_ + window_size_) {
      return true;
    }
    if (!window_) window_ = std::make_unique_for_overwrite<char[]>(kWindowBytes);
    writes_seen_ = writes_;
    window_start_ = offset_;
    window_size_ = file_.ReadAt(offset_, window_.get(), kWindowBytes);
    next_cr_ = next_lf_ = mark_ = nullptr;
    return window_size_ > 0;
  }

  ShellFile& file_;
  const std::uint64_t& writes_;
  std::uint64_t writes_seen_ = 0;
  std::unique_ptr<char[]> window_;
  std::uint64_t window_start_ = 0;
  std::size_t window_size_ = 0;
  std::uint64_t offset_ = 0;
  // The next CR, LF and byte 26 in the window, or its end; null: not looked for.
  const char* next_cr_ = nullptr;
  const char* next_lf_ = nullptr;
  const char* mark_ = nullptr;
};

// How much of a batch line is read before its start decides whether the rest is needed.
constexpr std::size_t kBatchHeadBytes = 4096;

// True for a line that is a remark whatever follows its start, and that the shell does not show
// (echo off, or '@'): the rest of it need not be read at all. Expanding the line changes nothing
// before its first %, and no % stands before the remark's separator here.
bool IsQuietRemark(std::string_view head, bool echo) {
  std::string_view text = SkipBlanks(head);
  bool hidden = false;
  if (!text.empty() && text.front() == '@') {
    hidden = true;
    text = SkipBlanks(text.substr(1));
  }
  return (hidden || !echo) && text.size() > 3 && StartsWithCommand(text, "REM");
}

// Splits a text at '|' (DOS does not heed quotes for this).
std::vector<std::string_view> SplitPipe(std::string_view line) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (true) {
    std::size_t bar = line.find('|', start);
    if (bar == std::string_view::npos) {
      segments.push_back(line.substr(start));
      return segments;
    }
    segments.push_back(line.substr(start, bar - start));
    start = bar + 1;
  }
}

}  // namespace

CommandInterpreter::CommandInterpreter(FileTable& files, AnsiDriver& output, const Environment& environment)
    : files_(files), output_(output), environment_(environment) {}

int CommandInterpreter::Run(std::string_view command) {
  // Every "/C" is a fresh shell: echo on, output to the console.
  echo_ = true;
  in_batch_ = false;
  sink_ = Sink{};
  return RunLine(command);
}

int CommandInterpreter::RunBatch(const std::string& file, const std::vector<std::string>& arguments) {
  std::unique_ptr<ShellFile> batch;
  try {
    batch = files_.OpenForShell(file, ShellAccess::kRead);
  } catch (const DosError& error) {
    // Gone between finding it and running it, as DOS says of a batch file that has disappeared.
    if (error.number() != kFileNotFound) throw;
    Complain("Batch file missing");
    return 1;
  }
  // However the run ends, the next command starts outside any batch file.
  struct Inside {
    bool& in_batch;
    explicit Inside(bool& flag) : in_batch(flag) { in_batch = true; }
    ~Inside() { in_batch = false; }
  } inside(in_batch_);
  BatchReader reader(*batch, output_writes_);
  std::string line, expanded;
  bool whole = true;
  int status = 0;
  while (reader.Next(line, kBatchHeadBytes, whole)) {
    // A quiet remark does nothing whatever it holds: nothing more of it is looked at.
    if (IsQuietRemark(line, echo_)) {
      if (!whole) reader.Skip();
      status = 0;
      continue;
    }
    if (!whole) reader.Take(line);
    if (line.find('%') == std::string::npos) {
      status = RunLine(line);  // nothing to expand
      continue;
    }
    Expand(line, arguments, expanded);
    status = RunLine(expanded);
  }
  return status;
}

int CommandInterpreter::RunLine(std::string_view line) {
  std::string_view text = SkipBlanks(line);
  bool hidden = false;
  if (!text.empty() && text.front() == '@') {
    hidden = true;
    text = SkipBlanks(text.substr(1));
  }
  if (text.empty() || text.front() == ':') return 0;  // a blank line or a label
  if (in_batch_ && echo_ && !hidden) Emit("\r\n" + Prompt() + std::string(text) + "\r\n");
  // A remark does nothing at all, not even its redirections.
  if (StartsWithCommand(text, "REM")) return 0;

  if (text.find('|') == std::string_view::npos) return RunSegment(text);
  std::vector<std::string_view> segments = SplitPipe(text);
  for (std::string_view segment : segments) {
    if (TrimBlanks(segment).empty()) {
      Complain("Syntax error");
      return 1;
    }
  }
  // A pipe: each command's output feeds the next one's input. No command here reads its input, so
  // what goes into the pipe is lost, as it would be in front of such a command in DOS.
  int status = 0;
  Sink outer = sink_;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    sink_ = i + 1 < segments.size() ? Sink{Sink::Kind::kDiscard, {}} : outer;
    status = RunSegment(segments[i]);
  }
  sink_ = std::move(outer);
  return status;
}

int CommandInterpreter::RunSegment(std::string_view segment) {
  // Two searches for one byte each: find_first_of looks up the set for every byte of the line.
  if (segment.find('<') == std::string_view::npos && segment.find('>') == std::string_view::npos) {
    return RunSimple(segment);
  }
  // Take the redirections out of the command: "> name", ">> name" and "< name", blanks allowed
  // before the name, anywhere in the text. The last of a kind counts.
  std::string command;
  std::optional<std::string> output_name;
  bool append = false;
  std::optional<std::string> input_name;
  for (std::size_t i = 0; i < segment.size();) {
    char c = segment[i];
    if (c != '>' && c != '<') {
      command.push_back(c);
      ++i;
      continue;
    }
    bool is_output = c == '>';
    bool doubled = is_output && i + 1 < segment.size() && segment[i + 1] == '>';
    i += doubled ? 2 : 1;
    while (i < segment.size() && (segment[i] == ' ' || segment[i] == '\t')) ++i;
    std::string_view name = TakeName(segment.substr(i));
    i += name.size();
    if (name.empty()) {
      Complain("Syntax error");
      return 1;
    }
    if (is_output) {
      output_name = std::string(name);
      append = doubled;
    } else {
      input_name = std::string(name);
    }
  }

  if (input_name && DeviceOf(*input_name) == DeviceName::kNone) {
    // The input is opened, and a missing file stops the command; nothing here reads it.
    if (!files_.IsFile(*input_name)) {
      Complain("File not found");
      return 1;
    }
  }

  Sink outer = sink_;
  if (output_name) {
    switch (DeviceOf(*output_name)) {
      case DeviceName::kConsole: sink_ = Sink{}; break;
      case DeviceName::kOther: sink_ = Sink{Sink::Kind::kDiscard, {}}; break;
      case DeviceName::kNone: {
        std::shared_ptr<ShellFile> file;
        // Opening for output may already change the file (cut to nothing, or a closing mark cut).
        ++output_writes_;
        try {
          file = files_.OpenForShell(*output_name, append ? ShellAccess::kAppend : ShellAccess::kCreate);
        } catch (const DosError&) {
          // A folder, a device, a name that cannot be made: the shell says so and runs nothing.
          Complain("File creation error");
          return 1;
        }
        sink_ = Sink{Sink::Kind::kFile, std::move(file)};
        break;
      }
    }
  }
  // The outer sink comes back however the command ends.
  struct Restore {
    Sink& sink;
    Sink outer;
    ~Restore() { sink = std::move(outer); }
  } restore{sink_, std::move(outer)};
  return RunSimple(command);
}

int CommandInterpreter::RunSimple(std::string_view command) {
  command = SkipBlanks(command);
  if (command.empty()) return 0;
  if (StartsWithCommand(command, "ECHO")) {
    Echo(command.substr(4));
    return 0;
  }
  if (StartsWithCommand(command, "REM")) return 0;

  std::string_view name = TakeName(command);
  std::string batch;
  // A batch file runs when it is what "/C" names. Inside a batch file, naming another one would
  // hand control over to it in DOS; our scripts never do that, so it is refused like any program.
  if (!in_batch_ && !name.empty() && Find(name, batch) == Found::kBatch) {
    std::vector<std::string> arguments{std::string(name)};
    std::string_view rest = command.substr(name.size());
    while (true) {
      std::size_t start = 0;
      while (start < rest.size() && In(rest[start], kParameterSeparators)) ++start;
      if (start == rest.size()) break;
      std::size_t end = start;
      while (end < rest.size() && !In(rest[end], kParameterSeparators)) ++end;
      arguments.emplace_back(rest.substr(start, end - start));
      rest = rest.substr(end);
    }
    return RunBatch(batch, arguments);
  }
  // Programs cannot run on this PC, and every other command is unknown to this shell.
  Complain(kBadCommand);
  return 1;
}

void CommandInterpreter::Echo(std::string_view arguments) {
  auto status = [&] { Emit(echo_ ? "ECHO is on\r\n" : "ECHO is off\r\n"); };
  if (arguments.empty()) {
    status();
    return;
  }
  char separator = arguments.front();
  std::string_view text = arguments.substr(1);
  // After a blank-like separator the text may be ON, OFF or nothing; after '.' and its kin it is
  // always text to show ("ECHO." shows an empty line).
  if (In(separator, kParameterSeparators)) {
    std::string_view word = TrimBlanks(text);
    if (word.empty()) {
      status();
      return;
    }
    if (SameTextIgnoringCase(word, "ON")) {
      echo_ = true;
      return;
    }
    if (SameTextIgnoringCase(word, "OFF")) {
      echo_ = false;
      return;
    }
  }
  // On the console the text goes out where it stands and its line ending after it: a long ECHO of
  // the scripts' run is held once, in the line it was read into. A file takes the line in one write.
  if (sink_.kind == Sink::Kind::kConsole) {
    Emit(text);
    Emit("\r\n");
    return;
  }
  echo_text_.assign(text);
  echo_text_.append("\r\n");
  Emit(echo_text_);
}

CommandInterpreter::Found CommandInterpreter::Find(std::string_view name, std::string& batch) const {
  std::string path(name);
  bool has_folder = false;
  if (path.size() >= 2 && path[1] == ':') {
    if (AsciiUpper(path[0]) != 'C') return Found::kNothing;  // drive C: is the only drive
    path.erase(0, 2);
    has_folder = true;
  }
  if (path.empty()) return Found::kNothing;
  has_folder = has_folder || path.find('\\') != std::string::npos;
  std::string folder;
  std::size_t slash = path.rfind('\\');
  if (slash != std::string::npos) {
    folder = path.substr(0, slash + 1);
    path.erase(0, slash + 1);
  }
  if (path.empty()) return Found::kNothing;  // a folder, not a file
  if (folder.empty() || folder.front() != '\\') folder = std::string(kCurrentDirectory.substr(2)) + folder;
  Found found = FindIn(folder, path, batch);
  if (found != Found::kNothing || has_folder) return found;
  // A bare name is looked for along PATH too, in the folders of drive C:.
  auto path_variable = environment_.find("PATH");
  if (path_variable == environment_.end()) return Found::kNothing;
  std::string_view list = path_variable->second;
  while (!list.empty()) {
    std::size_t semicolon = list.find(';');
    std::string entry(TrimBlanks(list.substr(0, semicolon)));
    list = semicolon == std::string_view::npos ? std::string_view{} : list.substr(semicolon + 1);
    if (entry.size() >= 2 && entry[1] == ':') {
      if (AsciiUpper(entry[0]) != 'C') continue;
      entry.erase(0, 2);
    }
    if (entry.empty() || entry.front() != '\\') entry = "\\" + entry;
    if (entry.back() != '\\') entry.push_back('\\');
    found = FindIn(entry, path, batch);
    if (found != Found::kNothing) return found;
  }
  return Found::kNothing;
}

CommandInterpreter::Found CommandInterpreter::FindIn(const std::string& folder, const std::string& name,
                                                     std::string& batch) const {
  auto exists = [&](const std::string& file_name, std::string* found) {
    const std::string path = "C:" + folder + file_name;
    if (!files_.IsFile(path)) return false;
    if (found != nullptr) *found = path;
    return true;
  };
  std::size_t dot = name.find('.');
  if (dot == std::string::npos) {
    // DOS tries .COM, then .EXE, then .BAT.
    if (exists(name + ".COM", nullptr) || exists(name + ".EXE", nullptr)) return Found::kProgram;
    return exists(name + ".BAT", &batch) ? Found::kBatch : Found::kNothing;
  }
  std::string extension = AsciiUpper(name.substr(dot + 1));
  if (extension == "BAT") return exists(name, &batch) ? Found::kBatch : Found::kNothing;
  if (extension == "COM" || extension == "EXE") return exists(name, nullptr) ? Found::kProgram : Found::kNothing;
  return Found::kNothing;
}

void CommandInterpreter::Expand(std::string_view line, const std::vector<std::string>& arguments,
                                std::string& expanded) const {
  expanded.clear();
  expanded.reserve(line.size());
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] != '%') {
      // The text up to the next % as one piece: a long line costs no more than its bytes.
      const std::size_t percent = std::min(line.find('%', i), line.size());
      expanded.append(line.substr(i, percent - i));
      i = percent;
      continue;
    }
    if (i + 1 == line.size()) break;  // a lone % at the end is dropped
    char next = line[i + 1];
    if (next == '%') {
      expanded.push_back('%');
      i += 2;
    } else if (next >= '0' && next <= '9') {
      std::size_t index = static_cast<std::size_t>(next - '0');
      if (index < arguments.size()) expanded += arguments[index];
      i += 2;
    } else {
      std::size_t close = line.find('%', i + 1);
      if (close == std::string_view::npos) {
        ++i;  // no closing %: the % alone is dropped
      } else {
        expanded += Variable(line.substr(i + 1, close - i - 1));
        i = close + 1;
      }
    }
  }
}

std::string CommandInterpreter::Variable(std::string_view name) const {
  auto found = environment_.find(AsciiUpper(name));
  return found == environment_.end() ? std::string() : found->second;
}

std::string CommandInterpreter::Prompt() const {
  std::string pattern = Variable("PROMPT");
  if (pattern.empty()) pattern = kDefaultPrompt;
  std::string prompt;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '$') {
      prompt.push_back(pattern[i]);
      continue;
    }
    if (++i == pattern.size()) break;
    char buffer[32];
    switch (AsciiUpper(pattern[i])) {
      case 'P': prompt += kCurrentDirectory; break;
      case 'N': prompt += kCurrentDirectory.substr(0, 1); break;
      case 'G': prompt += '>'; break;
      case 'L': prompt += '<'; break;
      case 'B': prompt += '|'; break;
      case 'Q': prompt += '='; break;
      case '$': prompt += '$'; break;
      case '_': prompt += "\r\n"; break;
      case 'E': prompt += '\x1b'; break;
      case 'H': prompt += '\b'; break;
      case 'V': prompt += "MS-DOS Version 6.22"; break;
      case 'T':
        std::snprintf(buffer, sizeof buffer, "%2d:%02d:%02d.00", local.tm_hour, local.tm_min, local.tm_sec);
        prompt += buffer;
        break;
      case 'D': {
        static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        std::snprintf(buffer, sizeof buffer, "%s %02d-%02d-%04d", kDays[local.tm_wday % 7], local.tm_mon + 1,
                      local.tm_mday, local.tm_year + 1900);
        prompt += buffer;
        break;
      }
      default: break;  // an unknown code shows nothing
    }
  }
  return prompt;
}

void CommandInterpreter::Emit(std::string_view text) {
  switch (sink_.kind) {
    case Sink::Kind::kConsole: output_.Write(text); break;
    case Sink::Kind::kFile:
      ++output_writes_;
      sink_.file->Append(text);
      break;
    case Sink::Kind::kDiscard: break;
  }
}

void CommandInterpreter::Complain(std::string_view message) {
  // The shell's own messages reach the screen even when the command's output is redirected.
  output_.Write(std::string(message) + "\r\n");
}

}  // namespace keyvane
