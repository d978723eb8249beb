#include "traffic/engine.h"

#include <cstring>

namespace {

constexpr int64_t NsPerMs = 1'000'000;
constexpr int64_t NsPerSecond = 1'000'000'000;
constexpr int64_t StartedKilobyte = 999;

}  // namespace

CountingEngine::CountingEngine(FrameSource& source, EngineWaiter& waiter)
    : source_(source), waiter_(waiter) {
    counter_.SetDetail(detail_.data());
}

void CountingEngine::Start() {
    if (thread_.joinable()) return;
    source_.BeginRun();
    link_ = source_.Link();
    clock_ = source_.Clock();
    // New stations are named on the screens' own table, from the system's files there; the
    // engine's table only tells them apart.
    counter_.BeginRun(nullptr, nullptr);
    stop_.store(false, std::memory_order_relaxed);
    finished_ = false;
    {
        // A view taken from now on is of this run of the source, not the end of the last.
        std::lock_guard<std::mutex> lock(mutex_);
        published_.Finished = false;
        publishedFinished_.store(false, std::memory_order_release);
        published_.MarkCount = 0;
        published_.ConditionLength = 0;
    }
    waiter_.Wait().Clear();
    const int64_t now = ThreadWait::MonotonicNs();
    nextSecondNs_ = now + NsPerSecond;
    nextPublishNs_ = now;
    // Named, so that a tool can find the thread that counts (the live benchmark stalls it).
    thread_ = StartQuietThread([this] { Run(); }, "qv-capture");
}

void CountingEngine::Stop() {
    if (!thread_.joinable()) return;
    stop_.store(true, std::memory_order_relaxed);
    waiter_.Wait().Wake();
    thread_.join();
    source_.EndRun();
}

void CountingEngine::Restart() {
    Stop();
    Start();
}

void CountingEngine::Run() {
    while (!stop_.load(std::memory_order_relaxed) && !finished_) {
        CountRequest();
        if (source_.Finished()) finished_ = true;
        const int64_t now = ThreadWait::MonotonicNs();
        if (now >= nextSecondNs_) {
            StepSecond();
            nextSecondNs_ += NsPerSecond;
            if (nextSecondNs_ <= now) nextSecondNs_ = now + NsPerSecond;
        }
        if (now >= nextPublishNs_ || finished_) {
            Publish();
            nextPublishNs_ = now + PublishMs * NsPerMs;
        }
    }
    // What the last requests counted, and the interface's last word on errors and drops.
    StepSecond();
    Publish();
}

void CountingEngine::CountRequest() {
    source_.NextFrames(batch_, counter_);
    if (batch_.CaptureTicks != 0) {
        const TotalsSnapshot t = totals_.ReadTotals();
        if (markCount_ < EngineView::MarkCapacity) {
            marks_[markCount_++] = CaptureMark{batch_.CaptureTicks, t.packets, t.bytes};
        } else {
            // Nobody took the marks for a while: the oldest ones merge, so capture time is
            // never lost, only the split of its frames between those ticks.
            CaptureMark& last = marks_[markCount_ - 1];
            last.Ticks += batch_.CaptureTicks;
            last.Packets = t.packets;
            last.Bytes = t.bytes;
        }
    }
    counter_.CountBatch(batch_);
}

void CountingEngine::StepSecond() {
    SecondReport report{};
    source_.SecondStep(report);
    errors_.CrcErrors += static_cast<int64_t>(report.CrcErrors);
    errors_.AlignErrors += static_cast<int64_t>(report.AlignErrors);
    errors_.Fragments += static_cast<int64_t>(report.Fragments);
    errors_.Drops = source_.TotalDrops();
}

void CountingEngine::Publish() {
    const TotalsSnapshot t = totals_.ReadTotals();
    const std::string_view condition = source_.StateCondition();
    std::lock_guard<std::mutex> lock(mutex_);
    EngineView& v = published_;
    ++v.Publishes;
    for (uint32_t i = v.StationCount + 1; i <= table_.Count; ++i)
        v.Stations[i].Address = table_.Table[i].Address;
    v.StationCount = table_.Count;
    v.StationLimit = table_.Limit;
    for (uint32_t i = 1; i <= table_.Count; ++i) {
        EngineStation& e = v.Stations[i];
        e.Packets = table_.Table[i].PacketCount;
        // A record's bytes start at 999 (its kilobytes count a started one): the engine's are
        // the true count.
        e.Bytes = table_.Table[i].ByteCount - StartedKilobyte;
        const StationDetail& d = detail_[i];
        e.ReceivedPackets = d.ReceivedPackets;
        e.ReceivedBytes = d.ReceivedBytes;
        e.FirstSeenNs = d.FirstSeenNs;
        e.LastSeenNs = d.LastSeenNs;
    }
    v.Totals.Packets = t.packets;
    v.Totals.Bytes = t.bytes;
    v.Totals.Broadcasts = totals_.Broadcasts;
    v.Totals.CrcErrors = totals_.CrcErrors + errors_.CrcErrors;
    v.Totals.AlignErrors = totals_.AlignErrors + errors_.AlignErrors;
    v.Totals.Fragments = totals_.Fragments + errors_.Fragments;
    v.Totals.Drops = errors_.Drops;
    v.Totals.UntrackedPackets = counter_.UntrackedPackets;
    v.Totals.UntrackedBytes = counter_.UntrackedBytes;
    const std::size_t n =
        condition.size() < sizeof v.Condition ? condition.size() : sizeof v.Condition;
    if (n != 0) std::memcpy(v.Condition, condition.data(), n);
    v.ConditionLength = static_cast<uint8_t>(n);
    v.Finished = finished_;
    publishedFinished_.store(finished_, std::memory_order_release);
    // The marks go over in order; those the readers have not taken yet stay before them.
    for (int i = 0; i < markCount_; ++i) {
        if (v.MarkCount < EngineView::MarkCapacity) {
            v.Marks[v.MarkCount++] = marks_[i];
        } else {
            CaptureMark& last = v.Marks[v.MarkCount - 1];
            last.Ticks += marks_[i].Ticks;
            last.Packets = marks_[i].Packets;
            last.Bytes = marks_[i].Bytes;
        }
    }
    markCount_ = 0;
}

void CountingEngine::TakeView(EngineView& view, bool withMarks) {
    std::lock_guard<std::mutex> lock(mutex_);
    const EngineView& v = published_;
    view.Publishes = v.Publishes;
    for (uint32_t i = view.StationCount + 1; i <= v.StationCount; ++i)
        view.Stations[i].Address = v.Stations[i].Address;
    view.StationCount = v.StationCount;
    view.StationLimit = v.StationLimit;
    for (uint32_t i = 1; i <= v.StationCount; ++i) view.Stations[i] = v.Stations[i];
    view.Totals = v.Totals;
    std::memcpy(view.Condition, v.Condition, sizeof view.Condition);
    view.ConditionLength = v.ConditionLength;
    view.Finished = v.Finished;
    view.MarkCount = 0;
    if (!withMarks) return;
    view.MarkCount = v.MarkCount;
    std::memcpy(view.Marks, v.Marks, sizeof(CaptureMark) * static_cast<std::size_t>(v.MarkCount));
    published_.MarkCount = 0;
}
