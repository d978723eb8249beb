#include "console/terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <linux/kd.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

#include "console/backend.h"
#include "console/files.h"
#include "console/keys.h"
#include "console/presenter.h"
#include "console/screen.h"
#include "console/signal_end.h"
#include "console/timer.h"
#include "text/utf8.h"

static_assert(termkey::Down == KEY_DOWN && termkey::Up == KEY_UP && termkey::Left == KEY_LEFT &&
              termkey::Right == KEY_RIGHT && termkey::Home == KEY_HOME &&
              termkey::Backspace == KEY_BACKSPACE && termkey::F0 == KEY_F0 &&
              termkey::Delete == KEY_DC && termkey::Insert == KEY_IC &&
              termkey::PageDown == KEY_NPAGE && termkey::PageUp == KEY_PPAGE &&
              termkey::KeypadEnter == KEY_ENTER && termkey::End == KEY_END &&
              termkey::Resize == KEY_RESIZE);

namespace {

// What a signal handler needs to give the terminal back and take it again, prepared beforehand
// so that the handlers only make async-signal-safe calls. These are the program's globals:
// a signal handler has no other way to reach them.
struct ControlString {
    char text[256];
    std::size_t length;
};
ControlString g_leave;  // attributes off, cursor shown, keypad and paste modes off, screen left
ControlString g_enter;  // the program's screen again, keypad and paste modes on
const char* g_pasteOn = nullptr;
const char* g_pasteOff = nullptr;
struct termios g_savedTermios;
bool g_haveTermios = false;
volatile sig_atomic_t g_onConsole = 0;  // a Linux virtual console: the speaker is real
// Set by signal handlers on the main thread and read by the presenter's too: lock-free atomics,
// which a handler may touch as safely as a sig_atomic_t.
std::atomic<int> g_active{0};
// Stopped, or back from a stop: the presenter draws nothing, and the main thread takes the
// screen back before its next key or present.
std::atomic<int> g_resumed{0};
static_assert(std::atomic<int>::is_always_lock_free);
struct sigaction g_suspendAction;

void SilenceSpeaker() {
    if (g_onConsole) ioctl(STDIN_FILENO, KIOCSOUND, 0);
}

void Send(const ControlString& s) {
    std::size_t done = 0;
    while (done < s.length) {
        const ssize_t n = write(STDOUT_FILENO, s.text + done, s.length - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;  // a terminal that is gone takes nothing more
        }
    }
}

// The terminal as it was before the program: for a signal handler.
void GiveTerminalBack() {
    Send(g_leave);
    if (g_haveTermios) tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTermios);
}

// A signal sent to end the program, not one of its own faults: what it is doing is sound, and
// the metrics file's last write worth the wait.
bool SentToEnd(int sig) {
    switch (sig) {
        case SIGSEGV:
        case SIGBUS:
        case SIGFPE:
        case SIGILL:
        case SIGABRT:
        case SIGSYS:
        case SIGTRAP:
        case SIGXFSZ:
            return false;
        default:
            return true;
    }
}

void RestoreFromSignal(int sig) {
    // The signal raised again is blocked until the handler returns: errno as it was till then.
    const int savedErrno = errno;
    SilenceSpeaker();
    if (g_active) {
        GiveTerminalBack();
        g_active = 0;
    }
    // After the terminal, so that the wait is not spent on a frozen screen; before the saves'
    // temporary files go, so that the last write's own is not removed under it.
    if (SentToEnd(sig)) AwaitWorkBeforeSignalEnd(SignalEndWorkMs);
    RemoveUnfinishedSave();
    signal(sig, SIG_DFL);
    raise(sig);
    errno = savedErrno;
}

// Ctrl-Z from a job-control shell, or SIGTSTP sent: the terminal goes back to the shell, the
// program stops, and once it is continued the main thread takes the screen back.
void SuspendFromSignal(int) {
    const int savedErrno = errno;
    SilenceSpeaker();
    if (g_active) {
        // Marked first, so that the presenter draws nothing more onto the shell's screen.
        g_resumed = 1;
        GiveTerminalBack();
    }
    signal(SIGTSTP, SIG_DFL);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &tstp, nullptr);
    raise(SIGTSTP);  // stops here until continued
    sigaction(SIGTSTP, &g_suspendAction, nullptr);
    errno = savedErrno;
}

