// The key decoder as a table: terminal bytes in, PC keystrokes out, whole or in pieces.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "linux_pc/key_decoder.h"
#include "pc/pc_keys.h"

namespace keyvane {
namespace {

using namespace scan_code;

// Left Shift stands for Shift in every expected key, since a terminal's modifier number says that
// Shift was down but not on which side.
constexpr std::uint8_t kShift = shift_flag::kLeft;

// Takes a code of the PC's character set, not a Unicode value: e acute, which arrives as the UTF-8
// bytes C3 A9 (U+00E9), is expected as Ch(130).
KeyStroke Ch(unsigned char c) { return CharKey(c); }
// The shift argument carries Shift alone. Ctrl and Alt are told by the scan code itself, so
// Ctrl+Left is Sc(kCtrlLeft) with no flag, and Ctrl+Shift+Left is Sc(kCtrlLeft, kShift).
KeyStroke Sc(unsigned char scan, std::uint8_t shift = 0) { return ScanKey(scan, shift); }

// The tests compare keys through this text, so that a failure prints both lists readably. A key
// whose text is the one byte 97, with no shift flags, reads "[97 shift 0]"; an empty list reads
// "". The flags are part of the text, so a lost or extra Shift fails a case too.
std::string Show(const std::vector<KeyStroke>& keys) {
  std::string s;
  for (const KeyStroke& k : keys) {
    s += "[";
    // Through unsigned char, as a plain char may be signed: byte 130 would then print as -126.
    for (char c : k.text) s += std::to_string(static_cast<unsigned char>(c)) + " ";
    s += "shift " + std::to_string(k.shift_flags) + "]";
  }
  return s;
}

// Everything the decoder gives once all bytes are in and the Esc timeout has long passed.
std::vector<KeyStroke> Drain(KeyDecoder& decoder, std::uint64_t now_ms) {
  // The time passed in decides how much comes out. With one inside the timeout, as in the first
  // half of SplitReads, bytes that may still begin a sequence stay in the decoder for the next
  // Feed, and only keys already settled are returned.
  std::vector<KeyStroke> keys;
  while (auto key = decoder.Next(now_ms)) keys.push_back(*key);
  return keys;
}

// One row of the table: the bytes as a terminal sends them and the keys they must give. The name
// only labels failures through SCOPED_TRACE, so it need not follow the rules for test names.
struct Case {
  const char* name;
  // A std::string and not a literal's pointer, because a byte may be NUL: the ctrl_at row builds
  // its one zero byte with std::string(1, '\0'), as construction from a plain literal would stop
  // at the NUL and leave it empty.
  std::string bytes;
  // In the order typed. An empty list means that the bytes are swallowed: they must give no key at
  // all, not even their printable characters as text.
  std::vector<KeyStroke> keys;
};


// Built once, on the first call, and shared by WholeRead and SplitReads. Every row therefore runs
// both in one read and in pieces some 10 to 20 ms apart, and must give the same keys each way. A
// case whose result depends on a pause belongs with the Timed ones instead.
const std::vector<Case>& Cases() {
  // A modifier parameter is 1 plus a sum of bits: Shift 1, Alt 2, Ctrl 4, Super or Meta 8, Caps
  // Lock 64, Num Lock 128. So 6 is Ctrl+Shift, 7 is Ctrl+Alt (expected as Alt), 69 is Ctrl with
  // Caps Lock on, and 129 is a plain key. An 8-bit meta byte is the key's ASCII code plus 0x80:
  // 0xE1 is 0x61, Alt+A. Where a hex digit follows an escape, the byte is written in octal:
  // "\x1ba" would be read as one number, while "\033a" is ESC and then a.
  static const std::vector<Case> cases = {
      {"letter", "a", {Ch('a')}},
      {"text", "Hi!", {Ch('H'), Ch('i'), Ch('!')}},
      {"lone_esc", "\x1b", {Ch(27)}},
      {"esc_esc", "\x1b\x1b", {Ch(27), Ch(27)}},
      {"esc_then_arrow", "\x1b\x1b[A", {Ch(27), Sc(kUp)}},
      {"alt_a", "\033a", {Sc(kAltA)}},
      {"alt_shift_a", "\033A", {Sc(kAltA, kShift)}},
      {"alt_q", "\x1bq", {Sc(kAltQ)}},
      {"alt_p", "\x1bp", {Sc(kAltP)}},
      {"alt_l", "\x1bl", {Sc(kAltL)}},
      {"alt_z", "\x1bz", {Sc(kAltZ)}},
      {"alt_m", "\x1bm", {Sc(kAltM)}},
      {"alt_1", "\0331", {Sc(kAlt1)}},
      {"alt_9", "\0339", {Sc(kAlt9)}},
      {"alt_0", "\0330", {Sc(kAlt0)}},
      {"alt_minus", "\x1b-", {Sc(kAltMinus)}},
      {"alt_equals", "\x1b=", {Sc(kAltEquals)}},
      {"alt_bang", "\x1b!", {Sc(kAlt1, kShift)}},
      {"alt_space", "\x1b ", {Ch(' ')}},
      {"alt_backspace", "\x1b\x7f", {Sc(kAltBackspace)}},
      {"alt_enter", "\x1b\r", {Sc(kAltEnter)}},
      {"alt_bracket_alone", "\x1b[", {Sc(kAltLeftBracket)}},
      {"alt_shift_o_alone", "\x1bO", {Sc(kAltO, kShift)}},
      {"meta_a", "\xe1", {Sc(kAltA)}},
      {"meta_shift_a", "\xc1", {Sc(kAltA, kShift)}},
      {"meta_q_then_text", "\xf1x", {Sc(kAltQ), Ch('x')}},
      {"meta_1", "\xb1", {Sc(kAlt1)}},
      {"meta_0", "\xb0", {Sc(kAlt0)}},
      {"meta_a_then_b", "\xe1\xe2", {Sc(kAltA), Sc(kAltB)}},
      {"f1_ss3", "\x1bOP", {Sc(kF1)}},
      {"f4_ss3", "\x1bOS", {Sc(kF4)}},
      {"f1_tilde", "\x1b[11~", {Sc(kF1)}},
      {"f5", "\x1b[15~", {Sc(kF5)}},
      {"f6", "\x1b[17~", {Sc(kF6)}},
      {"f10", "\x1b[21~", {Sc(kF10)}},
      {"f11", "\x1b[23~", {Sc(kF11)}},
      {"f12", "\x1b[24~", {Sc(kF12)}},
      {"shift_f1", "\x1b[1;2P", {Sc(kShiftF1, kShift)}},
      {"shift_f1_old_xterm", "\x1bO2P", {Sc(kShiftF1, kShift)}},
      {"ctrl_f1", "\x1b[1;5P", {Sc(kCtrlF1)}},
      {"alt_f1", "\x1b[1;3P", {Sc(kAltF1)}},
      {"alt_shift_f1", "\x1b[1;4P", {Sc(kAltF1, kShift)}},
      {"shift_f5", "\x1b[15;2~", {Sc(kShiftF5, kShift)}},
      {"shift_f10", "\x1b[21;2~", {Sc(kShiftF10, kShift)}},
      {"ctrl_f10", "\x1b[21;5~", {Sc(kCtrlF10)}},
      {"alt_f10", "\x1b[21;3~", {Sc(kAltF10)}},
      {"shift_f11", "\x1b[23;2~", {Sc(kShiftF11, kShift)}},
      {"shift_f12", "\x1b[24;2~", {Sc(kShiftF12, kShift)}},
      {"ctrl_f11", "\x1b[23;5~", {Sc(kCtrlF11)}},
      {"ctrl_f12", "\x1b[24;5~", {Sc(kCtrlF12)}},
      {"alt_f11", "\x1b[23;3~", {Sc(kAltF11)}},
      {"alt_f12", "\x1b[24;3~", {Sc(kAltF12)}},
      {"linux_f1", "\x1b[[A", {Sc(kF1)}},
      {"linux_f5", "\x1b[[E", {Sc(kF5)}},
      {"up", "\x1b[A", {Sc(kUp)}},
      {"up_application", "\x1bOA", {Sc(kUp)}},
      {"down", "\x1b[B", {Sc(kDown)}},
      {"right", "\x1b[C", {Sc(kRight)}},
      {"left", "\x1b[D", {Sc(kLeft)}},
      {"left_application", "\x1bOD", {Sc(kLeft)}},
      {"home", "\x1b[H", {Sc(kHome)}},
      {"home_application", "\x1bOH", {Sc(kHome)}},
      {"home_tilde", "\x1b[1~", {Sc(kHome)}},
      {"home_rxvt", "\x1b[7~", {Sc(kHome)}},
      {"end", "\x1b[F", {Sc(kEnd)}},
      {"end_application", "\x1bOF", {Sc(kEnd)}},
      {"end_tilde", "\x1b[4~", {Sc(kEnd)}},
      {"ins", "\x1b[2~", {Sc(kIns)}},
      {"del", "\x1b[3~", {Sc(kDel)}},
      {"pgup", "\x1b[5~", {Sc(kPgUp)}},
      {"pgdn", "\x1b[6~", {Sc(kPgDn)}},
      {"shift_home", "\x1b[1;2H", {Sc(kHome, kShift)}},
      {"shift_end", "\x1b[1;2F", {Sc(kEnd, kShift)}},
      {"shift_up", "\x1b[1;2A", {Sc(kUp, kShift)}},
      {"shift_left", "\x1b[1;2D", {Sc(kLeft, kShift)}},
      {"shift_ins", "\x1b[2;2~", {Sc(kIns, kShift)}},
      {"shift_del", "\x1b[3;2~", {Sc(kDel, kShift)}},
      {"shift_pgdn", "\x1b[6;2~", {Sc(kPgDn, kShift)}},
      {"ctrl_left", "\x1b[1;5D", {Sc(kCtrlLeft)}},
      {"ctrl_right", "\x1b[1;5C", {Sc(kCtrlRight)}},
      {"ctrl_end", "\x1b[1;5F", {Sc(kCtrlEnd)}},
      {"ctrl_pgdn", "\x1b[6;5~", {Sc(kCtrlPgDn)}},
      {"ctrl_home", "\x1b[1;5H", {Sc(kCtrlHome)}},
      {"ctrl_pgup", "\x1b[5;5~", {Sc(kCtrlPgUp)}},
      {"ctrl_up", "\x1b[1;5A", {Sc(kCtrlUp)}},
      {"ctrl_down", "\x1b[1;5B", {Sc(kCtrlDown)}},
      {"ctrl_ins", "\x1b[2;5~", {Sc(kCtrlIns)}},
      {"ctrl_del", "\x1b[3;5~", {Sc(kCtrlDel)}},
      {"ctrl_shift_left", "\x1b[1;6D", {Sc(kCtrlLeft, kShift)}},
      {"alt_home", "\x1b[1;3H", {Sc(kAltHome)}},
      {"alt_up", "\x1b[1;3A", {Sc(kAltUp)}},
      {"alt_pgup", "\x1b[5;3~", {Sc(kAltPgUp)}},
      {"alt_left", "\x1b[1;3D", {Sc(kAltLeft)}},
      {"alt_right", "\x1b[1;3C", {Sc(kAltRight)}},
      {"alt_end", "\x1b[1;3F", {Sc(kAltEnd)}},
      {"alt_down", "\x1b[1;3B", {Sc(kAltDown)}},
      {"alt_pgdn", "\x1b[6;3~", {Sc(kAltPgDn)}},
      {"alt_ins", "\x1b[2;3~", {Sc(kAltIns)}},
      {"alt_del", "\x1b[3;3~", {Sc(kAltDel)}},
      {"ctrl_alt_left", "\x1b[1;7D", {Sc(kAltLeft)}},
      {"meta_up", "\x1b[1;9A", {Sc(kAltUp)}},
      {"modified_up_application", "\x1bO5A", {Sc(kCtrlUp)}},
      {"csi_8bit", "\233A", {Sc(kUp)}},
      {"keypad_0", "\x1bOp", {Ch('0')}},
      {"keypad_9", "\x1bOy", {Ch('9')}},
      {"keypad_enter", "\x1bOM", {Ch(13)}},
      {"keypad_plus", "\x1bOk", {Ch('+')}},
      {"keypad_minus", "\x1bOm", {Ch('-')}},
      {"keypad_star", "\x1bOj", {Ch('*')}},
      {"keypad_slash", "\x1bOo", {Ch('/')}},
      {"keypad_point", "\x1bOn", {Ch('.')}},
      {"enter_cr", "\r", {Ch(13)}},
      {"enter_lf", "\n", {Ch(13)}},
      {"enter_crlf_is_one", "\r\n", {Ch(13)}},
      {"two_enters", "\r\r", {Ch(13), Ch(13)}},
      {"lf_lf", "\n\n", {Ch(13), Ch(13)}},
      {"cr_text_lf", "\ra\n", {Ch(13), Ch('a'), Ch(13)}},
      {"backspace_del", "\x7f", {Ch(8)}},
      {"backspace_bs", "\x08", {Ch(8)}},
      {"tab", "\t", {Ch(9)}},
      {"shift_tab", "\x1b[Z", {Sc(kShiftTab, kShift)}},
      {"ctrl_a", "\x01", {Ch(1)}},
      {"ctrl_c", "\x03", {Ch(3)}},
      {"ctrl_z", "\x1a", {Ch(26)}},
      {"ctrl_backslash", "\x1c", {Ch(28)}},
      {"ctrl_at", std::string(1, '\0'), {Sc(kCtrlAt)}},
      {"utf8_e_acute", "\xc3\xa9", {Ch(130)}},
      {"utf8_u_umlaut", "\xc3\xbc", {Ch(129)}},
      {"utf8_pound", "\xc2\xa3", {Ch(156)}},
      {"utf8_sharp_s", "\xc3\x9f", {Ch(225)}},
      {"utf8_beta_as_sharp_s", "\xce\xb2", {Ch(225)}},
      {"utf8_nbsp", "\xc2\xa0", {Ch(255)}},
      {"utf8_light_shade", "\xe2\x96\x91", {Ch(176)}},
      {"utf8_box_corner", "\xe2\x95\x94", {Ch(201)}},
      {"utf8_smiley_is_no_control_key", "\xe2\x98\xba", {}},
      {"utf8_heart_is_no_ctrl_c", "\xe2\x99\xa5", {}},
      {"utf8_left_arrow_is_no_esc", "\xe2\x86\220a", {Ch('a')}},
      {"utf8_house", "\xe2\x8c\x82", {Ch(127)}},
      {"utf8_no_glyph_dropped", "a\xe2\x82\254b", {Ch('a'), Ch('b')}},
      {"utf8_emoji_dropped", "\xf0\x9f\x98\200b", {Ch('b')}},
      {"utf8_cut_short_dropped", "\xe2\226x", {Ch('x')}},
      {"utf8_surrogate_dropped", "\xed\xa0\200x", {Ch('x')}},
      {"esc_then_utf8", "\x1b\xc3\xa9", {Ch(27), Ch(130)}},
      {"unknown_tilde_swallowed", "\x1b[99~x", {Ch('x')}},
      {"unknown_final_swallowed", "\x1b[1;2Xy", {Ch('y')}},
      {"device_attributes_swallowed", "\x1b[?1;2c", {}},
      {"sgr_mouse_swallowed", "\x1b[<0;10;5Mq", {Ch('q')}},
      {"bracketed_paste_marks_swallowed", "\x1b[200~hi\x1b[201~", {Ch('h'), Ch('i')}},
      {"intermediate_swallowed", "\x1b[1 qz", {Ch('z')}},
      {"unknown_ss3_swallowed", "\x1bO~z", {Ch('z')}},
      {"osc_bel_swallowed", "\x1b]11;rgb:0000/0000/0000\x07z", {Ch('z')}},
      {"osc_st_swallowed", "\x1b]0;title\x1b\\z", {Ch('z')}},
      {"dcs_xtversion_swallowed", "\x1bP>|XTerm(379)\x1b\\z", {Ch('z')}},
      {"apc_swallowed", "\x1b_Gi=1;OK\x1b\\z", {Ch('z')}},
      {"pm_bel_swallowed", "\x1b^privacy\x07z", {Ch('z')}},
      {"sos_swallowed", "\x1bXstring\x1b\\z", {Ch('z')}},
      // The same first bytes with no end to the string: the Alt key they also are, then what follows.
      {"alt_shift_p_then_text", "\x1bPab", {Sc(kAltP, kShift), Ch('a'), Ch('b')}},
      {"alt_shift_x", "\x1bX", {Sc(kAltX, kShift)}},
      {"linux_unknown_swallowed", "\x1b[[Zz", {Ch('z')}},
      {"malformed_csi_cut_by_control", "\x1b[1\x01", {Ch(1)}},
      {"malformed_csi_cut_by_esc", "\x1b[1;\x1b[B", {Sc(kDown)}},
      {"incomplete_csi_swallowed", "\x1b[1;", {}},
      {"incomplete_osc_swallowed", "\x1b]0;ti", {}},
      // The kitty keyboard protocol (flags 1, and what further flags would bring).
      {"kitty_esc", "\x1b[27u", {Ch(27)}},
      {"kitty_esc_then_letter_is_no_alt", "\x1b[27ua", {Ch(27), Ch('a')}},
      {"kitty_esc_esc", "\x1b[27u\x1b[27u", {Ch(27), Ch(27)}},
      {"kitty_alt_esc", "\x1b[27;3u", {Ch(27)}},
      {"kitty_alt_a", "\x1b[97;3u", {Sc(kAltA)}},
      {"kitty_alt_shift_a", "\x1b[97;4u", {Sc(kAltA, kShift)}},
      {"kitty_alt_shift_1", "\x1b[49;4u", {Sc(kAlt1, kShift)}},
      {"kitty_alt_0", "\x1b[48;3u", {Sc(kAlt0)}},
      {"kitty_alt_bracket", "\x1b[91;3u", {Sc(kAltLeftBracket)}},
      {"kitty_alt_o", "\x1b[111;3u", {Sc(kAltO)}},
      {"kitty_alt_space", "\x1b[32;3u", {Ch(' ')}},
      {"kitty_super_as_meta", "\x1b[97;9u", {Sc(kAltA)}},
      {"kitty_alt_non_ascii_no_key", "\x1b[233;3u", {}},
      {"kitty_ctrl_a", "\x1b[97;5u", {Ch(1)}},
      {"kitty_ctrl_c", "\x1b[99;5u", {Ch(3)}},
      {"kitty_ctrl_shift_z", "\x1b[122;6u", {Ch(26)}},
      {"kitty_ctrl_alt_a_is_alt", "\x1b[97;7u", {Sc(kAltA)}},
      {"kitty_ctrl_bracket", "\x1b[91;5u", {Ch(27)}},
      {"kitty_ctrl_backslash", "\x1b[92;5u", {Ch(28)}},
      {"kitty_ctrl_close_bracket", "\x1b[93;5u", {Ch(29)}},
      {"kitty_ctrl_6", "\x1b[54;5u", {Ch(30)}},
      {"kitty_ctrl_minus", "\x1b[45;5u", {Ch(31)}},
      {"kitty_ctrl_space", "\x1b[32;5u", {Sc(kCtrlAt)}},
      {"kitty_ctrl_1_no_key", "\x1b[49;5u", {}},
      {"kitty_letter", "\x1b[97u", {Ch('a')}},
      {"kitty_shift_letter", "\x1b[97;2u", {Ch('A')}},
      {"kitty_shift_digit", "\x1b[50;2u", {Ch('@')}},
      {"kitty_shift_quote", "\x1b[39;2u", {Ch('"')}},
      {"kitty_shifted_form_given", "\x1b[55:47;2u", {Ch('/')}},
      {"kitty_base_form_given", "\x1b[97::97;3u", {Sc(kAltA)}},
      {"kitty_text_given", "\x1b[101;1;233u", {Ch(130)}},
      {"kitty_unicode_key", "\x1b[233u", {Ch(130)}},
      {"kitty_caps_lock_letter", "\x1b[97;65u", {Ch('A')}},
      {"kitty_caps_lock_shift_letter", "\x1b[97;66u", {Ch('a')}},
      {"kitty_caps_lock_digit", "\x1b[49;65u", {Ch('1')}},
      {"kitty_control_glyph_dropped", "\x1b[9786u", {}},
      {"kitty_no_glyph_dropped", "\x1b[8364ux", {Ch('x')}},
      {"kitty_enter", "\x1b[13u", {Ch(13)}},
      {"kitty_shift_enter", "\x1b[13;2u", {Ch(13)}},
      {"kitty_ctrl_enter", "\x1b[13;5u", {Ch(13)}},
      {"kitty_alt_enter", "\x1b[13;3u", {Sc(kAltEnter)}},
      {"kitty_tab", "\x1b[9u", {Ch(9)}},
      {"kitty_shift_tab", "\x1b[9;2u", {Sc(kShiftTab, kShift)}},
      {"kitty_ctrl_tab", "\x1b[9;5u", {Sc(kCtrlTab)}},
      {"kitty_alt_tab", "\x1b[9;3u", {Sc(kAltTab)}},
      {"kitty_backspace", "\x1b[127u", {Ch(8)}},
      {"kitty_ctrl_backspace", "\x1b[127;5u", {Ch(8)}},
      {"kitty_alt_backspace", "\x1b[127;3u", {Sc(kAltBackspace)}},
      {"kitty_f1", "\x1b[P", {Sc(kF1)}},
      {"kitty_ctrl_f1", "\x1b[1;5P", {Sc(kCtrlF1)}},
      {"kitty_f2", "\x1b[Q", {Sc(kF2)}},
      {"kitty_f3", "\x1b[13~", {Sc(kF3)}},
      {"kitty_shift_f3", "\x1b[13;2~", {Sc(kShiftF3, kShift)}},
      {"kitty_alt_f4", "\x1b[1;3S", {Sc(kAltF4)}},
      {"kitty_ctrl_f12", "\x1b[24;5~", {Sc(kCtrlF12)}},
      {"kitty_ctrl_shift_pgup", "\x1b[5;6~", {Sc(kCtrlPgUp, kShift)}},
      {"kitty_alt_delete", "\x1b[3;3~", {Sc(kAltDel)}},
      {"kitty_num_lock_ignored", "\x1b[1;129A", {Sc(kUp)}},
      {"kitty_caps_lock_on_ctrl_home", "\x1b[1;69H", {Sc(kCtrlHome)}},
      {"kitty_repeat_is_a_press", "\x1b[97;5:2u", {Ch(1)}},
      {"kitty_press_event", "\x1b[27;1:1u", {Ch(27)}},
      {"kitty_release_ignored", "\x1b[97;5:3u", {}},
      {"kitty_release_of_esc_ignored", "\x1b[27;1:3u", {}},
      {"kitty_release_of_arrow_ignored", "\x1b[1;1:3A", {}},
      {"kitty_repeat_of_arrow", "\x1b[1;5:2A", {Sc(kCtrlUp)}},
      {"kitty_release_of_f5_ignored", "\x1b[15;2:3~", {}},
      {"kitty_press_and_release", "\x1b[97;3u\x1b[97;3:3u", {Sc(kAltA)}},
      {"kitty_keypad_0", "\x1b[57399u", {Ch('0')}},
      {"kitty_keypad_9", "\x1b[57408u", {Ch('9')}},
      {"kitty_keypad_point", "\x1b[57409u", {Ch('.')}},
      {"kitty_keypad_plus", "\x1b[57413u", {Ch('+')}},
      {"kitty_keypad_enter", "\x1b[57414u", {Ch(13)}},
      {"kitty_keypad_home", "\x1b[57423u", {Sc(kHome)}},
      {"kitty_keypad_up", "\x1b[57419u", {Sc(kUp)}},
      {"kitty_keypad_shift_del", "\x1b[57426;2u", {Sc(kDel, kShift)}},
      {"kitty_keypad_ctrl_pgdn", "\x1b[57422;5u", {Sc(kCtrlPgDn)}},
      {"kitty_keypad_begin_swallowed", "\x1b[57427ux", {Ch('x')}},
      {"kitty_f13_swallowed", "\x1b[57376ux", {Ch('x')}},
      {"kitty_caps_lock_key_swallowed", "\x1b[57358u", {}},
      {"kitty_left_shift_swallowed", "\x1b[57441;2u", {}},
      {"kitty_media_key_swallowed", "\x1b[57428u", {}},
      {"kitty_no_code_swallowed", "\x1b[;5u", {}},
      {"kitty_control_code_swallowed", "\x1b[1u", {}},
      {"kitty_huge_code_swallowed", "\x1b[99999999999u", {}},
      {"kitty_flags_answer_not_typed", "\x1b[?1ua", {Ch('a')}},
      {"kitty_answer_and_device_attributes_not_typed", "\x1b[?0u\x1b[?62;22cb", {Ch('b')}},
      {"device_attributes_vt220_not_typed", "\x1b[?62;1;2;6;22c", {}},
      {"keys_around_the_answers", "x\x1b[?1u\x1b[?1;2c\x1b[97;5u", {Ch('x'), Ch(1)}},
      {"keys_in_a_row", "\x1b[A\x1bOPa\033b\r", {Sc(kUp), Sc(kF1), Ch('a'), Sc(kAltB), Ch(13)}},
      // A terminal left in a mouse mode by an earlier program: each report is swallowed whole,
      // however its bytes look ("Y" as a row, "!" as a column), and the key after it is a key.
      {"mouse_x10_click", "\x1b[M YYn", {Ch('n')}},
      {"mouse_x10_press_and_release", "\x1b[M !!\x1b[M#!!y", {Ch('y')}},
      {"mouse_x10_wheel", "\x1b[M`(#", {}},
      {"mouse_x10_raw_high_bytes", "\x1b[M \xa0\xe1q", {Ch('q')}},
      {"mouse_x10_8bit_csi", "\x9bM 5:y", {Ch('y')}},
      {"mouse_utf8_form", "\x1b[M \xc2\xa0\xc3\x81y", {Ch('y')}},
      {"mouse_sgr_press_release", "\x1b[<0;10;5M\x1b[<0;10;5my", {Ch('y')}},
      {"mouse_urxvt", "\x1b[32;10;5My", {Ch('y')}},
  };
  // A reference to the static table, so it stays valid for the rest of the program and callers can
  // loop over it without a copy.
  return cases;
}

// The table runs in one test (a few hundred cases of microseconds each; one process apiece would
// cost the suite more than the decoding), each case named in its failures.
TEST(KeyDecoderTable, WholeRead) {
  // Each case gets a decoder of its own; otherwise bytes left waiting by one row, such as an
  // unfinished CSI, would run into the next.
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    decoder.Feed(c.bytes, 0);
    // One second after the read every wait is over, so the rows that only time can settle are
    // settled here: a lone ESC becomes Esc, "\x1b[" becomes Alt+[, and an incomplete CSI is
    // dropped.
    EXPECT_EQ(Show(Drain(decoder, 1000)), Show(c.keys));
  }
}

// A sequence split over several reads (each well inside the Esc timeout) decodes the same.
TEST(KeyDecoderTable, SplitReads) {
  // Two ways of splitting for each row: first in two reads at every possible place, then one byte
  // at a time.
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Both pieces hold at least one byte: "\x1b[A" is cut after byte 1 and after byte 2. A row of
    // a single byte has no cut and is tested by the byte-by-byte part alone.
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      KeyDecoder decoder;
      decoder.Feed(c.bytes.substr(0, cut), 0);
      // Asking between the reads is the point: a key handed out too early, such as Esc for the
      // first byte of "\x1b[A", stays at the front of the list and fails the comparison below.
      std::vector<KeyStroke> keys = Drain(decoder, 10);
      // The decoder must remember across reads what it has already consumed. For "\r\n" cut in the
      // middle, the LF that comes alone here still belongs to the CR before it and must not give a
      // second Enter.
      decoder.Feed(c.bytes.substr(cut), 20);
      for (const KeyStroke& k : Drain(decoder, 1000)) keys.push_back(k);
      EXPECT_EQ(Show(keys), Show(c.keys)) << "cut after byte " << cut;
    }
    // A new decoder for the last pass, with the keys collected from the start again.
    KeyDecoder decoder;
    std::vector<KeyStroke> keys;
    for (std::size_t i = 0; i < c.bytes.size(); ++i) {
      // Byte i comes at 10 * i ms, so the gaps stay short while the whole may take far longer than
      // the timeout: the z of osc_bel_swallowed, its 25th byte, comes at 240 ms. A timeout counted
      // from the first byte of a sequence and not from the latest one would break such rows.
      decoder.Feed(c.bytes.substr(i, 1), 10 * i);
      // Asked halfway to the next byte, so that the times given to the decoder never run
      // backwards.
      for (const KeyStroke& k : Drain(decoder, 10 * i + 5)) keys.push_back(k);
    }
    // Far later than the last byte of even a long row, whose time grows by 10 ms a byte, so
    // nothing can still be waiting.
    for (const KeyStroke& k : Drain(decoder, 100000)) keys.push_back(k);
    EXPECT_EQ(Show(keys), Show(c.keys)) << "byte by byte";
  }
}

