#include "store/scripts.h"

#include "kit/kit.h"
#include "pc/error_path.h"
#include "store/maintenance.h"

namespace keyvane {

std::string CommentLine(char key_name, std::string_view note) {
  std::string line = "REM -- ALT+";
  line.push_back(key_name);
  line += " = ";
  line += note;
  return line;
}

char EntryKeyName(std::string_view line) {
  if (line.size() < 12 || line.substr(0, 7) != kCommentStart || line.substr(7, 4) != kEntryMarker) return 0;
  const char key = line[11];
  return (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9') ? key : 0;
}

bool IsEntryLine(std::string_view line) { return EntryKeyName(line) != 0; }

bool IsEntryOfKey(std::string_view line, char key_name) { return key_name != 0 && EntryKeyName(line) == key_name; }

std::string_view EntryText(std::string_view line) { return line.size() < 8 ? std::string_view{} : line.substr(7); }

void ScriptLine::Read(Dos& dos, int channel) {
  channel_ = channel;
  head_.clear();
  // Room for a head from the start, so that it does not grow by doubling past it.
  head_.reserve(kHeadBytes);
  whole_ = dos.ReadFileLinePart(channel, head_, kHeadBytes);
}

void ScriptLine::ReadMore(Dos& dos, std::string& into) {
  if (!whole_) whole_ = dos.ReadFileLinePart(channel_, into, kHeadBytes);
}

void ScriptLine::Skip(Dos& dos) {
  if (whole_) return;
  dos.SkipFileLine(channel_);
  whole_ = true;
}

void ScriptLine::TakeWhole(Dos& dos) {
  // Room for the next pieces before they come, read up to the room's end, so that the head grows
  // by half and a piece at a time rather than doubling as characters are appended: a line of 8 KB
  // is held in 10 KB, not 16, which counts in a heap of 40.
  while (!whole_) {
    head_.reserve(head_.size() + head_.size() / 2 + kHeadBytes);
    whole_ = dos.ReadFileLinePart(channel_, head_, head_.capacity() - head_.size());
  }
}

void ScriptLine::CopyTo(Dos& dos, int channel) {
  if (whole_) {
    WriteStoredLine(dos, channel, head_);
    return;
  }
  dos.WriteFileText(channel, head_);
  char last = head_.back();  // a head that is not the whole line is never empty
  // The rest goes through the head's room a piece at a time: the line is done with once copied.
  while (!whole_) {
    head_.clear();
    whole_ = dos.ReadFileLinePart(channel_, head_, kHeadBytes);
    dos.WriteFileText(channel, head_);
    if (!head_.empty()) last = head_.back();
  }
  dos.WriteFileLine(channel, last == '\n' ? "\r" : "");
}

void WriteStoredLine(Dos& dos, int channel, std::string_view line) {
  if (!line.empty() && line.back() == '\n') {
    dos.WriteFileText(channel, line);
    dos.WriteFileLine(channel, "\r");
    return;
  }
  dos.WriteFileLine(channel, line);
}

void WriteFreshRewrite(Dos& dos, std::string_view rewrite_path, int channel, std::string_view header) {
  dos.OpenFile(rewrite_path, FileMode::kWrite, channel);
  dos.WriteFileLine(channel, kEchoOff);
  dos.WriteFileLine(channel, header);
  dos.CloseFile(channel);
}

namespace {

void DeleteQuietly(Dos& dos, std::string_view path) {
  Attempt([&] { dos.DeleteFile(path); }, [](const DosError&) {});
}

}  // namespace

void DropRewrites(Pc& pc) {
  pc.files.Abandon();
  DeleteQuietly(pc.dos, kLoadRewritePath);
  DeleteQuietly(pc.dos, kUnloadRewritePath);
}

void CreateScripts(Pc& pc) {
  Console& console = pc.console;
  Dos& dos = pc.dos;
  ShowBanner(console);
  console.WriteText("", true);
  console.SetColor(12);
  console.WriteText("", true);
  console.WriteText("", true);
  CenterText(console, "Creating file C:\\MACROS.BAT");

  WriteFreshRewrite(dos, kLoadRewritePath, kLoadRewriteChannel, kLoadHeader);
  WriteFreshRewrite(dos, kUnloadRewritePath, kUnloadRewriteChannel, kUnloadHeader);
  SwapScripts(pc);

  dos.Pause(1);
}

void ApplyScripts(Pc& pc) {
  pc.dos.RunCommand(kUnloadCommand);
  pc.dos.RunCommand(kLoadCommand);
}

}  // namespace keyvane
