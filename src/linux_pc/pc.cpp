/*
 * Reads the PC's settings from the environment and builds its parts as one heap object, each wired
 * to the others it works with.
 */
#include <cstdlib>
#include <cstring>

#include "linux_pc/host_pc.h"

namespace keyvane {

PcSettings PcSettings::FromEnvironment() {
  PcSettings settings;
  settings.drive_c = DriveC::DefaultFolder();
  const char* ansi = std::getenv("KEYVANE_ANSI");
  // Only the exact text "0" turns it off; unset, empty or "00" leaves it on.
  settings.ansi_installed = !(ansi != nullptr && std::strcmp(ansi, "0") == 0);
  return settings;
}

struct Pc::Parts {
  Parts(Device& device, const Frame& start_screen, PcSettings pc_settings)
      : settings(std::move(pc_settings)),
        console(device, start_screen),
        driver(console, settings.ansi_installed),
        drive(settings.drive_c, settings.held_folder),
        dos(console, driver, drive, shell, settings.environment, settings.dos_version, settings.stdio_is_console),
        shell(dos, driver, settings.environment) {}

  // Declaration order is construction order: settings must come first, as later members read it,
  // and dos is handed shell before shell is constructed, so Dos's constructor must not call into
  // it.
  PcSettings settings;
  Console console;
  AnsiDriver driver;
  DriveC drive;
  Dos dos;
  CommandInterpreter shell;
};

Pc::Pc(Device& device, const Frame& start_screen, PcSettings pc_settings)
    : parts_(std::make_unique<Parts>(device, start_screen, std::move(pc_settings))),
      settings(parts_->settings),
      console(parts_->console),
      driver(parts_->driver),
      drive(parts_->drive),
      dos(parts_->dos),
      files(parts_->dos),
      shell(parts_->shell) {}

// Defined here because destroying parts_ needs Parts to be a complete type.
Pc::~Pc() = default;

}  // namespace keyvane
