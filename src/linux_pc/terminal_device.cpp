#include "linux_pc/terminal_device.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "linux_pc/cp437.h"
#include "linux_pc/ending_signals.h"
#include "linux_pc/frame_encoder.h"
#include "linux_pc/terminfo.h"

namespace keyvane {
namespace {

// Taking the screen: the alternate screen (which also saves the user's cursor), no scrolling
// margins (an earlier program may have left some, and the frames move the cursor by rows and
// lines, which margins would stop or scroll; resetting them also takes the cursor to the top left,
// where the first paint starts without a move), ASCII in G0 (an earlier program may have left the
// line graphics in), cursor hidden, autowrap on (the default, which frames may draw on by from
// one row into the next, should an earlier program have turned it off), newline mode off (the
// default too: frames move down by bare LFs, which in newline mode would also go back to the
// first column; nothing puts it back, as with autowrap), and the mouse reporting an earlier
// program may have left on turned off: its reports are no keys.
constexpr char kEnterBytes[] =
    "\x1b[?1049h\x1b[r\x1b(B\x1b[?25l\x1b[?7h\x1b[20l"
    "\x1b[?9l\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1005l\x1b[?1006l\x1b[?1015l";
// Giving it back: default attributes, ASCII in G0, the user's cursor shape, cursor shown, the
// screen cleared (so that a terminal without an alternate screen, as GNU screen is by default, is
// left clean rather than with our last screen on it and the shell going on mid-screen), main
// screen.
constexpr char kLeaveBytes[] = "\x1b[0m\x1b(B\x1b[0 q\x1b[?25h\x1b[H\x1b[2J\x1b[?1049l";
// xterm's metaSendsEscape: saved (XTSAVE) and set for the run, so that Alt+key comes as ESC and
// the key (a default xterm in a UTF-8 locale sends Alt+X as the two bytes of a character with the
// high bit set), then put back as it was (XTRESTORE). Terminals without it ignore both.
constexpr char kMetaSetBytes[] = "\x1b[?1036s\x1b[?1036h";
constexpr char kMetaBackBytes[] = "\x1b[?1036r";
// Asked once the screen is taken: the kitty keyboard protocol's flags, then the primary device
// attributes. Every terminal answers the second and answers in order, so the second answer with
// no first one before it says the terminal has no kitty protocol. The answers are handled as they
// come with the keys; nothing waits for them.
constexpr char kQueryBytes[] = "\x1b[?u\x1b[c";
// Flags 1 (disambiguate escape codes): Esc, and Alt or Ctrl with a key, come as CSI ... u, so Esc
// needs no timeout to be told from Alt+key. The terminal keeps a stack of flags for each screen;
// ours go onto the alternate screen's and come off it before the main screen is back.
constexpr char kKittyPushBytes[] = "\x1b[>1u";
constexpr char kKittyPopBytes[] = "\x1b[<u";
// How long after the queries a run that ends waits for the terminal's answers, so that they are
// not left to the shell, which would show them as typed text. Only a run that ends that soon waits.
constexpr std::uint64_t kAnswerWaitMs = 250;

constexpr int kInFd = STDIN_FILENO;
// How many bytes of keys typed ahead the device takes from the terminal before the PC reads them.
constexpr std::size_t kTypeAheadBytes = 64 * 1024;
constexpr int kOutFd = STDOUT_FILENO;

// Ends the run with the terminal put back, then lets the signal do what it would have done.
// kEndingSignals (platform/ending_signals.h) and kCrashSignals do that.

// Everything the signal handlers touch. It lives outside the device so that a handler never
// follows a pointer into an object that may be half destroyed.
struct TerminalState {
  termios saved{};
  termios raw{};
  volatile sig_atomic_t open = 0;             // a device owns the terminal
  volatile sig_atomic_t raw_active = 0;       // raw mode and alternate screen are in effect now
  volatile sig_atomic_t kitty_supported = 0;  // the terminal answered the kitty protocol's query
  volatile sig_atomic_t kitty_pushed = 0;     // our kitty flags are on the terminal's stack now
  volatile sig_atomic_t meta_set = 0;         // metaSendsEscape is saved and set by us now
  // The terminal's suspend character (VSUSP) where its signal keys were on, read as a key now
  // that they are off; 0: none.
  int suspend_char = 0;
  int wake_read = -1;  // self-pipe: 'W' resize, 'C' continued
  int wake_write = -1;
  struct sigaction previous[NSIG] {};
  bool atexit_registered = false;
};
TerminalState g_state;

void WriteRaw(const char* bytes, std::size_t length) {
  while (length > 0) {
    ssize_t n = ::write(kOutFd, bytes, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
}

// Async-signal-safe: precomputed bytes, write(2) and tcsetattr(3) only.
void RestoreNow() {
  if (!g_state.raw_active) return;
  g_state.raw_active = 0;
  if (g_state.kitty_pushed) {
    g_state.kitty_pushed = 0;
    WriteRaw(kKittyPopBytes, sizeof kKittyPopBytes - 1);
  }
  if (g_state.meta_set) {
    g_state.meta_set = 0;
    WriteRaw(kMetaBackBytes, sizeof kMetaBackBytes - 1);
  }
  WriteRaw(kLeaveBytes, sizeof kLeaveBytes - 1);
  ::tcsetattr(kInFd, TCSADRAIN, &g_state.saved);
}

// Takes the terminal, again after a stop. After a stop that could not be caught (SIGSTOP) our flags
// never came off, and pushing them again would leave one push too many; nor is our own setting of
// metaSendsEscape saved over the user's.
void EnterNow() {
  ::tcsetattr(kInFd, TCSADRAIN, &g_state.raw);
  WriteRaw(kEnterBytes, sizeof kEnterBytes - 1);
  if (!g_state.meta_set) {
    g_state.meta_set = 1;
    WriteRaw(kMetaSetBytes, sizeof kMetaSetBytes - 1);
  }
  if (g_state.kitty_supported && !g_state.kitty_pushed) {
    g_state.kitty_pushed = 1;
    WriteRaw(kKittyPushBytes, sizeof kKittyPushBytes - 1);
  }
  g_state.raw_active = 1;
}

void Wake(char why) {
  if (g_state.wake_write >= 0) {
    [[maybe_unused]] ssize_t n = ::write(g_state.wake_write, &why, 1);
  }
}

void OnEndingSignal(int sig) {
  RestoreNow();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(sig, &fallback, nullptr);
  // Blocked while this handler runs, so it lands on return, with the default action.
  ::raise(sig);
}

void OnCrashSignal(int sig) {
  RestoreNow();
  // Whoever handled it before us (the default core dump, a sanitizer's report) gets it next.
  ::sigaction(sig, &g_state.previous[sig], nullptr);
  ::raise(sig);
}

// Ends the run the way `sig` would, through its handler, even where the run began with `sig`
// ignored. Where it is held back just now (a change that must not be parted), it lands once the
// change is made, and this returns meanwhile.
void EndAsSignalDoes(int sig) {
  struct sigaction action {};
  action.sa_handler = OnEndingSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(sig, &action, nullptr);
  ::raise(sig);
}

void OnStop(int);

// Puts OnStop back after a stop, without touching what Shutdown will restore.
void ReinstallStopHandler() {
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTSTP, &action, nullptr);
}

void OnStop(int) {
  int saved_errno = errno;
  RestoreNow();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(SIGTSTP, &fallback, nullptr);
  ::raise(SIGTSTP);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // the stop happens here
  ReinstallStopHandler();
  // Going on: after SIGCONT (whose handler may have taken the terminal already), or because the
  // kernel dropped the stop (a process group with no shell to come back to).
  if (g_state.open && !g_state.raw_active) {
    EnterNow();
    Wake('C');
  }
  errno = saved_errno;
}

// The suspend key, typed with the terminal's signal keys off: what the terminal would have done.
// SIGTSTP goes to the whole foreground job, as the terminal sends it, so that a script that started
// Keyvane stops with it and its shell gets the terminal back; OnStop gives the terminal back first
// and takes it again on fg. A run that began with stops ignored (no job control) is not stopped.
void SuspendAsTheTerminalWould() {
  struct sigaction current {};
  ::sigaction(SIGTSTP, nullptr, &current);
  if (current.sa_handler != OnStop) return;
  ::kill(0, SIGTSTP);
}

void OnContinue(int) {
  int saved_errno = errno;
  // The shell may have set its own modes while we were stopped: take the terminal again, and let
  // the device repaint everything outside the handler.
  if (g_state.open) {
    EnterNow();
    Wake('C');
  }
  errno = saved_errno;
}

void OnResize(int) {
  int saved_errno = errno;
  Wake('W');
  errno = saved_errno;
}

void InstallHandler(int sig, void (*handler)(int), bool keep_ignored) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  struct sigaction before {};
  ::sigaction(sig, nullptr, &before);
  g_state.previous[sig] = before;
  // A run started with SIGINT or SIGHUP ignored (nohup, a background job) keeps it ignored.
  if (keep_ignored && before.sa_handler == SIG_IGN) return;
  ::sigaction(sig, &action, nullptr);
}

void InstallHandlers() {
  for (int sig : kEndingSignals) InstallHandler(sig, OnEndingSignal, true);
  for (int sig : kCrashSignals) InstallHandler(sig, OnCrashSignal, false);
  InstallHandler(SIGTSTP, OnStop, true);
  InstallHandler(SIGCONT, OnContinue, false);
  InstallHandler(SIGWINCH, OnResize, false);
}

void UninstallHandlers() {
  auto put_back = [](int sig) { ::sigaction(sig, &g_state.previous[sig], nullptr); };
  for (int sig : kEndingSignals) put_back(sig);
  for (int sig : kCrashSignals) put_back(sig);
  for (int sig : {SIGTSTP, SIGCONT, SIGWINCH}) put_back(sig);
}

void RestoreAtExit() { RestoreNow(); }

termios RawModeOf(const termios& cooked) {
  termios raw = cooked;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // ISIG off: Ctrl+C, Ctrl+Z and Ctrl+\ arrive as characters 3, 26 and 28, as on the PC; the
  // suspend character among them is then told from the keys by the device itself.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  // read(2) never waits: poll(2) does the waiting.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  return raw;
}

bool TakesTrueColor() {
  const char* colorterm = std::getenv("COLORTERM");
  if (!colorterm) return false;
  return std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0;
}

// A farewell in code page 437 with CR LF line ends, as UTF-8 (or with `glyphs`, in the locale's
// other charset) with the terminal's "\r\n". The line graphics are not switched in for last words
// the shell's output follows: their glyphs go as the nearest ASCII.
std::string FarewellBytes(std::string_view farewell, const GlyphSet* glyphs) {
  std::string out;
  for (std::size_t i = 0; i < farewell.size(); ++i) {
    auto c = static_cast<unsigned char>(farewell[i]);
    if (c == '\r') {
      if (i + 1 < farewell.size() && farewell[i + 1] == '\n') ++i;
      out += "\r\n";
    } else if (c == '\n') {
      out += "\r\n";
    } else if (c == '\t') {
      out += '\t';
    } else if (c == 7) {
      // A beep in the last words would only ring: leave it out.
    } else if (!glyphs) {
      AppendUtf8(out, Cp437ToUnicode(c));
    } else if (glyphs->of(c).line_drawing) {
      out += NearestAscii(c);
    } else {
      out += glyphs->of(c).bytes;
    }
  }
  return out;
}

void WriteAll(std::string_view bytes) { WriteRaw(bytes.data(), bytes.size()); }

bool CodesetIsUtf8(const char* codeset) {
  std::string name;
  for (const char* c = codeset; c && *c; ++c) {
    if (*c != '-' && *c != '_') name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(*c))));
  }
  return name == "UTF8";
}

