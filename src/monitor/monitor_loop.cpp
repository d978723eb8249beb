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
#include "traffic/traffic_generator.h"
#include "ui/colours.h"

MonitorRunState MonitorRun;
bool SpeakerOn = false;

namespace {

constexpr int StatusRow = 23;
constexpr int ErrorToneHz = 40;

uint16_t LookupMemo[256];  // by last address byte: the record last found for it, or 0

// A frame's station has 6 bytes, so a fixed-size compare (inlined) decides.
inline bool SameAddress(const StationAddress& a, const StationAddress& b) {
    return a.length == b.length && std::memcmp(a.text, b.text, sizeof a.text) == 0;
}

// "Name?-" and the last three address bytes in hexadecimal, e.g. Name?-00004F.
void NameNewStation(StationRecord& station) {
    char name[12] = {'N', 'a', 'm', 'e', '?', '-'};
    for (int i = 0; i < 3; ++i) {
        const uint8_t b = station.Address[3 + i];
        name[6 + 2 * i] = HexDigits[b >> 4];
        name[7 + 2 * i] = HexDigits[b & 15];
    }
    station.Name = std::string_view(name, sizeof name);
}

// Inserts, names and shows a station the table does not have yet; 0 when the table is full.
uint16_t AddNewStation(const StationAddress& address) {
    const uint16_t index = InsertStation(address, std::string_view(), true);
    if (index == 0) return 0;
    StationRecord& station = StationTable[index];
    NameNewStation(station);
    if (!MonitorRun.ChartShown && station.CellX != 0) DrawNewStationCell(index);
    SetColours(ColourScheme.ScreenBody);
    WriteNumberAt(2, StatusRow, StationCount, 4);
    NewStationMark = true;
    return index;
}

// The station of an address, inserted when it is new. The generator's stations differ only in
// their last byte, and the busiest one sends every other frame or so, so the tree search runs
// for most frames; the memo of the record last found for each last byte spares it. A hit is
// checked against a live record, so it gives what the search would.
uint16_t LookUpStation(const StationAddress& address) {
    uint16_t& memo = LookupMemo[static_cast<uint8_t>(address.text[5])];
    if (memo != 0 && memo <= StationCount && SameAddress(StationTable[memo].Address, address))
        return memo;
    uint16_t index = FindStation(address);
    // A full table: the frame counts in the totals only.
    if (index == 0) index = AddNewStation(address);
    memo = index;
    return index;
}

}  // namespace

void CountFrame(const SyntheticFrame& frame) {
    if (frame.Broadcast) {
        ++NetworkTotals.Broadcasts;
        MonitorRun.BroadcastsChanged = true;
    }
    if (frame.Fragment) {
        ++NetworkTotals.Fragments;
        MonitorRun.ErrorsChanged = true;
    }
    if (frame.CrcError) {
        ++NetworkTotals.CrcErrors;
        MonitorRun.ErrorsChanged = true;
    }
    if (frame.AlignError) {
        ++NetworkTotals.AlignErrors;
        MonitorRun.ErrorsChanged = true;
    }
    if (frame.Station.Empty()) return;

    CountFrameInTotals(frame.Length);
    // The same station sending again is the common case: no search then.
    if (!SameAddress(frame.Station, MonitorRun.PreviousAddress)) {
        MonitorRun.PreviousAddress = frame.Station;
        MonitorRun.CurrentStation = LookUpStation(frame.Station);
    }
    if (MonitorRun.CurrentStation == 0) return;
    StationRecord& station = StationTable[MonitorRun.CurrentStation];
    station.Seen = true;
    station.Changed = true;
    ++station.PacketCount;
    station.ByteCount += frame.Length;
}

void DoSecondWork() {
    RedrawPacingDelay();
    if (MonitorRun.ChartShown) UpdateChart();
    const RateSnapshot rates = ReadRates();
    SetColours(ColourScheme.ScreenBody);
    WriteNumberAt(36, StatusRow, rates.PacketsPerSecond, 5);
    PutNumber(rates.PeakPacketsPerSecond, 6);
    AdvanceElapsedClock();  // and LastTimerSecond := TimerSeconds
}

void DoTickWork() {
    if (!MonitorRun.ChartShown) RefreshChangedCells(ReadTotalPackets());
    SetColours(ColourScheme.ScreenBody);
    const TotalsSnapshot totals = ReadTotals();
    WriteNumberAt(8, StatusRow, totals.packets, 9);
    WriteNumberAt(17, StatusRow, totals.bytes / 1000, 9);
    if (MonitorRun.BroadcastsChanged) {
        WriteNumberAt(28, StatusRow, NetworkTotals.Broadcasts, 6);
        MonitorRun.BroadcastsChanged = false;
    }
    if (MonitorRun.ErrorsChanged) {
        WriteNumberAt(49, StatusRow, NetworkTotals.CrcErrors, 5);
        WriteNumberAt(55, StatusRow, NetworkTotals.AlignErrors, 5);
        WriteNumberAt(61, StatusRow, NetworkTotals.Fragments, 5);
        MonitorRun.ErrorsChanged = false;
        StartTone(ErrorToneHz);
        SpeakerOn = true;
    } else if (SpeakerOn) {
        SpeakerOn = false;
        StopTone();
    }
    if (KeyWaiting()) HandleMonitorKey();
}

void MonitorPassWithFrame(const SyntheticFrame& frame) {
    MonitorRun.CurrentFrame = frame;
    CountFrame(MonitorRun.CurrentFrame);
    if (ReadTimerSeconds() != LastTimerSecond) DoSecondWork();
    if (TestAndClearTickFlag()) DoTickWork();
}

void MonitorPass() {
    MonitorPassWithFrame(NextFrame());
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

void HandleMonitorKey() {
    uint8_t code = ReadKey();
    if (code == 0) code = ReadKey();
    const bool grid = !MonitorRun.ChartShown;

    switch (code) {
        case KeyEsc:
            MonitorRun.ExitRequested = true;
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
                MonitorRun.ChartShown = true;
                DrawChartFrame();
            } else {
                MonitorRun.ChartShown = false;
                RestoreGridView();
            }
            break;
        case ScanF7:
            ClearMonitorCounters();
            break;
        case ScanF8:
            if (grid) break;
            MonitorRun.PerSecondChart = !MonitorRun.PerSecondChart;
            DrawChartFrame();
            if (!MonitorRun.PerSecondChart) MinuteBase = ReadTotalPackets();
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

void BeginMonitorRun() {
    SetCursorHidden(true);
    SetUpMonitorScreen();
    MonitorRun.CurrentStation = 0;
    MonitorRun.PreviousAddress.Clear();
    // The names screen may have emptied and refilled the table since the last run.
    std::memset(LookupMemo, 0, sizeof LookupMemo);
    InstallRateTimer();
    ReseedTrafficGenerator();
}

void EndMonitorRun() {
    RemoveRateTimer();
    // No buzz may outlive the run.
    if (SpeakerOn) {
        SpeakerOn = false;
        StopTone();
    }
}

void RunMonitor() {
    BeginMonitorRun();
    do {
        MonitorPass();
    } while (!MonitorRun.ExitRequested);
    EndMonitorRun();
}
