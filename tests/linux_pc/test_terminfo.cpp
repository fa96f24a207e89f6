// Terminal descriptions as the terminfo library finds and reads them: cursor addressing, erasing in
// the background colour, the wait after the last column, and what is refused for them. The test's
// own descriptions are compiled with tic into a folder of the test; the system's are read where
// they are installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "linux_pc/terminfo.h"
#include "support/temp_folder.h"
#include "support/tmux.h"

namespace keyvane {
namespace {

using support::Quoted;

// The test's own descriptions, in terminfo's source form.
constexpr char kSource[] =
    "kv-cup|moves its cursor,\n"
    "\tcup=\\E[%i%p1%d;%p2%dH,\n"
    "kv-glass|cannot move its cursor,\n"
    "\tam, cols#80, bel=^G,\n"
    "kv-cancelled|kv-cup with cup cancelled,\n"
    "\tcup@, use=kv-cup,\n"
    "kv-bce|erases in the background colour and waits after the last column,\n"
    "\tam, bce, xenl, use=kv-cup,\n"
    "kv-am|wraps at once after the last column,\n"
    "\tam, use=kv-cup,\n"
    "kv-hardcopy|prints on paper,\n"
    "\thc, am,\n";

bool HaveTic() { return std::system("command -v tic >/dev/null 2>&1") == 0; }

// One variable of the environment set (or unset, with nullptr) for as long as this lives.
class Setting {
 public:
  Setting(const char* name, const char* value) : name_(name) {
    if (const char* before = std::getenv(name)) before_ = before;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~Setting() {
    if (before_) {
      ::setenv(name_, before_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  Setting(const Setting&) = delete;
  Setting& operator=(const Setting&) = delete;

 private:
  const char* name_;
  std::optional<std::string> before_;
};

struct Terminfo : ::testing::Test {
  void SetUp() override {
    if (!HaveTic()) GTEST_SKIP() << "tic is not installed (Debian's ncurses-bin)";
    folder.Write("kv.src", kSource);
    const std::string command = "tic -x -o " + Quoted(compiled.string()) + " " + Quoted((folder / "kv.src").string()) +
                                " 2>" + Quoted((folder / "tic.err").string());
    ASSERT_EQ(std::system(command.c_str()), 0) << folder.Read("tic.err").value_or("");
  }
  support::TempFolder folder;
  std::filesystem::path compiled = folder / "terminfo";
  // Only the test's folder, and the system's folders after it, whatever the test runs under.
  Setting no_dirs{"TERMINFO_DIRS", nullptr};
  Setting home{"HOME", "/nonexistent"};
};

TEST_F(Terminfo, ReadsTheCapabilitiesOfADescription) {
  const Setting terminfo("TERMINFO", compiled.c_str());
  struct Case {
    const char* term;
    bool moves_cursor, background_erase, wraps;
  };
  for (const Case& c : {Case{"kv-cup", true, false, false}, Case{"kv-glass", false, false, false},
                        Case{"kv-cancelled", false, false, false}, Case{"kv-bce", true, true, true},
                        Case{"kv-am", true, false, false}, Case{"kv-hardcopy", false, false, false}}) {
    SCOPED_TRACE(c.term);
    const std::optional<TerminalDescription> description = LookUpTerminal(c.term);
    ASSERT_TRUE(description);
    EXPECT_EQ(description->moves_cursor, c.moves_cursor);
    EXPECT_EQ(description->background_erase, c.background_erase);
    EXPECT_EQ(description->wraps_after_last_column, c.wraps);
  }
}

// Where the library looks, as every terminal program on the host does; a type with no description
// there, or a file that is no description, is not found.
TEST_F(Terminfo, FindsTheDescriptionWhereTheLibraryLooks) {
  {
    const Setting terminfo("TERMINFO", compiled.c_str());
    EXPECT_TRUE(LookUpTerminal("kv-cup"));
  }
  {
    const Setting dirs("TERMINFO_DIRS", ("/nonexistent:" + compiled.string()).c_str());
    EXPECT_TRUE(LookUpTerminal("kv-cup"));
  }
  {
    std::filesystem::create_directory(folder / "home");
    std::filesystem::copy(compiled, folder / "home" / ".terminfo", std::filesystem::copy_options::recursive);
    const Setting own_home("HOME", (folder / "home").c_str());
    EXPECT_TRUE(LookUpTerminal("kv-cup"));
  }
  EXPECT_FALSE(LookUpTerminal("kv-cup")) << "only in the test's folders";
  const Setting terminfo("TERMINFO", compiled.c_str());
  folder.Write("terminfo/k/kv-broken", "not a description at all");
  for (const char* term : {"kv-broken", "kv-none-such", "../kv-cup", ""}) {
    EXPECT_FALSE(LookUpTerminal(term)) << term;
  }
  EXPECT_FALSE(LookUpTerminal(nullptr));
}

// The system's descriptions, where they are installed: at least some must be.
TEST_F(Terminfo, ReadsTheSystemsDescriptions) {
  const Setting terminfo("TERMINFO", nullptr);
  struct Known {
    const char* name;
    bool moves_cursor, background_erase, wraps;
  };
  int found = 0;
  for (const Known& known :
       {Known{"xterm", true, true, true}, Known{"xterm-256color", true, true, true}, Known{"screen", true, false, true},
        Known{"tmux", true, false, true}, Known{"vt100", true, false, true}, Known{"linux", true, true, true},
        Known{"ansi", true, false, false}, Known{"dumb", false, false, false}}) {
    SCOPED_TRACE(known.name);
    const std::optional<TerminalDescription> description = LookUpTerminal(known.name);
    if (!description) continue;
    ++found;
    EXPECT_EQ(description->moves_cursor, known.moves_cursor);
    EXPECT_EQ(description->background_erase, known.background_erase);
    EXPECT_EQ(description->wraps_after_last_column, known.wraps);
  }
  EXPECT_GT(found, 0) << "no terminal description installed";
}

TEST_F(Terminfo, RefusesWhatCannotShowAFullScreen) {
  const Setting terminfo("TERMINFO", compiled.c_str());
  EXPECT_TRUE(FullScreenRefusal(nullptr, LookUpTerminal(nullptr)));
  EXPECT_TRUE(FullScreenRefusal("", LookUpTerminal("")));
  EXPECT_EQ(FullScreenRefusal("dumb", LookUpTerminal("dumb")), "the terminal (TERM=dumb) cannot move the cursor");
  // By its name even where no description of it is installed.
  EXPECT_TRUE(FullScreenRefusal("dumb", std::nullopt));
  EXPECT_EQ(FullScreenRefusal("kv-glass", LookUpTerminal("kv-glass")),
            "the terminal (TERM=kv-glass) cannot move the cursor");
  EXPECT_TRUE(FullScreenRefusal("kv-cancelled", LookUpTerminal("kv-cancelled")));
  EXPECT_FALSE(FullScreenRefusal("kv-cup", LookUpTerminal("kv-cup")));
  // A kind with no description to be found is given the benefit of the doubt.
  EXPECT_FALSE(FullScreenRefusal("xterm-unknown-here", LookUpTerminal("xterm-unknown-here")));
}

}  // namespace
}  // namespace keyvane
