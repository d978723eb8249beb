#pragma once
// The monitor screen: counts a source's frames into the totals and the grid until Esc, with its
// status line, its chart and its keys. Created once by the shell; each RunMonitor is one run.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/keys.h"
#include "console/screen.h"
#include "monitor/clocks.h"
#include "monitor/monitor_screen.h"
#include "monitor/monitor_state.h"
#include "monitor/rate_chart.h"
#include "monitor/rate_timer.h"
#include "traffic/frame_counter.h"
#include "traffic/frame_source.h"
#include "traffic/network_totals.h"
#include "traffic/source_notice.h"
#include "traffic/synthetic_source.h"

class Console;
class CounterResets;
class GridView;
class Stations;
class SystemNames;
struct ColourSchemeRecord;
struct Ui;

class Monitor final : private StationObserver {
  public:
    // names: where a real network's new stations are named from (null: as the generator's).
    Monitor(Console& con, const Ui& ui, Stations& stations, GridView& grid,
            const SystemNames* names);
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    // Told at every tick's work (null: nobody).
    void SetTickObserver(TickObserver* observer) { tickObserver_ = observer; }
    // Told right before each clear throws counts away (null: nobody).
    void SetCounterResets(CounterResets* resets) { resets_ = resets; }
    // Where a real source says more than row 1's condition holds (null: nowhere). Shown at the
    // ticks from column 11 of row 1 in place of the heading and the date, while it says anything.
    void SetSourceNotice(const SourceNotice* notice) { sourceNotice_ = notice; }

    // Entry, passes until ExitRequested, exit.
    void RunMonitor(FrameSource& source);

    // The run in pieces, so that it can be driven one pass at a time.
    void BeginMonitorRun(FrameSource& source);
    // One request to the run's source and the work that follows it.
    void MonitorPass();
    void EndMonitorRun();
    // The generator's pass, without a batch: its frame stays in registers.
    inline void SyntheticPass(SyntheticSource& source);

    // The steps of a pass after its frames are counted.
    void DoSecondWork();  // when TimerSeconds has moved on from LastTimerSecond
    void DoTickWork();    // when TickFlag was set
    // A station a frame added: in grid view its cell is drawn at once.
    void ShowNewStation(uint16_t index);

    // What a key did.
    enum class Handled : uint8_t { No, Yes, Exit };
    // Carries out one key through the key table.
    Handled OnKey(Key key);
    // Reads one key and carries it out; the loop calls it only when a key is waiting.
    void HandleMonitorKey();
    // F6 from the chart: the grid, its separators and its key legend again.
    void RestoreGridView();

    // The status line and row 1 (monitor_screen.cpp).
    // Writes a value in its field, in the screen body's colours; a value too long for the field
    // is written in thousands (k), millions (M) or billions (G).
    void WriteStatusField(StatusField field, int64_t value);
    void WriteElapsedText(std::string_view text);  // column 72 of the status row
    // Row 1: the source's name in columns 1 to 9 and its condition ending at column 80.
    void WriteSourceLabel(std::string_view label);
    void WriteSourceCondition(std::string_view condition);
    // Row 1 from column 11, in place of the heading until the next run or ClearRunNotice:
    // something the user must know that does not stop the run. A source's notice goes over it.
    void ShowRunNotice(std::string_view text);
    void ClearRunNotice();
    // Draws the screen, resets the run's state and ends with a clear. Called before the tick
    // handler is installed.
    void SetUpMonitorScreen();
    // F7 and the start of every run: all counts back to zero and what shows them redrawn.
    void ClearMonitorCounters();

    // The chart view (rate_chart.cpp).
    void DrawChartFrame();
    void DrawUtilizationScale();
    void UpdateChart();  // once per timer second while the chart is shown

    // Owner: the loop's thread; the tick handler shares only what the totals and the timer
    // guard themselves.
    MonitorRunState Run{};
    NetworkTotals Totals;
    RateTimer Timer;
    FrameCounter Counter;

  private:
    // The key table: the command code (Key::Command) a key acts on, the views it acts in and
    // its action. A plain character with the same code acts alike, shown in the twin column.
    enum View : uint8_t { InGrid = 1, InChart = 2, InBoth = InGrid | InChart };
    struct KeyRule {
        uint8_t Command;
        char Twin;  // the plain character with the same code; 0 for none (Esc is one itself)
        uint8_t Views;
        void (Monitor::*Action)();
    };
    static const KeyRule KeyRules[];

    void Leave();
    void ToggleIds();
    void SortStations();
    void SortByCount();
    void CycleCounts();
    void ToggleChart();
    void ClearCounters();
    void TogglePeriod();
    void ScrollUp();
    void ScrollPageUp();
    void ScrollDown();
    void ScrollPageDown();

    void OnNewStation(uint16_t index) override { ShowNewStation(index); }
    // The source's step of a timer second, and the errors it reports.
    void TakeSourceSecond();
    void CaptureTicks(uint32_t ticks);
    // Timer seconds of a pause in the capture, counted without being worked.
    void SkipCaptureSeconds(uint64_t seconds);
    // Row 1 between the label and the condition: the source's notice, or the heading (or the run
    // notice) and the date of the last clear.
    void DrawRowOneMiddle();
    void TakeSourceNotice();
    void SecondIfDue() {
        if (Timer.ReadTimerSeconds() != Run.Elapsed.LastTimerSecond) DoSecondWork();
    }
    void ShowTotals();
    void ShowErrors();
    void SilenceTone();

    Console& con_;
    Screen& screen;
    const ColourSchemeRecord& ColourScheme;
    Stations& stations_;
    GridView& grid_;
    const SystemNames* names_;
    TickObserver* tickObserver_ = nullptr;
    CounterResets* resets_ = nullptr;
    const SourceNotice* sourceNotice_ = nullptr;
    uint32_t noticeSeen_ = 0;
    char notice_[SourceNotice::Capacity] = {};  // the source's notice as shown
    std::size_t noticeLength_ = 0;
    char runNotice_[38] = {};  // ShowRunNotice's, kept under a source's notice
    std::size_t runNoticeLength_ = 0;
    DateTimeString clearedAt_{};  // the date on row 1
    FrameBatch batch_{};
    // Where the chart scrolls its columns.
    Cell chartBuffer_[ChartWidth * ChartRows] = {};
};

inline void Monitor::SyntheticPass(SyntheticSource& source) {
    Counter.CountFrame(source.Next());
    SecondIfDue();
    if (Timer.TestAndClearTickFlag()) DoTickWork();
}
