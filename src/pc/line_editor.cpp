/*
 * Edits one typed line by keystrokes, with no screen or device behind it. Take changes the text,
 * the cursor or the insert state and returns a Step whose changed_from tells the caller where to
 * redraw from. Printable characters and Tab go through Enter, the ending keys through Finish. The
 * cursor stays between 0 and the line's length.
 */
#include "pc/line_editor.h"

#include "pc/pc_keys.h"

namespace keyvane {

LineEditor::Step LineEditor::Take(std::string_view key_text) {
  if (end_ != End::kNone) return Step{end_};
  Step step;
  if (key_text.size() == 2 && key_text[0] == '\0') {
    switch (static_cast<unsigned char>(key_text[1])) {
      case scan_code::kLeft:
        if (cursor_ > 0) --cursor_;
        break;
      case scan_code::kRight:
        if (cursor_ < line_.size()) ++cursor_;
        break;
      case scan_code::kHome: cursor_ = 0; break;
      case scan_code::kEnd: cursor_ = line_.size(); break;
      case scan_code::kIns: inserting_ = !inserting_; break;
      case scan_code::kDel:
        if (cursor_ < line_.size()) {
          line_.erase(cursor_, 1);
          step.changed_from = cursor_;
        }
        break;
      default: break;
    }
    return step;
  }
  if (key_text.size() != 1) return step;
  const auto c = static_cast<unsigned char>(key_text[0]);
  switch (c) {
    case key_char::kEnter: return Finish(End::kEnter);
    case key_char::kCtrlC: return Finish(End::kBreak);
    case key_char::kEsc:
      // Tested before the clear, so that Esc on an empty line reports no change.
      if (!line_.empty()) step.changed_from = 0;
      line_.clear();
      cursor_ = 0;
      return step;
    case key_char::kBackspace:
      if (cursor_ > 0) {
        --cursor_;
        line_.erase(cursor_, 1);
        step.changed_from = cursor_;
      }
      return step;
    // From cursor 5 this enters 3 blanks, from 8 a full 8; when overwriting, they replace the
    // characters there.
    case key_char::kTab: return Enter(std::string(8 - cursor_ % 8, ' '));
    default:
      if (c >= 32) return Enter(key_text);
      return step;
  }
}

// The characters one at a time at the cursor, as far as the line has room: a full line still lets
// a character overwrite, but not be added. The first refused one stops the rest with one beep.
LineEditor::Step LineEditor::Enter(std::string_view characters) {
  Step step;
  const std::size_t from = cursor_;
  for (char c : characters) {
    if (inserting_ || cursor_ >= line_.size()) {
      if (line_.size() >= kLongestLine) {
        step.refused = true;
        break;
      }
      line_.insert(line_.begin() + static_cast<std::ptrdiff_t>(cursor_), c);
    } else {
      line_[cursor_] = c;
    }
    ++cursor_;
  }
  // A Step can report both a change and a refusal: Tab at the end of a 253-character line adds two
  // blanks, then is refused the third.
  if (cursor_ != from) step.changed_from = from;
  return step;
}

LineEditor::Step LineEditor::Finish(End end) {
  end_ = end;
  cursor_ = line_.size();
  return Step{end};
}

}  // namespace keyvane
