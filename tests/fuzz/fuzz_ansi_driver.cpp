// Fuzz target: the console driver's sequence parser and its keyboard reassignment table.
//
// Invariants, each checked below (a broken one aborts):
//  1. Any bytes, written in any pieces: no crash, no undefined behaviour; the cursor stays on the
//     screen; every key in the reassignment table is one character, or character 0 and a second
//     one, and produces at least one character. Without the driver the table stays empty.
//  2. The screen, the cursor, the beeps and the table do not depend on how the writes cut the bytes.
//  3. After any bytes at all, the driver is itself again at the next "ESC [": a well-formed sequence
//     that only moves the cursor, saves or restores it, sets colours or modes, or reassigns a key,
//     changes no cell of the screen (no sequence shows as text), puts the cursor where ANSI.SYS puts
//     it, and leaves the table as ANSI.SYS would; a malformed reassignment (an empty parameter, a code
//     above 255) changes nothing. Printable text after them shows as itself.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "linux_pc/ansi_driver.h"
#include "pc/console.h"
#include "linux_pc/virtual_device.h"
#include "support/virtual_pc.h"

namespace keyvane::fuzz {
namespace {

using Table = std::map<std::string, std::string>;

Frame StartScreen(Rng& rng) {
  Frame frame;
  for (Cell& cell : frame.cells)
    cell = Cell{static_cast<std::uint8_t>(rng.Next()), static_cast<std::uint8_t>(rng.Next())};
  // Row 25 included: the console's start-up scroll then comes with the first write.
  frame.cursor_row = 1 + static_cast<int>(rng.Below(kRows));
  frame.cursor_column = 1 + static_cast<int>(rng.Below(kColumns));
  return frame;
}

void CheckSane(const support::ConsoleOnDriver& pc, const std::string& context) {
  FUZZ_CHECK(pc.console.HardwareRow() >= 1 && pc.console.HardwareRow() <= kRows, context);
  FUZZ_CHECK(pc.console.HardwareColumn() >= 1 && pc.console.HardwareColumn() <= kColumns, context);
  if (!pc.driver.installed()) FUZZ_CHECK(pc.driver.key_table().empty(), "a table without the driver: " + context);
  for (const auto& [key, produced] : pc.driver.key_table()) {
    bool plain = key.size() == 1;
    bool extended = key.size() == 2 && key[0] == '\0';
    FUZZ_CHECK(plain || extended, "table key " + Visible(key) + " after " + context);
    FUZZ_CHECK(!produced.empty(), "table key " + Visible(key) + " produces nothing after " + context);
  }
}

bool SameScreen(const support::ConsoleOnDriver& a, const support::ConsoleOnDriver& b) {
  return a.console.frame().cells == b.console.frame().cells && a.console.HardwareRow() == b.console.HardwareRow() &&
         a.console.HardwareColumn() == b.console.HardwareColumn();
}

// A well-formed sequence that draws nothing, with what ANSI.SYS does with the cursor and the table.
struct Model {
  int row = 1, column = 1;
  int saved_row = 1, saved_column = 1;
  Table table;
};

std::string Number(int n) { return std::to_string(n); }

// A count parameter: absent, empty, 0 (all mean 1) or a number, sometimes a large one.
std::optional<int> CountParameter(Input& input) {
  std::uint8_t b = input.Byte();
  switch (b % 5) {
    case 0: return std::nullopt;
    case 1: return 0;
    case 2: return 1 + b / 5 % 30;
    case 3: return 70 + b / 5;
    default: return 1 + input.Word();
  }
}
int CountOf(std::optional<int> n) { return !n || *n == 0 ? 1 : std::min(*n, 65535); }
std::string Text(std::optional<int> n) { return n ? Number(*n) : std::string(); }

// One quoted text of the characters a key may produce: anything but the quote, CR, LF and ESC.
std::string QuotedText(Input& input, char quote) {
  std::string text;
  std::size_t length = input.Byte() % 12;
  for (std::size_t i = 0; i < length; ++i) {
    char c = static_cast<char>(input.Byte());
    if (c == quote || c == '\r' || c == '\n' || c == '\x1b') c = 'q';
    text.push_back(c);
  }
  return text;
}

// Builds one sequence from the input, applies ANSI.SYS's rule for it to `model`, and returns it.
std::string NextSequence(Input& input, Model& model) {
  const std::uint8_t kind = input.Byte();
  switch (kind % 9) {
    case 0: {  // cursor up, down, right, left
      static const char kFinal[] = "ABCD";
      char final_byte = kFinal[input.Byte() % 4];
      std::optional<int> n = CountParameter(input);
      int count = CountOf(n);
      if (final_byte == 'A') model.row = std::max(1, model.row - count);
      if (final_byte == 'B') model.row = std::min(kRows, model.row + count);
      if (final_byte == 'C') model.column = std::min(kColumns, model.column + count);
      if (final_byte == 'D') model.column = std::max(1, model.column - count);
      return "\x1b[" + Text(n) + final_byte;
    }
    case 1: {  // cursor position: H or f, row and column each absent, empty, 0 or a number
      char final_byte = input.Byte() % 2 ? 'H' : 'f';
      std::optional<int> row = CountParameter(input);
      std::optional<int> column = CountParameter(input);
      std::uint8_t form = input.Byte() % 3;
      model.row = std::min(kRows, CountOf(row));
      model.column = form == 0 ? 1 : std::min(kColumns, CountOf(column));
      if (form == 0) return "\x1b[" + Text(row) + final_byte;
      return "\x1b[" + Text(row) + ";" + Text(column) + final_byte;
    }
    case 2:
      model.saved_row = model.row;
      model.saved_column = model.column;
      return "\x1b[s";
    case 3:
      model.row = model.saved_row;
      model.column = model.saved_column;
      return "\x1b[u";
    case 4: {  // graphic rendition: colours, bold, blink, reverse, conceal, unknown codes
      std::string s = "\x1b[";
      std::size_t count = input.Byte() % 5;
      for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) s += ";";
        s += Number(input.Byte() % 50);
      }
      return s + "m";
    }
    case 5: {  // modes, with and without their prefix
      static const char* kPrefix[] = {"", "=", "?"};
      return std::string("\x1b[") + kPrefix[input.Byte() % 3] + Number(input.Byte() % 20) +
             (input.Byte() % 2 ? "h" : "l");
    }
    case 6: {  // a final letter that means nothing to the driver
      static const char kUnknown[] = "EFGILMNOPQRSTVWXYZabcdegijknoqrtvwxyz";
      std::string s = "\x1b[";
      if (input.Byte() % 2) s += Number(input.Byte());
      return s + kUnknown[input.Byte() % (sizeof kUnknown - 1)];
    }
    case 7: {  // a reassignment: the key, then numbers and quoted texts
      std::string key;
      std::string s = "\x1b[";
      std::uint8_t form = input.Byte();
      if (form % 3 == 0) {
        int code = 1 + input.Byte() % 255;
        key = std::string(1, static_cast<char>(code));
        s += Number(code);
      } else if (form % 3 == 1) {
        int scan = input.Byte();
        key = std::string(1, '\0') + static_cast<char>(scan);
        s += "0;" + Number(scan);
      } else {
        // The key given as a quoted character.
        char c = static_cast<char>('a' + input.Byte() % 26);
        key = std::string(1, c);
        s += std::string("\"") + c + "\"";
      }
      std::string produced;
      std::size_t parts = input.Byte() % 4;
      for (std::size_t i = 0; i < parts; ++i) {
        s += ";";
        std::uint8_t part = input.Byte();
        if (part % 3 == 0) {
          int code = input.Byte();
          s += Number(code);
          produced.push_back(static_cast<char>(code));
        } else {
          char quote = part % 3 == 1 ? '"' : '\'';
          std::string text = QuotedText(input, quote);
          s += quote + text + quote;
          produced += text;
        }
      }
      if (produced.empty()) {
        model.table.erase(key);
      } else {
        model.table[key] = produced;
      }
      return s + "p";
    }
    default: {  // a reassignment the driver must refuse whole: an empty parameter or a code past 255
      std::string s = "\x1b[" + Number(1 + input.Byte() % 255) + ";";
      s += input.Byte() % 2 ? std::string(";65") : Number(256 + input.Byte());
      return s + ";\"x\"p";
    }
  }
}

