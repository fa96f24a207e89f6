// The line editor as a table: keystrokes in; the line, the cursor, the refusals and the end out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "pc/line_editor.h"
#include "pc/pc_keys.h"

namespace keyvane {
namespace {

using End = LineEditor::End;
using Keys = std::vector<KeyStroke>;

void Append(Keys& keys, const KeyStroke& key) { keys.push_back(key); }
void Append(Keys& keys, std::string_view typed) {
  // The cast keeps characters of 128 and up, such as 0x82, from turning negative where char is
  // signed.
  for (char c : typed) keys.push_back(CharKey(static_cast<unsigned char>(c)));
}
// Keys from pieces: a text is typed character by character, a keystroke pressed as it is.
template <typename... Pieces>
Keys K(const Pieces&... pieces) {
  // The fold over the comma operator appends the pieces from left to right, so K("abc", kHome,
  // "X") gives five keys: a, b, c, Home, X. A literal ends at its first zero byte when it becomes
  // a string_view, so character 0 has to be passed as CharKey(0).
  Keys keys;
  (Append(keys, pieces), ...);
  return keys;
}

const KeyStroke kLeft = ScanKey(scan_code::kLeft), kRight = ScanKey(scan_code::kRight),
                kHome = ScanKey(scan_code::kHome), kEndKey = ScanKey(scan_code::kEnd), kIns = ScanKey(scan_code::kIns),
                kDel = ScanKey(scan_code::kDel), kBackspace = CharKey(key_char::kBackspace),
                kTab = CharKey(key_char::kTab), kEsc = CharKey(key_char::kEsc), kEnter = CharKey(key_char::kEnter),
                kCtrlC = CharKey(key_char::kCtrlC);

// One row of the table: the keys to press and the state expected after the last of them.
struct Case {
  const char* name;
  Keys keys;
  std::string line;
  // Counted from 0 and at most the line's length: after typing "dir /w" it is 6, just past the
  // last character.
  std::size_t cursor;
  int refusals = 0;      // keys refused because the line was full
  End end = End::kNone;  // what the last key did; no key before it ends the line
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Failure messages then show the row's name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A line filled to the limit. Typing "bc" after it gives 2 refusals, while overwriting inside it
// gives none, because the length does not grow.
const std::string k255(255, 'a');

const std::vector<Case>& Cases() {
  // A tab writes blanks from the cursor up to the next multiple of 8: from 3 that is 5 blanks, and
  // from 8 it is 8. From 250 it would need 6 to reach 256, but only 5 fit, so the line stops at
  // 255 and the whole tab counts as one refusal.
  static const std::vector<Case> cases = {
      {"typed", K("dir /w"), "dir /w", 6},
      {"nothing", K(), "", 0},
      {"enter ends with the cursor at the end", K("abc", kHome, kEnter), "abc", 3, 0, End::kEnter},
      {"enter on an empty line", K(kEnter), "", 0, 0, End::kEnter},
      {"ctrl_c breaks with the cursor at the end", K("ab", kLeft, kCtrlC), "ab", 2, 0, End::kBreak},
      {"ctrl_c on an empty line", K(kCtrlC), "", 0, 0, End::kBreak},
      {"overwrite is the default", K("abc", kHome, "X"), "Xbc", 1},
      {"ins inserts", K("abc", kHome, kIns, "X"), "Xabc", 1},
      {"ins twice overwrites again", K("abc", kHome, kIns, kIns, "X"), "Xbc", 1},
      {"overwriting past the end adds", K("ab", kHome, kRight, kRight, kRight, "cd"), "abcd", 4},
      {"left stops at the start", K("a", kHome, kLeft, kLeft, "b"), "b", 1},
      {"right stops at the end", K("ab", kRight), "ab", 2},
      {"left then overwrite", K("abc", kLeft, "Z"), "abZ", 3},
      {"backspace", K("abc", kBackspace), "ab", 2},
      {"backspace inside the line", K("abc", kLeft, kBackspace), "ac", 1},
      {"backspace at the start does nothing", K("a", kHome, kBackspace), "a", 0},
      {"del", K("abc", kHome, kDel), "bc", 0},
      {"del at the end does nothing", K("abc", kDel), "abc", 3},
      {"end", K("abc", kHome, kEndKey, "d"), "abcd", 4},
      {"esc erases the line", K("abc", kEsc), "", 0},
      {"esc then typing", K("abc", kEsc, "x"), "x", 1},
      {"esc keeps inserting on", K("abc", kIns, kEsc, "x", kHome, "y"), "yx", 1},
      {"tab to the next multiple of 8", K("ab", kTab, "c"), "ab      c", 9},
      {"tab at 8 gives 8 blanks", K("12345678", kTab), "12345678        ", 16},
      {"tab overwrites", K("abcdefghij", kHome, kTab), "        ij", 8},
      {"tab inserts when inserting", K("ab", kHome, kIns, kTab), "        ab", 8},
      {"tab counts from the cursor", K("abcdefghij", kHome, kRight, kRight, kRight, kTab), "abc     ij", 8},
      {"other extended keys do nothing",
       K("a", ScanKey(scan_code::kF1), ScanKey(scan_code::kAltA), ScanKey(scan_code::kUp), ScanKey(scan_code::kCtrlAt),
         ScanKey(scan_code::kCtrlLeft), "b"),
       "ab", 2},
      {"control characters do nothing", K("a\x01\x02\n\x1f", CharKey(0), "b"), "ab", 2},
      {"texts that are no keystroke do nothing",
       K("a", KeyStroke{""}, KeyStroke{"xyz"}, KeyStroke{"xy"}, KeyStroke{std::string("\0", 1)}, "b"), "ab", 2},
      {"characters of 128 and up are kept", K("\x82\xff"), "\x82\xff", 2},
      {"255 characters fit", K(k255), k255, 255},
      {"the 256th is refused, each with a beep", K(k255, "bc"), k255, 255, 2},
      {"a full line still overwrites", K(k255, kHome, "b"), "b" + k255.substr(1), 1},
      {"a full line refuses an insertion", K(k255, kHome, kIns, "b", kIns, "c"), "c" + k255.substr(1), 1, 1},
      {"tab near the limit gives the blanks that fit, one refusal", K(std::string(250, 'a'), kTab),
       std::string(250, 'a') + "     ", 255, 1},
      {"tab on a full line is refused", K(k255, kTab), k255, 255, 1},
      {"tab overwrites a full line", K(k255, kHome, kTab), "        " + k255.substr(8), 8},
      {"room made again takes characters", K(k255, "b", kBackspace, "c"), k255.substr(1) + "c", 255, 1},
  };
  return cases;
}

class LineEditorTable : public ::testing::TestWithParam<Case> {};

// Every key of the case, in order. Each step also redraws a model of the echo from the place it
// says the line changed from; that model must show the line at every step, so no change goes
// unreported.
TEST_P(LineEditorTable, Keys) {
  const Case& c = GetParam();
  LineEditor editor;
  std::string shown;
  // The line's length after the previous key. When a key shortens the line, the cells between the
  // new end and this length must be blanked.
  std::size_t drawn = 0;
  int refusals = 0;
  End end = End::kNone;
  for (std::size_t k = 0; k < c.keys.size(); ++k) {
    // Only the last key of a case may end the line, so this is checked before each further key is
    // taken.
    ASSERT_EQ(end, End::kNone) << "the line ended before key " << k;
    const LineEditor::Step step = editor.Take(c.keys[k]);
    end = step.end;
    EXPECT_EQ(editor.end(), step.end);
    if (step.refused) ++refusals;
    const std::string& line = editor.line();
    ASSERT_LE(line.size(), LineEditor::kLongestLine);
    ASSERT_LE(editor.cursor(), line.size());
    const std::size_t reach = std::max(line.size(), drawn);
    // The model grows but never shrinks, so characters left over from a longer line stay in it
    // until they are blanked.
    shown.resize(std::max(shown.size(), reach), ' ');
    // Redrawing starts where the step says the change began, capped at the line's end so that a
    // cut-off tail is blanked in any case. Take "abc" with the first character deleted: reported
    // from 0, the model becomes "bc" and a blank. Reported from 1, it would keep the old a, show
    // "ac" and fail the comparison below.
    for (std::size_t i = std::min(step.changed_from, line.size()); i < reach; ++i)
      shown[i] = i < line.size() ? line[i] : ' ';
    drawn = line.size();
    ASSERT_EQ(shown.substr(0, line.size()), line) << "after key " << k;
    // Past the line's end only blanks may be left; npos is also the answer when the model ends
    // exactly there.
    ASSERT_EQ(shown.find_first_not_of(' ', line.size()), std::string::npos) << "after key " << k;
  }
  EXPECT_EQ(editor.line(), c.line);
  EXPECT_EQ(editor.cursor(), c.cursor);
  EXPECT_EQ(refusals, c.refusals);
  EXPECT_EQ(end, c.end);
}

INSTANTIATE_TEST_SUITE_P(Keys, LineEditorTable, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& param_info) {
                           // GoogleTest does not accept blanks in a test name, so "left then
                           // overwrite" becomes left_then_overwrite. Names must also be unique, so
                           // two rows may not differ only in characters that are replaced here.
                           std::string name = param_info.param.name;
                           std::replace_if(
                               name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
                           return name;
                         });

// Once the line has ended, the keys that follow belong to whatever reads next.
TEST(LineEditor, TakesNoKeyPastTheEnd) {
  for (const KeyStroke& ending : {kEnter, kCtrlC}) {
    LineEditor editor;
    // The cursor stands at 1 after Left, and the ending key moves it to the end, which is why 2 is
    // expected below.
    for (const KeyStroke& key : K("ab", kLeft, ending)) editor.Take(key);
    const End end = editor.end();
    ASSERT_NE(end, End::kNone);
    // On an open line each of these keys would have an effect: typing, erasing, moving the cursor
    // or ending the line. Enter and Ctrl-C are both in the list, so a line ended by one must not
    // change its ending to the other.
    for (const KeyStroke& key : K("x", kEsc, kBackspace, kHome, kEnter, kCtrlC)) {
      const LineEditor::Step step = editor.Take(key);
      EXPECT_EQ(step.end, end);
      EXPECT_EQ(step.changed_from, LineEditor::kUnchanged);
      EXPECT_FALSE(step.refused);
    }
    EXPECT_EQ(editor.line(), "ab");
    EXPECT_EQ(editor.cursor(), 2u);
  }
}

}  // namespace
}  // namespace keyvane
