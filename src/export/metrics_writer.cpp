#include "export/metrics_writer.h"

#include <atomic>
#include <functional>
#include <utility>

#include "console/signal_end.h"
#include "console/thread_wait.h"

namespace {

// The states word: five two-bit fields and the buffers ever filled.
constexpr uint32_t None = 3;
constexpr int ReadyShift = 0;    // the newest record not yet taken
constexpr int HeldShift = 2;     // the one the writer is writing
constexpr int FillingShift = 4;  // the one the owner is filling
constexpr int NewestShift = 6;   // the last one handed over
constexpr int FilledShift = 8;   // a bit a buffer: it has held a whole record
constexpr int ReadShift = 10;    // the one the other reader (the endpoint) is formatting

constexpr uint32_t Field(uint32_t state, int shift) {
    return state >> shift & 3;
}
constexpr uint32_t WithField(uint32_t state, int shift, uint32_t value) {
    return (state & ~(uint32_t{3} << shift)) | value << shift;
}
constexpr uint32_t InitialState = None << ReadyShift | None << HeldShift | None << FillingShift |
                                  1u << NewestShift |  // so the first record goes in buffer 0
                                  None << ReadShift;

// A writer stuck in a write is waited for this long when it is not Finish that ends it.
constexpr int QuitWaitMs = 1000;

}  // namespace

struct MetricsWriter::Shared {
    explicit Shared(std::unique_ptr<MetricsTarget> t) : target(std::move(t)) {}

    std::unique_ptr<MetricsTarget> target;
    MetricsRecord records[2];
    std::atomic<uint32_t> state{InitialState};

    // Asked of the writer's thread: the flag first, then a wake.
    std::atomic<bool> writeWanted{false};
    std::atomic<bool> finishWanted{false};  // the last write, then the end
    std::atomic<bool> quitWanted{false};    // the end, with no write
    ThreadWait wake;
    SignalEndWork signalEnd;

    // Told by the writer's thread.
    std::atomic<uint32_t> writes{0};
    std::atomic<int> lastCode{FileOk};
    std::atomic<int64_t> busySinceNs{0};
    std::atomic<bool> ended{false};
    ThreadWait endedWait;

    // The buffer to read, for the writer (HeldShift) or the endpoint (ReadShift): the ready
    // one, else the newest whole one not being filled; its index, or -1 when none was ever
    // handed over. Only the writer's take makes the ready one taken.
    int Take(int heldShift = HeldShift) {
        uint32_t s = state.load(std::memory_order_acquire);
        for (;;) {
            const uint32_t ready = Field(s, ReadyShift);
            const uint32_t filling = Field(s, FillingShift);
            const uint32_t newest = Field(s, NewestShift);
            const uint32_t filled = s >> FilledShift & 3;
            uint32_t take = None;
            if (ready != None) {
                take = ready;
            } else if (filled >> newest & 1 && newest != filling) {
                take = newest;
            } else if (filled >> (1 - newest) & 1 && 1 - newest != filling) {
                take = 1 - newest;
            }
            if (take == None) return -1;
            uint32_t next = WithField(s, heldShift, take);
            if (ready == take && heldShift == HeldShift) next = WithField(next, ReadyShift, None);
            if (state.compare_exchange_weak(s, next, std::memory_order_acq_rel)) {
                return static_cast<int>(take);
            }
        }
    }
    void Release(int heldShift = HeldShift) {
        uint32_t s = state.load(std::memory_order_relaxed);
        while (!state.compare_exchange_weak(s, WithField(s, heldShift, None),
                                            std::memory_order_acq_rel)) {
        }
    }

    // One write of the newest record, on whichever thread runs it.
    void WriteNewest() {
        const int b = Take();
        if (b < 0) return;
        busySinceNs.store(ThreadWait::MonotonicNs(), std::memory_order_relaxed);
        const int16_t code = target->Write(records[b]);
        busySinceNs.store(0, std::memory_order_relaxed);
        Release();
        lastCode.store(code, std::memory_order_relaxed);
        writes.fetch_add(1, std::memory_order_release);
    }
};

MetricsWriter::MetricsWriter(std::unique_ptr<MetricsTarget> target)
    : shared_(std::make_shared<Shared>(std::move(target))) {}

MetricsWriter::~MetricsWriter() {
    if (!thread_.joinable()) return;
    shared_->quitWanted.store(true, std::memory_order_release);
    shared_->wake.Wake();
    const int64_t deadline = ThreadWait::MonotonicNs() + int64_t{QuitWaitMs} * 1'000'000;
    while (!shared_->ended.load(std::memory_order_acquire)) {
        const int64_t left = (deadline - ThreadWait::MonotonicNs()) / 1'000'000;
        if (left <= 0) break;
        shared_->endedWait.WaitForInput(-1, static_cast<int>(left));
        shared_->endedWait.Clear();
    }
    if (shared_->ended.load(std::memory_order_acquire)) {
        thread_.join();
    } else {
        shared_->signalEnd.Unregister();
        thread_.detach();  // it holds the shared state until the process ends
    }
}

