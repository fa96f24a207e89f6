// The terminal device on a real terminal: keyvane_termcheck runs in tmux, keys go in with
// send-keys, and capture-pane shows what the terminal holds; afterwards the terminal must be as it
// was before (termios, main screen, cursor shown), however the program ended.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "linux_pc/cp437.h"
#include "support/temp_folder.h"
#include "support/tmux.h"

namespace keyvane {
namespace {

namespace fs = std::filesystem;
using support::HaveTmux;

std::string Quote(const std::string& text) { return support::Quoted(text); }

struct Result {
  std::string output;
  int status = -1;
};

Result Shell(const std::string& command) {
  Result result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  int raw = ::pclose(pipe);
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return result;
}

std::string TermcheckBinary() {
#ifdef KEYVANE_TERMCHECK_BINARY
  return KEYVANE_TERMCHECK_BINARY;
#else
  return (fs::path(KEYVANE_BINARY).parent_path() / "keyvane_termcheck").string();
#endif
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Polls until `done` holds; never a fixed sleep. Generous, since CI machines are slow.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
  auto give_up = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < give_up) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// The pane's script: the terminal's settings before and after, and the exit status on screen.
// With `while_stopped`, the shell runs with job control: when termcheck stops, the shell runs those
// commands, waits for the test to say go, and brings the job back with fg.
std::string Script(const fs::path& dir, const std::string& environment, const std::string& while_stopped = "") {
  std::string d = Quote(dir.string());
  std::string s;
  if (!while_stopped.empty()) s += "set -m\n";
  s += "stty -g > " + d + "/before\n";
  s += "echo BEFORE-RUN\n";
  s += "env -u COLORTERM TERM=xterm-256color " + environment + " " + Quote(TermcheckBinary()) + "\n";
  s += "echo \"EXIT $?\"\n";
  if (!while_stopped.empty()) {
    s += while_stopped + "\n";
    s += "while [ ! -e " + d + "/go ]; do sleep 0.02; done\n";
    s += "fg\n";
    s += "echo \"EXIT $?\"\n";
  }
  s += "stty -g > " + d + "/after\n";
  s += "exec sleep 600\n";
  return s;
}

// The glyph rows as termcheck paints them: "XX:" then 32 glyphs then "|".
std::string GlyphRow(int line) {
  static const char kHex[] = "0123456789ABCDEF";
  int first = line * 32;
  std::string s{kHex[first >> 4], kHex[first & 15], ':'};
  for (int k = 0; k < 32; ++k) AppendUtf8(s, Cp437ToUnicode(static_cast<std::uint8_t>(first + k)));
  return s + "|";
}

class TerminalTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(fs::exists(TermcheckBinary())) << TermcheckBinary() << " was not built";
  }

  // Runs termcheck and waits for its first screen; gives its process id.
  pid_t StartTermcheck(const std::string& environment = "", const std::string& while_stopped = "") {
    std::ofstream(dir_ / "run.sh") << Script(dir_.path(), environment, while_stopped);
    tmux_.StartCommand("bash " + Quote((dir_ / "run.sh").string()), 100, 30);
    EXPECT_TRUE(WaitUntil([&] { return tmux_.Shows("#0 READY"); })) << tmux_.Capture();
    std::string title = tmux_.Line(1);
    auto at = title.find("PID ");
    if (at == std::string::npos) return -1;
    return static_cast<pid_t>(std::stol(title.substr(at + 4)));
  }

  void ExpectKey(const std::string& keys, const std::string& row_text) {
    tmux_.Keys(keys);
    EXPECT_TRUE(WaitUntil([&] { return tmux_.Line(20) == row_text; }))
        << "after send-keys " << keys << ", row 20 shows '" << tmux_.Line(20) << "'";
  }

  // The terminal as the user had it: settings, main screen, cursor shown. After fg, bash itself
  // puts back the settings it had when it continued the job, so there only the screen can tell.
  void ExpectRestored(const std::string& settings_file = "after", bool compare_settings = true) {
    if (compare_settings) {
      EXPECT_TRUE(WaitUntil([&] { return !ReadFile(dir_.path() / settings_file).empty(); }));
      EXPECT_EQ(ReadFile(dir_.path() / "before"), ReadFile(dir_.path() / settings_file));
    }
    EXPECT_EQ(tmux_.Display("#{alternate_on}"), "0");
    EXPECT_EQ(tmux_.Display("#{cursor_flag}"), "1");
    EXPECT_TRUE(tmux_.Shows("BEFORE-RUN")) << "the main screen should be back:\n" << tmux_.Capture();
  }

  support::TempFolder dir_{"keyvane-term"};
  support::Tmux tmux_;
};

