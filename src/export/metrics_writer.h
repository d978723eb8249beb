#pragma once
// The metrics file's writer: a thread of its own that writes the newest record it was handed,
// so that a slow disk, a stalled file system or a FIFO that nobody reads holds up that thread
// alone; the keys, the screens and the counting go on. Its owner (the main thread) gathers a
// record at every tick into one of two buffers and hands it over; it asks for a write when one
// is due and reads back how the last one went. Nothing is allocated after construction.
//
// The hand-over. Two records and one atomic word of states: which buffer holds the newest
// record not yet taken (ready), which the writer is writing (held), which the endpoint is
// reading (metrics_endpoint.h), which the owner is filling and which have ever been filled.
// The owner fills a buffer no reader holds (when both are held, a tick goes without a new
// record); the readers take the newest. None ever waits for another, and no lock is taken, so a
// signal handler that waits for the last write (signal_end.h) cannot meet a lock held by the
// thread it interrupted: the writer then writes the newest whole record, the one not being
// filled.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "console/files.h"
#include "export/metrics.h"

// Where a write goes: the metrics file, or a test's stand-in. Called on the writer's thread.
class MetricsTarget {
  public:
    virtual ~MetricsTarget() = default;
    // Writes the record whole; the file layer's code.
    virtual int16_t Write(const MetricsRecord& record) = 0;
};

class MetricsFileTarget final : public MetricsTarget {
  public:
    explicit MetricsFileTarget(std::string path) : path_(std::move(path)) {}
    int16_t Write(const MetricsRecord& record) override {
        return WriteMetricsRecord(file_, path_, record);
    }

  private:
    std::string path_;
    OutputFile file_;
};

// How the writes went, as the writer last told.
struct MetricsWriteStatus {
    uint32_t Writes = 0;      // finished, good or not
    int16_t LastCode = 0;     // of the last one finished (FileOk before any)
    int64_t BusySinceNs = 0;  // when the write under way began (ThreadWait::MonotonicNs); 0: none
};

class MetricsWriter {
  public:
    explicit MetricsWriter(std::unique_ptr<MetricsTarget> target);
    // Ends the thread; a write that is stuck is left to the end of the process.
    ~MetricsWriter();
    MetricsWriter(const MetricsWriter&) = delete;
    MetricsWriter& operator=(const MetricsWriter&) = delete;

    // Starts the writer's thread (signals blocked) and registers it for the last write before
    // a signal ends the program. Before it, every write is made on the caller's thread (tests).
    void Start();
    bool Started() const { return thread_.joinable(); }

    // The owner's side, on one thread. The buffer to gather the next record into (its
    // previous content is stale), or nullptr when the writer and the endpoint each hold one;
    // then Publish hands it over as the newest.
    MetricsRecord* BeginRecord();
    void Publish();
    // The endpoint's side, on one thread of its own: read runs on the newest whole record,
    // which no gathering touches meanwhile. False, read not run, before any was handed over.
    bool ReadNewest(const std::function<void(const MetricsRecord&)>& read);
    // The newest record is written as soon as the writer is free; requests made while it is
    // busy come to one write, of the newest record at that time.
    void RequestWrite();
    MetricsWriteStatus Status() const;

    // The last write, of the newest record handed over, and the end of the thread. Waits at
    // most timeoutMs for it; false when it did not finish in time (then code is FileOk and
    // the thread is left to the end of the process), else code is its result.
    bool Finish(int timeoutMs, int16_t& code);

  private:
    struct Shared;
    static void Run(const std::shared_ptr<Shared>& shared);

    // Shared with the writer's thread, which keeps it alive should it outlive this object.
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};
