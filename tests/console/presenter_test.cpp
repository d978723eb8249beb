// The presenter draws on its own thread: a draw that takes long (a slow terminal) never holds
// up whoever submits, and what was submitted meanwhile is drawn after it, merged, newest cells
// first, no changed row left out.
#include "console/presenter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Drawn {
    std::vector<int> rows;  // the dirty rows, in order
    uint8_t firstCells[ScreenRows];
    int cursorX, cursorY;
};

// A terminal whose first draw hangs until it is let go.
struct SlowTerminal {
    std::mutex mutex;
    std::condition_variable changed;
    bool hang = true;
    bool hanging = false;
    std::vector<Drawn> draws;

    static void Draw(void* context, const ScreenCopy& copy) {
        auto& self = *static_cast<SlowTerminal*>(context);
        std::unique_lock<std::mutex> lock(self.mutex);
        Drawn d{};
        for (int y = 0; y < ScreenRows; ++y) {
            if (copy.rowDirty[y]) d.rows.push_back(y);
            d.firstCells[y] = copy.cells[y][0].ch;
        }
        d.cursorX = copy.cursorX;
        d.cursorY = copy.cursorY;
        self.draws.push_back(d);
        self.hanging = self.hang;
        self.changed.notify_all();
        self.changed.wait(lock, [&] { return !self.hang; });
        self.hanging = false;
    }
    void WaitUntilHanging() {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return hanging; }));
    }
    void LetGo() {
        std::lock_guard<std::mutex> lock(mutex);
        hang = false;
        changed.notify_all();
    }
};

// One row changed to ch, the cursor at x.
void Change(ScreenState& screen, int row, uint8_t ch, int x) {
    for (bool& d : screen.rowDirty) d = false;
    screen.cells[row][0].ch = ch;
    screen.rowDirty[row] = true;
    screen.cursorX = x;
    screen.cursorY = row + 1;
}

TEST(Presenter, ASlowDrawHoldsNobodyUpAndWhatCameMeanwhileIsDrawnMerged) {
    static ScreenState screen{};
    SlowTerminal terminal;
    ScreenPresenter presenter;
    presenter.Start(&SlowTerminal::Draw, &terminal);

    Change(screen, 0, 'A', 1);
    presenter.Submit(screen);
    terminal.WaitUntilHanging();

    // While the terminal hangs: every submit returns at once.
    auto submits = std::async(std::launch::async, [&] {
        Change(screen, 1, 'B', 2);
        presenter.Submit(screen);
        Change(screen, 2, 'C', 3);
        presenter.Submit(screen);
        Change(screen, 1, 'D', 4);  // row 1 again: the newest cells win
        presenter.Submit(screen);
    });
    ASSERT_EQ(submits.wait_for(5s), std::future_status::ready);

    terminal.LetGo();
    presenter.Stop();  // draws what waits first
    ASSERT_EQ(terminal.draws.size(), 2u);
    EXPECT_EQ(terminal.draws[0].rows, std::vector<int>({0}));
    EXPECT_EQ(terminal.draws[0].firstCells[0], 'A');
    EXPECT_EQ(terminal.draws[1].rows, std::vector<int>({1, 2}));
    EXPECT_EQ(terminal.draws[1].firstCells[1], 'D');
    EXPECT_EQ(terminal.draws[1].firstCells[2], 'C');
    EXPECT_EQ(terminal.draws[1].cursorX, 4);
    EXPECT_EQ(terminal.draws[1].cursorY, 2);
}

TEST(Presenter, StopDrawsWhatWaitsAndWhatComesWhileStoppedWaitsForTheNextStart) {
    static ScreenState screen{};
    SlowTerminal terminal;
    terminal.hang = false;
    ScreenPresenter presenter;
    presenter.Stop();  // not running: nothing to do
    presenter.Start(&SlowTerminal::Draw, &terminal);
    Change(screen, 5, 'X', 7);
    presenter.Submit(screen, true);  // every row
    presenter.Stop();
    ASSERT_EQ(terminal.draws.size(), 1u);
    EXPECT_EQ(terminal.draws[0].rows.size(), static_cast<std::size_t>(ScreenRows));
    EXPECT_EQ(terminal.draws[0].firstCells[5], 'X');

    // Not running: nothing is drawn, and nothing lost either.
    Change(screen, 6, 'Y', 1);
    presenter.Submit(screen);
    presenter.Stop();
    EXPECT_EQ(terminal.draws.size(), 1u);

    // Started again, it draws what came meanwhile with what comes next.
    presenter.Start(&SlowTerminal::Draw, &terminal);
    Change(screen, 7, 'Z', 1);
    presenter.Submit(screen);
    presenter.Stop();
    std::vector<int> rows;  // in the draws after the restart, one or two
    for (std::size_t i = 1; i < terminal.draws.size(); ++i)
        rows.insert(rows.end(), terminal.draws[i].rows.begin(), terminal.draws[i].rows.end());
    EXPECT_EQ(rows, std::vector<int>({6, 7}));
    EXPECT_EQ(terminal.draws.back().firstCells[6], 'Y');
    EXPECT_EQ(terminal.draws.back().firstCells[7], 'Z');
}

}  // namespace
