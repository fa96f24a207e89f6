// The emulated PC's COMMAND.COM: runs "/C command" the way a DOS shell does, batch files on drive C:
// included, for what such scripts hold. Its output goes to DOS console output (the console driver).
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace keyvane {

class AnsiDriver;
class DriveC;

using Environment = std::map<std::string, std::string>;  // names in capitals

class CommandInterpreter {
 public:
  CommandInterpreter(DriveC& drive, AnsiDriver& output, const Environment& environment);
  // Runs one command line (what follows "/C "); returns its exit status.
  int Run(std::string_view command);

 private:
  DriveC& drive_;
  AnsiDriver& output_;
  const Environment& environment_;
};

}  // namespace keyvane