// The bytes of a character in the locale's charset, if it has that character.
std::optional<std::string> EncodeInLocale(char32_t code_point) {
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  std::size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(code_point), &state);
  if (n == static_cast<std::size_t>(-1) || n == 0) return std::nullopt;
  return std::string(bytes, n);
}

// The character of each byte 128..255 in the locale's charset, for a charset of one byte a
// character. In one of more bytes that is not UTF-8 a byte alone is no character we could take,
// so each stands for one the PC lacks, and is dropped.
std::array<char32_t, 128> HighBytesOfLocale() {
  std::array<char32_t, 128> high_bytes{};
  const bool multibyte = MB_CUR_MAX > 1;
  for (int b = 0x80; b <= 0xFF; ++b) {
    char32_t& code_point = high_bytes[static_cast<std::size_t>(b - 0x80)];
    if (multibyte) {
      code_point = 0xFFFD;
      continue;
    }
    const char byte = static_cast<char>(b);
    wchar_t wide = 0;
    std::mbstate_t state{};
    if (std::mbrtowc(&wide, &byte, 1, &state) == 1) code_point = static_cast<char32_t>(wide);
  }
  return high_bytes;
}

}  // namespace

TerminalDevice::Look TerminalDevice::LookAtTerminal() {
  Look look;
  if (!::isatty(kInFd) || !::isatty(kOutFd)) {
    look.refusal = "standard input and output must be a terminal";
    return look;
  }
  const char* term = std::getenv("TERM");
  const std::optional<TerminalDescription> description = LookUpTerminal(term);
  if (auto refusal = FullScreenRefusal(term, description)) {
    look.refusal = *refusal + "; Keyvane needs a terminal that can show a full screen";
    return look;
  }
  look.background_erase = description && description->background_erase;
  look.wraps_at_edge = description && description->wraps_after_last_column;
  return look;
}

