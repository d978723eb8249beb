#include "monitor/rate_chart.h"

#include <cmath>
#include <cstring>
#include <span>
#include <string_view>

#include "console/screen.h"
#include "console/screen_kit.h"
#include "monitor/monitor_loop.h"
#include "monitor/rate_timer.h"
#include "ui/colours.h"

int64_t MinuteBase = 0;
int16_t UtilizationPeak = 0;
uint8_t UtilizationBar[UtilizationCells];
uint8_t UtilizationScale[UtilizationCells];

namespace {

constexpr int ChartWidth = 60;  // plotted columns 11..70
constexpr int ChartRows = 13;   // rows 3..15, the base line included
constexpr int BaseRow = 15;
constexpr int64_t LinkBytesPerSecond = 1250000;  // 10 Mbit/s

constexpr uint8_t LeftTee = 195, RightTee = 180, Horizontal = 196;
constexpr uint8_t FullBlock = 219, LowerHalf = 220, UpperHalf = 223;

std::string_view ClockView() {
    return std::string_view(ClockText, sizeof ClockText);
}

}  // namespace

int ChartColumnHeight(int64_t count, bool perSecond) {
    if (count <= 0) return 0;
    const double factor = perSecond ? 6.0 : 4.0;
    return static_cast<int>(
        std::lround(factor * std::log(static_cast<double>(count)) / std::log(10.0)));
}

int16_t UtilizationPercent(int64_t bytesPerSecond) {
    if (bytesPerSecond <= 0) return 0;
    // Exact rounding, half up: a percentage that is just .5 must not depend on the float error.
    const int64_t u = (bytesPerSecond * 100 + LinkBytesPerSecond / 2) / LinkBytesPerSecond;
    return static_cast<int16_t>(u > 98 ? 98 : u);
}

void DrawUtilizationScale() {
    UtilizationPeak = 0;
    std::memset(UtilizationBar, ' ', sizeof UtilizationBar);

    for (int p = 0; p < UtilizationCells; ++p) UtilizationScale[p] = p % 5 == 0 ? 197 : 193;
    UtilizationScale[0] = LeftTee;
    UtilizationScale[UtilizationCells - 1] = RightTee;
    MoveTo(21, 19);
    for (uint8_t ch : UtilizationScale) PutChar(ch);

    for (int p = 0; p < UtilizationCells; p += 5) {
        WriteNumberAt(p + 19, 20, 2 * p, 3);
        PutChar('%');
    }
    WriteAt(8, 19, "Network");
    WriteAt(8, 20, "Utilization");
}

void DrawChartFrame() {
    SetColours(ColourScheme.ScreenBody);
    SetWindow(1, 2, ScreenColumns, 21);
    ClearWindow();
    FullWindow();

    DrawUtilizationScale();

    int32_t labelBase = 1;
    if (MonitorRun.PerSecondChart) {
        WriteAt(32, 16, "Packets per Second");
    } else {
        labelBase = 100;
        WriteAt(32, 16, "Packets per Minute");
    }
    for (int i = 1; i <= 12; ++i) {
        const int row = BaseRow - i;
        if (i % 3 == 0) {
            labelBase *= 10;
            WriteNumberAt(3, row, labelBase, 7);
            PutChar(LeftTee);
            WriteCell(71, row, {RightTee, TextAttr()});
            WriteNumberAt(72, row, labelBase, 0);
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
    LoadTimeOfDay();
    PutText(ClockView());

    SetColours(ColourScheme.KeyLegend);
    MoveTo(1, 25);
    ClearToLineEnd();
    WriteAt(50, 25, "F6-Pkt/Sky  F7-Clr  F8-Sec/Min");

    SetColours(0, 7);
}

void UpdateChart() {
    AdvanceTimeOfDay();
    const RateSnapshot rates = ReadRates();

    if (MonitorRun.PerSecondChart || MinuteElapsed) {
        if (MinuteElapsed) MinuteBase = ReadTotalPackets() - MinuteBase;
        WriteAt(72, 16, ClockView());

        const std::span<Cell> buffer(ScreenBuffer, ChartWidth * ChartRows);
        CopyScreenRect(12, 3, 71, BaseRow, buffer, false);
        const int h = MonitorRun.PerSecondChart ? ChartColumnHeight(rates.PacketsPerSecond, true)
                                                : ChartColumnHeight(MinuteBase, false);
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

        if (MinuteElapsed) {
            MinuteBase = ReadTotalPackets();
            MinuteElapsed = false;
        }
    }

    const int16_t u = UtilizationPercent(rates.BytesPerSecond);
    if (UtilizationPeak < u) UtilizationPeak = u;
    std::memset(UtilizationBar, ' ', sizeof UtilizationBar);
    if (UtilizationPeak != 0) UtilizationBar[(UtilizationPeak + 1) / 2] = 31;
    if (u != 0) {
        for (int p = 1; p <= u / 2; ++p) UtilizationBar[p] = FullBlock;
        UtilizationBar[(u + 1) / 2] = 221;
        UtilizationBar[0] = 222;
    }
    MoveTo(21, 18);
    for (uint8_t ch : UtilizationBar) PutChar(ch);
}
