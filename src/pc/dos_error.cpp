/*
 * Turns an error number into fixed text and a source position into a segment and offset, and
 * builds the error object that carries them. The text is looked up from the number each time, so
 * the object stores only the number, the address and, for a host failure, the host's path and
 * reason.
 */
#include "pc/dos_error.h"

#include <string_view>
#include <utility>

namespace keyvane {

const char* DosErrorMessage(int number) {
  switch (number) {
    case 5: return "Illegal function call";
    case 7: return "Out of memory";
    case 14: return "Out of string space";
    case 52: return "Bad file name or number";
    case 53: return "File not found";
    case 55: return "File already open";
    case 57: return "Device I/O error";
    case 58: return "File already exists";
    case 61: return "Disk full";
    case 62: return "Input past end of file";
    case 64: return "Bad file name";
    case 67: return "Too many files";
    case 70: return "Permission denied";
    case 71: return "Disk not ready";
    case 72: return "Disk-media error";
    case 74: return "Rename across disks";
    case 75: return "Path/File access error";
    case 76: return "Path not found";
    default: return "Unprintable error";
  }
}

CallAddress CallAddress::Of(const std::source_location& where) {
  // FNV-1a over the file's base name and the line: the same call site gives the same address in
  // every run and every build folder.
  std::string_view file = where.file_name();
  if (auto slash = file.find_last_of('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  std::uint32_t hash = 2166136261u;
  auto mix = [&hash](unsigned char c) {
    hash ^= c;
    hash *= 16777619u;
  };
  for (char c : file) mix(static_cast<unsigned char>(c));
  std::uint_least32_t line = where.line();
  for (int i = 0; i < 4; ++i) mix(static_cast<unsigned char>((line >> (8 * i)) & 0xFF));
  CallAddress address;
  // Keeps the segment within 0x1000 to 0x1FFF by dropping the hash's top four bits: 0xABCD1234
  // gives 1BCD:1234. Two call sites can therefore share an address.
  address.segment = static_cast<std::uint16_t>(0x1000 + ((hash >> 16) & 0x0FFF));
  address.offset = static_cast<std::uint16_t>(hash & 0xFFFF);
  return address;
}

DosError::DosError(int number, CallAddress where) : number_(number), where_(where) {}

DosError::DosError(int number, CallAddress where, HostFailure host)
    : number_(number), where_(where), host_(std::move(host)) {}

}  // namespace keyvane