std::unique_ptr<TerminalDevice> TerminalDevice::Open(const Look& look, std::string& error) {
  if (look.refusal) {
    error = *look.refusal;
    return nullptr;
  }
  if (g_state.open) {
    error = "the terminal is already in use";
    return nullptr;
  }
  termios cooked{};
  if (::tcgetattr(kInFd, &cooked) != 0) {
    error = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
    return nullptr;
  }
  int wake[2];
  if (::pipe(wake) != 0) {
    error = std::string("cannot set up the terminal: ") + std::strerror(errno);
    return nullptr;
  }
  for (int fd : wake) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  g_state.wake_read = wake[0];
  g_state.wake_write = wake[1];
  g_state.saved = cooked;
  g_state.raw = RawModeOf(cooked);
  g_state.suspend_char = (cooked.c_lflag & ISIG) != 0 && cooked.c_cc[VSUSP] != _POSIX_VDISABLE ? cooked.c_cc[VSUSP] : 0;
  g_state.kitty_supported = 0;
  g_state.kitty_pushed = 0;
  g_state.meta_set = 0;

  // The way back is in place before the terminal is touched.
  InstallHandlers();
  if (!g_state.atexit_registered) {
    std::atexit(RestoreAtExit);
    g_state.atexit_registered = true;
  }
  g_state.open = 1;

  std::unique_ptr<TerminalDevice> device(new TerminalDevice());
  device->true_color_ = TakesTrueColor();
  // The charset the user's terminal speaks is the one of the locale.
  std::setlocale(LC_CTYPE, "");
  if (!CodesetIsUtf8(::nl_langinfo(CODESET))) {
    device->glyphs_ = GlyphSet::ForCharset(EncodeInLocale);
    device->decoder_.SetSingleByteCharset(HighBytesOfLocale());
  }
  device->encoder_ = FrameEncoder(device->true_color_, device->glyphs_ ? &*device->glyphs_ : nullptr);
  // Newline mode is reset whenever the screen is taken, and the output is raw (no CR added).
  device->encoder_.SetBareLineFeed(true);
  device->background_erase_ = look.background_erase;
  device->wraps_at_edge_ = look.wraps_at_edge;
  EnterNow();
  // The bytes sent on taking the terminal hide its cursor and take it to the top left.
  device->encoder_.AssumeTaken();
  // Asked in raw mode, so that the answers are read as input and never echoed.
  WriteAll(kQueryBytes);
  device->asked_ms_ = device->NowMs();
  device->QuerySize();
  return device;
}

