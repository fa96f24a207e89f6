#include "store/scripts.h"

#include "screens/kit.h"

namespace keyvane {

std::string CommentLine(char key_name, std::string_view note) {
  std::string line = "REM -- ALT+";
  line.push_back(key_name);
  line += " = ";
  line += note;
  return line;
}

bool IsEntryLine(std::string_view line) {
  return line.size() >= 11 && line.substr(0, 7) == kCommentStart && line.substr(7, 4) == kEntryMarker;
}

bool IsEntryOfKey(std::string_view line, char key_name) {
  return IsEntryLine(line) && line.size() >= 14 && line[11] == key_name && line.substr(12, 3) == " = ";
}

std::string_view EntryText(std::string_view line) { return line.size() < 8 ? std::string_view{} : line.substr(7); }

void CreateScripts(Pc& pc) {
  Console& console = pc.console;
  Dos& dos = pc.dos;
  ShowBanner(console);
  console.WriteText("", true);
  console.SetColor(12);
  console.WriteText("", true);
  console.WriteText("", true);
  CenterText(console, "Creating file C:\\MACROS.BAT");

  dos.OpenFile(kLoadScriptPath, FileMode::kWrite, kLoadChannel);
  dos.WriteFileLine(kLoadChannel, kEchoOff);
  dos.WriteFileLine(kLoadChannel, kLoadHeader);
  dos.CloseFile(kLoadChannel);

  dos.OpenFile(kUnloadScriptPath, FileMode::kWrite, kUnloadChannel);
  dos.WriteFileLine(kUnloadChannel, kEchoOff);
  dos.WriteFileLine(kUnloadChannel, kUnloadHeader);
  dos.CloseFile(kUnloadChannel);

  dos.Pause(1);
}

void ApplyScripts(Pc& pc) {
  pc.dos.RunCommand(kUnloadCommand);
  pc.dos.RunCommand(kLoadCommand);
}

}  // namespace keyvane
