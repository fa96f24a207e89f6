// The rules of DOS text lines that every PC's file table keeps alike.
#include "pc/files.h"

namespace keyvane {

// Whole lines, and lines let go, are what the pieces of a line make: each PC reads them by its own
// TakeLine.
std::string FileTable::ReadFileLine(int channel, const std::source_location& where) {
  std::string line;
  ReadFileLinePart(channel, line, std::string::npos, where);
  return line;
}

bool FileTable::ReadFileLinePart(int channel, std::string& part, std::size_t limit, const std::source_location& where) {
  return TakeLine(channel, &part, limit, where);
}

void FileTable::SkipFileLine(int channel, const std::source_location& where) {
  TakeLine(channel, nullptr, std::string::npos, where);
}

}  // namespace keyvane
