/*
 * Draws the packet-rate chart with the network utilization bar below it and keeps both up to date.
 * Drawing the frame chooses a logarithmic scale, wipes the old columns and lays out borders,
 * labels and clock. An update with a column due shifts the plotted area one place left and puts
 * the newest rate at its right edge, so the screen itself holds the chart's history. Labels and
 * column heights both follow the chart's ScaleDecades, which is why a higher scale needs a new
 * frame before the next column.
 */
#include "monitor/rate_chart.h"

#include <cmath>
#include <cstring>
#include <span>
#include <string_view>

#include "console/console.h"
#include "console/screen.h"
#include "monitor/monitor.h"
#include "monitor/monitor_screen.h"
#include "monitor/rate_timer.h"
#include "text/scaled_number.h"
#include "ui/colours.h"
#include "ui/glyphs.h"

namespace {

constexpr int BaseRow = 15;

using glyph::FullBlock;
using glyph::Horizontal;
using glyph::LeftTee;
using glyph::LowerHalf;
using glyph::RightTee;
using glyph::UpperHalf;
constexpr uint8_t PeakMark = 31;  // a small triangle pointing down

// The smallest p with 10^p >= value (0 for values up to 1).
int DecadesOf(int64_t value) {
    // 10000 gives 4 and 10001 gives 5. The limit of 18 keeps top from overflowing, as 10^18 is the
    // largest power of ten an int64_t holds.
    int p = 0;
    for (int64_t top = 1; top < value && p < 18; top *= 10) ++p;
    return p;
}

// A scale label in a field of width columns (0: as long as it is), scaled when too long.
void WriteLabel(Screen& screen, int x, int y, int64_t value, int width) {
    const ScaledNumber n = ScaleNumber(value, width == 0 ? 8 : width);
    screen.MoveTo(x, y);
    screen.PutRepeated(' ', width - n.length);
    screen.PutText(n.View());
}

}  // namespace

// The height is in half rows. Either scale spans 24 of them: four decades of 6 per second, six
// decades of 4 per minute. 1000 a second gives 18, or 12 with scaleDecades 1; counts below the
// raised scale's foot come out negative and are held at 0.
int ChartColumnHeight(int64_t count, bool perSecond, int scaleDecades) {
    if (count <= 0) return 0;
    const double factor = perSecond ? 6.0 : 4.0;
    double decades = std::log(static_cast<double>(count)) / std::log(10.0);
    if (scaleDecades != 0) decades -= scaleDecades;
    const int h = static_cast<int>(std::lround(factor * decades));
    return h < 0 ? 0 : h;
}

// On a link of 1000 bytes a second, 125 bytes with overhead give (12500 + 500) / 1000 = 13. The
// cap of 98 keeps the bar's end, at cell (u + 1) / 2, no further than cell 49 of 0 to 50.
int16_t UtilizationPercent(int64_t bytesPerSecond, const LinkProperties& link,
                           int64_t packetsPerSecond) {
    const int64_t bytes = bytesPerSecond + link.WireOverheadBytes * packetsPerSecond;
    if (bytes <= 0 || link.BytesPerSecond <= 0) return 0;
    // Exact rounding, half up: a percentage that is just .5 must not depend on the float error.
    const int64_t u = (bytes * 100 + link.BytesPerSecond / 2) / link.BytesPerSecond;
    return static_cast<int16_t>(u > 98 ? 98 : u);
}

// A peak of 25000 a second needs five decades, one above the usual four, so the result is 1;
// exactly 10000 still gives 0.
int16_t ScaleDecadesFor(int64_t peak, bool perSecond) {
    const int top = perSecond ? 4 : 6;  // 10000 a second, 1000000 a minute
    const int d = DecadesOf(peak) - top;
    return static_cast<int16_t>(d > 0 ? d : 0);
}

void Monitor::DrawUtilizationScale() {
    ChartRecord& chart = Run.Chart;
    chart.UtilizationPeak = 0;
    std::memset(chart.UtilizationBar, ' ', sizeof chart.UtilizationBar);

    for (int p = 0; p < UtilizationCells; ++p)
        chart.UtilizationScale[p] = p % 5 == 0 ? glyph::Cross : glyph::UpTee;
    chart.UtilizationScale[0] = LeftTee;
    chart.UtilizationScale[UtilizationCells - 1] = RightTee;
    screen.MoveTo(21, 19);
    for (uint8_t ch : chart.UtilizationScale) screen.PutChar(ch);

    // The three-column number starts two columns left of its tick, so its last column lies under
    // the cross.
    for (int p = 0; p < UtilizationCells; p += 5) {
        screen.WriteNumberAt(p + 19, 20, 2 * p, 3);
        screen.PutChar('%');
    }
    screen.WriteAt(8, 19, "Network");
    screen.WriteAt(8, 20, "Utilization");
}