// Pins both sides of the limit: nothing one millisecond before the deadline, the key at the
// deadline itself.
TEST(KeyDecoder, LoneEscWaitsForTheTimeout) {
  KeyDecoder decoder;
  // Fed at 100 and not at 0, so that a deadline counted from zero instead of from the arrival of
  // the byte would be noticed.
  decoder.Feed("\x1b", 100);
  EXPECT_FALSE(decoder.Next(100));
  // An ASSERT, because the next line dereferences the optional, which must not be done when it is
  // empty.
  ASSERT_TRUE(decoder.DeadlineMs());
  EXPECT_EQ(*decoder.DeadlineMs(), 100 + KeyDecoder::kEscapeTimeoutMs);
  EXPECT_FALSE(decoder.Next(100 + KeyDecoder::kEscapeTimeoutMs - 1));
  auto key = decoder.Next(100 + KeyDecoder::kEscapeTimeoutMs);
  ASSERT_TRUE(key);
  EXPECT_EQ(*key, CharKey(27));
  // With Esc handed out nothing is held back any more, so the deadline must be gone too.
  EXPECT_FALSE(decoder.DeadlineMs());
}

// A case in which the pauses matter, unlike the table's: each read comes with its own arrival
// time.
struct Timed {
  const char* name;
  // Bytes and the time they came in ms, in rising order. At least one read is needed, as the test
  // takes the time of the last one.
  std::vector<std::pair<std::string, std::uint64_t>> reads;
  std::vector<KeyStroke> keys;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Timed.
// Without it a failure would show the parameter as a dump of its raw bytes.
void PrintTo(const Timed& t, std::ostream* os) { *os << t.name; }

// Holds no state; it only ties the parameter type to TEST_P.
class KeyDecoderTiming : public ::testing::TestWithParam<Timed> {};

// The same bytes are Alt+key or Esc and a key depending on the time between them; a sequence
// whose pieces each come inside the timeout stays one sequence however long it takes in all.
TEST_P(KeyDecoderTiming, Decodes) {
  const Timed& t = GetParam();
  KeyDecoder decoder;
  std::vector<KeyStroke> keys;
  for (const auto& [bytes, at_ms] : t.reads) {
    // The time given here is all the decoder learns about the pause. When "a" comes at 100 after
    // an ESC at 0, the ESC must be settled as a key before the new byte is joined to it; simply
    // appending would leave "\033a", which is Alt+A.
    decoder.Feed(bytes, at_ms);
    // Nobody asks in between: the decoder must still honour the time the bytes came.
  }
  // Counted from the last read, so that whatever this read left waiting has timed out as well.
  for (const KeyStroke& k : Drain(decoder, t.reads.back().second + 1000)) keys.push_back(k);
  EXPECT_EQ(Show(keys), Show(t.keys));
}

// The gaps hold the timeout between two values: the 40 ms steps of slow_pieces must join into one
// Shift+Home though they take 120 ms in all, while 100 ms must part ESC from the letter. The two
// cases at 60 ms expect what the table gives for the same bytes in one read, so the pause must
// change nothing there. In meta_lead_late 0xE1 could begin a UTF-8 character; once the wait is
// over it is Alt+A, and the late 0x80 gives no key. The names become parts of test names, so they
// must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyDecoderTiming,
    ::testing::Values(Timed{"esc_then_letter_late", {{"\x1b", 0}, {"a", 100}}, {Ch(27), Ch('a')}},
                      Timed{"esc_then_letter_soon", {{"\x1b", 0}, {"a", 30}}, {Sc(kAltA)}},
                      Timed{"esc_then_esc_late", {{"\x1b", 0}, {"\x1b", 60}}, {Ch(27), Ch(27)}},
                      Timed{"esc_then_csi_late", {{"\x1b", 0}, {"\x1b[A", 60}}, {Ch(27), Sc(kUp)}},
                      Timed{"slow_pieces", {{"\x1b", 0}, {"[", 40}, {"1;2", 80}, {"H", 120}}, {Sc(kHome, kShift)}},
                      Timed{"esc_bracket_late", {{"\x1b[", 0}, {"A", 100}}, {Sc(kAltLeftBracket), Ch('A')}},
                      Timed{"meta_lead_late", {{"\xe1", 0}, {"\x80", 100}}, {Sc(kAltA)}},
                      Timed{"utf8_pieces_soon", {{"\xe2", 0}, {"\x96", 20}, {"\x91", 40}}, {Ch(176)}}),
    [](const ::testing::TestParamInfo<Timed>& param_info) { return std::string(param_info.param.name); });