// A cell as capture-pane -e shows it.
struct ShownCell {
  std::string glyph;
  std::string foreground = "default";
  std::string background = "default";
  bool blink = false;
};

// Reads one line of capture-pane -e: UTF-8 text and the SGR sequences tmux writes before it. tmux
// writes only what differs from the cell before, across line ends too, so `pen` carries over.
std::vector<ShownCell> ParseEscapedLine(const std::string& line, ShownCell& pen) {
  std::vector<ShownCell> cells;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      std::size_t j = i + 2;
      std::vector<int> params(1, 0);
      while (j < line.size() && (std::isdigit(static_cast<unsigned char>(line[j])) || line[j] == ';')) {
        if (line[j] == ';') {
          params.push_back(0);
        } else {
          params.back() = params.back() * 10 + (line[j] - '0');
        }
        ++j;
      }
      if (j < line.size() && line[j] == 'm') {
        for (std::size_t k = 0; k < params.size(); ++k) {
          int n = params[k];
          if (n == 0) {
            pen = ShownCell{};
          } else if (n == 5) {
            pen.blink = true;
          } else if (n == 25) {
            pen.blink = false;
          } else if (n >= 30 && n <= 37) {
            pen.foreground = "ansi " + std::to_string(n - 30);
          } else if (n >= 90 && n <= 97) {
            pen.foreground = "ansi " + std::to_string(n - 90 + 8);
          } else if (n >= 40 && n <= 47) {
            pen.background = "ansi " + std::to_string(n - 40);
          } else if (n >= 100 && n <= 107) {
            pen.background = "ansi " + std::to_string(n - 100 + 8);
          } else if (n == 39) {
            pen.foreground = "default";
          } else if (n == 49) {
            pen.background = "default";
          } else if ((n == 38 || n == 48) && k + 1 < params.size()) {
            std::string colour;
            if (params[k + 1] == 2 && k + 4 < params.size()) {
              char hex[8];
              std::snprintf(hex, sizeof hex, "%02X%02X%02X", params[k + 2] & 0xFF, params[k + 3] & 0xFF,
                            params[k + 4] & 0xFF);
              colour = std::string("rgb ") + hex;
              k += 4;
            } else if (params[k + 1] == 5 && k + 2 < params.size()) {
              colour = "256 " + std::to_string(params[k + 2]);
              k += 2;
            }
            (n == 38 ? pen.foreground : pen.background) = colour;
          }
        }
      }
      i = j + 1;
      continue;
    }
    auto b = static_cast<unsigned char>(line[i]);
    std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    ShownCell cell = pen;
    cell.glyph = line.substr(i, length);
    cells.push_back(cell);
    i += length;
  }
  return cells;
}

// Every row of capture-pane -e, rows counted from 1.
std::vector<std::vector<ShownCell>> ParseEscapedScreen(const std::vector<std::string>& lines) {
  std::vector<std::vector<ShownCell>> rows(1);
  ShownCell pen;
  for (const std::string& line : lines) rows.push_back(ParseEscapedLine(line, pen));
  return rows;
}

std::string ExpectedColour(int pc, bool true_color) {
  static const int kAnsi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  static const char* kRgb[16] = {"000000", "0000AA", "00AA00", "00AAAA", "AA0000", "AA00AA", "AA5500", "AAAAAA",
                                 "555555", "5555FF", "55FF55", "55FFFF", "FF5555", "FF55FF", "FFFF55", "FFFFFF"};
  return true_color ? std::string("rgb ") + kRgb[pc] : "ansi " + std::to_string(kAnsi[pc]);
}

void ExpectCell(const std::vector<ShownCell>& cells, std::size_t column, const std::string& glyph, int attribute,
                bool true_color) {
  ASSERT_LT(column - 1, cells.size());
  const ShownCell& cell = cells[column - 1];
  EXPECT_EQ(cell.glyph, glyph) << "column " << column;
  EXPECT_EQ(cell.foreground, ExpectedColour(attribute & 15, true_color)) << "column " << column;
  EXPECT_EQ(cell.background, ExpectedColour((attribute >> 4) & 7, true_color)) << "column " << column;
  EXPECT_EQ(cell.blink, (attribute & 0x80) != 0) << "column " << column;
}

class TerminalTmuxColours : public TerminalTmux, public ::testing::WithParamInterface<bool> {};

