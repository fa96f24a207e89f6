#include "linux_pc/ansi_driver.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/console.h"

namespace keyvane {
namespace {

constexpr unsigned char kEsc = 27;

// The parameter bytes one sequence may hold before it is consumed and dropped unread. Generous on
// purpose: a reassignment carries whole command lines, and a batch line that echoes one can be long;
// anything beyond this is not a sequence a script means.
constexpr std::size_t kSequenceLimit = 4096;

// Numbers saturate here while they are read; every use clamps or refuses them long before.
constexpr int kNumberCap = 65535;

// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white) to PC colour order, in
// which 1 is blue and 4 is red.
constexpr int kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// ANSI.SYS ends a sequence at a letter only (not at every byte 0x40 to 0x7E, as a terminal does).
bool EndsDriverSequence(unsigned char byte) { return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

struct Parameter {
  enum class Kind { kEmpty, kNumber, kText };
  Kind kind = Kind::kEmpty;
  int number = 0;
  std::string text;
};

struct Parameters {
  char prefix = 0;  // '=' or '?' in front of a mode number
  std::vector<Parameter> list;

  bool HasText() const {
    return std::any_of(list.begin(), list.end(), [](const Parameter& p) { return p.kind == Parameter::Kind::kText; });
  }
  // The number at `index`, `fallback` when it is missing or empty.
  int Number(std::size_t index, int fallback) const {
    if (index >= list.size() || list[index].kind != Parameter::Kind::kNumber) return fallback;
    return list[index].number;
  }
  // A count or a position: missing, empty and 0 all mean 1.
  int Count(std::size_t index) const { return std::max(1, Number(index, 1)); }
};

// Splits the bytes between "ESC [" and the final byte into parameters: each empty, a decimal number
// or one quoted text; anything else in a parameter makes the whole sequence meaningless.
// `parsed` is emptied first and then filled; false when the sequence is meaningless.
bool Parse(std::string_view raw, Parameters& parsed) {
  parsed.prefix = 0;
  parsed.list.clear();
  std::size_t i = 0;
  if (i < raw.size() && (raw[i] == '=' || raw[i] == '?')) parsed.prefix = raw[i++];
  while (true) {
    Parameter parameter;
    if (i < raw.size() && (raw[i] == '"' || raw[i] == '\'')) {
      std::size_t close = raw.find(raw[i], i + 1);
      if (close == std::string_view::npos) return false;
      parameter.kind = Parameter::Kind::kText;
      parameter.text = std::string(raw.substr(i + 1, close - i - 1));
      i = close + 1;
    } else if (i < raw.size() && IsDigit(raw[i])) {
      parameter.kind = Parameter::Kind::kNumber;
      while (i < raw.size() && IsDigit(raw[i])) {
        parameter.number = std::min(kNumberCap, parameter.number * 10 + (raw[i] - '0'));
        ++i;
      }
    }
    if (i < raw.size() && raw[i] != ';') return false;
    parsed.list.push_back(std::move(parameter));
    if (i >= raw.size()) break;
    ++i;  // the ';'
  }
  return true;
}

// A reassignment's parameters run together (each number one character), as Parse and the
// flattening in Dispatch would make them, without building the parameters: a script of many
// entries gives the driver a reassignment a line. False when it reassigns nothing: a prefix, an
// empty parameter, a number over 255, or a sequence Parse refuses.
bool FlatReassignment(std::string_view raw, std::string& flat) {
  flat.clear();
  if (!raw.empty() && (raw[0] == '=' || raw[0] == '?')) return false;
  std::size_t i = 0;
  while (true) {
    if (i < raw.size() && (raw[i] == '"' || raw[i] == '\'')) {
      const std::size_t close = raw.find(raw[i], i + 1);
      if (close == std::string_view::npos) return false;
      flat.append(raw, i + 1, close - i - 1);
      i = close + 1;
    } else if (i < raw.size() && IsDigit(raw[i])) {
      int number = 0;
      while (i < raw.size() && IsDigit(raw[i])) number = std::min(kNumberCap, number * 10 + (raw[i++] - '0'));
      if (number > 255) return false;
      flat.push_back(static_cast<char>(number));
    } else {
      return false;  // an empty parameter, or one that is neither
    }
    if (i >= raw.size()) return true;
    if (raw[i] != ';') return false;
    ++i;
  }
}

}  // namespace

AnsiDriver::AnsiDriver(Console& console, bool installed) : console_(console), installed_(installed) {}

void AnsiDriver::Write(std::string_view bytes) {
  if (bytes.empty()) return;
  // Output is a use of the console: let it settle its start-up scroll before we read the cursor.
  console_.SetHardwareCursor(console_.HardwareRow(), console_.HardwareColumn());
  for (std::size_t at = 0; at < bytes.size();) {
    if (state_ == State::kText) {
      const std::size_t run = GlyphRun(bytes.substr(at));
      if (run > 0) {
        Glyphs(bytes.substr(at, run));
        at += run;
        continue;
      }
    }
    if (state_ == State::kSequence) {
      // The bytes that TakeInSequence would only keep, kept at once.
      const std::size_t run = KeptRun(bytes.substr(at));
      if (run > 0) {
        Keep(bytes.substr(at, run));
        at += run;
        continue;
      }
    }
    Take(static_cast<unsigned char>(bytes[at++]));
  }
}

std::size_t AnsiDriver::KeptRun(std::string_view bytes) const {
  std::size_t run = 0;
  while (run < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[run]);
    if (quote_ != 0) {
      if (byte == '\r' || byte == '\n' || byte == kEsc || byte == static_cast<unsigned char>(quote_)) break;
    } else if (EndsDriverSequence(byte) || byte < 32 || byte == '"' || byte == '\'') {
      break;
    }
    ++run;
  }
  return run;
}

void AnsiDriver::Keep(std::string_view bytes) {
  const std::size_t room = kSequenceLimit - std::min(kSequenceLimit, pending_.size());
  if (bytes.size() > room) overflow_ = true;
  pending_.append(bytes.substr(0, room));
}

std::size_t AnsiDriver::GlyphRun(std::string_view bytes) {
  std::size_t run = 0;
  while (run < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[run]);
    if (byte == kEsc || (byte >= 7 && byte <= 13 && byte != 11 && byte != 12)) break;
    ++run;
  }
  return run;
}

