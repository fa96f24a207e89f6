// Linux PC: the emulated PC on a Linux host, the Linux program only.
// The emulated PC's COMMAND.COM: runs "/C command" the way a DOS shell does, batch files on drive C:
// included, for what such scripts hold. Its output goes to DOS console output (the console driver).
// It reaches files only through the drive C: file services, as every program on the PC does.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace keyvane {

class AnsiDriver;
class FileTable;
class ShellFile;

// Names in capitals. A class of its own rather than a name for the map, so that the DOS services
// can speak of it without the map.
class Environment : public std::map<std::string, std::string> {
 public:
  using map::map;
};

class CommandInterpreter {
 public:
  CommandInterpreter(FileTable& files, AnsiDriver& output, const Environment& environment);
  // Runs one command line (what follows "/C "); returns its exit status. A file that fails under it
  // (a batch file that cannot be read, redirected output that does not fit) raises its DosError.
  int Run(std::string_view command);

 private:
  FileTable& files_;
  AnsiDriver& output_;
  const Environment& environment_;

  // Where standard output goes: the console (through the driver), a file on drive C: that output is
  // appended to, or nowhere (NUL, or a pipe into a command that reads no input).
  struct Sink {
    enum class Kind { kConsole, kFile, kDiscard };
    Kind kind = Kind::kConsole;
    std::shared_ptr<ShellFile> file;
  };
  enum class Found { kNothing, kProgram, kBatch };

  bool echo_ = true;
  bool in_batch_ = false;
  Sink sink_;
  // Counts what this shell's redirections do to files, so that a batch file read through a window
  // is read afresh after its script may have changed it.
  std::uint64_t output_writes_ = 0;
  std::string echo_text_;  // kept from line to line: an ECHO costs no allocation

  int RunBatch(const std::string& file, const std::vector<std::string>& arguments);
  int RunLine(std::string_view line);
  int RunSegment(std::string_view segment);
  int RunSimple(std::string_view command);
  void Echo(std::string_view arguments);
  // `batch` is set to the DOS path of the batch file found.
  Found Find(std::string_view name, std::string& batch) const;
  Found FindIn(const std::string& folder, const std::string& name, std::string& batch) const;
  // Writes the line with its % parameters and variables put in into `expanded`.
  void Expand(std::string_view line, const std::vector<std::string>& arguments, std::string& expanded) const;
  std::string Prompt() const;
  std::string Variable(std::string_view name) const;
  void Emit(std::string_view text);
  void Complain(std::string_view message);
};

}  // namespace keyvane
