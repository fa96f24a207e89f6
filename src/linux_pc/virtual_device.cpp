/*
 * Plays a key script against a tick counter: each Idle takes one tick off the front key's delay,
 * and PollKey releases that key at zero.
 */
#include "linux_pc/virtual_device.h"

namespace keyvane {

VirtualDevice& VirtualDevice::Type(std::string_view text) {
  // Without the cast, codes above 127 would be negative where char is signed.
  for (char c : text) Key(CharKey(static_cast<unsigned char>(c)));
  return *this;
}

VirtualDevice& VirtualDevice::Key(KeyStroke key) {
  script_.push_back(Scripted{std::move(key), pending_delay_});
  // Wait(3).Wait(2).Key(k) holds k for 5 idles once it reaches the front; the next key starts from
  // 0.
  pending_delay_ = 0;
  return *this;
}

VirtualDevice& VirtualDevice::Wait(int ticks) {
  pending_delay_ += ticks;
  return *this;
}

std::optional<KeyStroke> VirtualDevice::PollKey() {
  if (script_.empty() || script_.front().delay_ticks > 0) return std::nullopt;
  KeyStroke key = std::move(script_.front().key);
  script_.pop_front();
  idle_without_keys_ = 0;
  return key;
}

void VirtualDevice::Idle(const Frame&) {
  ++now_;
  if (!script_.empty()) {
    if (script_.front().delay_ticks > 0) --script_.front().delay_ticks;
    return;
  }
  // With a limit of 2, the third idle on an empty script throws.
  if (++idle_without_keys_ > stall_limit_) throw KeyScriptExhausted{};
}

void VirtualDevice::Present(const Frame& frame) {
  if (present_hook_) present_hook_(frame);
}

void VirtualDevice::Tone(int frequency_hz, int duration_ticks) {
  tones_.push_back(ToneRecord{frequency_hz, duration_ticks, now_});
}

}  // namespace keyvane
