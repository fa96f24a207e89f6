// Numbers as text for the DOS check programs, which have no printf.
#pragma once

#include <cstdint>
#include <string>

namespace keyvane::dos_check {

// Through the 64-bit division helpers of the runtime, which the runtime check thereby uses too.
inline std::string Decimal(std::uint64_t value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + value % 10));
    value /= 10;
  } while (value != 0);
  return digits;
}

}  // namespace keyvane::dos_check
