#include "monitor/monitor_screen.h"

#include <cstring>
#include <string_view>

#include "console/console.h"
#include "console/screen.h"
#include "console/screen_kit.h"
#include "monitor/clocks.h"
#include "monitor/monitor.h"
#include "monitor/rate_chart.h"
#include "monitor/rate_timer.h"
#include "stations/counter_resets.h"
#include "stations/grid_view.h"
#include "stations/station_table.h"
#include "text/scaled_number.h"
#include "text/text.h"
#include "ui/colours.h"

namespace {

constexpr int ElapsedColumn = 72;
constexpr int LabelWidth = 9;
constexpr int ConditionRoom = 9;  // row 1 from column 72: the date ends before it
constexpr int NoticeRoom = 60;    // row 1, columns 11 to 70: a source's notice
// A real source's full station table, told before the condition.
constexpr std::string_view FullMark = "full";

// The columns row 1's right end takes for a condition of this length: the nine of the
// condition, or more for a full table's mark and a condition together, which the middle of
// the row gives way to.
int RightRoom(std::size_t length) {
    return length > ConditionRoom ? static_cast<int>(length) : ConditionRoom;
}
constexpr std::string_view Heading = "Ethernet Monitoring Started/Cleared on";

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

void Monitor::WriteStatusField(StatusField field, int64_t value) {
    const StatusColumn& c = StatusColumns[static_cast<int>(field)];
    const ScaledNumber n = ScaleNumber(value, c.Room);
    screen.SetColours(ColourScheme.ScreenBody);
    screen.MoveTo(c.Column, StatusRow);
    screen.PutRepeated(' ', c.Width - n.length);
    screen.PutText(n.View());
}

void Monitor::WriteElapsedText(std::string_view text) {
    screen.WriteAt(ElapsedColumn, StatusRow, text);
}

void Monitor::WriteSourceLabel(std::string_view label) {
    if (label.empty()) return;
    if (label.size() > LabelWidth) label = label.substr(0, LabelWidth);
    screen.SetColours(ColourScheme.TitleBar);
    screen.MoveTo(1, 1);
    screen.PutRepeated(' ', LabelWidth);
    screen.MoveTo(1, 1);
    screen.PutGlyphs(label);
}

void Monitor::WriteSourceCondition(std::string_view condition) {
    if (condition.size() > ConditionRoom) condition = condition.substr(0, ConditionRoom);
    // A full table is told beside whatever else the source says, never in its place.
    char composed[FullMark.size() + 1 + ConditionRoom];
    static_assert(sizeof composed <= sizeof Run.Condition);
    if (Run.Source != nullptr && Run.Source->TableFull()) {
        std::size_t n = FullMark.size();
        std::memcpy(composed, FullMark.data(), n);
        if (!condition.empty()) {
            composed[n++] = ' ';
            std::memcpy(composed + n, condition.data(), condition.size());
            n += condition.size();
        }
        condition = std::string_view(composed, n);
    }
    if (condition == std::string_view(Run.Condition, Run.ConditionLength)) return;
    const int before = RightRoom(Run.ConditionLength);
    const int room = RightRoom(condition.size());
    screen.SetColours(ColourScheme.TitleBar);
    if (before > room) {
        screen.MoveTo(ScreenColumns - before + 1, 1);
        screen.PutRepeated(' ', before - room);
    }
    screen.MoveTo(ScreenColumns - room + 1, 1);
    screen.PutRepeated(' ', room - static_cast<int>(condition.size()));
    screen.PutGlyphs(condition);
    // An empty condition may have no data at all.
    if (!condition.empty()) std::memcpy(Run.Condition, condition.data(), condition.size());
    Run.ConditionLength = static_cast<uint8_t>(condition.size());
    // The middle of the row gives way to a longer right end, or takes its columns back.
    if (room != before) DrawRowOneMiddle();
}

void Monitor::ShowRunNotice(std::string_view text) {
    if (text.size() > sizeof runNotice_) text = text.substr(0, sizeof runNotice_);
    if (!text.empty()) std::memcpy(runNotice_, text.data(), text.size());
    runNoticeLength_ = text.size();
    if (noticeLength_ == 0) DrawRowOneMiddle();
}

void Monitor::ClearRunNotice() {
    if (runNoticeLength_ == 0) return;
    runNoticeLength_ = 0;
    if (noticeLength_ == 0) DrawRowOneMiddle();
}

void Monitor::TakeSourceNotice() {
    if (sourceNotice_ != nullptr &&
        sourceNotice_->TakeIfChanged(noticeSeen_, notice_, noticeLength_))
        DrawRowOneMiddle();
}

void Monitor::DrawRowOneMiddle() {
    screen.SetColours(ColourScheme.TitleBar);
    screen.MoveTo(11, 1);
    // What row 1's right end takes beyond its nine columns is the middle's less.
    const int giveWay = RightRoom(Run.ConditionLength) - ConditionRoom;
    const int noticeRoom = NoticeRoom - giveWay;
    if (noticeLength_ != 0) {
        // Columns 11 to 70, over the heading and the date. A byte beyond ASCII is no glyph the
        // screen shows as it was meant (the source's texts are UTF-8, or a file's bytes).
        char shown[NoticeRoom];
        const std::size_t room = static_cast<std::size_t>(noticeRoom);
        std::size_t n = noticeLength_ < room ? noticeLength_ : room;
        // Too long: cut at a blank rather than in a word, if one comes late enough.
        if (n < noticeLength_ && notice_[n] != ' ') {
            std::size_t blank = n;
            while (blank > room / 2 && notice_[blank - 1] != ' ') --blank;
            if (blank > room / 2) n = blank - 1;
        }
        for (std::size_t i = 0; i < n; ++i)
            shown[i] = static_cast<unsigned char>(notice_[i]) >= 0x80 ? '?' : notice_[i];
        screen.PutGlyphs(std::string_view(shown, n));
        // Up to the right end's blank when the middle gave way: nothing of a longer text stays.
        screen.PutRepeated(' ', noticeRoom - static_cast<int>(n) + (giveWay > 0 ? 1 : 0));
        return;
    }
    constexpr int HeadingRoom = 38;  // columns 11 to 48
    const std::string_view heading = runNoticeLength_ != 0
                                         ? std::string_view(runNotice_, runNoticeLength_)
                                         : std::string_view(Heading);
    screen.PutGlyphs(heading);
    screen.PutRepeated(' ', HeadingRoom + 1 - static_cast<int>(heading.size()));
    const int dateRoom = 11 + noticeRoom - 50;
    std::string_view date = clearedAt_.View();
    if (static_cast<int>(date.size()) > dateRoom) {
        // Short of room the time goes whole ("at" with it): half a time reads as a wrong one.
        date = date.substr(0, static_cast<std::size_t>(dateRoom) + 1);
        const std::size_t blank = date.rfind(' ');
        date = date.substr(0, blank == std::string_view::npos ? 0 : blank);
        if (date.ends_with(" at")) date.remove_suffix(3);
    }
    screen.PutText(date);
    if (static_cast<int>(date.size()) < dateRoom || giveWay > 0)
        screen.PutRepeated(' ', dateRoom - static_cast<int>(date.size()) + (giveWay > 0 ? 1 : 0));
}

void Monitor::SetUpMonitorScreen() {
    const ColourPair heading = ColourScheme.Heading;
    screen.FullWindow();
    screen.SetColours(ColourScheme.ScreenBody);
    screen.ClearWindow();
    for (const StatusBox& box : StatusBoxes) {
        screen.DrawBox(box.first, 22, box.last, 24, 0, heading.fg, heading.bg);
        screen.WriteAt(box.labelColumn, 22, box.label);
    }
    screen.WriteAt(ElapsedColumn, StatusRow, "00:00:00");

    screen.SetColours(ColourScheme.TitleBar);
    screen.MoveTo(1, 1);
    screen.ClearToLineEnd();
    // A new run starts with the heading; a source's notice comes back at its first tick.
    runNoticeLength_ = 0;
    noticeLength_ = 0;
    noticeSeen_ = ~uint32_t{0};
    screen.WriteAt(11, 1, Heading);
    if (Run.Source != nullptr) WriteSourceLabel(Run.Source->Label());

    screen.SetColours(ColourScheme.KeyLegend);
    screen.MoveTo(1, 25);
    screen.ClearToLineEnd();
    screen.PutRepeated(' ', 7);
    screen.PutText(GridKeyLegend);

    WriteStatusField(StatusField::Stations, stations_.Count);

    Run.ExitRequested = false;
    Timer.ResetRateTimer();
    Run.Elapsed.LastTimerSecond = 0;
    grid_.DrawGridSeparators();
    Run.ChartShown = false;
    Run.Elapsed.MinuteElapsed = false;
    Run.Chart.PerSecond = true;
    Counter.BroadcastsChanged = false;
    Counter.ErrorsChanged = false;
    Run.SourceFinished = false;
    Counter.NewStation = 0;
    grid_.NewStationMark = false;

    std::memcpy(Run.Clock.Text, "00:00:00", sizeof Run.Clock.Text);
    WriteElapsedText(ResetElapsedClock(Run.Elapsed));

    grid_.Counts = CountMode::Packets;
    ClearMonitorCounters();
}

void Monitor::ClearMonitorCounters() {
    // What the clear throws away still counts for the exported counters since the start.
    if (resets_ != nullptr) {
        resets_->RetireStationPackets();
        const TotalsSnapshot before = Totals.ReadTotals();
        resets_->RetireNetworkTotals({before.packets, before.bytes, Totals.Broadcasts,
                                      Totals.CrcErrors, Totals.AlignErrors, Totals.Fragments});
    }
    Totals.ClearNetworkTotals();
    if (Run.Source != nullptr) Run.Source->ClearCounts();
    Run.Chart.MinuteBase = 0;
    Run.Chart.PeakMinute = 0;
    for (uint32_t i = 1; i <= stations_.Count; ++i) stations_.Table[i].PacketCount = 0;

    if (Run.ChartShown) {
        DrawChartFrame();
    } else {
        grid_.RedrawGrid(Totals.ReadTotalPackets());
    }

    const TotalsSnapshot totals = Totals.ReadTotals();
    const RateSnapshot rates = Timer.ReadRates();
    WriteStatusField(StatusField::Packets, totals.packets);
    WriteStatusField(StatusField::Kilobytes, totals.bytes / 1000);
    WriteStatusField(StatusField::PacketsPerSecond, rates.PacketsPerSecond);
    WriteStatusField(StatusField::PeakPacketsPerSecond, rates.PeakPacketsPerSecond);
    WriteStatusField(StatusField::Broadcasts, Totals.Broadcasts);
    WriteStatusField(StatusField::CrcErrors, Totals.CrcErrors);
    WriteStatusField(StatusField::AlignErrors, Totals.AlignErrors);
    WriteStatusField(StatusField::Fragments, Totals.Fragments);

    // A shorter date than the last one (after midnight, say) must not leave digits behind.
    screen.SetColours(ColourScheme.TitleBar);
    screen.MoveTo(50, 1);
    screen.ClearToLineEnd();
    clearedAt_ = DateTimeText(con_.CurrentDateTime());
    DrawRowOneMiddle();
    Run.ConditionLength = 0;
    if (Run.Source != nullptr) WriteSourceCondition(Run.Source->Condition());

    screen.SetColours(ColourScheme.ScreenBody);
    screen.WriteAt(68, StatusRow, "  ");
    WriteElapsedText(ResetElapsedClock(Run.Elapsed));
}
