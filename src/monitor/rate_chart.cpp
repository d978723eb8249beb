#include "monitor/rate_chart.h"

#include <cmath>
#include <cstring>
#include <span>
#include <string_view>

#include "console/screen.h"
#include "console/screen_kit.h"
#include "monitor/monitor_screen.h"
#include "monitor/rate_timer.h"
#include "text/scaled_number.h"
#include "ui/colours.h"

namespace {

constexpr int ChartWidth = 60;  // plotted columns 11..70
constexpr int ChartRows = 13;   // rows 3..15, the base line included
constexpr int BaseRow = 15;

constexpr uint8_t LeftTee = 195, RightTee = 180, Horizontal = 196;
constexpr uint8_t FullBlock = 219, LowerHalf = 220, UpperHalf = 223;

// The smallest p with 10^p >= value (0 for values up to 1).
int DecadesOf(int64_t value) {
    int p = 0;
    for (int64_t top = 1; top < value && p < 18; top *= 10) ++p;
    return p;
}

// A scale label in a field of width columns (0: as long as it is), scaled when too long.
void WriteLabel(int x, int y, int64_t value, int width) {
    const ScaledNumber n = ScaleNumber(value, width == 0 ? 8 : width);
    MoveTo(x, y);
    PutRepeated(' ', width - n.length);
    PutText(n.View());
}

}  // namespace

int ChartColumnHeight(int64_t count, bool perSecond, int scaleDecades) {
    if (count <= 0) return 0;
    const double factor = perSecond ? 6.0 : 4.0;
    double decades = std::log(static_cast<double>(count)) / std::log(10.0);
    if (scaleDecades != 0) decades -= scaleDecades;
    const int h = static_cast<int>(std::lround(factor * decades));
    return h < 0 ? 0 : h;
}

int16_t UtilizationPercent(int64_t bytesPerSecond, const LinkProperties& link,
                           int64_t packetsPerSecond) {
    const int64_t bytes = bytesPerSecond + link.WireOverheadBytes * packetsPerSecond;
    if (bytes <= 0 || link.BytesPerSecond <= 0) return 0;
    // Exact rounding, half up: a percentage that is just .5 must not depend on the float error.
    const int64_t u = (bytes * 100 + link.BytesPerSecond / 2) / link.BytesPerSecond;
    return static_cast<int16_t>(u > 98 ? 98 : u);
}

int16_t ScaleDecadesFor(int64_t peak, bool perSecond) {
    const int top = perSecond ? 4 : 6;  // 10000 a second, 1000000 a minute
    const int d = DecadesOf(peak) - top;
    return static_cast<int16_t>(d > 0 ? d : 0);
}

void DrawUtilizationScale(ChartRecord& chart) {
    chart.UtilizationPeak = 0;
    std::memset(chart.UtilizationBar, ' ', sizeof chart.UtilizationBar);

    for (int p = 0; p < UtilizationCells; ++p) chart.UtilizationScale[p] = p % 5 == 0 ? 197 : 193;
    chart.UtilizationScale[0] = LeftTee;
    chart.UtilizationScale[UtilizationCells - 1] = RightTee;
    MoveTo(21, 19);
    for (uint8_t ch : chart.UtilizationScale) PutChar(ch);

    for (int p = 0; p < UtilizationCells; p += 5) {
        WriteNumberAt(p + 19, 20, 2 * p, 3);
        PutChar('%');
    }
    WriteAt(8, 19, "Network");
    WriteAt(8, 20, "Utilization");
}

