// The emulated PC the tool runs on: console and keyboard over a device, the console driver, drive C:
// and DOS with its command interpreter.
#pragma once

#include <filesystem>

#include "platform/ansi_driver.h"
#include "platform/command_interpreter.h"
#include "platform/console.h"
#include "platform/device.h"
#include "platform/dos.h"
#include "platform/files.h"

namespace keyvane {

struct PcSettings {
  std::filesystem::path drive_c;
  bool ansi_installed = true;
  DosVersion dos_version;
  Environment environment{{"COMSPEC", "C:\\COMMAND.COM"}, {"PATH", "C:\\"}, {"PROMPT", "$p$g"}};
  bool stdio_is_console = true;

  // The PC's settings from the host environment: KEYVANE_DRIVE_C (else the default folder) and
  // KEYVANE_ANSI=0 (no console driver).
  static PcSettings FromEnvironment();
};

class Pc {
 public:
  Pc(Device& device, const Frame& start_screen, PcSettings settings);

  PcSettings settings;
  Console console;
  AnsiDriver driver;
  DriveC drive;
  Dos dos;  // the DOS services, the file table among them
  FileTable& files = dos;
  CommandInterpreter shell;
};

}  // namespace keyvane