TerminalDevice::~TerminalDevice() { Shutdown({}); }

void TerminalDevice::Shutdown(std::string_view farewell) {
  if (shut_down_) return;
  TakeLateAnswers();
  shut_down_ = true;
  {
    // Keep the handlers out while the state changes under them.
    const SignalsHeld held(SignalsHeld::All());
    g_state.open = 0;
    RestoreNow();
    UninstallHandlers();
    ::close(g_state.wake_read);
    ::close(g_state.wake_write);
    g_state.wake_read = g_state.wake_write = -1;
  }
  if (!farewell.empty()) WriteAll(FarewellBytes(farewell, glyphs_ ? &*glyphs_ : nullptr));
}

// A run that ends moments after it began may have the answers to its queries still on the way:
// they are read here, in raw mode, up to kAnswerWaitMs after asking, rather than left for the
// shell. Keys read with them no longer matter.
void TerminalDevice::TakeLateAnswers() {
  if (input_gone_) return;
  for (;;) {
    ServiceAnswers(false);
    if (attributes_answered_) return;
    std::uint64_t now_ms = NowMs();
    if (now_ms >= asked_ms_ + kAnswerWaitMs) return;
    pollfd in{kInFd, POLLIN, 0};
    int ready = ::poll(&in, 1, static_cast<int>(asked_ms_ + kAnswerWaitMs - now_ms));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || !(in.revents & POLLIN)) return;
    char buffer[256];
    ssize_t n = ::read(kInFd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;
    decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), NowMs());
  }
}

