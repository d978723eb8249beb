/*
 * Drives the metrics from the main thread's ticks: it gathers a record from the engine or the
 * monitor, publishes it to the writer, and asks for a write when one is due. The endpoint, if
 * there is one, reads the same published records. Results come back the other way, through the
 * writer's status, which OnTick turns into the notice on the monitor's row. Finish gathers and
 * writes one last time.
 */
#include "export/metrics_export.h"

#include <utility>

#include "console/console.h"
#include "console/error_text.h"
#include "text/error_text.h"
#include "traffic/engine_source.h"

namespace {

// The endpoint's records with no file: a write is none.
class NoTarget final : public MetricsTarget {
  public:
    // Finish asks for a last write even when there is no file; answering FileOk keeps that from
    // being told as a failure.
    int16_t Write(const MetricsRecord&) override { return FileOk; }
};

// A given target wins over the path, and the result is never null.
std::unique_ptr<MetricsTarget> TargetFor(std::unique_ptr<MetricsTarget> target,
                                         const std::string& path) {
    if (target != nullptr) return target;
    if (path.empty()) return std::make_unique<NoTarget>();
    return std::make_unique<MetricsFileTarget>(path);
}

}  // namespace

// The members' declared order matters here: writes_ looks at target before writer_ moves it away,
// and both read path_, as path has been moved from by then.
MetricsExport::MetricsExport(Console& con, Metrics& metrics, std::string path,
                             std::unique_ptr<MetricsTarget> target)
    : con_(con),
      metrics_(metrics),
      path_(std::move(path)),
      writes_(target != nullptr || !path_.empty()),
      writer_(TargetFor(std::move(target), path_)) {}

MetricsExport::~MetricsExport() = default;

bool MetricsExport::Listen(int listenFd, std::string& error) {
    endpoint_ = std::make_unique<MetricsEndpoint>(writer_);
    return endpoint_->Start(listenFd, error);
}

void MetricsExport::Attach(Monitor& monitor) {
    monitor_ = &monitor;
    monitor.SetTickObserver(this);
}

int64_t MetricsExport::EnginePacketsPerSecond(int64_t packets) {
    const int64_t now = con_.MonotonicNs();
    if (!rateSampled_ || now < rateSampleNs_) {
        rateSampled_ = true;
        rateSampleNs_ = now;
        rateSamplePackets_ = packets;
        return packetsPerSecond_;
    }
    const int64_t elapsed = now - rateSampleNs_;
    if (elapsed >= 1'000'000'000) {
        const int64_t counted = packets - rateSamplePackets_;
        packetsPerSecond_ = counted > 0 ? static_cast<int64_t>(static_cast<double>(counted) * 1e9 /
                                                               static_cast<double>(elapsed))
                                        : 0;
        rateSampleNs_ = now;
        rateSamplePackets_ = packets;
    }
    return packetsPerSecond_;
}

void MetricsExport::HandOverRecord(bool now) {
    const int64_t startNs = con_.MonotonicNs();
    if (!now && !pace_.Due(startNs)) return;
    // With no free buffer the pace is left as it was, so the next tick tries again at once.
    MetricsRecord* held = writer_.BeginRecord();
    if (held == nullptr) return;  // the writer and the endpoint each read one: the next tick
    MetricsRecord& record = *held;
    if (engine_ != nullptr) {
        const EngineView& view = engine_->View();
        metrics_.GatherEngineRecord(source_, view, EnginePacketsPerSecond(view.Totals.Packets),
                                    names_, record);
    } else {
        MetricsSnapshot s{};
        s.Source = source_;
        if (monitor_ != nullptr) {
            const NetworkTotals& n = monitor_->Totals;
            const TotalsSnapshot totals = n.ReadTotals();
            s.Network = {totals.packets, totals.bytes,  n.Broadcasts,
                         n.CrcErrors,    n.AlignErrors, n.Fragments};
            s.PacketsPerSecond = monitor_->Timer.ReadRates().PacketsPerSecond;
        } else {
            s.Network = {0, 999, 0, 0, 0, 0};  // as a clear leaves them
        }
        metrics_.GatherRecord(s, record);
    }
    writer_.Publish();
    // A gathering of 12 ms puts the next paced one 588 ms after this end.
    pace_.Gathered(startNs, con_.MonotonicNs());
}

void MetricsExport::Tick() {
    // A write takes a record gathered for it, whatever the pace.
    const bool writeDue = writes_ && schedule_.Due(con_.MonotonicNs() / 1'000'000);
    HandOverRecord(writeDue);
    // Asked after the hand-over, so the write finds the fresh record. If no buffer was free, it
    // takes the newest whole one.
    if (writeDue) writer_.RequestWrite();
}

void MetricsExport::OnTick(const MonitorRunState&) {
    Tick();
    const MetricsWriteStatus status = writer_.Status();
    // The code is taken over only when the count of writes has moved, as before the first write
    // there is no result to tell.
    if (status.Writes != seenWrites_) {
        seenWrites_ = status.Writes;
        lastCode_ = status.LastCode;
    }
    if (monitor_ == nullptr) return;
    if (lastCode_ != FileOk) {
        // The notice is set once for a cause, not at every tick; a different code, or a new run,
        // sets it again.
        if (!noticeShown_ || noticeCode_ != lastCode_)
            monitor_->ShowRunNotice("metrics: " + std::string(FileErrorText(lastCode_)));
        noticeShown_ = true;
        noticeCode_ = lastCode_;
    } else if (noticeShown_) {
        monitor_->ClearRunNotice();
        noticeShown_ = false;
    }
}

// false means the writer's thread is still busy after the timeout, and code then says nothing
// about the last write.
bool MetricsExport::Finish(int timeoutMs, int16_t& code) {
    HandOverRecord(true);
    return writer_.Finish(timeoutMs, code);
}
