#include "monitor/monitor_loop.h"

#include <cstring>
#include <string_view>

#include "console/device.h"
#include "console/keys.h"
#include "console/screen.h"
#include "console/screen_kit.h"
#include "monitor/monitor_screen.h"
#include "monitor/rate_chart.h"
#include "monitor/rate_timer.h"
#include "stations/grid_layout.h"
#include "stations/grid_view.h"
#include "stations/station_table.h"
#include "stations/system_names.h"
#include "ui/colours.h"

MonitorRunState MonitorRun;
TickWork TickHook = nullptr;

namespace {

constexpr int ErrorToneHz = 40;

FrameBatch Batch;

// Inserts and names a station the table does not have yet; 0 when the table is full.
uint16_t AddNewStation(MonitorRunState& run, const StationAddress& address) {
    const uint16_t index = InsertStation(address, std::string_view(), true);
    if (index == 0) return 0;
    // The generator's stations are "Name?-" and their last three bytes; a real network's are
    // named from the system's ethers and vendor files where they can be.
    StationTable[index].Name =
        run.Source->NamesFromSystem() ? NameForNewStation(address) : PlaceholderName(address);
    run.NewStation = index;
    return index;
}

void SilenceTone(MonitorRunState& run) {
    if (run.SpeakerOn) {
        run.SpeakerOn = false;
        StopTone();
    }
}

}  // namespace

uint16_t monitor_detail::LookupMemo[256];

uint16_t LookUpStation(MonitorRunState& run, uint64_t key) {
    // The key is the address's length byte and its six bytes, in order.
    unsigned char bytes[sizeof key];
    std::memcpy(bytes, &key, sizeof key);
    StationAddress address;
    address.length = bytes[0];
    std::memcpy(address.text, bytes + 1, sizeof address.text);
    uint16_t index = FindStation(address);
    // A full table: the frame counts in the totals only.
    if (index == 0) index = AddNewStation(run, address);
    monitor_detail::LookupMemo[monitor_detail::MemoSlot(key)] = index;
    return index;
}

void CountFrameErrors(MonitorRunState& run, const Frame& frame) {
    if (frame.Fragment) ++NetworkTotals.Fragments;
    if (frame.CrcError) ++NetworkTotals.CrcErrors;
    if (frame.AlignError) ++NetworkTotals.AlignErrors;
    run.ErrorsChanged = true;
}

void ShowNewStation(MonitorRunState& run) {
    const uint16_t index = run.NewStation;
    run.NewStation = 0;
    if (!run.ChartShown && StationTable[index].CellX != 0) DrawNewStationCell(index);
    WriteStatusField(StatusField::Stations, StationCount);
    NewStationMark = true;
}

void DoSecondWork(MonitorRunState& run) {
    SecondReport report{};
    run.Source->SecondStep(report);
    if (report.CrcErrors | report.AlignErrors | report.Fragments) {
        NetworkTotals.CrcErrors += static_cast<int64_t>(report.CrcErrors);
        NetworkTotals.AlignErrors += static_cast<int64_t>(report.AlignErrors);
        NetworkTotals.Fragments += static_cast<int64_t>(report.Fragments);
        run.ErrorsChanged = true;
    }
    if (run.ChartShown) UpdateChart(run);
    const RateSnapshot rates = ReadRates();
    WriteStatusField(StatusField::PacketsPerSecond, rates.PacketsPerSecond);
    WriteStatusField(StatusField::PeakPacketsPerSecond, rates.PeakPacketsPerSecond);
    // LastTimerSecond := TimerSeconds
    SetColours(ColourScheme.ScreenBody);
    WriteElapsedText(AdvanceElapsedClock(run.Elapsed, ReadTimerSeconds()));
}

void DoTickWork(MonitorRunState& run) {
    const TotalsSnapshot totals = ReadTotals();
    if (!run.ChartShown) RefreshChangedCells(totals.packets);
    WriteStatusField(StatusField::Packets, totals.packets);
    WriteStatusField(StatusField::Kilobytes, totals.bytes / 1000);
    if (run.BroadcastsChanged) {
        WriteStatusField(StatusField::Broadcasts, NetworkTotals.Broadcasts);
        run.BroadcastsChanged = false;
    }
    if (run.ErrorsChanged) {
        WriteStatusField(StatusField::CrcErrors, NetworkTotals.CrcErrors);
        WriteStatusField(StatusField::AlignErrors, NetworkTotals.AlignErrors);
        WriteStatusField(StatusField::Fragments, NetworkTotals.Fragments);
        run.ErrorsChanged = false;
        StartTone(ErrorToneHz);
        run.SpeakerOn = true;
    } else {
        SilenceTone(run);
    }
    WriteSourceCondition(run, run.Source->Condition());
    if (TickHook != nullptr) TickHook(run);
    // Every key that waits, so that a held key or a burst of them never falls behind.
    while (!run.ExitRequested && KeyWaiting()) HandleMonitorKey(run);
}

