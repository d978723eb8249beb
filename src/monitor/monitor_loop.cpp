#include "monitor/monitor_loop.h"

#include <string_view>

#include "console/device.h"
#include "console/keys.h"
#include "console/screen.h"
#include "console/screen_kit.h"
#include "monitor/monitor_screen.h"
#include "monitor/rate_chart.h"
#include "monitor/rate_timer.h"
#include "shell/colours.h"
#include "stations/grid_layout.h"
#include "stations/grid_view.h"
#include "stations/station_table.h"
#include "traffic/traffic_generator.h"

MonitorRunState MonitorRun;
bool SpeakerOn = false;

namespace {

constexpr int StatusRow = 23;
constexpr int ErrorToneHz = 40;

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

void AddNewStation(const StationAddress& address) {
    const uint16_t index = InsertStation(address, std::string_view(), true);
    MonitorRun.CurrentStation = index;
    // A full table: the frame counts in the totals only.
    if (index == 0) return;
    StationRecord& station = StationTable[index];
    NameNewStation(station);
    if (!MonitorRun.ChartShown && station.CellX != 0) DrawNewStationCell(index);
    SetColours(ColourScheme.ScreenBody);
    WriteNumberAt(2, StatusRow, StationCount, 4);
    NewStationMark = true;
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
    if (!(frame.Station == MonitorRun.PreviousAddress)) {
        MonitorRun.PreviousAddress = frame.Station;
        MonitorRun.CurrentStation = FindStation(frame.Station);
        if (MonitorRun.CurrentStation == 0) AddNewStation(frame.Station);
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
    SetColours(ColourScheme.ScreenBody);
    WriteNumberAt(36, StatusRow, NetworkTotals.PacketsPerSecond, 5);
    PutNumber(NetworkTotals.PeakPacketsPerSecond, 6);
    AdvanceElapsedClock();
    LastTimerSecond = ReadTimerSeconds();
}

void DoTickWork() {
    if (!MonitorRun.ChartShown) RefreshChangedCells();
    SetColours(ColourScheme.ScreenBody);
    WriteNumberAt(8, StatusRow, ReadTotalPackets(), 9);
    WriteNumberAt(17, StatusRow, ReadTotalBytes() / 1000, 9);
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

void MonitorPass() {
    MonitorRun.CurrentFrame = NextFrame();
    CountFrame(MonitorRun.CurrentFrame);
    if (ReadTimerSeconds() != LastTimerSecond) DoSecondWork();
    if (TestAndClearTickFlag()) DoTickWork();
}

void RestoreGridView() {
    SetWindow(1, 2, ScreenColumns, 21);
    ClearWindow();
    FullWindow();
    DrawGridSeparators();
    RedrawGrid();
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
            if (grid) ToggleIdMode();
            break;
        case ScanF3:
            if (!grid) break;
            if (IdMode == 2) {
                SortByName();
            } else {
                SortByAddress();
            }
            RedrawGrid();
            break;
        case ScanF4:
            if (!grid) break;
            SortByPacketCount();
            RedrawGrid();
            break;
        case ScanF5:
            if (grid) CycleCountMode();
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
            if (grid) ScrollGrid(true, 1);
            break;
        case ScanPgUp:
            if (grid) ScrollGrid(true, 20);
            break;
        case ScanDown:
            if (grid) ScrollGrid(false, 1);
            break;
        case ScanPgDn:
            if (grid) ScrollGrid(false, 20);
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
