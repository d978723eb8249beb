#include <cstring>
#include <string_view>

#include "console/console.h"
#include "console/screen.h"
#include "monitor/monitor.h"
#include "monitor/monitor_screen.h"
#include "monitor/rate_chart.h"
#include "stations/grid_view.h"
#include "stations/station_table.h"
#include "stations/system_names.h"
#include "ui/colours.h"
#include "ui/ui.h"

namespace {

constexpr int ErrorToneHz = 40;
// Of a long pause in capture time, the seconds worked one by one: enough at its start for the
// minute its frames ended in, and at its end for a chart of empty minutes; those between are
// counted, not worked.
constexpr int PauseLeadSeconds = 61;
constexpr uint64_t PauseTailSeconds = uint64_t{ChartWidth} * 60;

}  // namespace

Monitor::Monitor(Console& con, const Ui& ui, Stations& stations, GridView& grid,
                 const SystemNames* names)
    : Timer(con.ticks, Totals),
      Counter(stations, Totals),
      con_(con),
      screen(ui.screen),
      ColourScheme(ui.ColourScheme),
      stations_(stations),
      grid_(grid),
      names_(names) {}

void Monitor::SilenceTone() {
    if (Run.SpeakerOn) {
        Run.SpeakerOn = false;
        con_.StopTone();
    }
}

void Monitor::ShowNewStation(uint16_t index) {
    if (!Run.ChartShown && stations_.Table[index].CellX != 0) grid_.DrawNewStationCell(index);
    WriteStatusField(StatusField::Stations, stations_.Count);
    grid_.NewStationMark = true;
}

void Monitor::TakeSourceSecond() {
    SecondReport report{};
    Run.Source->SecondStep(report);
    if (report.CrcErrors | report.AlignErrors | report.Fragments) {
        Totals.CrcErrors += static_cast<int64_t>(report.CrcErrors);
        Totals.AlignErrors += static_cast<int64_t>(report.AlignErrors);
        Totals.Fragments += static_cast<int64_t>(report.Fragments);
        Counter.ErrorsChanged = true;
    }
}

void Monitor::DoSecondWork() {
    TakeSourceSecond();
    if (Run.ChartShown) UpdateChart();
    const RateSnapshot rates = Timer.ReadRates();
    WriteStatusField(StatusField::PacketsPerSecond, rates.PacketsPerSecond);
    WriteStatusField(StatusField::PeakPacketsPerSecond, rates.PeakPacketsPerSecond);
    screen.SetColours(ColourScheme.ScreenBody);
    WriteElapsedText(AdvanceElapsedClock(Run.Elapsed, Timer.ReadTimerSeconds()));
}

void Monitor::ShowTotals() {
    const TotalsSnapshot totals = Totals.ReadTotals();
    if (!Run.ChartShown) grid_.RefreshChangedCells(totals.packets);
    WriteStatusField(StatusField::Packets, totals.packets);
    WriteStatusField(StatusField::Kilobytes, totals.bytes / 1000);
    if (Counter.BroadcastsChanged) {
        WriteStatusField(StatusField::Broadcasts, Totals.Broadcasts);
        Counter.BroadcastsChanged = false;
    }
}

// New errors show and sound the tone until a tick without any.
void Monitor::ShowErrors() {
    if (Counter.ErrorsChanged) {
        WriteStatusField(StatusField::CrcErrors, Totals.CrcErrors);
        WriteStatusField(StatusField::AlignErrors, Totals.AlignErrors);
        WriteStatusField(StatusField::Fragments, Totals.Fragments);
        Counter.ErrorsChanged = false;
        con_.StartTone(ErrorToneHz);
        Run.SpeakerOn = true;
    } else {
        SilenceTone();
    }
}

void Monitor::DoTickWork() {
    ShowTotals();
    ShowErrors();
    WriteSourceCondition(Run.Source->Condition());
    TakeSourceNotice();
    if (tickObserver_ != nullptr) tickObserver_->OnTick(Run);
    // Every key that waits, so that a held key or a burst of them never falls behind.
    while (!Run.ExitRequested && con_.KeyWaiting()) HandleMonitorKey();
}