void MonitorPass() {
    MonitorRunState& run = MonitorRun;
    if (run.Source->IsSynthetic()) {
        SyntheticPass(run, static_cast<SyntheticSource&>(*run.Source));
        return;
    }
    FrameSource& source = *run.Source;
    source.NextFrames(Batch);
    // Capture time: every second it crossed gets its own rates and chart column.
    for (uint32_t t = 0; t < Batch.CaptureTicks; ++t) {
        CountCaptureTick();
        if (ReadTimerSeconds() != run.Elapsed.LastTimerSecond) DoSecondWork(run);
    }
    int64_t packets = 0, bytes = 0;
    uint64_t previousKey = run.PreviousKey;
    uint16_t current = run.CurrentStation;
    for (int i = 0; i < Batch.Count; ++i) {
        const Frame& frame = Batch.Frames[i];
        if (CountFrameApartFromTotals(run, previousKey, current, frame)) {
            ++packets;
            bytes += frame.Length;
        }
        if (run.NewStation != 0) [[unlikely]]
            ShowNewStation(run);
    }
    run.PreviousKey = previousKey;
    run.CurrentStation = current;
    CountFramesInTotals(packets, bytes);
    if (!run.SourceFinished && source.Finished()) {
        run.SourceFinished = true;
        StopCountingSeconds();
    }
    if (ReadTimerSeconds() != run.Elapsed.LastTimerSecond) DoSecondWork(run);
    if (TestAndClearTickFlag()) DoTickWork(run);
}

void RestoreGridView() {
    SetWindow(1, 2, ScreenColumns, 21);
    ClearWindow();
    FullWindow();
    DrawGridSeparators();
    RedrawGrid(ReadTotalPackets());
    SetColours(ColourScheme.KeyLegend);
    MoveTo(1, 25);
    ClearToLineEnd();
    WriteAt(8, 25, GridKeyLegend);
    SetColours(0, 7);
}

void HandleMonitorKey(MonitorRunState& run) {
    uint8_t code = ReadKey();
    if (code == 0) code = ReadKey();
    const bool grid = !run.ChartShown;

    switch (code) {
        case KeyEsc:
            run.ExitRequested = true;
            break;
        case ScanF2:
            if (grid) ToggleIdMode(ReadTotalPackets());
            break;
        case ScanF3:
            if (!grid) break;
            if (IdMode == 2) {
                SortByName();
            } else {
                SortByAddress();
            }
            RedrawGrid(ReadTotalPackets());
            break;
        case ScanF4:
            if (!grid) break;
            SortByPacketCount();
            RedrawGrid(ReadTotalPackets());
            break;
        case ScanF5:
            if (grid) CycleCountMode(ReadTotalPackets());
            break;
        case ScanF6:
            if (grid) {
                run.ChartShown = true;
                DrawChartFrame(run);
            } else {
                run.ChartShown = false;
                RestoreGridView();
            }
            break;
        case ScanF7:
            ClearMonitorCounters(run);
            break;
        case ScanF8:
            if (grid) break;
            run.Chart.PerSecond = !run.Chart.PerSecond;
            DrawChartFrame(run);
            if (!run.Chart.PerSecond) run.Chart.MinuteBase = ReadTotalPackets();
            break;
        case ScanUp:
            if (grid) ScrollGrid(true, 1, ReadTotalPackets());
            break;
        case ScanPgUp:
            if (grid) ScrollGrid(true, 20, ReadTotalPackets());
            break;
        case ScanDown:
            if (grid) ScrollGrid(false, 1, ReadTotalPackets());
            break;
        case ScanPgDn:
            if (grid) ScrollGrid(false, 20, ReadTotalPackets());
            break;
        default:
            break;
    }
}

void BeginMonitorRun(FrameSource& source) {
    MonitorRunState& run = MonitorRun;
    run.Source = &source;
    source.BeginRun();
    run.Link = source.Link();
    RateTimer.TrueRates.store(run.Link.TrueRates, std::memory_order_relaxed);
    SetCursorHidden(true);
    SetUpMonitorScreen(run);
    run.CurrentStation = 0;
    run.PreviousKey = 0;
    // The names screen may have emptied and refilled the table since the last run.
    std::memset(monitor_detail::LookupMemo, 0, sizeof monitor_detail::LookupMemo);
    InstallRateTimer(source.Clock() == SourceClock::Capture);
    // The screen shows at once, not at the first tick.
    PresentScreen();
}

void EndMonitorRun() {
    RemoveRateTimer();
    MonitorRun.Source->EndRun();
    // No buzz may outlive the run.
    SilenceTone(MonitorRun);
}

void RunMonitor(FrameSource& source) {
    BeginMonitorRun(source);
    MonitorRunState& run = MonitorRun;
    if (source.IsSynthetic()) {
        SyntheticSource& synthetic = static_cast<SyntheticSource&>(source);
        do {
            SyntheticPass(run, synthetic);
        } while (!run.ExitRequested);
    } else {
        do {
            MonitorPass();
        } while (!run.ExitRequested);
    }
    EndMonitorRun();
}