TEST_P(TerminalTmuxColours, ShowsGlyphsAndColoursAndReadsKeys) {
  bool true_color = GetParam();
  StartTermcheck(true_color ? "COLORTERM=truecolor" : "");
  EXPECT_EQ(tmux_.Display("#{alternate_on}"), "1");
  EXPECT_EQ(tmux_.Display("#{cursor_flag}"), "0");

  for (int line = 0; line < 8; ++line) EXPECT_EQ(tmux_.Line(3 + line), GlyphRow(line)) << "glyph row " << line;

  auto rows = ParseEscapedScreen(tmux_.Lines(true));
  ASSERT_GE(rows.size(), 15u);
  const auto& foregrounds = rows[12];
  for (int n = 0; n < 16; ++n)
    ExpectCell(foregrounds, 4 + n, std::string(1, static_cast<char>('a' + n)), n, true_color);
  const auto& backgrounds = rows[13];
  for (int n = 0; n < 8; ++n)
    ExpectCell(backgrounds, 4 + n, std::string(1, static_cast<char>('A' + n)), 0x0F | (n << 4), true_color);
  const auto& blinking = rows[14];
  ExpectCell(blinking, 7, "Z", 0x8E, true_color);
  ExpectCell(blinking, 8, "W", 0xF1, true_color);
  ExpectCell(blinking, 1, "B", 0x07, true_color);

  ExpectKey("M-a", "#1 KEY 0 30 SHIFT 0");
  ExpectKey("M-0", "#2 KEY 0 129 SHIFT 0");
  ExpectKey("S-Home", "#3 KEY 0 71 SHIFT 2");
  ExpectKey("F1", "#4 KEY 0 59 SHIFT 0");
  ExpectKey("M-Z", "#5 KEY 0 44 SHIFT 2");
  ExpectKey("C-Left", "#6 KEY 0 115 SHIFT 0");
  ExpectKey("M-Up", "#7 KEY 0 152 SHIFT 0");
  ExpectKey("S-F5", "#8 KEY 0 88 SHIFT 2");
  ExpectKey("F12", "#9 KEY 0 134 SHIFT 0");
  ExpectKey("DC", "#10 KEY 0 83 SHIFT 0");
  ExpectKey("BSpace", "#11 KEY 8 SHIFT 0");
  ExpectKey("Enter", "#12 KEY 13 SHIFT 0");
  ExpectKey("C-c", "#13 KEY 3 SHIFT 0");
  ExpectKey("-l " + Quote("\xc3\xa9"), "#14 KEY 130 SHIFT 0");
  ExpectKey("Escape", "#15 KEY 27 SHIFT 0");
  tmux_.Keys("q");

  EXPECT_TRUE(WaitUntil([&] { return tmux_.Shows("EXIT 0"); })) << tmux_.Capture();
  ExpectRestored();
  // The farewell stays on the main screen, in UTF-8, one line under the other.
  auto lines = tmux_.Lines();
  auto at = std::find(lines.begin(), lines.end(), "BEFORE-RUN");
  ASSERT_NE(at, lines.end()) << tmux_.Capture();
  ASSERT_GE(lines.end() - at, 4);
  EXPECT_EQ(at[1], "TERMCHECK FAREWELL \xc3\x9c");
  EXPECT_EQ(at[2], "SECOND LINE");
  EXPECT_EQ(at[3], "EXIT 0");
}

INSTANTIATE_TEST_SUITE_P(Terminal, TerminalTmuxColours, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param_info) {
                           return std::string(param_info.param ? "TrueColor" : "Ansi16");
                         });

