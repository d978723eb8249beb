/*
 * Runs the counting without a screen, as a service does, with its messages on standard error and
 * its state told to systemd. BlockHeadlessSignals has to come before the program's other threads
 * start; RunHeadless then loops until a stop signal or the end of the input. Each round takes the
 * engine's view, compares it with what was told last and logs only what changed, then waits on a
 * signal descriptor. At the end the counting is stopped, the last metrics are written and one line
 * gives the totals. The exit status tells whether that last write worked.
 */
#include "shell/headless.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "console/files.h"
#include "export/metrics_export.h"
#include "shell/program.h"
#include "text/error_text.h"
#include "text/printable.h"
#include "traffic/engine.h"
#include "traffic/engine_source.h"
#include "traffic/source_notice.h"

namespace {

// How long the loop waits for a signal before it takes the engine's view again.
constexpr int LoopMs = 250;
constexpr int64_t NsPerMs = 1'000'000;
constexpr int64_t NsPerSecond = 1'000'000'000;
// After the first drops, at most one line about them a minute.
constexpr int64_t DropLineNs = 60 * NsPerSecond;
// A write that takes this long is worth a line (a FIFO nobody reads, a file system that hangs).
constexpr int64_t StuckWriteNs = 30 * NsPerSecond;
// A live capture's last frames before a stop may wait in its ring until the kernel's block
// timer hands them over (50 ms): the counts must stand still this long, for at most the bound.
constexpr int SettleStepMs = 120;
constexpr int SettleMaxMs = 1000;

// The steady clock, so that setting the system's time neither hurries nor delays a log line or a
// watchdog ping.
int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The same set is blocked and read through signalfd. A signal that is read but not blocked would
// still take its default action and end the process.
sigset_t HeadlessSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

// One run from the first line to the exit status. Most of its fields remember what was last told,
// which keeps a lasting condition from being logged every 250 ms.
class HeadlessRun {
  public:
    // The program must have both an engine and an export by now, as both pointers are
    // dereferenced. source_ is declared after engine_ because its initial value is read through
    // it.
    explicit HeadlessRun(Program& program)
        : program_(program),
          sources_(program.sources),
          engine_(*program.sources.Engine()),
          metrics_(*program.sources.Export()),
          source_(engine_.Label()) {}

    int Run();

  private:
    enum class Ending { None, Signal, FileEnd };

    void Log(const std::string& text);
    void Line(const std::string& text) { Log(source_ + ": " + text); }
    void LogStart();
    void Step();
    void CheckCondition(const EngineView& view);
    void CheckNotice();
    void CheckDrops(const EngineView& view, int64_t now);
    void CheckMetrics(int64_t now);
    void Notify(int64_t now);
    std::string Status(const EngineView& view) const;
    std::string Totals(const EngineView& view) const;
    void Reload();
    void Settle();
    int Finish();

    Program& program_;
    Sources& sources_;
    EngineSource& engine_;
    MetricsExport& metrics_;
    std::string source_;
    Ending ending_ = Ending::None;
    int signal_ = 0;

    std::string condition_;    // what the engine said of the source last
    uint32_t noticeSeen_ = 0;  // the version of the live source's notice logged last
    // The total in the last line about drops, and below it that line's time; drops held back are
    // not yet in it.
    uint64_t dropsTold_ = 0;
    int64_t dropLineNs_ = 0;
    bool fullTold_ = false;
    // The number of finished writes at the last look, and below it the result of the newest of
    // them.
    uint32_t writesSeen_ = 0;
    int16_t writeCode_ = FileOk;
    bool stuckTold_ = false;