// The answers to the queries, in the order the decoder met them among the keys. The kitty
// protocol's answer pushes our flags (unless the run is ending: `push` false); the device
// attributes with no such answer before them mean the terminal has none, and a kitty answer after
// them (there should be none) changes nothing.
void TerminalDevice::ServiceAnswers(bool push) {
  while (auto answer = decoder_.NextAnswer()) {
    if (answer->kind == KeyDecoder::Answer::Kind::kDeviceAttributes) {
      attributes_answered_ = true;
      if (kitty_ == Kitty::kAsked) kitty_ = Kitty::kAbsent;
      continue;
    }
    if (kitty_ != Kitty::kAsked) continue;
    kitty_ = Kitty::kSupported;
    if (!push) continue;
    const SignalsHeld held(SignalsHeld::All());
    g_state.kitty_supported = 1;
    // Given back for a stop just now: taking the terminal again pushes them.
    if (g_state.raw_active && !g_state.kitty_pushed) {
      g_state.kitty_pushed = 1;
      WriteRaw(kKittyPushBytes, sizeof kKittyPushBytes - 1);
    }
  }
}

Frame TerminalDevice::StartScreen() const {
  Frame frame;  // blank cells in 7 on 0, cursor at row 1, column 1, hidden
  return frame;
}

std::uint64_t TerminalDevice::NowUs() const {
  auto elapsed = std::chrono::steady_clock::now() - start_;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
}

std::uint64_t TerminalDevice::NowMs() const { return NowUs() / 1000; }

// 18.2 ticks a second.
std::uint64_t TerminalDevice::Ticks() { return NowUs() * 182 / 10'000'000; }

