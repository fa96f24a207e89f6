// Fuzz target: ReadTextEntry, the entry field of the add dialogue (the console's line editor under
// it, and the rules that take one text from a typed line).
//
// The keys come from the input; the line editor (tested on its own by its table) says what each typed
// line is, the text rules are written out here anew from the rules the dialogue follows, and the
// program must agree with both. Invariants, each checked below (a broken one aborts):
//  1. No crash, no undefined behaviour, wherever the entry starts on the screen and however long
//     the lines get (255 characters at most; the rest is refused with a beep).
//  2. Each ReadTextEntry gives exactly the text of the first typed line that keeps the rules:
//     leading blanks skipped; a text that opens with a double quote runs to the next one (or the
//     end of the line) and only blanks may follow it; any other text is the rest of the line without
//     its trailing blanks and holds no comma. A line that breaks them is refused and typed again.
//  3. It takes no key past the Enter of that line (the next entry gets them); Ctrl+C ends the entry
//     (a break) and nothing else does; the cursor is shown while a key is awaited and hidden again afterwards.
//  4. ReadLine beeps once for each key the editor refuses, and at no other time.
//  5. At every wait for a key, the screen shows the line as the editor has it after the keys read
//     so far, from where the line starts up to the cursor and on to the line's end. Not checked
//     for a line that starts on row 25: only rows 1 to 24 scroll, so once such a line wraps, the
//     echo scrolls rows that do not hold it and the start of the line stays behind on row 25 (the
//     program itself never reads a line there).
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "pc/console.h"
#include "pc/line_editor.h"
#include "pc/pc_keys.h"
#include "linux_pc/virtual_device.h"
#include "screens/text_entry.h"

namespace keyvane::fuzz {
namespace {

// Checks the cursor at every wait for a key, and hands the screen to `on_wait`.
class WatchingDevice : public VirtualDevice {
 public:
  bool waited_with_hidden_cursor = false;
  std::function<void(const Frame&)> on_wait;
  void Idle(const Frame& frame) override {
    if (!frame.cursor_shown) waited_with_hidden_cursor = true;
    if (on_wait) on_wait(frame);
    VirtualDevice::Idle(frame);
  }
};

KeyStroke KeyOf(Input& input) {
  const std::uint8_t b = input.Byte();
  switch (b) {
    case 0x00:
    case 0x10:
    case 0x11: return CharKey(key_char::kEnter);
    case 0x01: return CharKey(key_char::kBackspace);
    case 0x02: return CharKey(key_char::kTab);
    case 0x03: return CharKey(key_char::kEsc);
    case 0x04: return ScanKey(scan_code::kLeft);
    case 0x05: return ScanKey(scan_code::kRight);
    case 0x06: return ScanKey(scan_code::kHome);
    case 0x07: return ScanKey(scan_code::kEnd);
    case 0x08: return ScanKey(scan_code::kIns);
    case 0x09: return ScanKey(scan_code::kDel);
    case 0x0A: return CharKey(key_char::kCtrlC);
    case 0x0B: return CharKey(static_cast<unsigned char>(1 + input.Byte() % 31));   // any control key
    case 0x0C: return ScanKey(static_cast<unsigned char>(1 + input.Byte() % 255));  // any extended key
    case 0x0D: return CharKey('"');
    case 0x0E: return CharKey(',');
    case 0x0F: return CharKey(' ');
    default: return CharKey(b);
  }
}

std::optional<std::string> TextRule(const std::string& line) {
  std::size_t start = 0;
  while (start < line.size() && line[start] == ' ') ++start;
  const std::string rest = line.substr(start);
  if (rest.empty()) return std::string();
  if (rest[0] == '"') {
    std::size_t close = rest.find('"', 1);
    if (close == std::string::npos) return rest.substr(1);
    for (std::size_t i = close + 1; i < rest.size(); ++i)
      if (rest[i] != ' ') return std::nullopt;
    return rest.substr(1, close - 1);
  }
  if (rest.find(',') != std::string::npos) return std::nullopt;
  std::size_t end = rest.size();
  while (end > 0 && rest[end - 1] == ' ') --end;
  return rest.substr(0, end);
}

void Run(Input& input) {
  const std::uint8_t where = input.Byte();
  const std::uint8_t prompt_kind = input.Byte();
  std::vector<KeyStroke> keys;
  std::vector<bool> pause_before;
  while (!input.empty()) {
    keys.push_back(KeyOf(input));
    pause_before.push_back(keys.size() % 13 == 0);
  }

  WatchingDevice device;
  device.set_stall_limit(1);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (pause_before[i]) device.Wait(1);
    device.Key(keys[i]);
  }
  Console console(device, Frame{});
  console.SetColor(7);
  console.MoveCursor(1 + where % 25, 1 + where / 25 % 80);
  static const char* kPrompts[] = {"", "            C:\\> ", "? ",
                                   "A long prompt that itself takes up more than half of a row: "};
  const std::string prompt = kPrompts[prompt_kind % 4];

