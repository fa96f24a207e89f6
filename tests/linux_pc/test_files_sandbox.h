// Test support for the file services: a temporary folder holding drive C: and a place outside it,
// host-side readers and writers, and a way to catch the DOS error number of an operation.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <source_location>
#include <string>
#include <vector>

#include "pc/dos_error.h"
#include "pc/files.h"
#include "linux_pc/host_files.h"
#include "support/temp_folder.h"

namespace keyvane::files_test {

namespace fs = std::filesystem;

// root/        (removed afterwards)
//   drive/     drive C:, made by the code under test on first use
//   outside/   a folder next to the drive that no DOS path may reach
class Sandbox : public support::TempFolder {
 public:
  Sandbox() : support::TempFolder("keyvane-files") { fs::create_directories(outside()); }

  const fs::path& root() const { return path(); }
  fs::path drive() const { return path() / "drive"; }
  fs::path outside() const { return path() / "outside"; }

  // Writes a file in the drive folder by its host name (folders made as needed).
  void Put(const std::string& host_name, const std::string& bytes) const {
    fs::path path = drive() / host_name;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string Get(const std::string& host_name) const { return ReadAll(drive() / host_name); }
  bool Has(const std::string& host_name) const {
    std::error_code ignored;
    return fs::symlink_status(drive() / host_name, ignored).type() != fs::file_type::not_found;
  }
  // The names in the drive's root, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(drive())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  static std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

// The DOS error number that `operation` raises; 0 when it raises none.
inline int ErrorOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const DosError& error) {
    return error.number();
  }
  return 0;
}

// The error itself, to look at its address; fails the test when none is raised.
inline DosError CaughtError(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const DosError& error) {
    return error;
  }
  ADD_FAILURE() << "no error was raised";
  return DosError(0, CallAddress{});
}

}  // namespace keyvane::files_test