void TerminalDevice::QuerySize() {
  winsize size{};
  const bool told = ::ioctl(kOutFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0;
  if (told) {
    width_ = size.ws_col;
    height_ = size.ws_row;
  } else {
    // A terminal that does not say its size is taken to be big enough.
    width_ = kColumns;
    height_ = kRows;
  }
  // Clearing in a PC colour is for a screen that the PC's fills: beyond it the terminal's own
  // background stays.
  encoder_.SetBackgroundErase(background_erase_ && width_ == kColumns && height_ <= kRows);
  // Only a terminal known to be as wide as the PC's screen wraps after the PC's last column.
  encoder_.SetWrapsAtTheEdge(wraps_at_edge_ && told && width_ == kColumns);
  encoder_.SetTerminalSize(told ? width_ : 0, told ? height_ : 0);
}

// Handles what the signal handlers reported; true when the screen must be painted afresh.
bool TerminalDevice::ServiceEvents() {
  if (shut_down_) return false;
  bool repaint = false;
  char reasons[64];
  ssize_t n;
  while ((n = ::read(g_state.wake_read, reasons, sizeof reasons)) > 0) repaint = true;
  if (repaint) {
    QuerySize();
    encoder_.Invalidate();
    too_small_shown_ = false;
  }
  return repaint;
}

// The 24 rows of the PC's screen that a terminal of 24 rows shows, laid into rows 1 to 24 of
// view_. While row 25 is blank that is rows 1 to 24; else the rows that hold the shown cursor, or
// else the latest drawing (row 25 or row 1, whichever changed alone), or else the rows shown before.
const Frame& TerminalDevice::ViewOf(const Frame& frame) {
  auto blank = [&frame](int row) {
    for (int column = 1; column <= kColumns; ++column) {
      if (!IsBlank(frame.at(row, column).character)) return false;
    }
    return true;
  };
  auto changed = [&](int row) {
    return !last_seen_ || std::memcmp(&frame.at(row, 1), &last_seen_->at(row, 1), sizeof(Cell) * kColumns) != 0;
  };
  if (frame.cursor_shown && frame.cursor_row == kRows) {
    view_top_ = 2;
  } else if (blank(kRows)) {
    view_top_ = 1;
  } else if (frame.cursor_shown && frame.cursor_row == 1) {
    view_top_ = 1;
  } else if (changed(kRows) != changed(1)) {
    view_top_ = changed(kRows) ? 2 : 1;
  }
  last_seen_ = frame;
  const int rows = kRows - 1;
  std::memcpy(&view_.at(1, 1), &frame.at(view_top_, 1), sizeof(Cell) * kColumns * rows);
  for (int column = 1; column <= kColumns; ++column) view_.at(kRows, column) = Cell{};
  view_.cursor_row = frame.cursor_row - (view_top_ - 1);
  view_.cursor_column = frame.cursor_column;
  view_.cursor_shown = frame.cursor_shown;
  view_.scan_first = frame.scan_first;
  view_.scan_last = frame.scan_last;
  if (view_.cursor_row < 1 || view_.cursor_row > rows) {
    view_.cursor_row = 1;
    view_.cursor_shown = false;
  }
  return view_;
}

void TerminalDevice::Flush(const Frame& frame) {
  if (shut_down_) return;
  ServiceEvents();
  // However many beeps came since the last frame, the terminal rings once.
  const bool bell = bell_due_;
  bell_due_ = false;
  if (TooSmall()) {
    if (!too_small_shown_) {
      std::string message = "\x1b[0m\x1b(B\x1b[?25l\x1b[H\x1b[2J";
      message += "Keyvane needs a terminal of at least 80x24\r\n(this one is " + std::to_string(width_) + "x" +
                 std::to_string(height_) + ").\r\nUntil then keys do nothing, but Ctrl+C ends Keyvane\r\n" +
                 "and leaves your macros as they are.";
      WriteAll(message);
      too_small_shown_ = true;
      encoder_.Invalidate();
    }
    if (bell) WriteAll("\a");
    return;
  }
  too_small_shown_ = false;
  const int rows = height_ >= kRows ? kRows : kRows - 1;
  if (rows == kRows) last_seen_.reset();
  const Frame& shown = rows == kRows ? frame : ViewOf(frame);
  const std::string& bytes = encoder_.Encode(shown, rows);
  if (!bell) {
    if (!bytes.empty()) WriteAll(bytes);
    return;
  }
  WriteAll(bytes + '\a');
}

// The terminal is gone: the run ends as a hang-up ends it.
void TerminalDevice::Lost() {
  if (input_gone_) return;
  input_gone_ = true;
  EndAsSignalDoes(SIGHUP);
}

// Reads what the terminal sent. `ready`: poll said there is input, so a read that gives nothing is
// the end of the input (a terminal with VMIN 0 otherwise gives 0 only when nothing waits).
void TerminalDevice::ReadInput(bool ready) {
  if (shut_down_ || input_gone_) return;
  char buffer[4096];
  for (;;) {
    // Keys typed ahead wait here up to a bound; past it they stay with the terminal (the kernel's
    // buffer, then the terminal's own) until the PC has read what waits, so that a paste of any
    // size holds a bounded memory and loses no key.
    if (decoder_.WaitingBytes() >= kTypeAheadBytes) return;
    ssize_t n = ::read(kInFd, buffer, sizeof buffer);
    if (n > 0) {
      ready = false;
      decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), NowMs());
      ServiceAnswers(true);
      // Keys typed while the screen cannot be seen are gone at once, whatever size comes next.
      if (TooSmall()) DropKeys();
      if (static_cast<std::size_t>(n) < sizeof buffer) return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if ((n < 0 && errno != EAGAIN) || (n == 0 && ready)) Lost();
    return;
  }
}