  // What the rules give, entry by entry, and how many keys each takes.
  struct Expected {
    std::optional<std::string> text;  // nothing: a break
    std::size_t keys_after = 0;       // keys still waiting once it has ended
  };
  std::vector<Expected> expected;
  int refusals = 0;  // keys refused, up to the break if there is one
  {
    LineEditor editor;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const LineEditor::Step step = editor.Take(keys[i]);
      if (step.refused) ++refusals;
      if (step.end == LineEditor::End::kNone) continue;
      if (step.end == LineEditor::End::kBreak) {
        expected.push_back({std::nullopt, keys.size() - i - 1});
        break;
      }
      if (std::optional<std::string> text = TextRule(editor.line())) expected.push_back({*text, keys.size() - i - 1});
      editor = LineEditor{};
    }
  }

  auto show = [&] {
    std::string out = "keys:";
    for (const KeyStroke& key : keys) out += " " + Visible(key.text);
    return out;
  };
  auto check_beeps = [&] {
    FUZZ_CHECK(device.beeps() == refusals,
               std::to_string(device.beeps()) + " beeps for " + std::to_string(refusals) + " refused keys\n" + show());
  };
  // Invariant 5. The console takes every key that has come before it waits, so at a wait the keys
  // read are all those the device has given; the editor follows them, a fresh one for each line.
  LineEditor echoed;
  std::size_t fed = 0;
  // Only the first line can start on row 25: every later one starts below a line break.
  bool may_start_on_row_25 = where % 25 == 24;
  device.on_wait = [&](const Frame& frame) {
    for (const std::size_t read = keys.size() - device.keys_left(); fed < read; ++fed) {
      if (echoed.Take(keys[fed]).end != LineEditor::End::kEnter) continue;
      echoed = LineEditor{};
      may_start_on_row_25 = false;
    }
    if (may_start_on_row_25) return;
    const std::string& line = echoed.line();
    const long start = (frame.cursor_row - 1) * kColumns + frame.cursor_column - 1 - static_cast<long>(echoed.cursor());
    FUZZ_CHECK(start >= 0, "the cursor " + std::to_string(echoed.cursor()) + " places into " + Visible(line) +
                               " stands before the screen\n" + show());
    for (std::size_t i = 0; i < line.size() && start + static_cast<long>(i) < kRows * kColumns; ++i) {
      const Cell& cell = frame.cells[static_cast<std::size_t>(start) + i];
      FUZZ_CHECK(cell.character == static_cast<unsigned char>(line[i]),
                 "place " + std::to_string(i) + " of " + Visible(line) + " shows " + std::to_string(cell.character) +
                     " (cursor at " + std::to_string(echoed.cursor()) + ")\n" + show());
    }
  };
  for (const Expected& e : expected) {
    std::optional<std::string> got;
    bool broke = false;
    try {
      got = ReadTextEntry(console, prompt);
    } catch (const BreakRequested&) {
      broke = true;
    }
    FUZZ_CHECK(broke == !e.text.has_value(),
               std::string(broke ? "a break" : "no break") + " where the rules say otherwise\n" + show());
    FUZZ_CHECK(!device.waited_with_hidden_cursor, "a key awaited with the cursor hidden\n" + show());
    FUZZ_CHECK(!console.frame().cursor_shown, "the cursor left shown\n" + show());
    // Keys typed ahead wait in the console's buffer, so the device's count says only that no entry
    // read keys that had not come yet; the entries after this one show that none was read past it.
    FUZZ_CHECK(device.keys_left() <= e.keys_after, "keys left: " + std::to_string(device.keys_left()) + ", more than " +
                                                       std::to_string(e.keys_after) + "\n" + show());
    FUZZ_CHECK(console.CursorRow() >= 1 && console.CursorRow() <= kRows, show());
    if (broke) {
      check_beeps();
      return;
    }
    FUZZ_CHECK(got == e.text, "gave " + Visible(*got) + " not " + Visible(*e.text) + "\n" + show());
  }
  // Past the last whole entry the keys run out: the entry waits for more and the script ends.
  bool ran_out = false;
  try {
    ReadTextEntry(console, prompt);
  } catch (const KeyScriptExhausted&) {
    ran_out = true;
  }
  FUZZ_CHECK(ran_out, "an entry without its Enter\n" + show());
  check_beeps();
}

}  // namespace
}  // namespace keyvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  keyvane::fuzz::Input input(data, size);
  keyvane::fuzz::Run(input);
  return 0;
}
