#include "monitor/monitor_screen.h"

#include <cstring>
#include <string_view>

#include "console/screen.h"
#include "console/screen_kit.h"
#include "monitor/monitor_loop.h"
#include "monitor/rate_chart.h"
#include "monitor/rate_timer.h"
#include "stations/grid_view.h"
#include "stations/station_table.h"
#include "ui/colours.h"

namespace {

constexpr int StatusRow = 23;

struct StatusBox {
    int first, last;
    int labelColumn;
    std::string_view label;
};

// The labels sit on the top border, so their dashes (196) carry the border between the words.
constexpr StatusBox StatusBoxes[] = {
    {1, 6, 2, "Stns"},
    {7, 26, 10, "Packets\xC4\xC4\xC4Kbytes"},
    {27, 34, 28, "Bdcast"},
    {35, 47, 38, "PPS\xC4\xC4Peak"},
    {48, 66, 51,
     "CRC\xC4"
     "Align\xC4"
     "Frgmt"},
    {67, 70, 68, "MU"},
    {71, 80, 73, "Elasped"},
};

}  // namespace

void SetUpMonitorScreen() {
    const ColourPair heading = ColourScheme.Heading;
    FullWindow();
    SetColours(ColourScheme.ScreenBody);
    ClearWindow();
    for (const StatusBox& box : StatusBoxes) {
        DrawBox(box.first, 22, box.last, 24, 0, heading.fg, heading.bg);
        WriteAt(box.labelColumn, 22, box.label);
    }
    WriteAt(72, StatusRow, "00:00:00");

    SetColours(ColourScheme.TitleBar);
    MoveTo(1, 1);
    ClearToLineEnd();
    WriteAt(11, 1, "Ethernet Monitoring Started/Cleared on");

    SetColours(ColourScheme.KeyLegend);
    MoveTo(1, 25);
    ClearToLineEnd();
    PutRepeated(' ', 7);
    PutText(GridKeyLegend);

    SetColours(ColourScheme.ScreenBody);
    WriteNumberAt(2, StatusRow, StationCount, 4);

    MonitorRun.ExitRequested = false;
    ResetRateTimer();
    LastTimerSecond = 0;
    DrawGridSeparators();
    MonitorRun.ChartShown = false;
    MinuteElapsed = false;
    MonitorRun.PerSecondChart = true;
    MonitorRun.BroadcastsChanged = false;
    MonitorRun.ErrorsChanged = false;
    NewStationMark = false;
    ElapsedHours = ElapsedMinutes = ElapsedSeconds = 0;

    std::memcpy(ClockText, "00:00:00", sizeof ClockText);
    std::memcpy(ElapsedText, "00:00:00", sizeof ElapsedText);
    WriteAt(72, StatusRow, std::string_view(ElapsedText, sizeof ElapsedText));

    CountMode = 1;
    ClearMonitorCounters();
}

void ClearMonitorCounters() {
    ClearNetworkTotals();
    MinuteBase = 0;
    for (uint16_t i = 1; i <= StationCount; ++i) StationTable[i].PacketCount = 0;

    if (MonitorRun.ChartShown) {
        DrawChartFrame();
    } else {
        RedrawGrid(ReadTotalPackets());
    }

    SetColours(ColourScheme.ScreenBody);
    const TotalsSnapshot totals = ReadTotals();
    const RateSnapshot rates = ReadRates();
    WriteNumberAt(8, StatusRow, totals.packets, 9);
    WriteNumberAt(18, StatusRow, totals.bytes / 1000, 8);
    WriteNumberAt(36, StatusRow, rates.PacketsPerSecond, 5);
    PutNumber(rates.PeakPacketsPerSecond, 6);
    WriteNumberAt(28, StatusRow, NetworkTotals.Broadcasts, 6);
    WriteNumberAt(49, StatusRow, NetworkTotals.CrcErrors, 5);
    WriteNumberAt(55, StatusRow, NetworkTotals.AlignErrors, 5);
    WriteNumberAt(61, StatusRow, NetworkTotals.Fragments, 5);

    // A shorter date than the last one (after midnight, say) must not leave digits behind.
    SetColours(ColourScheme.TitleBar);
    MoveTo(50, 1);
    ClearToLineEnd();
    PutText(DateTimeText().View());

    SetColours(ColourScheme.ScreenBody);
    WriteAt(68, StatusRow, "  ");
    ResetElapsedClock();
}
