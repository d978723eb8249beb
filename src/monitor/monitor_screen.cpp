#include "monitor/monitor_screen.h"

#include <cstring>
#include <string_view>

#include "console/screen.h"
#include "console/screen_kit.h"
#include "monitor/rate_chart.h"
#include "monitor/rate_timer.h"
#include "stations/counter_ledger.h"
#include "stations/grid_view.h"
#include "stations/station_table.h"
#include "text/scaled_number.h"
#include "ui/colours.h"

const StatusColumn StatusColumns[static_cast<int>(StatusField::Count)] = {
    {2, 4, 4},   // stations
    {8, 9, 9},   // packets
    {17, 9, 8},  // kilobytes, right after the packets
    {28, 6, 6},  // broadcasts
    {36, 5, 5},  // packets per second
    {41, 6, 5},  // its peak, right after it
    {49, 5, 5},  // CRC errors
    {55, 5, 5},  // alignment errors
    {61, 5, 5},  // fragments
};

namespace {

constexpr int ElapsedColumn = 72;
constexpr int LabelWidth = 9;
constexpr int ConditionRoom = 9;  // row 1 from column 72: the date ends before it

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

void WriteStatusField(StatusField field, int64_t value) {
    const StatusColumn& c = StatusColumns[static_cast<int>(field)];
    const ScaledNumber n = ScaleNumber(value, c.Room);
    SetColours(ColourScheme.ScreenBody);
    MoveTo(c.Column, StatusRow);
    PutRepeated(' ', c.Width - n.length);
    PutText(n.View());
}

void WriteElapsedText(std::string_view text) {
    WriteAt(ElapsedColumn, StatusRow, text);
}

void WriteSourceLabel(std::string_view label) {
    if (label.empty()) return;
    if (label.size() > LabelWidth) label = label.substr(0, LabelWidth);
    SetColours(ColourScheme.TitleBar);
    MoveTo(1, 1);
    PutRepeated(' ', LabelWidth);
    MoveTo(1, 1);
    PutGlyphs(label);
}

void WriteSourceCondition(MonitorRunState& run, std::string_view condition) {
    if (condition.size() > ConditionRoom) condition = condition.substr(0, ConditionRoom);
    if (condition == std::string_view(run.Condition, run.ConditionLength)) return;
    SetColours(ColourScheme.TitleBar);
    MoveTo(ScreenColumns - ConditionRoom + 1, 1);
    PutRepeated(' ', ConditionRoom - static_cast<int>(condition.size()));
    PutGlyphs(condition);
    // An empty condition may have no data at all.
    if (!condition.empty()) std::memcpy(run.Condition, condition.data(), condition.size());
    run.ConditionLength = static_cast<uint8_t>(condition.size());
}

void ShowRunNotice(std::string_view text) {
    constexpr int Room = 38;  // the heading's columns, 11 to 48
    if (text.size() > Room) text = text.substr(0, Room);
    SetColours(ColourScheme.TitleBar);
    MoveTo(11, 1);
    PutGlyphs(text);
    PutRepeated(' ', Room - static_cast<int>(text.size()));
}

void SetUpMonitorScreen(MonitorRunState& run) {
    const ColourPair heading = ColourScheme.Heading;
    FullWindow();
    SetColours(ColourScheme.ScreenBody);
    ClearWindow();
    for (const StatusBox& box : StatusBoxes) {
        DrawBox(box.first, 22, box.last, 24, 0, heading.fg, heading.bg);
        WriteAt(box.labelColumn, 22, box.label);
    }
    WriteAt(ElapsedColumn, StatusRow, "00:00:00");

    SetColours(ColourScheme.TitleBar);
    MoveTo(1, 1);
    ClearToLineEnd();
    WriteAt(11, 1, "Ethernet Monitoring Started/Cleared on");
    if (run.Source != nullptr) WriteSourceLabel(run.Source->Label());

    SetColours(ColourScheme.KeyLegend);
    MoveTo(1, 25);
    ClearToLineEnd();
    PutRepeated(' ', 7);
    PutText(GridKeyLegend);

    WriteStatusField(StatusField::Stations, StationCount);

    run.ExitRequested = false;
    ResetRateTimer();
    run.Elapsed.LastTimerSecond = 0;
    DrawGridSeparators();
    run.ChartShown = false;
    run.Elapsed.MinuteElapsed = false;
    run.Chart.PerSecond = true;
    run.BroadcastsChanged = false;
    run.ErrorsChanged = false;
    run.SourceFinished = false;
    run.NewStation = 0;
    NewStationMark = false;

    std::memcpy(run.Clock.Text, "00:00:00", sizeof run.Clock.Text);
    WriteElapsedText(ResetElapsedClock(run.Elapsed));

    CountMode = 1;
    ClearMonitorCounters(run);
}

void ClearMonitorCounters(MonitorRunState& run) {
    // What the clear throws away still counts for the exported counters since the start.
    RetireStationPackets();
    const TotalsSnapshot before = ReadTotals();
    RetireNetworkTotals({before.packets, before.bytes, NetworkTotals.Broadcasts,
                         NetworkTotals.CrcErrors, NetworkTotals.AlignErrors,
                         NetworkTotals.Fragments});
    ClearNetworkTotals();
    if (run.Source != nullptr) run.Source->ClearCounts();
    run.Chart.MinuteBase = 0;
    run.Chart.PeakMinute = 0;
    for (uint16_t i = 1; i <= StationCount; ++i) StationTable[i].PacketCount = 0;

    if (run.ChartShown) {
        DrawChartFrame(run);
    } else {
        RedrawGrid(ReadTotalPackets());
    }

    const TotalsSnapshot totals = ReadTotals();
    const RateSnapshot rates = ReadRates();
    WriteStatusField(StatusField::Packets, totals.packets);
    WriteStatusField(StatusField::Kilobytes, totals.bytes / 1000);
    WriteStatusField(StatusField::PacketsPerSecond, rates.PacketsPerSecond);
    WriteStatusField(StatusField::PeakPacketsPerSecond, rates.PeakPacketsPerSecond);
    WriteStatusField(StatusField::Broadcasts, NetworkTotals.Broadcasts);
    WriteStatusField(StatusField::CrcErrors, NetworkTotals.CrcErrors);
    WriteStatusField(StatusField::AlignErrors, NetworkTotals.AlignErrors);
    WriteStatusField(StatusField::Fragments, NetworkTotals.Fragments);

    // A shorter date than the last one (after midnight, say) must not leave digits behind.
    SetColours(ColourScheme.TitleBar);
    MoveTo(50, 1);
    ClearToLineEnd();
    PutText(DateTimeText().View());
    run.ConditionLength = 0;
    if (run.Source != nullptr) WriteSourceCondition(run, run.Source->Condition());

    SetColours(ColourScheme.ScreenBody);
    WriteAt(68, StatusRow, "  ");
    WriteElapsedText(ResetElapsedClock(run.Elapsed));
}
