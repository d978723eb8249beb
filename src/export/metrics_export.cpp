#include "export/metrics_export.h"

#include <utility>

#include "console/console.h"
#include "text/error_text.h"

MetricsExport::MetricsExport(Console& con, Metrics& metrics, std::string path)
    : con_(con), metrics_(metrics), path_(std::move(path)) {}

void MetricsExport::SetSource(std::string label, DropsReader drops, const void* context) {
    source_ = std::move(label);
    drops_ = drops;
    dropsContext_ = context;
}

void MetricsExport::Attach(Monitor& monitor) {
    monitor_ = &monitor;
    monitor.SetTickObserver(this);
}

MetricsSnapshot MetricsExport::Snapshot() const {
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
    s.CaptureDrops = drops_ != nullptr ? drops_(dropsContext_) : 0;
    return s;
}

int16_t MetricsExport::WriteNow() {
    return metrics_.WriteMetricsFile(path_, Snapshot());
}

void MetricsExport::OnTick(const MonitorRunState&) {
    if (!schedule_.Due(con_.MonotonicNs() / 1'000'000)) return;
    const int16_t code = WriteNow();
    // A write that works again takes the failure off row 1; a new failure after it is told.
    if (code == FileOk && failureShown_) {
        failureShown_ = false;
        if (monitor_ != nullptr) monitor_->ClearRunNotice();
    }
    if (code != FileOk && !failureShown_ && monitor_ != nullptr) {
        failureShown_ = true;
        monitor_->ShowRunNotice("metrics: " + std::string(ErrorText(code)));
    }
}