void DrawChartFrame(MonitorRunState& run) {
    ChartRecord& chart = run.Chart;
    SetColours(ColourScheme.ScreenBody);
    SetWindow(1, 2, ScreenColumns, 21);
    ClearWindow();
    FullWindow();

    DrawUtilizationScale(chart);

    chart.ScaleDecades = 0;
    if (run.Link.TrueRates) {
        chart.ScaleDecades = chart.PerSecond
                                 ? ScaleDecadesFor(ReadRates().PeakPacketsPerSecond, true)
                                 : ScaleDecadesFor(chart.PeakMinute, false);
    }
    int64_t labelBase = 1;
    for (int d = 0; d < chart.ScaleDecades; ++d) labelBase *= 10;
    if (chart.PerSecond) {
        WriteAt(32, 16, "Packets per Second");
    } else {
        labelBase *= 100;
        WriteAt(32, 16, "Packets per Minute");
    }
    for (int i = 1; i <= 12; ++i) {
        const int row = BaseRow - i;
        if (i % 3 == 0) {
            labelBase *= 10;
            WriteLabel(3, row, labelBase, 7);
            PutChar(LeftTee);
            WriteCell(71, row, {RightTee, TextAttr()});
            WriteLabel(72, row, labelBase, 0);
        } else {
            WriteCell(10, row, {LeftTee, TextAttr()});
            WriteCell(71, row, {RightTee, TextAttr()});
        }
    }

    WriteCell(10, BaseRow, {192, TextAttr()});
    WriteCell(71, BaseRow, {217, TextAttr()});
    MoveTo(11, BaseRow);
    PutRepeated(Horizontal, ChartWidth);

    WriteAt(71, 16, "\x18");
    LoadTimeOfDay(run.Clock);
    PutText(run.Clock.View());

    SetColours(ColourScheme.KeyLegend);
    MoveTo(1, 25);
    ClearToLineEnd();
    WriteAt(50, 25, "F6-Pkt/Sky  F7-Clr  F8-Sec/Min");

    SetColours(0, 7);
}

void UpdateChart(MonitorRunState& run) {
    ChartRecord& chart = run.Chart;
    AdvanceTimeOfDay(run.Clock);
    const RateSnapshot rates = ReadRates();
    const bool minuteEnded = run.Elapsed.MinuteElapsed;

    if (chart.PerSecond || minuteEnded) {
        if (minuteEnded) {
            chart.MinuteBase = ReadTotalPackets() - chart.MinuteBase;
            if (chart.MinuteBase > chart.PeakMinute) chart.PeakMinute = chart.MinuteBase;
        }
        // A real network's peak can outgrow the scale: the frame is drawn anew on a higher one.
        if (run.Link.TrueRates) {
            const int16_t needed = chart.PerSecond
                                       ? ScaleDecadesFor(rates.PeakPacketsPerSecond, true)
                                       : ScaleDecadesFor(chart.PeakMinute, false);
            if (needed > chart.ScaleDecades) {
                const int64_t minute = chart.MinuteBase;
                DrawChartFrame(run);
                chart.MinuteBase = minute;
            }
        }
        WriteAt(72, 16, run.Clock.View());

        const std::span<Cell> buffer(ScreenBuffer, ChartWidth * ChartRows);
        CopyScreenRect(12, 3, 71, BaseRow, buffer, false);
        const int h = chart.PerSecond
                          ? ChartColumnHeight(rates.PacketsPerSecond, true, chart.ScaleDecades)
                          : ChartColumnHeight(chart.MinuteBase, false, chart.ScaleDecades);
        for (int i = 0; i < ChartRows; ++i) {
            uint8_t ch = i == 0 ? Horizontal : ' ';
            if (h > 0) {
                if (2 * i + 1 <= h) {
                    ch = FullBlock;
                } else if (2 * i == h) {
                    ch = LowerHalf;
                }
                if (i == 0) ch = UpperHalf;
            }
            buffer[(ChartRows - 1 - i) * ChartWidth + ChartWidth - 1].ch = ch;
        }
        CopyScreenRect(11, 3, 70, BaseRow, buffer, true);

        if (minuteEnded) {
            chart.MinuteBase = ReadTotalPackets();
            run.Elapsed.MinuteElapsed = false;
        }
    }

    const int16_t u = UtilizationPercent(rates.BytesPerSecond, run.Link, rates.PacketsPerSecond);
    if (chart.UtilizationPeak < u) chart.UtilizationPeak = u;
    std::memset(chart.UtilizationBar, ' ', sizeof chart.UtilizationBar);
    if (chart.UtilizationPeak != 0) chart.UtilizationBar[(chart.UtilizationPeak + 1) / 2] = 31;
    if (u != 0) {
        for (int p = 1; p <= u / 2; ++p) chart.UtilizationBar[p] = FullBlock;
        chart.UtilizationBar[(u + 1) / 2] = 221;
        chart.UtilizationBar[0] = 222;
    }
    MoveTo(21, 18);
    for (uint8_t ch : chart.UtilizationBar) PutChar(ch);
}