// The kitty form of Esc is whole by itself: no wait for what follows, unlike a lone ESC byte.
TEST(KeyDecoder, KittyEscNeedsNoTimeout) {
  KeyDecoder decoder;
  decoder.Feed("\x1b[27u", 100);
  // Checked before any call of Next, so it is Feed alone that must leave nothing waiting.
  EXPECT_FALSE(decoder.DeadlineMs());
  ASSERT_TRUE(decoder.HasKey());
  // Asked at the very millisecond of the read: the key may not depend on time passing.
  auto key = decoder.Next(100);
  ASSERT_TRUE(key);
  EXPECT_EQ(*key, CharKey(27));
  // And the letter right after it is a letter, not Alt with it.
  decoder.Feed("q", 101);
  // One millisecond after the Esc, well inside the timeout. After a lone ESC byte the same q would
  // make Alt+Q.
  key = decoder.Next(101);
  ASSERT_TRUE(key);
  EXPECT_EQ(*key, CharKey('q'));
}

// What a terminal sends back and the answers to be drawn from it, in the spelling of TakeAnswers.
// An empty text means that the sequence is swallowed and counts as no answer.
struct Reply {
  const char* name;
  std::string bytes;
  std::string answers;  // "kitty <flags>" and "attributes", in order
};

// In the namespace of Reply for the same lookup as the one for Timed.
void PrintTo(const Reply& r, std::ostream* os) { *os << r.name; }