// A capability string, or null when the terminal has none.
const char* Capability(const char* name) {
    const char* cap = tigetstr(const_cast<char*>(name));
    return cap == nullptr || cap == reinterpret_cast<char*>(-1) ? nullptr : cap;
}

void AppendCapability(ControlString& s, const char* cap) {
    if (cap == nullptr) return;
    // Drop padding delays: they mean nothing to a modern terminal.
    for (const char* p = cap; *p; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            while (*p && *p != '>') ++p;
            if (!*p) break;
            continue;
        }
        if (s.length + 1 < sizeof s.text) s.text[s.length++] = *p;
    }
}

// One capability straight to the terminal, outside the library's own output.
void SendCapability(const char* cap) {
    ControlString s{};
    AppendCapability(s, cap);
    Send(s);
}

void PrepareControlStrings() {
    // Bracketed paste only where the terminal description says the terminal has it.
    g_pasteOn = Capability("BE");
    g_pasteOff = g_pasteOn ? Capability("BD") : nullptr;
    if (!g_pasteOff) g_pasteOn = nullptr;

    g_leave.length = 0;
    AppendCapability(g_leave, Capability("sgr0"));
    AppendCapability(g_leave, Capability("cnorm"));
    AppendCapability(g_leave, Capability("rmkx"));
    AppendCapability(g_leave, g_pasteOff);
    AppendCapability(g_leave, Capability("rmcup"));

    g_enter.length = 0;
    AppendCapability(g_enter, Capability("smcup"));
    AppendCapability(g_enter, Capability("smkx"));
    AppendCapability(g_enter, g_pasteOn);
}

// Every signal whose default action ends the program gives the terminal back first; SIGINT is
// ignored (Ctrl-C is a key here), and so is SIGPIPE, by main (a write to a pipe that nobody
// reads fails like any other write).
void InstallSignalHandlers() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = RestoreFromSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGHUP,  SIGQUIT, SIGSEGV, SIGBUS,    SIGFPE,   SIGILL,
                    SIGABRT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,  SIGXCPU,
                    SIGXFSZ, SIGSYS,  SIGTRAP, SIGIO,   SIGPWR,    SIGSTKFLT})
        sigaction(sig, &sa, nullptr);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaction(sig, &sa, nullptr);

    // No SA_RESTART: a key read that a stop interrupts returns, so the screen is taken back
    // before the next key is read.
    std::memset(&g_suspendAction, 0, sizeof g_suspendAction);
    g_suspendAction.sa_handler = SuspendFromSignal;
    sigemptyset(&g_suspendAction.sa_mask);
    sigaction(SIGTSTP, &g_suspendAction, nullptr);
    signal(SIGINT, SIG_IGN);
}