// What poll said of the terminal's input: what came is read first, then a hang-up or an error
// ends the run.
void TerminalDevice::CheckInput(short revents) {
  if (revents & POLLIN) ReadInput(!(revents & (POLLHUP | POLLERR)));
  if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
    if (revents & POLLIN) ReadInput(false);
    Lost();
  }
}

std::optional<KeyStroke> TerminalDevice::PollKey() {
  if (!decoder_.HasKey() && !shut_down_ && !input_gone_) {
    pollfd in{kInFd, POLLIN, 0};
    if (::poll(&in, 1, 0) > 0) CheckInput(in.revents);
  }
  if (!shut_down_ && TooSmall()) ServiceEvents();  // it may have grown since
  if (shut_down_ || !TooSmall()) {
    std::optional<KeyStroke> key = decoder_.Next(NowMs());
    // Back from the stop, the next wait paints the screen afresh; the keys typed meanwhile wait.
    if (key && !shut_down_ && IsSuspendKey(*key)) {
      SuspendAsTheTerminalWould();
      return std::nullopt;
    }
    return key;
  }
  DropKeys();
  return std::nullopt;
}

bool TerminalDevice::IsSuspendKey(const KeyStroke& key) {
  return g_state.suspend_char != 0 && key.text.size() == 1 &&
         static_cast<unsigned char>(key.text[0]) == g_state.suspend_char;
}

// The user cannot see the screen the keys would act on: none reaches the PC, and Ctrl+C ends the
// run as SIGINT does, leaving the store as it is.
void TerminalDevice::DropKeys() {
  while (auto key = decoder_.Next(NowMs())) {
    if (key->text == std::string(1, '\x03')) EndAsSignalDoes(SIGINT);
    if (IsSuspendKey(*key)) SuspendAsTheTerminalWould();
  }
}

int TerminalDevice::WaitTimeoutMs(std::optional<std::uint64_t> until_us) const {
  std::optional<std::uint64_t> deadline_us = until_us;
  if (auto esc_ms = decoder_.DeadlineMs()) {
    const std::uint64_t esc_us = *esc_ms * 1000;
    if (!deadline_us || esc_us < *deadline_us) deadline_us = esc_us;
  }
  if (!deadline_us) return -1;
  const std::uint64_t now_us = NowUs();
  const std::uint64_t wait_us = *deadline_us > now_us ? *deadline_us - now_us : 0;
  const std::uint64_t wait_ms = (wait_us + 999) / 1000;
  return wait_ms < 1 ? 1 : wait_ms > INT_MAX ? INT_MAX : static_cast<int>(wait_ms);
}

// Sleeps until input, a signal's event, an undecided Esc deciding itself, or `until_us`.
void TerminalDevice::Wait(const Frame& frame, std::optional<std::uint64_t> until_us) {
  Flush(frame);
  if (shut_down_ || decoder_.HasKey()) return;
  pollfd fds[2] = {{input_gone_ ? -1 : kInFd, POLLIN, 0}, {g_state.wake_read, POLLIN, 0}};
  int ready = ::poll(fds, 2, WaitTimeoutMs(until_us));
  if (ready > 0 && fds[0].revents != 0) CheckInput(fds[0].revents);
  // A resize or a return from a stop is shown at once, not at the next wait.
  if (ServiceEvents()) Flush(frame);
}

void TerminalDevice::Idle(const Frame& frame) { Wait(frame, std::nullopt); }

// Tick `tick` of the 18.2 Hz clock begins at the first microsecond whose Ticks() reaches it.
void TerminalDevice::IdleUntil(const Frame& frame, std::uint64_t tick) { Wait(frame, (tick * 10'000'000 + 181) / 182); }

void TerminalDevice::Present(const Frame& frame) { Flush(frame); }

void TerminalDevice::Tone(int, int) { Beep(); }

void TerminalDevice::Beep() {
  if (!shut_down_) bell_due_ = true;
}

}  // namespace keyvane