// Empties the decoder's queue of answers, which is separate from its keys, into one text:
// "\x1b[?1u\x1b[?62;22c" gives "kitty 1, attributes".
std::string TakeAnswers(KeyDecoder& decoder) {
  std::string s;
  while (auto answer = decoder.NextAnswer()) {
    if (!s.empty()) s += ", ";
    // Every kind but kKittyFlags is written as attributes, so a further kind would need a text of
    // its own here or it would pass for one.
    s += answer->kind == KeyDecoder::Answer::Kind::kKittyFlags ? "kitty " + std::to_string(answer->kitty_flags)
                                                               : std::string("attributes");
  }
  return s;
}

class KeyDecoderReplies : public ::testing::TestWithParam<Reply> {};

// The terminal's answers to the device's queries are handed out in order, whole or in pieces, and
// give no key.
TEST_P(KeyDecoderReplies, AreAnswersNotKeys) {
  const Reply& r = GetParam();
  // Starts at 0, unlike SplitReads: the first Feed then gets an empty string and the second the
  // whole reply, which makes cut 0 the unsplit case.
  for (std::size_t cut = 0; cut < r.bytes.size(); ++cut) {
    KeyDecoder decoder;
    decoder.Feed(r.bytes.substr(0, cut), 0);
    std::vector<KeyStroke> keys = Drain(decoder, 10);
    // Taken before the second read, so that an answer completed by the first piece is seen in its
    // place ahead of the later ones.
    std::string answers = TakeAnswers(decoder);
    decoder.Feed(r.bytes.substr(cut), 20);
    // Asked at the moment of the second read, so no timeout can tidy up: anything still held back
    // would show in the deadline checked below.
    for (const KeyStroke& k : Drain(decoder, 20)) keys.push_back(k);
    std::string more = TakeAnswers(decoder);
    // The comma is added only when both halves gave something. With the two replies of
    // kitty_then_attributes, a cut after byte 5 gives "kitty 1" and "attributes", which need it; a
    // cut after byte 3 gives "" and the whole list, which do not.
    answers += !answers.empty() && !more.empty() ? ", " + more : more;
    EXPECT_EQ(Show(keys), "") << "cut after byte " << cut;
    EXPECT_EQ(answers, r.answers) << "cut after byte " << cut;
    EXPECT_FALSE(decoder.DeadlineMs()) << "cut after byte " << cut;
  }
}

