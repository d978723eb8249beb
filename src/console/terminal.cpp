#include "console/terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "console/backend.h"
#include "console/keys.h"
#include "console/screen.h"
#include "console/timer.h"

static_assert(termkey::Down == KEY_DOWN && termkey::Up == KEY_UP && termkey::Left == KEY_LEFT &&
              termkey::Right == KEY_RIGHT && termkey::Home == KEY_HOME &&
              termkey::Backspace == KEY_BACKSPACE && termkey::F0 == KEY_F0 &&
              termkey::Delete == KEY_DC && termkey::Insert == KEY_IC &&
              termkey::PageDown == KEY_NPAGE && termkey::PageUp == KEY_PPAGE &&
              termkey::KeypadEnter == KEY_ENTER && termkey::End == KEY_END &&
              termkey::Resize == KEY_RESIZE);

namespace {

// What a signal handler needs to give the terminal back, prepared beforehand so that the
// handler only makes async-signal-safe calls.
char g_restore[256];
std::size_t g_restoreLength = 0;
struct termios g_savedTermios;
bool g_haveTermios = false;
volatile sig_atomic_t g_onConsole = 0;  // a Linux virtual console: the speaker is real
volatile sig_atomic_t g_active = 0;

void SilenceSpeaker() {
    if (g_onConsole) ioctl(STDIN_FILENO, KIOCSOUND, 0);
}

void RestoreFromSignal(int sig) {
    SilenceSpeaker();
    if (g_active) {
        if (g_restoreLength) {
            ssize_t ignored = write(STDOUT_FILENO, g_restore, g_restoreLength);
            (void)ignored;
        }
        if (g_haveTermios) tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTermios);
        g_active = 0;
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

void AppendCapability(const char* name) {
    char* cap = tigetstr(const_cast<char*>(name));
    if (cap == nullptr || cap == reinterpret_cast<char*>(-1)) return;
    // Drop padding specifications: they mean nothing to a modern terminal.
    for (const char* p = cap; *p; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            while (*p && *p != '>') ++p;
            if (!*p) break;
            continue;
        }
        if (g_restoreLength + 1 < sizeof g_restore) g_restore[g_restoreLength++] = *p;
    }
}

void InstallSignalHandlers() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = RestoreFromSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        sigaction(sig, &sa, nullptr);
    signal(SIGINT, SIG_IGN);
}

class TerminalBackend final : public ConsoleBackend {
  public:
    SCREEN* screen = nullptr;
    bool colour = false;
    bool sixteen = false;
    bool tooSmall = false;
    std::chrono::steady_clock::time_point lastBell{};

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

    void DrawRow(int y) {
        cchar_t row[ScreenColumns];
        for (int x = 0; x < ScreenColumns; ++x) {
            const Cell c = g_screen.cells[y][x];
            wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(c.ch)), 0};
            setcchar(&row[x], text, Attributes(c.attr), Pair(c.attr), nullptr);
        }
        mvadd_wchnstr(y, 0, row, ScreenColumns);
    }

    void ShowTooSmall() {
        erase();
        mvaddstr(0, 0, "Quorvane needs a terminal of at least 80 x 25; please enlarge it.");
        refresh();
    }

    void CheckSize() {
        const bool small = COLS < ScreenColumns || LINES < ScreenRows;
        if (small) {
            tooSmall = true;
            ShowTooSmall();
        } else if (tooSmall) {
            tooSmall = false;
            erase();
            for (bool& d : g_screen.rowDirty) d = true;
            Present();
        }
    }

    void Present() override {
        if (tooSmall) return;
        for (int y = 0; y < ScreenRows; ++y)
            if (g_screen.rowDirty[y]) DrawRow(y);
        curs_set(g_screen.cursorVisible ? 1 : 0);
        move(g_screen.cursorY - 1, g_screen.cursorX - 1);
        refresh();
    }

    int ReadKeyCodes(bool wait, uint8_t codes[2]) override {
        timeout(wait ? -1 : 0);
        for (;;) {
            wint_t ch = 0;
            const int r = get_wch(&ch);
            if (r == ERR) {
                if (!wait) return 0;
                continue;  // an interrupted wait
            }
            if (r == KEY_CODE_YES && ch == KEY_RESIZE) {
                CheckSize();
                if (!wait) return 0;
                continue;
            }
            const int n = DecodeTerminalKey(r == KEY_CODE_YES, static_cast<uint32_t>(ch), codes);
            if (n > 0) return n;
            if (!wait) return 0;
        }
    }

    void Sleep(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    void StartTone(int hz) override {
        if (g_onConsole) {
            if (hz > 0) ioctl(STDIN_FILENO, KIOCSOUND, 1193182 / hz);
            return;
        }
        // Elsewhere the terminal bell stands in for the speaker, at most once a tick.
        const auto now = std::chrono::steady_clock::now();
        if (now - lastBell >= std::chrono::nanoseconds(TickPeriodNs)) {
            lastBell = now;
            beep();
        }
    }

    void StopTone() override { SilenceSpeaker(); }

    DateTime Now() override { return LocalDateTime(); }

    bool Monochrome() override { return !colour; }

    void LeaveScreen() override {
        if (!g_active) return;
        SilenceSpeaker();
        endwin();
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

TerminalBackend g_terminal;

bool Utf8Locale() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

}  // namespace

bool StartTerminalConsole(std::string& error) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        error = "Quorvane needs a terminal: standard input and output must both be one.";
        return false;
    }
    // Without a UTF-8 character locale ncursesw draws every glyph blank.
    std::setlocale(LC_CTYPE, "");
    if (!Utf8Locale()) std::setlocale(LC_CTYPE, "C.UTF-8");

    struct winsize ws;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0 &&
        (ws.ws_col < ScreenColumns || ws.ws_row < ScreenRows)) {
        error = "Quorvane needs a terminal of at least 80 x 25; this one is " +
                std::to_string(ws.ws_col) + " x " + std::to_string(ws.ws_row) + ".";
        return false;
    }

    g_haveTermios = tcgetattr(STDIN_FILENO, &g_savedTermios) == 0;
    const char* term = std::getenv("TERM");
    g_terminal.screen = newterm(nullptr, stdout, stdin);
    if (g_terminal.screen == nullptr) {
        error = std::string("Quorvane cannot use this terminal (TERM=") + (term ? term : "") +
                "): its type is unknown.";
        return false;
    }
    set_term(g_terminal.screen);
    if (COLS < ScreenColumns || LINES < ScreenRows) {
        const std::string size = std::to_string(COLS) + " x " + std::to_string(LINES);
        endwin();
        delscreen(g_terminal.screen);
        g_terminal.screen = nullptr;
        error = "Quorvane needs a terminal of at least 80 x 25; this one is " + size + ".";
        return false;
    }
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    set_escdelay(25);

    g_restoreLength = 0;
    AppendCapability("sgr0");
    AppendCapability("cnorm");
    AppendCapability("rmkx");
    AppendCapability("rmcup");

    int kbType = 0;
    g_onConsole = ioctl(STDIN_FILENO, KDGKBTYPE, &kbType) == 0;

    ResetScreen();
    g_terminal.SetUpColours();
    g_terminal.tooSmall = false;
    g_active = 1;
    InstallSignalHandlers();
    SetConsoleBackend(&g_terminal);
    EnableTickThread(true);
    for (bool& d : g_screen.rowDirty) d = true;
    g_screen.dirty = true;
    return true;
}

void StopTerminalConsole() {
    EnableTickThread(false);
    g_terminal.LeaveScreen();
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