    bool ready_ = false;
    int64_t watchdogNs_ = 0;  // half of WATCHDOG_USEC; 0: no watchdog
    int64_t nextPingNs_ = 0;
    // The engine's publish count when the last ping fell due; no change by the next one means that
    // the engine stands still.
    uint32_t publishesAtPing_ = 0;
    int64_t nextStatusNs_ = 0;
    std::string status_;
};

void HeadlessRun::Log(const std::string& text) {
    // Standard error may be a pipe that went away: the line is lost, nothing else.
    const std::string line = "quorvane: " + text + "\n";
    [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, line.data(), line.size());
}

void HeadlessRun::LogStart() {
    const ProgramOptions& o = program_.Options;
    // One Mbit/s is 125 000 bytes a second, so 12 500 000 gives 100.
    const int64_t mbit = engine_.Link().BytesPerSecond / 125'000;
    std::string text;
    if (o.Source == SourceKind::Live) {
        text = "counting on " + source_;
    } else {
        char speed[64];
        if (o.TopSpeed) {
            std::snprintf(speed, sizeof speed, "at top speed");
        } else if (o.Speed == 1.0) {
            std::snprintf(speed, sizeof speed, "at its recorded speed");
        } else {
            std::snprintf(speed, sizeof speed, "at %g times its recorded speed", o.Speed);
        }
        text = "replaying " + source_ + " " + speed;
    }
    text += ": Ethernet, " + std::to_string(mbit) + " Mbit/s";
    if (!o.Filter.empty()) text += ", filter '" + o.Filter + "'";
    if (metrics_.WritesFile()) text += "; metrics to " + std::string(metrics_.Path());
    if (!sources_.MetricsUrl().empty())
        text += (metrics_.WritesFile() ? " and at " : "; metrics at ") + sources_.MetricsUrl();
    Log(text);
}

std::string HeadlessRun::Totals(const EngineView& view) const {
    const EngineTotals& t = view.Totals;
    return std::to_string(t.Packets) + " frames, " + std::to_string(t.Bytes) + " bytes, " +
           std::to_string(view.StationCount) + " stations, " + std::to_string(t.Drops) + " dropped";
}

std::string HeadlessRun::Status(const EngineView& view) const {
    const char* doing = program_.Options.Source == SourceKind::Live ? "counting on " : "replaying ";
    return doing + source_ + ": " + std::to_string(view.Totals.Packets) + " packets, " +
           std::to_string(view.StationCount) + " stations";
}

// Only the link's changes are logged: from "link down" to "kern" says "link up", while from
// nothing to "kern" says nothing. The new text is remembered either way, or the next change would
// be compared with an old one.
void HeadlessRun::CheckCondition(const EngineView& view) {
    const std::string now(view.ConditionText());
    if (now == condition_) return;
    if (now == "link down" || now == "link gone") {
        Line(now);
    } else if (condition_ == "link down" || condition_ == "link gone") {
        // Up again: nothing to say, or only how the frames are counted ("kern").
        Line("link up");
    }
    condition_ = now;
}

// A live source's notice (why an interface made anew under the name is not watched, why its
// counting could not follow it), logged as row 1 would show it; a replay's notices are told
// at its end.
void HeadlessRun::CheckNotice() {
    const SourceNotice* notice = sources_.Notice();
    if (notice == nullptr || program_.Options.Source != SourceKind::Live) return;
    char text[SourceNotice::Capacity];
    std::size_t length = 0;
    // An empty notice is taken as seen but not logged.
    if (notice->TakeIfChanged(noticeSeen_, text, length) && length != 0)
        Line(PrintableText(std::string_view(text, length)));
}

// The first drops are told at once. Suppose 5 were told at 0 s: 12 at 20 s log nothing, and 30 at
// 60 s log "25 more frames (30 in all)". The early return leaves dropsTold_ alone, so that the
// drops held back come into the next line.
void HeadlessRun::CheckDrops(const EngineView& view, int64_t now) {
    const uint64_t drops = view.Totals.Drops;
    if (drops <= dropsTold_) return;
    if (dropsTold_ == 0) {
        Line("the capture dropped " + std::to_string(drops) +
             " frames: they came faster than they were taken (a larger -B may help)");
    } else if (now - dropLineNs_ >= DropLineNs) {
        Line("the capture dropped " + std::to_string(drops - dropsTold_) + " more frames (" +
             std::to_string(drops) + " in all)");
    } else {
        return;
    }
    dropsTold_ = drops;
    dropLineNs_ = now;
}

// A failure is logged when its code differs from the last write's, so a full disk gives one line
// and not one for each write. A stuck write is told once, until some write finishes. Several
// writes may finish between two looks; only the newest one's result is seen.
void HeadlessRun::CheckMetrics(int64_t now) {
    const MetricsWriteStatus status = metrics_.WriteStatus();
    const std::string path(metrics_.Path());
    if (status.BusySinceNs != 0 && now - status.BusySinceNs >= StuckWriteNs && !stuckTold_) {
        stuckTold_ = true;
        Line("metrics: " + path + ": a write has not finished in " +
             std::to_string(StuckWriteNs / NsPerSecond) + " s (the counting goes on)");
    }
    if (status.Writes == writesSeen_) return;
    writesSeen_ = status.Writes;
    // Taken before the two fields are set anew below, since "written again" depends on their old
    // values.
    const bool wasBad = writeCode_ != FileOk || stuckTold_;
    if (status.LastCode != FileOk) {
        if (status.LastCode != writeCode_)
            Line("metrics: " + path + ": " + std::string(ErrorText(status.LastCode)) +
                 " (the metrics file keeps its last good counts)");
    } else if (wasBad) {
        Line("metrics: " + path + " written again");
    }
    writeCode_ = status.LastCode;
    stuckTold_ = false;
}

// Step calls this after CheckMetrics, so writesSeen_ is up to date. A failed first write makes the
// service ready too: the counting runs all the same.
void HeadlessRun::Notify(int64_t now) {
    const EngineView& view = engine_.View();
    // Ready once the first write is done; with only the endpoint, at once.
    if (!ready_ && (writesSeen_ > 0 || !metrics_.WritesFile())) {
        ready_ = true;
        status_ = Status(view);
        sd_notify(0, ("READY=1\nSTATUS=" + status_).c_str());
        nextStatusNs_ = now + NsPerSecond;
    }
    // The first ping is due at once, as nextPingNs_ starts at 0. A ping held back still moves the
    // time on, so the engine is looked at again half a watchdog period later. A finished engine
    // counts as alive.
    if (watchdogNs_ != 0 && now >= nextPingNs_) {
        // Only while the capture thread still publishes: a stuck engine is what the watchdog
        // is there to catch.
        if (view.Publishes != publishesAtPing_ || view.Finished) sd_notify(0, "WATCHDOG=1");
        publishesAtPing_ = view.Publishes;
        nextPingNs_ = now + watchdogNs_;
    }
    // At most one status a second, and none when the text is the same.
    if (ready_ && now >= nextStatusNs_) {
        std::string status = Status(view);
        if (status != status_) {
            status_ = std::move(status);
            sd_notify(0, ("STATUS=" + status_).c_str());
        }
        nextStatusNs_ = now + NsPerSecond;
    }
}

// The engine's newest view, the new stations in the table, and what changed since.
void HeadlessRun::Step() {
    sources_.JoinNewStations(program_.stations);
    sources_.MetricsTick();
    const EngineView& view = engine_.View();
    const int64_t now = NowNs();
    CheckCondition(view);
    CheckNotice();
    CheckDrops(view, now);
    // Told once a run; a limit of 0 gives no line.
    if (!fullTold_ && view.StationLimit != 0 && view.StationCount >= view.StationLimit) {
        fullTold_ = true;
        Line("the station table is full (" + std::to_string(view.StationLimit) +
             " stations): the frames of stations not in it count in the totals only");
    }
    CheckMetrics(now);
    Notify(now);
}

void HeadlessRun::Reload() {
    const Sources::NamesReload reload = sources_.ReloadSystemNames();
    std::string files;
    for (const std::string& file : reload.Files) files += (files.empty() ? "" : ", ") + file;
    if (reload.Read) {
        Line("SIGHUP: the names files read again" + (files.empty() ? "" : " (" + files + ")") +
             "; they name the stations seen from now on");
    } else {
        Line("SIGHUP: the names files not read again (" + files + "); the names stay as they were");
    }
}

// Returns at the first two equal counts: 1000, 1040, 1040 ends after the second sleep. On a busy
// interface the count may never stand still, so the loop gives up after nine sleeps. New stations
// are still joined to the table meanwhile.
void HeadlessRun::Settle() {
    int64_t packets = engine_.View().Totals.Packets;
    for (int waited = 0; waited < SettleMaxMs; waited += SettleStepMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(SettleStepMs));
        sources_.JoinNewStations(program_.stations);
        const int64_t now = engine_.View().Totals.Packets;
        if (now == packets) return;
        packets = now;
    }
}