// Only the forms with "?" count: final u gives the flags, with a missing number read as 0, and
// final c gives the attributes. The same finals after ">" and the other reports with "?", ending
// in "$y" or R, must leave no answer, and none of them may leave a key.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyDecoderReplies,
    ::testing::Values(Reply{"kitty_flags_1", "\x1b[?1u", "kitty 1"}, Reply{"kitty_flags_0", "\x1b[?0u", "kitty 0"},
                      Reply{"kitty_flags_empty", "\x1b[?u", "kitty 0"},
                      Reply{"kitty_flags_31", "\x1b[?31u", "kitty 31"},
                      Reply{"kitty_then_attributes", "\x1b[?1u\x1b[?62;22c", "kitty 1, attributes"},
                      Reply{"attributes_then_kitty", "\x1b[?62;22c\x1b[?1u", "attributes, kitty 1"},
                      Reply{"attributes_only_tmux", "\x1b[?1;2c", "attributes"},
                      Reply{"attributes_only_linux", "\x1b[?6c", "attributes"},
                      Reply{"attributes_8bit_csi", "\x9b?62;22c", "attributes"},
                      Reply{"secondary_attributes_are_not_primary", "\x1b[>0;95;0c", ""},
                      Reply{"mode_report_is_no_answer", "\x1b[?1u\x1b[?2026;2$y", "kitty 1"},
                      Reply{"push_echoed_is_no_answer", "\x1b[>1u", ""},
                      Reply{"cursor_report_is_no_answer", "\x1b[?5;1R", ""}),
    [](const ::testing::TestParamInfo<Reply>& param_info) { return std::string(param_info.param.name); });

