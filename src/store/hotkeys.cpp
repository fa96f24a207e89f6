#include "store/hotkeys.h"

#include <utility>

namespace keyvane {
namespace {

std::string CodeText(std::string_view key_text, std::size_t index) {
  const unsigned code = index < key_text.size() ? static_cast<unsigned char>(key_text[index]) : 0u;
  return std::to_string(code);
}

// COMMAND.COM acts on these wherever they stand in a batch line, inside quotes or not: it
// redirects at < and >, pipes at |, expands %, and a " would end the driver's quoted text early.
// Control codes could end the line (13, 10), the file (26) or start a sequence of their own (27),
// and shells drop most of them from an echo line. DEL counts with them: it is a control character
// too, and its decimal form reads the same to every console driver.
bool NeedsCode(unsigned char c) {
  return c < 32 || c == 127 || c == '"' || c == '%' || c == '<' || c == '>' || c == '|';
}

}  // namespace

bool IsHotKeyCode(std::int16_t key_code) {
  return (key_code >= -129 && key_code <= -120) || (key_code >= -50 && key_code <= -44) ||
         (key_code >= -38 && key_code <= -30) || (key_code >= -25 && key_code <= -16);
}

char FindKeyName(std::int16_t key_code) {
  for (const HotKeyRow& row : kHotKeyTable) {
    if (row.key_code == key_code) return row.key_name;
  }
  return 0;
}

std::string FirstCodeText(std::string_view key_text) { return CodeText(key_text, 0); }
std::string SecondCodeText(std::string_view key_text) { return CodeText(key_text, 1); }

std::string AppendCommand(std::string chain, std::string_view command) {
  std::string result(std::move(chain));
  if (!result.empty()) result += ";13";
  bool quoted = false;  // inside a quoted piece that is still open
  for (char c : command) {
    const auto code = static_cast<unsigned char>(c);
    if (NeedsCode(code)) {
      if (quoted) result.push_back('"');
      quoted = false;
      result.push_back(';');
      result += std::to_string(code);
    } else {
      if (!quoted) result += ";\"";
      quoted = true;
      result.push_back(c);
    }
  }
  if (quoted) result.push_back('"');
  return result;
}

std::string CloseCommandChain(std::string_view chain) {
  std::string result(chain);
  result += ";13p";
  return result;
}

std::string ComposeLoadLine(std::string_view key_text, std::string_view closed_chain) {
  std::string line(kReassignPrefix);
  line += FirstCodeText(key_text);
  line.push_back(';');
  line += SecondCodeText(key_text);
  line += closed_chain;
  return line;
}

std::string ComposeUnloadLine(std::string_view key_text) {
  std::string line(kReassignPrefix);
  line += FirstCodeText(key_text);
  line.push_back(';');
  line += SecondCodeText(key_text);
  line += ";\"\";10p";
  return line;
}

// The listing counts the bytes for every entry: building them there would cost a string a line.
std::optional<std::size_t> ScanReassignment(std::string_view line, std::string* kept) {
  if (!line.starts_with(kReassignPrefix)) return std::nullopt;
  std::size_t bytes = 0;
  auto keep = [&](char c) {
    ++bytes;
    if (kept) kept->push_back(c);
  };
  std::size_t at = kReassignPrefix.size();
  for (;;) {
    if (at < line.size() && line[at] == '"') {
      while (++at < line.size() && line[at] != '"') keep(line[at]);
      if (at++ == line.size()) return std::nullopt;  // the quote never closes
    } else {
      const std::size_t digits_start = at;
      unsigned code = 0;  // a byte, as the driver keeps it
      for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at)
        code = (code * 10 + static_cast<unsigned>(line[at] - '0')) & 255;
      if (at == digits_start) return std::nullopt;
      keep(static_cast<char>(code));
    }
    if (at >= line.size()) return std::nullopt;
    if (line[at] == 'p') return bytes;
    if (line[at++] != ';') return std::nullopt;
  }
}

std::optional<std::string> ReassignedText(std::string_view line) {
  std::string kept;
  if (!ScanReassignment(line, &kept)) return std::nullopt;
  return kept;
}

std::string CommandsShown(std::string_view line) {
  const std::optional<std::string> kept = ReassignedText(line);
  if (!kept) return std::string(line);
  std::string shown = "C:\\> ";
  // The key's own codes come first: two for an extended key.
  for (std::size_t at = (*kept)[0] == 0 ? 2 : 1; at < kept->size(); ++at) {
    if ((*kept)[at] != '\r') {
      shown.push_back((*kept)[at]);
    } else if (at + 1 < kept->size()) {
      shown += " , ";
    }
  }
  return shown;
}

std::optional<std::string> ReassignedKey(std::string_view line) {
  if (line.substr(0, kReassignPrefix.size()) != kReassignPrefix) return std::nullopt;
  line.remove_prefix(kReassignPrefix.size());
  if (line.substr(0, 2) != "0;") return std::nullopt;
  line.remove_prefix(2);
  unsigned scan = 0;
  std::size_t digits = 0;
  while (digits < line.size() && digits < 4 && line[digits] >= '0' && line[digits] <= '9') {
    scan = scan * 10 + static_cast<unsigned>(line[digits] - '0');
    ++digits;
  }
  if (digits == 0 || digits > 3 || scan > 255 || digits >= line.size() || line[digits] != ';') return std::nullopt;
  std::string key_text(1, '\0');
  key_text.push_back(static_cast<char>(scan));
  return key_text;
}

}  // namespace keyvane