void Run(Input& input) {
  const std::uint8_t flags = input.Byte();
  const bool installed = flags % 8 != 0;
  Rng rng(input.Byte());
  const Frame start = StartScreen(rng);
  const std::string garbage(input.Bytes(input.Word()));
  const std::string context = "after " + Visible(garbage);  // once per input: cheap enough

  // 1 and 2: the garbage at once, and in pieces.
  support::ConsoleOnDriver whole(installed, start);
  whole.driver.Write(garbage);
  CheckSane(whole, context);
  support::ConsoleOnDriver pieces(installed, start);
  for (std::size_t at = 0; at < garbage.size();) {
    std::size_t n = 1 + rng.Below(rng.Below(4) == 0 ? 512 : 8);
    pieces.driver.Write(std::string_view(garbage).substr(at, n));
    at += n;
  }
  CheckSane(pieces, context);
  FUZZ_CHECK(SameScreen(whole, pieces), "the screen differs with the writes cut otherwise, " + context);
  FUZZ_CHECK(whole.driver.key_table() == pieces.driver.key_table(), "the table differs in pieces, " + context);
  FUZZ_CHECK(whole.device.beeps() == pieces.device.beeps(), "the beeps differ in pieces, " + context);
  if (!installed) return;

  // 3: a sequence that saves the cursor settles whatever the garbage left half done (a lone ESC of
  // its end shows now, as it would before any byte that is not '[').
  whole.driver.Write("\x1b[s");
  Model model;
  model.row = model.saved_row = whole.console.HardwareRow();
  model.column = model.saved_column = whole.console.HardwareColumn();
  model.table = whole.driver.key_table();
  const auto cells = whole.console.frame().cells;
  std::string written;
  while (input.left() > 1) {
    const std::string sequence = NextSequence(input, model);
    written += sequence;
    whole.driver.Write(sequence);
    auto here = [&] { return "sequence " + Visible(sequence) + " after " + Visible(written) + "\n" + context; };
    FUZZ_CHECK(whole.console.frame().cells == cells, "a sequence changed the screen: " + here());
    FUZZ_CHECK(whole.console.HardwareRow() == model.row && whole.console.HardwareColumn() == model.column,
               "cursor at " + std::to_string(whole.console.HardwareRow()) + "," +
                   std::to_string(whole.console.HardwareColumn()) + " not " + std::to_string(model.row) + "," +
                   std::to_string(model.column) + ": " + here());
    FUZZ_CHECK(whole.driver.key_table() == model.table, "the table is not as ANSI.SYS leaves it: " + here());
  }

  // Text that fits in the rest of the row shows as itself.
  std::string text;
  // (Short of column 80, whose character would wrap the cursor and might scroll the screen.)
  for (std::size_t i = 0; static_cast<int>(i) < kColumns - model.column && i < 20; ++i)
    text.push_back(static_cast<char>('!' + (i * 7 + model.column) % 90));
  whole.driver.Write(text);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Cell& cell = whole.console.frame().at(model.row, model.column + static_cast<int>(i));
    FUZZ_CHECK(cell.character == static_cast<std::uint8_t>(text[i]), "text after the sequences " + Visible(written));
  }
}

}  // namespace
}  // namespace keyvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  keyvane::fuzz::Input input(data, size);
  keyvane::fuzz::Run(input);
  return 0;
}
