// The monitor's keys: one table of what each does and in which view.
#include "console/console.h"
#include "console/keys.h"
#include "monitor/monitor.h"
#include "stations/grid_view.h"
#include "stations/station_table.h"

// A plain character whose code is an extended key's scan code acts as that key (Key::Command):
// the twin column names it. Keys not in the table, or in a view they do not act in, do nothing.
// clang-format off
const Monitor::KeyRule Monitor::KeyRules[] = {
    // command   twin  views    action
    {KeyEsc,     0,    InBoth,  &Monitor::Leave},
    {ScanF2,     '<',  InGrid,  &Monitor::ToggleIds},
    {ScanF3,     '=',  InGrid,  &Monitor::SortStations},
    {ScanF4,     '>',  InGrid,  &Monitor::SortByCount},
    {ScanF5,     '?',  InGrid,  &Monitor::CycleCounts},
    {ScanF6,     '@',  InBoth,  &Monitor::ToggleChart},
    {ScanF7,     'A',  InBoth,  &Monitor::ClearCounters},
    {ScanF8,     'B',  InChart, &Monitor::TogglePeriod},
    {ScanUp,     'H',  InGrid,  &Monitor::ScrollUp},
    {ScanPgUp,   'I',  InGrid,  &Monitor::ScrollPageUp},
    {ScanDown,   'P',  InGrid,  &Monitor::ScrollDown},
    {ScanPgDn,   'Q',  InGrid,  &Monitor::ScrollPageDown},
};
// clang-format on
static_assert('<' == ScanF2 && '=' == ScanF3 && '>' == ScanF4 && '?' == ScanF5 && '@' == ScanF6 &&
              'A' == ScanF7 && 'B' == ScanF8 && 'H' == ScanUp && 'I' == ScanPgUp &&
              'P' == ScanDown && 'Q' == ScanPgDn);

namespace {

constexpr int PageStations = 20;  // PgUp and PgDn: one column of the grid

}  // namespace

Monitor::Handled Monitor::OnKey(Key key) {
    const uint8_t command = key.Command();
    const uint8_t view = Run.ChartShown ? InChart : InGrid;
    for (const KeyRule& rule : KeyRules) {
        if (rule.Command != command) continue;
        if ((rule.Views & view) == 0) return Handled::No;
        (this->*rule.Action)();
        return Run.ExitRequested ? Handled::Exit : Handled::Yes;
    }
    return Handled::No;
}

void Monitor::HandleMonitorKey() {
    OnKey(con_.ReadKey());
}

void Monitor::Leave() {
    Run.ExitRequested = true;
}

void Monitor::ToggleIds() {
    grid_.ToggleIdMode(Totals.ReadTotalPackets());
}

// By name while names are shown, else by address.
void Monitor::SortStations() {
    if (grid_.Ids == IdMode::Name) {
        stations_.SortByName();
    } else {
        stations_.SortByAddress();
    }
    grid_.RedrawGrid(Totals.ReadTotalPackets());
}

void Monitor::SortByCount() {
    stations_.SortByPacketCount();
    grid_.RedrawGrid(Totals.ReadTotalPackets());
}

void Monitor::CycleCounts() {
    grid_.CycleCountMode(Totals.ReadTotalPackets());
}

void Monitor::ToggleChart() {
    Run.ChartShown = !Run.ChartShown;
    if (Run.ChartShown) {
        DrawChartFrame();
    } else {
        RestoreGridView();
    }
}

void Monitor::ClearCounters() {
    ClearMonitorCounters();
}

// Per second or per minute; a per-minute chart counts its first minute from now.
void Monitor::TogglePeriod() {
    Run.Chart.PerSecond = !Run.Chart.PerSecond;
    DrawChartFrame();
    if (!Run.Chart.PerSecond) Run.Chart.MinuteBase = Totals.ReadTotalPackets();
}

void Monitor::ScrollUp() {
    grid_.ScrollGrid(true, 1, Totals.ReadTotalPackets());
}

void Monitor::ScrollPageUp() {
    grid_.ScrollGrid(true, PageStations, Totals.ReadTotalPackets());
}

void Monitor::ScrollDown() {
    grid_.ScrollGrid(false, 1, Totals.ReadTotalPackets());
}

void Monitor::ScrollPageDown() {
    grid_.ScrollGrid(false, PageStations, Totals.ReadTotalPackets());
}
