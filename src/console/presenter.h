#pragma once
// Shows the screen from a thread of its own, so that a terminal slow to take its output holds
// up neither the counting nor the keys. Submit hands over a copy of the screen's changed rows
// and the cursor and returns at once; the thread draws the newest copy when it is free. Copies
// it had no time for are merged, never lost: a row changed in any of them is drawn.

#include <condition_variable>
#include <mutex>
#include <thread>

#include "console/screen.h"

struct ScreenCopy {
    Cell cells[ScreenRows][ScreenColumns];
    bool rowDirty[ScreenRows];  // the rows to draw; the others' cells may be stale
    int cursorX, cursorY;
    bool cursorVisible;
};

class ScreenPresenter {
  public:
    using DrawFunction = void (*)(void* context, const ScreenCopy& copy);

    ScreenPresenter() = default;
    ScreenPresenter(const ScreenPresenter&) = delete;
    ScreenPresenter& operator=(const ScreenPresenter&) = delete;
    ~ScreenPresenter() { Stop(); }

    // The thread starts with every signal blocked, so that signals reach the main thread.
    void Start(DrawFunction draw, void* context);
    // Draws what is still waiting, then ends the thread. A no-op when it is not running.
    void Stop();

    // The screen's changed rows (or every row) and its cursor, for the thread to draw. Never
    // waits for a draw.
    void Submit(const ScreenState& screen, bool everyRow = false);

  private:
    void Run();

    // Shared by the thread that submits (the main thread) and the presenter thread; guard:
    // mutex_, held only to copy a screen in or out, never while drawing.
    std::mutex mutex_;
    std::condition_variable wake_;  // Submit and Stop wake the presenter
    ScreenCopy pending_{};  // what the next draw shows, merged from every Submit since the last
    bool hasPending_ = false;
    bool stopping_ = false;
    // Owner: the presenter thread alone, so Submit never waits for a draw.
    ScreenCopy shown_{};  // the copy being drawn
    // Owner: the main thread, set by Start before the presenter thread exists; read-only after.
    DrawFunction draw_ = nullptr;
    void* context_ = nullptr;
    std::thread thread_;
};