struct SignalCase {
  const char* name;
  int signal;
  bool ending;  // dies with the status of that signal; a crash may go through a sanitizer's report
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class TerminalTmuxSignals : public TerminalTmux, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(TerminalTmuxSignals, PutTheTerminalBack) {
  const SignalCase& c = GetParam();
  pid_t pid = StartTermcheck();
  ASSERT_GT(pid, 0) << tmux_.Capture();
  ExpectKey("M-a", "#1 KEY 0 30 SHIFT 0");
  ASSERT_EQ(::kill(pid, c.signal), 0);
  std::string expected = c.ending ? "EXIT " + std::to_string(128 + c.signal) : "EXIT ";
  EXPECT_TRUE(WaitUntil([&] { return tmux_.Shows(expected); })) << tmux_.Capture();
  ExpectRestored();
  EXPECT_FALSE(tmux_.Shows("EXIT 0")) << tmux_.Capture();
}

INSTANTIATE_TEST_SUITE_P(Terminal, TerminalTmuxSignals,
                         ::testing::Values(SignalCase{"Term", SIGTERM, true}, SignalCase{"Hup", SIGHUP, true},
                                           SignalCase{"Int", SIGINT, true}, SignalCase{"Segv", SIGSEGV, false},
                                           SignalCase{"Abrt", SIGABRT, false}),
                         [](const ::testing::TestParamInfo<SignalCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

// Stopped from the job-control shell: the terminal is the shell's while stopped; on fg the screen
// is taken again and painted whole.
TEST_F(TerminalTmux, StopAndContinue) {
  pid_t pid = StartTermcheck("", "stty -g > " + Quote((dir_.path() / "stopped").string()));
  ASSERT_GT(pid, 0) << tmux_.Capture();
  ExpectKey("M-a", "#1 KEY 0 30 SHIFT 0");
  ASSERT_EQ(::kill(pid, SIGTSTP), 0);
  EXPECT_TRUE(WaitUntil([&] { return tmux_.Shows("EXIT 148"); })) << tmux_.Capture();
  ExpectRestored("stopped");

  std::ofstream(dir_.path() / "go") << "go";
  EXPECT_TRUE(WaitUntil([&] { return tmux_.Display("#{alternate_on}") == "1" && tmux_.Line(3) == GlyphRow(0); }))
      << tmux_.Capture();
  EXPECT_EQ(tmux_.Line(20), "#1 KEY 0 30 SHIFT 0");
  EXPECT_EQ(tmux_.Display("#{cursor_flag}"), "0");
  ExpectKey("M-b", "#2 KEY 0 48 SHIFT 0");
  ExpectKey("Escape", "#3 KEY 27 SHIFT 0");
  tmux_.Keys("q");
  EXPECT_TRUE(WaitUntil([&] { return tmux_.Shows("EXIT 0"); })) << tmux_.Capture();
  ExpectRestored("after", false);
}

// SIGSTOP cannot be caught: the terminal stays raw and on the alternate screen while the shell
// has it, and the shell may change its settings and write on it. SIGCONT takes it back and paints
// the screen afresh.
TEST_F(TerminalTmux, ContinueAfterAStopThatCannotBeCaught) {
  pid_t pid = StartTermcheck("", "stty sane; printf '\\033[H\\033[2JSHELL-WAS-HERE\\n'");
  ASSERT_GT(pid, 0) << tmux_.Capture();
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  EXPECT_TRUE(WaitUntil([&] { return tmux_.Shows("SHELL-WAS-HERE"); })) << tmux_.Capture();
  std::ofstream(dir_.path() / "go") << "go";
  EXPECT_TRUE(WaitUntil([&] { return !tmux_.Shows("SHELL-WAS-HERE") && tmux_.Line(3) == GlyphRow(0); }))
      << tmux_.Capture();
  // Raw again: a lone character arrives without Enter.
  ExpectKey("x", "#1 KEY 120 SHIFT 0");
  ExpectKey("Escape", "#2 KEY 27 SHIFT 0");
  tmux_.Keys("q");
  EXPECT_TRUE(WaitUntil([&] { return tmux_.Shows("EXIT 0"); })) << tmux_.Capture();
  EXPECT_EQ(tmux_.Display("#{alternate_on}"), "0");
  EXPECT_EQ(tmux_.Display("#{cursor_flag}"), "1");
}

// Below 80x24 only a message shows, and no key reaches the program: the key typed meanwhile is not
// the first one it gets once the terminal has grown.
TEST_F(TerminalTmux, SmallTerminalGetsAMessageAndHoldsTheKeysUntilItGrows) {
  StartTermcheck();
  tmux_.Run("resize-window -x 60 -y 20");
  EXPECT_TRUE(WaitUntil([&] {
    return tmux_.Line(1) == "Keyvane needs a terminal of at least 80x24" && tmux_.Line(2) == "(this one is 60x20).";
  })) << tmux_.Capture();
  EXPECT_TRUE(tmux_.Shows("Ctrl+C ends Keyvane")) << tmux_.Capture();
  tmux_.Keys("M-a");
  tmux_.Keys("y");
  tmux_.Run("resize-window -x 90 -y 26");
  EXPECT_TRUE(WaitUntil([&] { return tmux_.Line(3) == GlyphRow(0) && tmux_.Line(10) == GlyphRow(7); }))
      << tmux_.Capture();
  EXPECT_FALSE(tmux_.Shows("needs a terminal")) << tmux_.Capture();
  ExpectKey("M-q", "#1 KEY 0 16 SHIFT 0");
}

// Ctrl+C while the terminal is too small ends the run as SIGINT does, the terminal given back.
TEST_F(TerminalTmux, CtrlCWhileTooSmallEndsTheRun) {
  StartTermcheck();
  tmux_.Run("resize-window -x 70 -y 25");
  EXPECT_TRUE(WaitUntil([&] { return tmux_.Shows("(this one is 70x25)."); })) << tmux_.Capture();
  tmux_.Keys("C-c");
  EXPECT_TRUE(WaitUntil([&] { return tmux_.Shows("EXIT 130"); })) << tmux_.Capture();
  ExpectRestored();
}

// At 80x24 (the usual default) the terminal shows rows 1 to 24 of the screen, whose row 25 is blank;
// back at 80x25 all of it.
TEST_F(TerminalTmux, EightyByTwentyFourShowsTheTopRows) {
  StartTermcheck();
  tmux_.Run("resize-window -x 80 -y 24");
  EXPECT_TRUE(WaitUntil([&] { return tmux_.Display("#{window_height}") == "24" && tmux_.Line(3) == GlyphRow(0); }))
      << tmux_.Capture();
  EXPECT_EQ(tmux_.Line(1).rfind("KEYVANE TERMCHECK PID ", 0), 0u) << tmux_.Capture();
  EXPECT_TRUE(WaitUntil([&] { return tmux_.Line(24).rfind("SECONDS ", 0) == 0; })) << tmux_.Capture();
  ExpectKey("M-x", "#1 KEY 0 45 SHIFT 0");
  tmux_.Run("resize-window -x 80 -y 25");
  EXPECT_TRUE(WaitUntil([&] {
    return tmux_.Display("#{window_height}") == "25" && tmux_.Line(24).rfind("SECONDS ", 0) == 0;
  })) << tmux_.Capture();
  EXPECT_EQ(tmux_.Line(20), "#1 KEY 0 45 SHIFT 0");
}

// At 80x24 with something on row 25, the terminal shows the 24 rows that hold the latest drawing:
// rows 2 to 25 after row 25 was drawn, rows 1 to 24 after row 1 was.
TEST_F(TerminalTmux, EightyByTwentyFourFollowsTheLatestDrawing) {
  StartTermcheck();
  tmux_.Run("resize-window -x 80 -y 24");
  EXPECT_TRUE(WaitUntil([&] { return tmux_.Display("#{window_height}") == "24" && tmux_.Line(3) == GlyphRow(0); }))
      << tmux_.Capture();
  tmux_.Keys("%");
  EXPECT_TRUE(WaitUntil([&] { return tmux_.Line(24) == "LAST ROW DRAWN 1"; })) << tmux_.Capture();
  EXPECT_EQ(tmux_.Line(2), GlyphRow(0));
  EXPECT_EQ(tmux_.Line(19), "#1 KEY 37 SHIFT 0");
  // The clock's row changes every second; the view stays where the latest drawing put it.
  const std::string clock = tmux_.Line(23);
  EXPECT_EQ(clock.rfind("SECONDS ", 0), 0u) << tmux_.Capture();
  EXPECT_TRUE(WaitUntil([&] { return tmux_.Line(23) != clock && tmux_.Line(23).rfind("SECONDS ", 0) == 0; }))
      << tmux_.Capture();
  EXPECT_EQ(tmux_.Line(24), "LAST ROW DRAWN 1");
  tmux_.Keys("^");
  EXPECT_TRUE(WaitUntil([&] { return tmux_.Line(1) == "FIRST ROW DRAWN 2"; })) << tmux_.Capture();
  EXPECT_EQ(tmux_.Line(3), GlyphRow(0));
  EXPECT_EQ(tmux_.Line(20), "#2 KEY 94 SHIFT 0");
}

// Under LC_ALL=C the last words left on the main screen are ASCII too: the nearest letter for a
// glyph the charset lacks.
TEST_F(TerminalTmux, FarewellInTheLocalesCharset) {
  StartTermcheck("LC_ALL=C");
  ExpectKey("Escape", "#1 KEY 27 SHIFT 0");
  tmux_.Keys("q");
  EXPECT_TRUE(WaitUntil([&] { return tmux_.Shows("EXIT 0"); })) << tmux_.Capture();
  EXPECT_TRUE(tmux_.Shows("TERMCHECK FAREWELL U\nSECOND LINE")) << tmux_.Capture();
}

// Not on a terminal: one line on standard error, exit status 1, nothing else written.
TEST(TerminalDevice, RefusesWithoutATerminal) {
  std::string binary = TermcheckBinary();
  ASSERT_TRUE(fs::exists(binary)) << binary << " was not built";
  Result result = Shell(Quote(binary) + " </dev/null 2>&1 | cat");
  EXPECT_EQ(result.output, "keyvane_termcheck: standard input and output must be a terminal\n");
  Result status = Shell(Quote(binary) + " </dev/null >/dev/null 2>&1; echo $?");
  EXPECT_EQ(status.output, "1\n");
}

}  // namespace
}  // namespace keyvane