// Whether the keyboard is gone for good: a hang-up or an error on standard input.
bool InputGone(int err) {
    if (err == EIO || err == EBADF || err == ENXIO) return true;
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

class TerminalBackend final : public ConsoleBackend {
  public:
    static constexpr int AheadCapacity = 32;
    static constexpr int PasteGapMs = 500;

    SCREEN* screen = nullptr;
    bool colour = false;
    bool sixteen = false;
    bool tooSmall = false;
    bool inPaste = false;
    bool pasteFirst = false;
    std::chrono::steady_clock::time_point lastPasteKey{};  // the paste's latest key
    TermKey ahead[AheadCapacity];
    int aheadCount = 0;
    int quietFailures = 0;  // blocking reads in a row that failed without a cause
    std::chrono::steady_clock::time_point lastBell{};
    ScreenPresenter presenter;
    bool expectInput = false;  // the last wait said the input was readable
    // The library is used by the main thread (keys, the bell, start and stop) and by the
    // presenter thread (drawing), never by both at once. Whoever would wait on a slow terminal
    // for it, the main thread does not: it reads keys and rings the bell only when it gets the
    // lock at once, and leaves the drawing itself to the presenter.
    std::mutex curses_;
    const ScreenState* shown_ = nullptr;  // the screen presented last, for repaints
    // What the library's screen holds of ours, row by row where valid. Guard: curses_.
    Cell drawn_[ScreenRows][ScreenColumns] = {};
    bool drawnValid_[ScreenRows] = {};
    TickTimer* ticks = nullptr;  // stopped before the program ends on a lost terminal

    short Pair(uint8_t attr) {
        if (!colour) return 0;
        const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
        if (sixteen) return static_cast<short>(1 + bg * 16 + fg);
        const int index = bg * 8 + (fg & 7);
        return static_cast<short>(index);  // pair 0 is black on black's stand-in: the default
    }

    attr_t Attributes(uint8_t attr) {
        const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
        if (!colour) {
            attr_t a = A_NORMAL;
            if (bg >= 7 || bg == 3) a |= A_REVERSE;  // light backgrounds
            if (fg >= 8) a |= A_BOLD;
            return a;
        }
        return (!sixteen && fg >= 8) ? A_BOLD : A_NORMAL;
    }

    static int Ansi(int pc) { return (pc & 8) | ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

    void SetUpColours() {
        colour = has_colors() && !MonochromeWanted();
        if (!colour) return;
        start_color();
        sixteen = COLORS >= 16 && COLOR_PAIRS >= 16 * 8 + 1;
        if (sixteen) {
            for (int bg = 0; bg < 8; ++bg)
                for (int fg = 0; fg < 16; ++fg)
                    init_pair(static_cast<short>(1 + bg * 16 + fg), static_cast<short>(Ansi(fg)),
                              static_cast<short>(Ansi(bg)));
        } else {
            for (int bg = 0; bg < 8; ++bg)
                for (int fg = 0; fg < 8; ++fg) {
                    const int index = bg * 8 + fg;
                    if (index == 0 || index >= COLOR_PAIRS) continue;
                    init_pair(static_cast<short>(index), static_cast<short>(Ansi(fg)),
                              static_cast<short>(Ansi(bg)));
                }
        }
    }

    static bool MonochromeWanted() {
        const char* noColour = std::getenv("NO_COLOR");
        return noColour != nullptr && noColour[0] != '\0';
    }

    static bool SameCell(Cell a, Cell b) { return a.ch == b.ch && a.attr == b.attr; }

    // Only the cells that differ from what the library holds are given to it: a busy grid
    // changes a few numbers a row, and converting and comparing whole rows at every tick
    // cost most of the drawing.
    void DrawRow(const Cell (&cells)[ScreenColumns], int y) {
        // A few unchanged cells between two changes go with them: one call, not two.
        constexpr int JoinedGap = 4;
        Cell(&drawn)[ScreenColumns] = drawn_[y];
        const bool whole = !drawnValid_[y];
        cchar_t run[ScreenColumns];
        int x = 0;
        while (x < ScreenColumns) {
            if (!whole && SameCell(cells[x], drawn[x])) {
                ++x;
                continue;
            }
            int end = x + 1;  // one past the run's last changed cell
            for (int next = end; next < ScreenColumns && next - end < JoinedGap; ++next)
                if (whole || !SameCell(cells[next], drawn[next])) end = next + 1;
            for (int i = x; i < end; ++i) {
                const Cell c = cells[i];
                wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(c.ch)), 0};
                setcchar(&run[i - x], text, Attributes(c.attr), Pair(c.attr), nullptr);
                drawn[i] = c;
            }
            mvadd_wchnstr(y, x, run, end - x);
            x = end;
        }
        drawnValid_[y] = true;
    }

    // The library's screen no longer holds what drawn_ says: every row is given whole next.
    void ForgetDrawn() {
        for (bool& valid : drawnValid_) valid = false;
    }

    void ShowTooSmall() {
        ForgetDrawn();
        erase();
        mvaddstr(0, 0, "Quorvane needs a terminal of at least 80 x 25; please enlarge it.");
        refresh();
    }

    // With the library's lock held; true when the whole screen must be drawn again.
    bool CheckSize() {
        const bool small = COLS < ScreenColumns || LINES < ScreenRows;
        if (small) {
            tooSmall = true;
            ShowTooSmall();
        } else if (tooSmall) {
            tooSmall = false;
            ForgetDrawn();
            erase();
            return true;
        }
        return false;
    }

    void Present(const ScreenState& state) override {
        shown_ = &state;
        if (g_resumed) {
            TakeScreenBack();
            return;
        }
        presenter.Submit(state);
    }

    // On the presenter's thread.
    static void Draw(void* context, const ScreenCopy& copy) {
        auto& self = *static_cast<TerminalBackend*>(context);
        std::lock_guard<std::mutex> lock(self.curses_);
        // Not while the shell has the terminal, nor once it is given back for good: the main
        // thread draws the whole screen again when it takes the terminal back.
        if (self.tooSmall || g_resumed || !g_active) return;
        for (int y = 0; y < ScreenRows; ++y)
            if (copy.rowDirty[y]) self.DrawRow(copy.cells[y], y);
        curs_set(copy.cursorVisible ? 1 : 0);
        move(copy.cursorY - 1, copy.cursorX - 1);
        refresh();
    }

    // After a stop: the terminal modes, keypad and paste modes and the program's screen again,
    // repainted whole, as the shell has had the terminal meanwhile.
    void TakeScreenBack() {
        {
            std::lock_guard<std::mutex> lock(curses_);
            g_resumed = 0;
            reset_prog_mode();
            Send(g_enter);
            vidattr(A_NORMAL);  // the terminal's attributes were reset; the library learns it
            // The cursor was shown on leaving; the library must send its state again.
            const int visible = shown_ == nullptr || shown_->cursorVisible ? 1 : 0;
            curs_set(1 - visible);
            curs_set(visible);
            clearok(curscr, TRUE);
            if (tooSmall) {
                ShowTooSmall();
                return;
            }
        }
        if (shown_) presenter.Submit(*shown_, true);
    }

    // The keyboard is gone (end of input, an I/O error) without a hang-up signal: give the
    // terminal back as far as it still takes anything, and end.
    [[noreturn]] void LoseTerminal() {
        if (ticks) ticks->EnableTickThread(false);
        LeaveScreen();
        std::fprintf(stderr, "quorvane: the terminal's input has gone away.\n");
        std::exit(1);
    }

    enum class Fetched : uint8_t { Key, None, Interrupted };

    // One key from the library within timeoutMs (-1: no limit). The wait itself is a poll of
    // the input without the library's lock, so that the presenter can draw meanwhile. With
    // mayDefer, a look for a waiting key finds none while the presenter is drawing (the key
    // waits for the next look, rather than the look for a slow terminal).
    Fetched FetchFromLibrary(int timeoutMs, TermKey& key, bool mayDefer = false) {
        for (;;) {
            wint_t ch = 0;
            int r = ERR;
            int err = 0;
            bool repaint = false;
            {
                std::unique_lock<std::mutex> lock(curses_, std::defer_lock);
                if (mayDefer) {
                    if (!lock.try_lock()) return Fetched::None;
                } else {
                    lock.lock();
                }
                timeout(0);
                errno = 0;
                r = get_wch(&ch);
                err = errno;
                if (r == KEY_CODE_YES && ch == KEY_RESIZE) repaint = CheckSize();
            }
            if (r != ERR) {
                quietFailures = 0;
                expectInput = false;
                if (r == KEY_CODE_YES && ch == KEY_RESIZE) {
                    if (repaint && shown_) presenter.Submit(*shown_, true);
                    return Fetched::Interrupted;
                }
                key = TermKey{r == KEY_CODE_YES, static_cast<uint32_t>(ch)};
                return Fetched::Key;
            }
            if (err == EINTR) return Fetched::Interrupted;
            if (InputGone(err)) LoseTerminal();
            if (expectInput) {
                // The input said it was readable and gave nothing: end of input, or a read
                // that failed. Again and again without a cause, it is gone.
                expectInput = false;
                if (++quietFailures >= 3) LoseTerminal();
            }
            if (timeoutMs == 0) return Fetched::None;
            struct pollfd p = {STDIN_FILENO, POLLIN, 0};
            const int n = poll(&p, 1, timeoutMs);
            if (n < 0) return Fetched::Interrupted;  // a signal: the caller looks again
            if (n == 0) return Fetched::None;
            expectInput = true;
        }
    }

    // The next key: one looked ahead at already, else one from the library.
    Fetched Fetch(int timeoutMs, TermKey& key) {
        if (aheadCount == 0) return FetchFromLibrary(timeoutMs, key, timeoutMs == 0);
        key = ahead[0];
        DropAhead(1);
        return Fetched::Key;
    }

    void DropAhead(int n) {
        aheadCount -= n;
        for (int i = 0; i < aheadCount; ++i) ahead[i] = ahead[i + n];
    }

    KeyCodes ReadKeyCodes(bool wait) override { return ReadWithin(wait ? -1 : 0); }
    KeyCodes ReadKeyCodesFor(int timeoutMs) override {
        return ReadWithin(timeoutMs < 0 ? 0 : timeoutMs);
    }

    // The next key within timeoutMs (-1: no limit, 0: only a look).
    KeyCodes ReadWithin(int timeoutMs) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        auto msSince = [](Clock::time_point t) {
            return static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
        };
        for (;;) {
            if (g_resumed) TakeScreenBack();
            int limit = timeoutMs;
            if (timeoutMs > 0) {
                limit = timeoutMs - msSince(start);
                if (limit <= 0) return KeyCodes{};
            }
            // A paste's end that never comes must not make every later key pasted.
            if (inPaste && limit != 0) {
                const int gapLeft = PasteGapMs - msSince(lastPasteKey);
                if (gapLeft <= 0) {
                    inPaste = false;
                } else if (limit < 0 || gapLeft < limit) {
                    limit = gapLeft;
                }
            }
            TermKey key;
            const Fetched got = Fetch(limit, key);
            if (got != Fetched::Key) {
                if (got == Fetched::None && inPaste && msSince(lastPasteKey) >= PasteGapMs)
                    inPaste = false;
                if (timeoutMs == 0) return KeyCodes{};
                continue;
            }
            if (!key.function && key.value == KeyEsc) {
                // What the Esc is depends on the keys that were already waiting after it.
                TermKey next;
                while (aheadCount < AheadCapacity && FetchFromLibrary(0, next) == Fetched::Key)
                    ahead[aheadCount++] = next;
                const EscapeSequence seq = ParseEscape(ahead, aheadCount);
                DropAhead(seq.length);
                if (seq.meaning == EscapeMeaning::PasteBegins) {
                    inPaste = true;
                    pasteFirst = true;
                    lastPasteKey = Clock::now();
                    continue;
                }
                if (seq.meaning == EscapeMeaning::PasteEnds) {
                    inPaste = false;
                    continue;
                }
                if (seq.meaning == EscapeMeaning::Unknown) continue;
            }
            KeyCodes out;
            out.count = DecodeTerminalKey(key.function, key.value, out.codes);
            if (out.count == 0) continue;
            out.pasted = inPaste;
            out.pasteBegins = inPaste && pasteFirst;
            if (inPaste) {
                pasteFirst = false;
                lastPasteKey = Clock::now();
            }
            return out;
        }
    }

    void Sleep(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    void StartTone(int hz) override {
        if (g_onConsole) {
            if (hz > 0) ioctl(STDIN_FILENO, KIOCSOUND, 1193182 / hz);
            return;
        }
        // Elsewhere the terminal bell stands in for the speaker, at most once a tick, and not
        // while the presenter is drawing.
        const auto now = std::chrono::steady_clock::now();
        if (now - lastBell >= std::chrono::nanoseconds(TickPeriodNs)) {
            std::unique_lock<std::mutex> lock(curses_, std::try_to_lock);
            if (!lock) return;
            lastBell = now;
            beep();
        }
    }

    void StopTone() override { SilenceSpeaker(); }

    DateTime Now() override { return LocalDateTime(); }

    bool Monochrome() override { return !colour; }

    void LeaveScreen() override {
        if (!g_active) return;
        // The last screen is drawn first; a terminal that takes nothing any more fails the
        // draw's writes rather than holding them.
        presenter.Stop();
        std::lock_guard<std::mutex> lock(curses_);
        SilenceSpeaker();
        endwin();
        SendCapability(g_pasteOff);
        delscreen(screen);
        screen = nullptr;
        g_active = 0;
    }

    void TeletypeOut(uint8_t ch) override {
        if (ch == 13) return;  // the terminal's own line end does the carriage return
        if (ch == 10) {
            std::fputc('\n', stdout);
            std::fflush(stdout);
            return;
        }
        std::string text;
        AppendUtf8(text, Cp437ToUnicode(ch));
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
};

bool Utf8Locale() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

}  // namespace

