// The rules of DOS text lines that every PC's file table keeps alike.
#include "platform/files.h"

namespace keyvane {

LastLine LastLineAfter(std::string_view run, bool after_character) {
  LastLine state = after_character ? LastLine::kOpen : LastLine::kEnded;
  bool after_ending_cr = false;
  for (auto c = run.rbegin(); c != run.rend(); ++c) {
    if (*c == '\n') {
      state = after_ending_cr ? LastLine::kEnded : LastLine::kOpenAfterLineFeed;
      after_ending_cr = false;
    } else if (state == LastLine::kOpenAfterLineFeed) {
      state = LastLine::kOpen;
    } else {
      state = LastLine::kEnded;
      after_ending_cr = true;
    }
  }
  return state;
}

}  // namespace keyvane