void AnsiDriver::Glyphs(std::string_view bytes) {
  // As Glyph for each byte, the cursor put once at the end (or at a wrap) rather than per byte.
  int row = console_.HardwareRow();
  int column = console_.HardwareColumn();
  const auto attribute = static_cast<std::uint8_t>(attribute_);
  for (char c : bytes) {
    console_.SetCellRaw(row, column, static_cast<unsigned char>(c), attribute);
    if (column < kColumns) {
      ++column;
      continue;
    }
    console_.SetHardwareCursor(row, 1);
    LineFeed();
    row = console_.HardwareRow();
    column = console_.HardwareColumn();
  }
  console_.SetHardwareCursor(row, column);
}

void AnsiDriver::Take(unsigned char byte) {
  if (!installed_) {
    Plain(byte);
    return;
  }
  switch (state_) {
    case State::kText:
      if (byte == kEsc) {
        state_ = State::kEscape;
      } else {
        Plain(byte);
      }
      return;
    case State::kEscape:
      if (byte == '[') {
        state_ = State::kSequence;
        pending_.clear();
        quote_ = 0;
        overflow_ = false;
        return;
      }
      // Not a sequence after all: the ESC shows as what it is, and the byte after it is output
      // as usual (another ESC may start a sequence of its own).
      Glyph(kEsc);
      if (byte == kEsc) return;
      state_ = State::kText;
      Plain(byte);
      return;
    case State::kSequence: TakeInSequence(byte); return;
  }
}

void AnsiDriver::TakeInSequence(unsigned char byte) {
  auto keep = [&] {
    if (pending_.size() < kSequenceLimit) {
      pending_.push_back(static_cast<char>(byte));
    } else {
      overflow_ = true;
    }
  };
  if (quote_ != 0) {
    // A quoted text never spans lines: a line end (or a new ESC) means the closing quote is missing,
    // and the sequence is given up rather than eating the output that follows.
    if (byte == '\r' || byte == '\n' || byte == kEsc) {
      quote_ = 0;
      state_ = State::kText;
      Take(byte);
      return;
    }
    if (byte == static_cast<unsigned char>(quote_)) quote_ = 0;
    keep();
    return;
  }
  if (EndsDriverSequence(byte)) {
    state_ = State::kText;
    if (!overflow_) Dispatch(static_cast<char>(byte));
    pending_.clear();
    return;
  }
  if (byte < 32) {
    // A control byte cannot be part of a sequence: drop what was gathered and act on the byte.
    state_ = State::kText;
    Take(byte);
    return;
  }
  if (byte == '"' || byte == '\'') quote_ = static_cast<char>(byte);
  keep();
}

void AnsiDriver::Plain(unsigned char byte) {
  switch (byte) {
    case 7: console_.device().Beep(); return;
    case 8:
      if (console_.HardwareColumn() > 1)
        console_.SetHardwareCursor(console_.HardwareRow(), console_.HardwareColumn() - 1);
      return;
    case 9:
      // DOS expands a tab into blanks up to the next multiple of 8 columns.
      do {
        Glyph(' ');
      } while ((console_.HardwareColumn() - 1) % 8 != 0);
      return;
    case 10: LineFeed(); return;
    case 13: console_.SetHardwareCursor(console_.HardwareRow(), 1); return;
    default: Glyph(byte); return;
  }
}

void AnsiDriver::Glyph(unsigned char byte) {
  int row = console_.HardwareRow();
  int column = console_.HardwareColumn();
  console_.SetCellRaw(row, column, byte, static_cast<std::uint8_t>(attribute_));
  if (column < kColumns) {
    console_.SetHardwareCursor(row, column + 1);
  } else {
    // The cursor never waits past column 80 in DOS output: it wraps at once.
    console_.SetHardwareCursor(row, 1);
    LineFeed();
  }
}