// The order matters: the settling needs the capture still running, and the last metrics write and
// the totals need the counting stopped, so that they hold the final counts. A replay has no ring
// to wait for.
int HeadlessRun::Finish() {
    sd_notify(0, "STOPPING=1");
    if (ending_ == Ending::Signal && program_.Options.Source == SourceKind::Live) Settle();
    program_.StopCounting();
    const std::string failure = program_.FinishMetrics();
    const EngineView& view = engine_.View();
    CheckCondition(view);
    // A time one DropLineNs ahead makes the minute since the last line seem over.
    CheckDrops(view, NowNs() + DropLineNs);  // the last drops are told whenever
    std::string how;
    if (ending_ == Ending::Signal) {
        how = std::string("stopped by ") + (signal_ == SIGINT ? "SIGINT" : "SIGTERM");
    } else {
        how = view.ConditionText() == "truncated" ? "the file ends in the middle of a frame"
                                                  : "the end of the file";
    }
    std::string text = how + ": " + Totals(view);
    if (!failure.empty()) {
        text += "; the last metrics write failed: " + failure;
    } else if (metrics_.WritesFile()) {
        text += "; metrics written to " + std::string(metrics_.Path());
    }
    Line(text);
    // Only a failed last write gives 1; a file that ends in the middle of a frame still gives 0.
    return failure.empty() ? 0 : 1;
}

