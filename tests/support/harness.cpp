/*
 * Runs console code with no terminal, keyboard, speaker or real waiting. One static backend holds
 * the scripted input and the recorded output: the Push functions fill its key queue, the console
 * under test drains it, and the query functions read back the records or the console's own screen
 * buffer. Time is virtual and moves only in Sleep. The backend outlives each console, so a test
 * that must not inherit keys, records or clock from the last one has to begin with Start.
 */
#include "harness.h"

#include <cstdio>
#include <deque>
#include <optional>

#include "console/keys.h"
#include "console/random.h"
#include "console/screen.h"
#include "console/screen_kit.h"
#include "console/timer.h"
#include "text/utf8.h"

namespace harness {
namespace {

// One code in the queue, not one key: an extended key takes two entries, 0 and then its scan code,
// which ReadKeyCodes joins again.
struct ScriptedKey {
    uint8_t code;
    bool pasted;
    bool pasteBegins;
    bool idle = false;  // no key this time: a wait with a limit gives nothing
};

class HeadlessBackend final : public ConsoleBackend {
  public:
    std::deque<ScriptedKey> keys;
    std::vector<int> delays;
    std::vector<ToneEvent> tones;
    std::vector<uint32_t> script;
    std::string teletype;
    DateTime now{};
    bool mono = false;
    bool autoTicks = false;
    bool sounding = false;
    int64_t virtualNs = 0;
    int presents = 0;
    long emptyPolls = 0;

    void Present(const ScreenState&) override { ++presents; }

    // Only an idle entry at the front lets the wait time out; it is used up and the whole timeout
    // passes on the virtual clock. With no entry left this becomes a blocking read and throws, so
    // a test must script each timeout with PushIdle.
    KeyCodes ReadKeyCodesFor(int timeoutMs) override {
        if (!keys.empty() && keys.front().idle) {
            keys.pop_front();
            Sleep(timeoutMs);
            return KeyCodes{};
        }
        return ReadKeyCodes(true);
    }

    // Idle entries matter only to a wait with a limit, so those at the front are dropped here, for
    // a poll as well as for a blocking read.
    KeyCodes ReadKeyCodes(bool wait) override {
        KeyCodes key;
        while (!keys.empty() && keys.front().idle) keys.pop_front();
        if (keys.empty()) {
            if (wait)
                throw OutOfKeys("a key was read but the test scripted no more keys\n" + Dump());
            // A polling loop that never gets a key would spin for ever.
            if (++emptyPolls > 5'000'000)
                throw OutOfKeys("polled for keys that never come\n" + Dump());
            return key;
        }
        // The limit is on empty polls in a row, so a delivered key starts the count again.
        emptyPolls = 0;
        const ScriptedKey first = keys.front();
        keys.pop_front();
        key.count = 1;
        key.codes[0] = first.code;
        key.pasted = first.pasted;
        key.pasteBegins = first.pasteBegins;
        // A 0 announces an extended key, and the code behind it belongs to the same read: F1 comes
        // back with count 2, holding 0 and ScanF1.
        if (first.code == 0 && !keys.empty()) {
            key.codes[1] = keys.front().code;
            keys.pop_front();
            key.count = 2;
        }
        return key;
    }

