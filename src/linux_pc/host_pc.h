// Linux PC: the emulated PC on a Linux host, the Linux program only.
// The emulated PC as the Linux program makes it: console and keyboard over a device, the console
// driver, drive C: as a host folder and DOS with its command interpreter, with the settings taken
// from the host.
#pragma once

#include <filesystem>
#include <optional>

#include "linux_pc/ansi_driver.h"
#include "linux_pc/command_interpreter.h"
#include "pc/console.h"
#include "pc/device.h"
#include "pc/dos.h"
#include "linux_pc/drive.h"
#include "pc/files.h"
#include "linux_pc/host_files.h"
#include "pc/pc.h"

namespace keyvane {

struct PcSettings {
  std::filesystem::path drive_c;
  // The drive folder this run has locked, which every file operation must reach (DriveC).
  std::optional<FolderIdentity> held_folder;
  bool ansi_installed = true;
  DosVersion dos_version;
  Environment environment{{"COMSPEC", "C:\\COMMAND.COM"}, {"PATH", "C:\\"}, {"PROMPT", "$p$g"}};
  bool stdio_is_console = true;

  // The PC's settings from the host environment: KEYVANE_DRIVE_C (else the default folder) and
  // KEYVANE_ANSI=0 (no console driver).
  static PcSettings FromEnvironment();
};

}  // namespace keyvane