void Monitor::DrawChartFrame() {
    ChartRecord& chart = Run.Chart;
    screen.SetColours(ColourScheme.ScreenBody);
    // The window limits the clearing to rows 2 to 21; the full window must be back before the
    // drawing below, which reaches row 25.
    screen.SetWindow(1, 2, ScreenColumns, 21);
    screen.ClearWindow();
    screen.FullWindow();

    DrawUtilizationScale();

    chart.ScaleDecades = 0;
    if (Run.Link.TrueRates) {
        chart.ScaleDecades = chart.PerSecond
                                 ? ScaleDecadesFor(Timer.ReadRates().PeakPacketsPerSecond, true)
                                 : ScaleDecadesFor(chart.PeakMinute, false);
    }
    // With ScaleDecades 1 the per-second base is 10, so the labels going up are 100, 1000, 10000
    // and 100000.
    int64_t labelBase = 1;
    for (int d = 0; d < chart.ScaleDecades; ++d) labelBase *= 10;
    if (chart.PerSecond) {
        screen.WriteAt(32, 16, "Packets per Second");
    } else {
        labelBase *= 100;
        screen.WriteAt(32, 16, "Packets per Minute");
    }
    for (int i = 1; i <= 12; ++i) {
        const int row = BaseRow - i;
        if (i % 3 == 0) {
            labelBase *= 10;
            WriteLabel(screen, 3, row, labelBase, 7);
            screen.PutChar(LeftTee);
            screen.WriteCell(71, row, {RightTee, screen.TextAttr()});
            WriteLabel(screen, 72, row, labelBase, 0);
        } else {
            screen.WriteCell(10, row, {LeftTee, screen.TextAttr()});
            screen.WriteCell(71, row, {RightTee, screen.TextAttr()});
        }
    }

    screen.WriteCell(10, BaseRow, {glyph::BottomLeft, screen.TextAttr()});
    screen.WriteCell(71, BaseRow, {glyph::BottomRight, screen.TextAttr()});
    screen.MoveTo(11, BaseRow);
    screen.PutRepeated(Horizontal, ChartWidth);

    screen.WriteAt(71, 16, "\x18");  // an arrow up at the newest column, whose time follows
    LoadTimeOfDay(Run.Clock, con_.CurrentDateTime());
    screen.PutText(Run.Clock.View());

    screen.SetColours(ColourScheme.KeyLegend);
    screen.MoveTo(1, 25);
    screen.ClearToLineEnd();
    screen.WriteAt(50, 25, "F6-Pkt/Sky  F7-Clr  F8-Sec/Min");

    screen.SetColours(0, 7);
}

void Monitor::UpdateChart() {
    ChartRecord& chart = Run.Chart;
    // The clock advances even when no column is due, so the time is right when the next one is
    // plotted.
    AdvanceTimeOfDay(Run.Clock);
    const RateSnapshot rates = Timer.ReadRates();
    const bool minuteEnded = Run.Elapsed.MinuteElapsed;

    if (chart.PerSecond || minuteEnded) {
        if (minuteEnded) {
            // MinuteBase turns from a running total into the ended minute's packets, also in
            // per-second mode, so that PeakMinute is known when the chart switches to minutes.
            chart.MinuteBase = Totals.ReadTotalPackets() - chart.MinuteBase;
            if (chart.MinuteBase > chart.PeakMinute) chart.PeakMinute = chart.MinuteBase;
        }
        // A real network's peak can outgrow the scale: the frame is drawn anew on a higher one.
        if (Run.Link.TrueRates) {
            const int16_t needed = chart.PerSecond
                                       ? ScaleDecadesFor(rates.PeakPacketsPerSecond, true)
                                       : ScaleDecadesFor(chart.PeakMinute, false);
            if (needed > chart.ScaleDecades) {
                const int64_t minute = chart.MinuteBase;
                DrawChartFrame();
                chart.MinuteBase = minute;
            }
        }
        screen.WriteAt(72, 16, Run.Clock.View());

        const std::span<Cell> buffer(chartBuffer_);
        // The copy takes in the right border at column 71 and goes back one column to the left.
        // The border stays on screen, while its copy becomes the new column: only the characters
        // are replaced below, so the colours are the border's.
        screen.CopyScreenRect(12, 3, 71, BaseRow, buffer, false);
        const int h = chart.PerSecond
                          ? ChartColumnHeight(rates.PacketsPerSecond, true, chart.ScaleDecades)
                          : ChartColumnHeight(chart.MinuteBase, false, chart.ScaleDecades);
        // Columns start at the middle of the axis row. Height 6 fills the axis row's upper half,
        // two whole rows and the lower half of row 3, level with that row's tee; height 7 fills
        // row 3 completely.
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
        screen.CopyScreenRect(11, 3, 70, BaseRow, buffer, true);

        if (minuteEnded) {
            chart.MinuteBase = Totals.ReadTotalPackets();
            Run.Elapsed.MinuteElapsed = false;
        }
    }

    const int16_t u = UtilizationPercent(rates.BytesPerSecond, Run.Link, rates.PacketsPerSecond);
    if (chart.UtilizationPeak < u) chart.UtilizationPeak = u;
    std::memset(chart.UtilizationBar, ' ', sizeof chart.UtilizationBar);
    // The mark goes in before the bar, which covers it when the current value reaches the peak's
    // cell.
    if (chart.UtilizationPeak != 0)
        chart.UtilizationBar[(chart.UtilizationPeak + 1) / 2] = PeakMark;
    if (u != 0) {
        // For u = 5 cells 1 and 2 are full and cell 3 is half; for u = 4 the half block replaces
        // the full one in cell 2.
        for (int p = 1; p <= u / 2; ++p) chart.UtilizationBar[p] = FullBlock;
        chart.UtilizationBar[(u + 1) / 2] = glyph::LeftHalf;
        chart.UtilizationBar[0] = glyph::RightHalf;
    }
    screen.MoveTo(21, 18);
    for (uint8_t ch : chart.UtilizationBar) screen.PutChar(ch);
}