// A terminal that keeps answering (or noise that looks like answers) cannot make the decoder keep
// them all; the first ones are the ones that matter.
TEST(KeyDecoder, KeepsOnlyTheFirstAnswers) {
  KeyDecoder decoder;
  // The flags come first and the flood after them, so a queue that dropped its oldest entries to
  // make room would lose the one checked below.
  std::string bytes = "\x1b[?1u";
  for (int i = 0; i < 1000; ++i) bytes += "\x1b[?62c";
  decoder.Feed(bytes + "z", 0);
  auto first = decoder.NextAnswer();
  ASSERT_TRUE(first);
  // The outer parentheses are needed: the preprocessor would otherwise take the comma inside the
  // braces as the start of another macro argument.
  EXPECT_EQ(*first, (KeyDecoder::Answer{KeyDecoder::Answer::Kind::kKittyFlags, 1}));
  int kept = 0;
  while (decoder.NextAnswer()) ++kept;
  // A loose bound on purpose: the exact limit may change without touching this test, as long as it
  // stays far under the 1000 sent and leaves room for more than the first.
  EXPECT_LT(kept, 100);
  EXPECT_GT(kept, 0);
  // Replies beyond the limit must still be consumed as replies: the z behind them is the only key,
  // and none of their characters is typed.
  EXPECT_EQ(Show(Drain(decoder, 0)), Show({Ch('z')}));
}