// Capture time: every second the source's timestamps crossed gets its own rates and chart
// column, as far as the screen can show them. The time a pause takes is in proportion to what
// is drawn, not to its length.
void Monitor::CaptureTicks(uint32_t ticks) {
    uint64_t left = ticks;
    int worked = 0;
    while (left > 0) {
        const uint32_t toSecond = Timer.CaptureTicksLeftInSecond();
        if (left < toSecond) {
            Timer.CountCaptureTicks(static_cast<uint32_t>(left));
            return;
        }
        Timer.CountCaptureTicks(toSecond);
        left -= toSecond;
        SecondIfDue();
        if (++worked != PauseLeadSeconds) continue;
        const uint64_t whole = Timer.WholeCaptureSeconds(left);
        if (whole > PauseTailSeconds) {
            const uint64_t skipped = whole - PauseTailSeconds;
            left -= Timer.TicksOfCaptureSeconds(skipped);
            SkipCaptureSeconds(skipped);
        }
    }
}

void Monitor::SkipCaptureSeconds(uint64_t seconds) {
    Timer.SkipCaptureSeconds(seconds);
    screen.SetColours(ColourScheme.ScreenBody);
    WriteElapsedText(SkipElapsedSeconds(Run.Elapsed, seconds));
    Run.Elapsed.LastTimerSecond = Timer.ReadTimerSeconds();
    if (Run.ChartShown) AdvanceTimeOfDayBy(Run.Clock, seconds);
}

void Monitor::MonitorPass() {
    FrameSource& source = *Run.Source;
    if (source.IsSynthetic()) {
        SyntheticPass(static_cast<SyntheticSource&>(source));
        return;
    }
    source.NextFrames(batch_, Counter);
    CaptureTicks(batch_.CaptureTicks);
    Counter.CountBatch(batch_);
    if (!Run.SourceFinished && source.Finished()) {
        Run.SourceFinished = true;
        Timer.StopCountingSeconds();
        // No timer second comes after the end: the errors the source counted since the last
        // one are told now (a replay's frames' errors, through a counting engine).
        TakeSourceSecond();
    }
    SecondIfDue();
    if (Timer.TestAndClearTickFlag()) DoTickWork();
}

void Monitor::RestoreGridView() {
    screen.SetWindow(1, 2, ScreenColumns, 21);
    screen.ClearWindow();
    screen.FullWindow();
    grid_.DrawGridSeparators();
    grid_.RedrawGrid(Totals.ReadTotalPackets());
    screen.SetColours(ColourScheme.KeyLegend);
    screen.MoveTo(1, 25);
    screen.ClearToLineEnd();
    screen.WriteAt(8, 25, GridKeyLegend);
    screen.SetColours(0, 7);
}

void Monitor::BeginMonitorRun(FrameSource& source) {
    Run.Source = &source;
    source.BeginRun();
    Run.Link = source.Link();
    Timer.TrueRates.store(Run.Link.TrueRates, std::memory_order_relaxed);
    screen.SetCursorHidden(true);
    SetUpMonitorScreen();
    if (tickObserver_ != nullptr) tickObserver_->OnRunBegin();
    Counter.BeginRun(source.NamesFromSystem() ? names_ : nullptr, this);
    TakeSourceNotice();
    Timer.InstallRateTimer(source.Clock() == SourceClock::Capture);
    // The screen shows at once, not at the first tick.
    screen.PresentScreen();
}

void Monitor::EndMonitorRun() {
    Timer.RemoveRateTimer();
    Run.Source->EndRun();
    // No buzz may outlive the run.
    SilenceTone();
}

void Monitor::RunMonitor(FrameSource& source) {
    BeginMonitorRun(source);
    if (source.IsSynthetic()) {
        SyntheticSource& synthetic = static_cast<SyntheticSource&>(source);
        do {
            SyntheticPass(synthetic);
        } while (!Run.ExitRequested);
    } else {
        do {
            MonitorPass();
        } while (!Run.ExitRequested);
    }
    EndMonitorRun();
}