void MetricsWriter::Start() {
    if (thread_.joinable()) return;
    std::shared_ptr<Shared> shared = shared_;
    thread_ = StartQuietThread([shared] { Run(shared); });
    shared_->signalEnd.Register();
}

void MetricsWriter::Run(const std::shared_ptr<Shared>& shared) {
    Shared& s = *shared;
    for (;;) {
        // Woken for every request; the long timeout only bounds a wait that misses none.
        s.wake.WaitForInput(s.signalEnd.RequestFd(), 60'000);
        s.wake.Clear();
        const bool signalled = s.signalEnd.TakeRequest();
        const bool finish = s.finishWanted.load(std::memory_order_acquire);
        const bool quit = s.quitWanted.load(std::memory_order_acquire);
        const bool wanted = s.writeWanted.exchange(false, std::memory_order_acq_rel);
        if (signalled || finish || (wanted && !quit)) s.WriteNewest();
        if (signalled) s.signalEnd.Done();
        if (finish || quit) break;
    }
    // A signal's handler has nothing more to wait for.
    s.signalEnd.Unregister();
    s.ended.store(true, std::memory_order_release);
    s.endedWait.Wake();
}

MetricsRecord* MetricsWriter::BeginRecord() {
    Shared& s = *shared_;
    uint32_t state = s.state.load(std::memory_order_acquire);
    uint32_t fill;
    for (;;) {
        const uint32_t held = Field(state, HeldShift);
        const uint32_t read = Field(state, ReadShift);
        const uint32_t newest = Field(state, NewestShift);
        // Never one being read; else not the newest, which stays whole meanwhile.
        fill = 1 - newest;
        if (fill == held || fill == read) fill = newest;
        if (fill == held || fill == read) return nullptr;  // both read: this tick goes without
        uint32_t next = WithField(state, FillingShift, fill);
        if (Field(state, ReadyShift) == fill) next = WithField(next, ReadyShift, None);
        if (s.state.compare_exchange_weak(state, next, std::memory_order_acq_rel)) break;
    }
    return &s.records[fill];
}

bool MetricsWriter::ReadNewest(const std::function<void(const MetricsRecord&)>& read) {
    Shared& s = *shared_;
    const int b = s.Take(ReadShift);
    if (b < 0) return false;
    read(s.records[b]);
    s.Release(ReadShift);
    return true;
}

void MetricsWriter::Publish() {
    Shared& s = *shared_;
    uint32_t state = s.state.load(std::memory_order_relaxed);
    for (;;) {
        const uint32_t fill = Field(state, FillingShift);
        if (fill == None) return;
        uint32_t next = WithField(state, FillingShift, None);
        next = WithField(next, ReadyShift, fill);
        next = WithField(next, NewestShift, fill);
        next |= 1u << (FilledShift + fill);
        if (s.state.compare_exchange_weak(state, next, std::memory_order_acq_rel)) return;
    }
}

void MetricsWriter::RequestWrite() {
    if (!thread_.joinable()) {
        shared_->WriteNewest();
        return;
    }
    shared_->writeWanted.store(true, std::memory_order_release);
    shared_->wake.Wake();
}

MetricsWriteStatus MetricsWriter::Status() const {
    const Shared& s = *shared_;
    MetricsWriteStatus status;
    status.Writes = s.writes.load(std::memory_order_acquire);
    status.LastCode = static_cast<int16_t>(s.lastCode.load(std::memory_order_relaxed));
    status.BusySinceNs = s.busySinceNs.load(std::memory_order_relaxed);
    return status;
}

bool MetricsWriter::Finish(int timeoutMs, int16_t& code) {
    Shared& s = *shared_;
    code = FileOk;
    if (!thread_.joinable()) {
        if (s.ended.load(std::memory_order_acquire)) return true;  // finished already
        const uint32_t before = s.writes.load(std::memory_order_acquire);
        s.WriteNewest();
        s.ended.store(true, std::memory_order_release);
        if (s.writes.load(std::memory_order_acquire) != before)
            code = static_cast<int16_t>(s.lastCode.load(std::memory_order_relaxed));
        return true;
    }
    const uint32_t before = s.writes.load(std::memory_order_acquire);
    s.finishWanted.store(true, std::memory_order_release);
    s.wake.Wake();
    const int64_t deadline = ThreadWait::MonotonicNs() + int64_t{timeoutMs} * 1'000'000;
    while (!s.ended.load(std::memory_order_acquire)) {
        const int64_t left = (deadline - ThreadWait::MonotonicNs()) / 1'000'000;
        if (left <= 0) break;
        s.endedWait.WaitForInput(-1, static_cast<int>(left));
        s.endedWait.Clear();
    }
    if (!s.ended.load(std::memory_order_acquire)) {
        s.signalEnd.Unregister();
        thread_.detach();  // stuck: it keeps the shared state until the process ends
        return false;
    }
    thread_.join();
    if (s.writes.load(std::memory_order_acquire) != before)
        code = static_cast<int16_t>(s.lastCode.load(std::memory_order_relaxed));
    return true;
}