// An X10 report cut short by a pause is swallowed as far as it came; the key after the pause is
// a key.
TEST(KeyDecoder, X10ReportCutShortIsSwallowed) {
  KeyDecoder decoder;
  // An X10 report is "\x1b[M" and three more bytes; the space is the first of them, so two are
  // still due.
  decoder.Feed("\x1b[M ", 0);
  EXPECT_EQ(Show(Drain(decoder, 10)), "");
  EXPECT_TRUE(decoder.DeadlineMs());
  // When the wait ends, the started report must vanish, with no M or space coming out as text and
  // no Alt+[ for its first two bytes.
  EXPECT_EQ(Show(Drain(decoder, 1000)), "");
  // Without the pause this y would be taken as the second of the three bytes.
  decoder.Feed("y", 1000);
  EXPECT_EQ(Show(Drain(decoder, 1000)), Show({Ch('y')}));
}

// A terminal whose charset is one byte a character: its bytes of 128 and up are its characters,
// a C1 control keeps its meaning, and a byte that is no character of it is 8-bit meta.
TEST(KeyDecoder, SingleByteCharset) {
  // Maps bytes 0x80 to 0xFF to Unicode, indexed by the byte less 0x80. In Latin-1 the two numbers
  // are the same: byte 0xE9 is found at index 0x69 and is U+00E9. The loop fills the C1 range too,
  // yet the row with byte 0x9B still expects a CSI, so controls go before the table.
  std::array<char32_t, 128> latin1{};
  for (int b = 0x80; b <= 0xFF; ++b) latin1[static_cast<std::size_t>(b - 0x80)] = static_cast<char32_t>(b);
  // Left all zero: an entry of 0 marks a byte that is no character of the charset, and the rows
  // that use this table expect such bytes as 8-bit meta.
  std::array<char32_t, 128> ascii{};
  struct {
    const char* name;
    // A reference, so both tables above must outlive the cases, as they do within this test.
    const std::array<char32_t, 128>& charset;
    // Two rows hold bytes that would be valid UTF-8 and must not be joined. C4 B1 under Latin-1 is
    // two characters, PC codes 142 and 241. C3 B8 under ASCII is two meta keys: less 0x80 they are
    // 0x43 and 0x38, which are C and 8, so Alt+Shift+C and Alt+8.
    std::string bytes;
    std::vector<KeyStroke> keys;
  } cases[] = {
      {"latin1 letters", latin1, "\xe9\xfc\xc7", {Ch(130), Ch(129), Ch(128)}},
      {"latin1 sign the PC lacks", latin1, "\xa4x", {Ch('x')}},
      {"latin1 8-bit CSI", latin1, "\233A", {Sc(kUp)}},
      {"latin1 after Alt", latin1, "\033a\xe9", {Sc(kAltA), Ch(130)}},
      {"latin1 is no UTF-8", latin1, "\xc4\xb1", {Ch(142), Ch(241)}},
      {"ascii meta", ascii, "\xe1\xb1", {Sc(kAltA), Sc(kAlt1)}},
      {"ascii no UTF-8 either", ascii, "\xc3\xb8", {Sc(kAltC, kShift), Sc(kAlt8)}},
  };
  for (const auto& c : cases) {
    KeyDecoder decoder;
    // Set before the first byte is fed, so that every byte of the case is read under this charset
    // and none as UTF-8.
    decoder.SetSingleByteCharset(c.charset);
    decoder.Feed(c.bytes, 0);
    EXPECT_EQ(Show(Drain(decoder, 1000)), Show(c.keys)) << c.name;
  }
}

