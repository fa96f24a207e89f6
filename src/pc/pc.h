// Shared PC, compiled by both PCs (the Linux program and KEYVANE.EXE).
// The PC the screens and the store run on, as they see it: the console with its keyboard, and DOS
// with its file services by channel. The parts that are the implementation's own (on Linux: drive C:
// as a host folder, the console driver, the command interpreter and the settings taken from the
// host; platform/host_pc.h) are reached here only by name, so that this header needs nothing a
// freestanding build lacks.
#pragma once

#include <memory>

#include "pc/console.h"
#include "pc/device.h"
#include "pc/dos.h"
#include "pc/files.h"

namespace keyvane {

class AnsiDriver;
class CommandInterpreter;
class DriveC;
struct PcSettings;

class Pc {
 public:
  Pc(Device& device, const Frame& start_screen, PcSettings settings);
  ~Pc();
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

 private:
  struct Parts;  // what the PC is made of; made first, so that the names below can be bound to it
  std::unique_ptr<Parts> parts_;

 public:
  PcSettings& settings;
  Console& console;
  AnsiDriver& driver;
  DriveC& drive;
  Dos& dos;  // the DOS services, the file table among them
  FileTable& files;
  CommandInterpreter& shell;
};

}  // namespace keyvane
