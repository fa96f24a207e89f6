/*
 * Wires the emulated PC's parts together from settings that the host environment can supply.
 */
#include "platform/pc.h"

#include <cstdlib>
#include <cstring>

namespace keyvane {

PcSettings PcSettings::FromEnvironment() {
  PcSettings settings;
  settings.drive_c = DriveC::DefaultFolder();
  const char* ansi = std::getenv("KEYVANE_ANSI");
  // Only exactly 0 turns the driver off; unset, empty or 00 keeps it on.
  settings.ansi_installed = !(ansi != nullptr && std::strcmp(ansi, "0") == 0);
  return settings;
}

// Initialised first, settings feeds the later members; pc_settings is already moved from by then.
Pc::Pc(Device& device, const Frame& start_screen, PcSettings pc_settings)
    : settings(std::move(pc_settings)),
      console(device, start_screen),
      driver(console, settings.ansi_installed),
      drive(settings.drive_c),
      dos(console, driver, drive, shell, settings.environment, settings.dos_version, settings.stdio_is_console),
      shell(files, driver, settings.environment) {}

}  // namespace keyvane