void AnsiDriver::LineFeed() {
  int row = console_.HardwareRow();
  if (row < kRows) {
    console_.SetHardwareCursor(row + 1, console_.HardwareColumn());
  } else {
    console_.ScrollRaw(1, kRows, static_cast<std::uint8_t>(attribute_));
  }
}

void AnsiDriver::Dispatch(char final_byte) {
  if (final_byte == 'p') {
    if (FlatReassignment(pending_, flat_)) Reassign(flat_);
    return;
  }
  // Kept from one sequence to the next, so that a sequence costs no allocation: the driver runs on
  // one thread, and nothing that Dispatch calls writes output again.
  static Parameters parsed;
  if (!Parse(pending_, parsed)) return;
  // Mode sets (=7h, ?7l, 7h ...) are taken and change nothing here.
  if (final_byte == 'h' || final_byte == 'l') return;
  if (parsed.prefix != 0) return;
  if (parsed.HasText()) return;

  const Parameters& p = parsed;
  const std::uint8_t attribute = static_cast<std::uint8_t>(attribute_);
  int row = console_.HardwareRow();
  int column = console_.HardwareColumn();
  switch (final_byte) {
    case 'A': console_.SetHardwareCursor(std::max(1, row - p.Count(0)), column); break;
    case 'B': console_.SetHardwareCursor(std::min(kRows, row + p.Count(0)), column); break;
    case 'C': console_.SetHardwareCursor(row, std::min(kColumns, column + p.Count(0))); break;
    case 'D': console_.SetHardwareCursor(row, std::max(1, column - p.Count(0))); break;
    case 'H':
    case 'f': console_.SetHardwareCursor(std::min(kRows, p.Count(0)), std::min(kColumns, p.Count(1))); break;
    case 'J':
      // Only 2J (clear the screen, cursor home) is ANSI.SYS's own; 0J and 1J erase from the cursor
      // to the end, or from the start to the cursor, as terminals do, and leave the cursor put.
      switch (p.Number(0, 0)) {
        case 0:
          console_.ClearRaw(row, column, row, kColumns, attribute);
          if (row < kRows) console_.ClearRaw(row + 1, 1, kRows, kColumns, attribute);
          break;
        case 1:
          if (row > 1) console_.ClearRaw(1, 1, row - 1, kColumns, attribute);
          console_.ClearRaw(row, 1, row, column, attribute);
          break;
        case 2:
          console_.ClearRaw(1, 1, kRows, kColumns, attribute);
          console_.SetHardwareCursor(1, 1);
          break;
        default: break;
      }
      break;
    case 'K':
      switch (p.Number(0, 0)) {
        case 0: console_.ClearRaw(row, column, row, kColumns, attribute); break;
        case 1: console_.ClearRaw(row, 1, row, column, attribute); break;
        case 2: console_.ClearRaw(row, 1, row, kColumns, attribute); break;
        default: break;
      }
      break;
    case 'm':
      for (std::size_t i = 0; i < p.list.size(); ++i) SelectRendition(p.Number(i, 0));
      UpdateAttribute();
      break;
    case 's':
      saved_row_ = row;
      saved_column_ = column;
      break;
    case 'u': console_.SetHardwareCursor(saved_row_, saved_column_); break;
    default:
      // Unknown final bytes, and 6n (whose answer would go into the keyboard buffer), do nothing.
      break;
  }
}

void AnsiDriver::Reassign(const std::string& flat) {
  // The parameters, run together, are the key (one character, or 0 and the scan code of an
  // extended key) followed by what it produces from now on.
  if (flat.empty()) return;
  std::size_t key_length = flat[0] == '\0' ? 2 : 1;
  if (flat.size() < key_length) return;
  const std::string key = flat.substr(0, key_length);  // short enough to need no allocation
  // A key given nothing to produce goes back to producing itself.
  if (flat.size() == key_length) {
    key_table_.erase(key);
  } else {
    // A key reassigned again keeps its entry, and the entry's room.
    key_table_[key].assign(flat, key_length);
  }
}

void AnsiDriver::SelectRendition(int code) {
  if (code == 0) {
    foreground_ = 7;
    background_ = 0;
    bold_ = blink_ = reverse_ = concealed_ = false;
  } else if (code == 1) {
    bold_ = true;
  } else if (code == 5) {
    blink_ = true;
  } else if (code == 7) {
    reverse_ = true;
  } else if (code == 8) {
    concealed_ = true;
  } else if (code >= 30 && code <= 37) {
    foreground_ = kPcColour[code - 30];
  } else if (code >= 40 && code <= 47) {
    background_ = kPcColour[code - 40];
  }
  // Anything else (4 underline, which a colour screen cannot show, among them) changes nothing.
}

void AnsiDriver::UpdateAttribute() {
  int foreground = foreground_;
  int background = background_;
  if (reverse_) std::swap(foreground, background);
  int attribute = background << 4;
  if (concealed_) {
    attribute |= background;  // the text in the colour of its background
  } else {
    attribute |= foreground;
    if (bold_) attribute |= 8;
  }
  if (blink_) attribute |= 0x80;
  attribute_ = attribute;
}

}  // namespace keyvane