    // The wait is recorded and the clock advanced whether or not automatic ticks are on.
    void Sleep(int ms) override {
        delays.push_back(ms);
        const int64_t before = virtualNs;
        virtualNs += static_cast<int64_t>(ms) * 1'000'000;
        if (autoTicks) {
            // Starts at the first tick boundary after the old time and includes one exactly at the
            // new time, so successive waits neither lose a tick nor fire it twice. With a period
            // of about 54.9 ms, two waits of 30 ms fire no tick and then one. The clock already
            // shows the end of the wait while the ticks run.
            for (int64_t t = (before / TickPeriodNs + 1) * TickPeriodNs; t <= virtualNs;
                 t += TickPeriodNs)
                TheConsole().ticks.RunTick();
        }
    }
    int64_t MonotonicNs() override { return virtualNs; }
    void StartTone(int hz) override {
        sounding = true;
        tones.push_back({hz, virtualNs / 1'000'000});
    }
    void StopTone() override {
        sounding = false;
        tones.push_back({0, virtualNs / 1'000'000});
    }
    DateTime Now() override { return now; }
    bool Monochrome() override { return mono; }
    void LeaveScreen() override {}
    void TeletypeOut(uint8_t ch) override { teletype.push_back(static_cast<char>(ch)); }
};

// The order matters: each of these is built over the one before, and statics are destroyed in
// reverse, so the backend goes last.
HeadlessBackend g_headless;
std::optional<Console> g_console;
std::optional<Ui> g_ui;

}  // namespace

Console& TheConsole() {
    if (!g_console) g_console.emplace(g_headless);
    return *g_console;
}

const Ui& TheUi() {
    if (!g_ui) g_ui.emplace(TheConsole(), true);
    return *g_ui;
}

void Start(const Options& options) {
    g_ui.reset();
    g_console.reset();
    HeadlessBackend& b = g_headless;
    b.keys.clear();
    b.delays.clear();
    b.tones.clear();
    b.script.clear();
    b.teletype.clear();
    b.now = options.now;
    b.mono = options.monochrome;
    b.autoTicks = false;
    b.sounding = false;
    b.virtualNs = 0;
    b.presents = 0;
    b.emptyPolls = 0;
    // The backend's settings are in place by now because a new console asks it whether it is
    // monochrome. emplace reuses the optional's storage, so the console and the Ui keep their
    // addresses from one Start to the next.
    g_console.emplace(b);
    g_console->random.SeedRandom(options.seed);
    g_ui.emplace(*g_console, !options.monochrome);
}

namespace {
void Push(uint8_t code) {
    g_headless.keys.push_back(ScriptedKey{code, false, false});
}
}  // namespace

void PushIdle(int waits) {
    for (int i = 0; i < waits; ++i) g_headless.keys.push_back(ScriptedKey{0, false, false, true});
}

void PushText(std::string_view text) {
    for (char c : text) Push(static_cast<uint8_t>(c));
}

// Only the first byte is marked as beginning the paste. A CR LF pair is not merged: it queues two
// keys.
void PushPaste(std::string_view text) {
    bool first = true;
    for (char c : text) {
        // The terminal gives CR and LF alike as Enter.
        const uint8_t code = c == '\n' ? KeyEnter : static_cast<uint8_t>(c);
        g_headless.keys.push_back(ScriptedKey{code, true, first});
        first = false;
    }
}

void PushKey(harness::Key key) {
    auto extended = [](uint8_t scan) {
        Push(0);
        Push(scan);
    };
    switch (key) {
        case Key::F1:
        case Key::F2:
        case Key::F3:
        case Key::F4:
        case Key::F5:
        case Key::F6:
        case Key::F7:
        case Key::F8:
        case Key::F9:
        case Key::F10:
            // Relies on the scan codes of F1 to F10 being consecutive, in the order of the enum:
            // F3 gives ScanF1 + 2.
            extended(
                static_cast<uint8_t>(ScanF1 + (static_cast<int>(key) - static_cast<int>(Key::F1))));
            break;
        case Key::F11:
            extended(ScanF11);
            break;
        case Key::F12:
            extended(ScanF12);
            break;
        case Key::Up:
            extended(ScanUp);
            break;
        case Key::Down:
            extended(ScanDown);
            break;
        case Key::Left:
            extended(ScanLeft);
            break;
        case Key::Right:
            extended(ScanRight);
            break;
        case Key::PgUp:
            extended(ScanPgUp);
            break;
        case Key::PgDn:
            extended(ScanPgDn);
            break;
        case Key::Home:
            extended(ScanHome);
            break;
        case Key::End:
            extended(ScanEnd);
            break;
        case Key::Insert:
            extended(ScanInsert);
            break;
        case Key::Delete:
            extended(ScanDelete);
            break;
        case Key::Enter:
            Push(KeyEnter);
            break;
        case Key::Esc:
            Push(KeyEsc);
            break;
        case Key::Backspace:
            Push(KeyBackspace);
            break;
        case Key::Tab:
            Push(KeyTab);
            break;
    }
}

void PushKeys(std::initializer_list<harness::Key> keys) {
    for (harness::Key k : keys) PushKey(k);
}

void PushCodes(std::initializer_list<uint8_t> codes) {
    for (uint8_t c : codes) Push(c);
}

// Counts queue entries, so an unread F1 counts as two and an idle wait as one.
std::size_t PendingKeyCodes() {
    return g_headless.keys.size();
}

void FireTicks(int n) {
    for (int i = 0; i < n; ++i) TheConsole().ticks.RunTick();
}

void SetAutoTicks(bool on) {
    g_headless.autoTicks = on;
}

const std::vector<int>& Delays() {
    return g_headless.delays;
}
void ClearDelays() {
    g_headless.delays.clear();
}
int64_t VirtualMs() {
    return g_headless.virtualNs / 1'000'000;
}

const std::vector<ToneEvent>& Tones() {
    return g_headless.tones;
}
void ClearTones() {
    g_headless.tones.clear();
}
bool ToneSounding() {
    return g_headless.sounding;
}

void SetDateTime(const DateTime& now) {
    g_headless.now = now;
}
void SetMonochrome(bool mono) {
    g_headless.mono = mono;
    // The console asks again, as a new one would.
    TheConsole().SetBackend(g_headless);
}

// The random source gets a bare pointer, so the values are kept in the backend, where they last
// until the next ScriptRandom or Start. An empty list sets the pointer to null, which ends any
// earlier script.
void ScriptRandom(std::vector<uint32_t> values) {
    g_headless.script = std::move(values);
    RandomSource& random = TheConsole().random;
    random.script = g_headless.script.empty() ? nullptr : g_headless.script.data();
    random.scriptLength = static_cast<uint32_t>(g_headless.script.size());
    random.scriptNext = 0;
}

int PresentCount() {
    return g_headless.presents;
}
const std::string& TeletypeOutput() {
    return g_headless.teletype;
}

std::string Utf8(std::string_view cp437) {
    std::string out;
    for (char c : cp437) AppendUtf8(out, Cp437ToUnicode(static_cast<uint8_t>(c)));
    return out;
}

// The length is in cells, not bytes: a line-drawing character is one cell but three bytes of
// UTF-8.
std::string TextAt(int x, int y, int length) {
    std::string out;
    for (int i = 0; i < length; ++i)
        AppendUtf8(out, Cp437ToUnicode(TheConsole().screen.ReadCell(x + i, y).ch));
    return out;
}

std::string RowText(int row) {
    return TextAt(1, row, ScreenColumns);
}
uint8_t CharAt(int x, int y) {
    return TheConsole().screen.ReadCell(x, y).ch;
}
uint8_t AttrAt(int x, int y) {
    return TheConsole().screen.ReadCell(x, y).attr;
}

std::string Dump() {
    static const char* hex = "0123456789ABCDEF";
    // The five blanks match the width of the row labels, so each digit of the ruler stands over
    // its column.
    std::string out =
        "     " +
        std::string(
            "1234567890123456789012345678901234567890123456789012345678901234567890123456789") +
        "0\n";
    for (int y = 1; y <= ScreenRows; ++y) {
        char label[8];
        std::snprintf(label, sizeof label, "%2d | ", y);
        out += label + RowText(y) + "|\n";
    }
    out += "attributes:\n";
    for (int y = 1; y <= ScreenRows; ++y) {
        char label[8];
        std::snprintf(label, sizeof label, "%2d | ", y);
        out += label;
        for (int x = 1; x <= ScreenColumns; ++x) {
            // Two digits a cell, background first: attribute 0x1F prints as 1F. The ruler above
            // does not fit these rows, as column x starts at digit 2x - 1.
            const uint8_t a = AttrAt(x, y);
            out.push_back(hex[a >> 4]);
            out.push_back(hex[a & 15]);
        }
        out += "\n";
    }
    return out;
}

}  // namespace harness
