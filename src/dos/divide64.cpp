// The 64-bit division helpers the compiler calls for long long / and %: libgcc's own are
// protected-mode code. Shift and subtract, with the 32-bit divide where both sides fit in it.
#include <cstdint>

namespace {

std::uint64_t DivideUnsigned(std::uint64_t dividend, std::uint64_t divisor, std::uint64_t* remainder) {
  if (divisor == 0) {
    // What the CPU does for a 32-bit divide by zero: the divide-error interrupt.
    asm volatile("int $0");
    if (remainder != nullptr) *remainder = 0;
    return 0;
  }
  if ((dividend >> 32) == 0 && (divisor >> 32) == 0) {
    const std::uint32_t a = static_cast<std::uint32_t>(dividend);
    const std::uint32_t b = static_cast<std::uint32_t>(divisor);
    if (remainder != nullptr) *remainder = a % b;
    return a / b;
  }
  std::uint64_t quotient = 0;
  std::uint64_t rest = 0;
  for (int bit = 63; bit >= 0; --bit) {
    rest = (rest << 1) | ((dividend >> bit) & 1);
    if (rest >= divisor) {
      rest -= divisor;
      quotient |= std::uint64_t{1} << bit;
    }
  }
  if (remainder != nullptr) *remainder = rest;
  return quotient;
}

std::uint64_t Magnitude(std::int64_t value) {
  return value < 0 ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
}

}  // namespace

extern "C" {

std::uint64_t __udivdi3(std::uint64_t a, std::uint64_t b) { return DivideUnsigned(a, b, nullptr); }

std::uint64_t __umoddi3(std::uint64_t a, std::uint64_t b) {
  std::uint64_t rest;
  DivideUnsigned(a, b, &rest);
  return rest;
}

std::uint64_t __udivmoddi4(std::uint64_t a, std::uint64_t b, std::uint64_t* rest) { return DivideUnsigned(a, b, rest); }

// Signed: the quotient rounds toward zero and the remainder takes the dividend's sign, as C++ says.
std::int64_t __divdi3(std::int64_t a, std::int64_t b) {
  const std::uint64_t q = DivideUnsigned(Magnitude(a), Magnitude(b), nullptr);
  return static_cast<std::int64_t>((a < 0) != (b < 0) ? ~q + 1 : q);
}

std::int64_t __moddi3(std::int64_t a, std::int64_t b) {
  std::uint64_t rest;
  DivideUnsigned(Magnitude(a), Magnitude(b), &rest);
  return static_cast<std::int64_t>(a < 0 ? ~rest + 1 : rest);
}

std::int64_t __divmoddi4(std::int64_t a, std::int64_t b, std::int64_t* rest) {
  std::uint64_t r;
  const std::uint64_t q = DivideUnsigned(Magnitude(a), Magnitude(b), &r);
  *rest = static_cast<std::int64_t>(a < 0 ? ~r + 1 : r);
  return static_cast<std::int64_t>((a < 0) != (b < 0) ? ~q + 1 : q);
}

}  // extern "C"