TEST(KeyDecoder, NoDeadlineWhenNothingWaits) {
  KeyDecoder decoder;
  EXPECT_FALSE(decoder.DeadlineMs());
  decoder.Feed("\x1b[A", 5);
  EXPECT_FALSE(decoder.DeadlineMs());
  EXPECT_TRUE(decoder.HasKey());
  // The finished Up key has not been taken yet, so this also shows that a key ready in the queue
  // does not hide the deadline of an unfinished sequence behind it.
  decoder.Feed("\x1b[1;", 6);
  ASSERT_TRUE(decoder.DeadlineMs());
  // Counted from the read at 6 that began the unfinished sequence, not from the earlier one at 5.
  EXPECT_EQ(*decoder.DeadlineMs(), 6 + KeyDecoder::kEscapeTimeoutMs);
}

TEST(KeyDecoder, RunawaySequenceIsCutOff) {
  KeyDecoder decoder;
  // A CSI whose parameters never reach a final byte, much longer than any real key or reply.
  decoder.Feed("\x1b[" + std::string(5000, '1'), 0);
  decoder.Feed("x", 1);
  // The endless parameter string is swallowed, though not necessarily all at once; no digit may
  // come out as text.
  std::vector<KeyStroke> keys = Drain(decoder, 1000);
  // Whether the x comes out as a key is left open; what counts is that cutting the sequence off
  // does not turn the rest of its digits into typing.
  for (const KeyStroke& k : keys) EXPECT_NE(k, CharKey('1'));
  // After the drain nothing of the long sequence may still be waiting, or it would swallow or
  // alter the next key.
  EXPECT_FALSE(decoder.DeadlineMs());
}

}  // namespace
}  // namespace keyvane
