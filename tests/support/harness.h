#pragma once
// The headless console: the real screen buffer with no terminal, a key queue that a test
// fills, ticks that fire when the test says so, waits that return at once (and are recorded
// with the virtual time they take), a recording speaker, a settable date and time and a
// seedable random source.

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/backend.h"
#include "console/console.h"
#include "ui/ui.h"

namespace harness {

// Thrown when a loop waits for a key that the test did not script: the test fails at once
// instead of hanging.
struct OutOfKeys : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Options {
    bool monochrome = false;
    uint64_t seed = 20261222;
    DateTime now = {2026, 12, 22, 10, 30, 0};
};

// A fresh console: blank screen, no keys, no tick handler, no recorded waits or tones.
void Start(const Options& options = {});
// The console every test hands down, fresh at each Start; and a colour Ui over it (Monochrome
// follows Options::monochrome).
Console& TheConsole();
const Ui& TheUi();

// clang-format off
enum class Key {
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Up, Down, Left, Right, PgUp, PgDn, Home, End, Insert, Delete,
    Enter, Esc, Backspace, Tab,
};
// clang-format on

// Waits in which no key comes: a screen waiting for a key does its idle work once for each.
void PushIdle(int waits = 1);
// Text is taken as code page 437 codes, one byte a key.
void PushText(std::string_view text);
// Text as a bracketed paste gives it: each byte a pasted key (CR and LF both as Enter).
void PushPaste(std::string_view text);
void PushKey(Key key);
void PushKeys(std::initializer_list<Key> keys);
void PushCodes(std::initializer_list<uint8_t> codes);
std::size_t PendingKeyCodes();

// Runs the attached tick handler n times, as n timer ticks would.
void FireTicks(int n = 1);
// When on, waits advance the virtual clock and fire a tick at every 54.9 ms it passes.
void SetAutoTicks(bool on);

const std::vector<int>& Delays();  // every wait asked for, in ms
void ClearDelays();
int64_t VirtualMs();

struct ToneEvent {
    int hz;  // 0: the tone was stopped
    int64_t atMs;
};
const std::vector<ToneEvent>& Tones();
void ClearTones();
bool ToneSounding();

void SetDateTime(const DateTime& now);
void SetMonochrome(bool mono);
// The next draws of the random source are these values, in order; then the engine goes on.
void ScriptRandom(std::vector<uint32_t> values);

int PresentCount();
// Plain output written after the screen was left (the exit line).
const std::string& TeletypeOutput();

// Screen reading. Rows and columns count from 1; text comes back as UTF-8.
std::string RowText(int row);
std::string TextAt(int x, int y, int length);
uint8_t CharAt(int x, int y);
uint8_t AttrAt(int x, int y);
// 25 lines of text, then the attributes as hex digits (background, foreground per cell).
std::string Dump();
// Code page 437 text as UTF-8, the way the terminal shows it.
std::string Utf8(std::string_view cp437);

}  // namespace harness