std::unique_ptr<ConsoleBackend> StartTerminalConsole(std::string& error, TickTimer& ticks) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        error = "quorvane: needs a terminal: standard input and output must both be one.";
        return nullptr;
    }
    // Without a UTF-8 character locale ncursesw draws every glyph blank.
    std::setlocale(LC_CTYPE, "");
    if (!Utf8Locale()) std::setlocale(LC_CTYPE, "C.UTF-8");

    struct winsize ws;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0 &&
        (ws.ws_col < ScreenColumns || ws.ws_row < ScreenRows)) {
        error = "quorvane: needs a terminal of at least 80 x 25; this one is " +
                std::to_string(ws.ws_col) + " x " + std::to_string(ws.ws_row) + ".";
        return nullptr;
    }

    const char* term = std::getenv("TERM");
    const std::string cannot =
        std::string("quorvane: cannot use this terminal (TERM=") + (term ? term : "") + "): ";
    // The description is looked at before anything is sent, so that a refusal leaves the
    // terminal untouched.
    int setupError = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &setupError) != OK) {
        error = cannot + "its type is unknown.";
        return nullptr;
    }
    const bool addressable = Capability("cup") != nullptr;
    del_curterm(cur_term);
    if (!addressable) {
        error = cannot + "it cannot place the cursor.";
        return nullptr;
    }

    auto terminal = std::make_unique<TerminalBackend>();
    terminal->ticks = &ticks;
    g_haveTermios = tcgetattr(STDIN_FILENO, &g_savedTermios) == 0;
    terminal->screen = newterm(nullptr, stdout, stdin);
    if (terminal->screen == nullptr) {
        error = cannot + "its type is unknown.";
        return nullptr;
    }
    set_term(terminal->screen);
    if (COLS < ScreenColumns || LINES < ScreenRows) {
        const std::string size = std::to_string(COLS) + " x " + std::to_string(LINES);
        endwin();
        delscreen(terminal->screen);
        terminal->screen = nullptr;
        error = "quorvane: needs a terminal of at least 80 x 25; this one is " + size + ".";
        return nullptr;
    }
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    set_escdelay(25);
    // Until its first endwin the library flushes its output at every cursor move (some 34 writes
    // a refresh); once through endwin and refresh it writes each refresh at once.
    endwin();
    refresh();

    PrepareControlStrings();
    // Straight to the terminal: the library would not send it before its first refresh.
    SendCapability(g_pasteOn);

    int kbType = 0;
    g_onConsole = ioctl(STDIN_FILENO, KDGKBTYPE, &kbType) == 0;

    terminal->SetUpColours();
    terminal->tooSmall = false;
    g_active = 1;
    InstallSignalHandlers();
    terminal->presenter.Start(&TerminalBackend::Draw, terminal.get());
    ticks.EnableTickThread(true);
    return terminal;
}

void StopTerminalConsole(ConsoleBackend& terminal, TickTimer& ticks) {
    ticks.EnableTickThread(false);
    terminal.LeaveScreen();
}

#if defined(__SANITIZE_ADDRESS__)
// The terminal library keeps a little memory of a terminal description it could not use; it
// is its own, not ours, so leak reports from it (and only from it) are silenced.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libtinfo.so\nleak:libncursesw.so\n";
}
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
#endif

bool TakeKeysFromControllingTerminal(std::string& error) {
    if (isatty(STDIN_FILENO)) return true;
    const int fd = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("quorvane: reads its keys from the terminal, and has none: ") +
                std::strerror(errno) + ".";
        return false;
    }
    const bool ok = dup2(fd, STDIN_FILENO) == STDIN_FILENO;
    const int err = errno;
    close(fd);
    if (!ok) {
        error = std::string("quorvane: cannot read its keys from the terminal: ") +
                std::strerror(err) + ".";
        return false;
    }
    return true;
}