// A signal that came after the blocking but before signalfd is not lost: it stays pending and the
// first read gets it. If signalfd fails, the counting is still stopped and the metrics finished
// before the return.
int HeadlessRun::Run() {
    const sigset_t set = HeadlessSignals();
    // Non-blocking, so that the loop that reads the signals ends when none is left.
    const int signals = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signals < 0) {
        Log(std::string("cannot wait for signals: ") + std::strerror(errno));
        program_.StopCounting();
        program_.FinishMetrics();
        return 1;
    }
    for (const std::string& message : sources_.MessagesAfterExit()) {
        // Already "quorvane: ..." lines (bad lines skipped in the names files).
        const std::string line = message + "\n";
        [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, line.data(), line.size());
    }
    LogStart();
    uint64_t usec = 0;
    // Microseconds to nanoseconds, halved: a 30 s watchdog is pinged every 15 s, which leaves room
    // for a late round.
    if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0)
        watchdogNs_ = static_cast<int64_t>(usec) * 1000 / 2;

    for (;;) {
        Step();
        // Looked at after Step, so even a file that is read at once has its stations joined and
        // the service told ready.
        if (engine_.View().Finished) {
            ending_ = Ending::FileEnd;
            break;
        }
        int64_t timeoutMs = LoopMs;
        if (watchdogNs_ != 0) {
            // Rounded down to whole milliseconds: 100.7 ms waits 100, and the rounds that follow
            // wait 0 until the ping is due. An overdue ping waits 0 too.
            const int64_t untilPing = (nextPingNs_ - NowNs()) / NsPerMs;
            if (untilPing < timeoutMs) timeoutMs = untilPing > 0 ? untilPing : 0;
        }
        pollfd p = {signals, POLLIN, 0};
        const int n = poll(&p, 1, static_cast<int>(timeoutMs));
        if (n < 0 && errno != EINTR) {
            Log(std::string("cannot wait for signals: ") + std::strerror(errno));
            // Without a working poll no stop signal could be noticed, so the run ends as if
            // SIGTERM had come, with its last metrics and totals.
            ending_ = Ending::Signal;
            signal_ = SIGTERM;
            break;
        }
        if (n <= 0) continue;
        signalfd_siginfo info{};
        // Takes all the waiting signals. The first SIGTERM or SIGINT decides what the last line
        // says; a SIGHUP beside it still reloads the names.
        while (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            if (info.ssi_signo == SIGHUP) {
                Reload();
            } else if (ending_ == Ending::None) {
                ending_ = Ending::Signal;
                signal_ = static_cast<int>(info.ssi_signo);
            }
        }
        if (ending_ != Ending::None) break;
    }
    // The signals stay blocked after this, so a second SIGTERM does not cut the last metrics write
    // short.
    close(signals);
    return Finish();
}

}  // namespace

// Threads inherit the mask of the one that starts them. A thread started earlier would have these
// signals unblocked, and one delivered there would end the process without the last write.
void BlockHeadlessSignals() {
    const sigset_t set = HeadlessSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Returns the process's exit status. The program must outlive the run, which keeps references to
// its parts.
int RunHeadless(Program& program) {
    HeadlessRun run(program);
    return run.Run();
}
