#pragma once
// Counting frames in the kernel: an eBPF program (capture/kernel_counter.bpf.c, built into the
// binary) on one interface's ingress counts per source address packets and bytes, the
// broadcasts and the totals in per-CPU maps, and passes every frame on unchanged. The reader
// sums the CPUs' shares (one batch look-up for the stations) and takes what is new since its
// last read.
//
// The program is attached through a bpf_link (TCX on tc ingress, else generic XDP), held only
// by a descriptor of this process: whatever way the process ends, a crash or SIGKILL
// included, the kernel detaches and unloads it with the last descriptor. Nothing is pinned.
//
// This header holds no system types, so the layers above can use it as it is.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Where the program sits. Tc is the default; Xdp (generic) where the kernel has no TCX, and
// XdpNative only for measuring (on a veth pair it slows the whole pair down).
enum class KernelAttach : uint8_t { Tc, Xdp, XdpNative };
std::string_view KernelAttachName(KernelAttach attach);

// Counts summed over the CPUs, since the program was loaded: never lowered. Received: the
// unicast frames addressed to the station while it was in the map.
struct KernelCounts {
    uint64_t Packets;
    uint64_t Bytes;
    uint64_t ReceivedPackets = 0;
    uint64_t ReceivedBytes = 0;
};

struct KernelTotals {
    uint64_t Packets = 0;  // every frame with a source address, tracked or not
    uint64_t Bytes = 0;
    uint64_t Broadcasts = 0;
    uint64_t UntrackedPackets = 0;  // frames whose station found the map full
    uint64_t UntrackedBytes = 0;
    uint64_t InsertRaces = 0;  // new stations another CPU added at the same moment
};

// One station as read: its six address bytes in frame order in the low bytes of Key.
struct KernelStation {
    uint64_t Key;
    KernelCounts Counts;
};

// The address bytes of a key, and back.
void KernelKeyAddress(uint64_t key, uint8_t (&address)[6]);
uint64_t KernelAddressKey(const uint8_t (&address)[6]);

// The per-CPU shares of one value, cpus of them one after another, summed.
KernelCounts SumCpuCounts(const KernelCounts* shares, int cpus);
KernelTotals SumCpuTotals(const KernelTotals* shares, int cpus);

// What is new since the last read, station by station and in the totals. Its table of last
// counts is made once, for capacity stations; nothing is allocated after.
class KernelDeltas {
  public:
    explicit KernelDeltas(uint32_t capacity);

    // The station's counts since they were last taken (all of them the first time). A count
    // lower than the last one taken (a program loaded anew) starts from it.
    KernelCounts TakeStation(const KernelStation& station);
    // Likewise the totals.
    KernelTotals TakeTotals(const KernelTotals& totals);
    uint32_t Stations() const { return used_; }

  private:
    struct Slot {
        uint64_t Tag;  // Key with bit 63 set; 0 for an empty slot
        KernelCounts Last;
    };
    std::vector<Slot> slots_;
    uint32_t used_ = 0;
    uint32_t capacity_;
    KernelTotals lastTotals_{};
};

// What a reader of the counts needs: the kernel's maps, or a test's counts.
class KernelCountsReader {
  public:
    // The totals over every CPU. False when they cannot be read.
    virtual bool ReadTotals(KernelTotals& out) = 0;
    // Every station with its counts over every CPU, valid until the next call; the number of
    // them, -1 when they cannot be read.
    virtual int ReadStations(const KernelStation*& out) = 0;

  protected:
    ~KernelCountsReader() = default;
};

struct KernelCounterOptions {
    std::string Interface;
    uint32_t MaxStations = 1024;  // the stations map's entries
    KernelAttach Attach = KernelAttach::Tc;
};

class KernelCounter final : public KernelCountsReader {
  public:
    KernelCounter();
    ~KernelCounter();
    KernelCounter(const KernelCounter&) = delete;
    KernelCounter& operator=(const KernelCounter&) = delete;

    // Loads the program and attaches it to the interface's ingress (before the terminal is
    // taken: it needs CAP_BPF and CAP_NET_ADMIN, or root). False with one line saying why,
    // and whether the cause was a missing privilege.
    bool Open(const KernelCounterOptions& options, std::string& error, bool& permission);
    // The program loaded but attached nowhere, for running it on frames of a test's own
    // (Descriptor). Open is Load and the attachment.
    bool Load(const KernelCounterOptions& options, std::string& error, bool& permission);
    int ProgramDescriptor() const;
    // The interface of its name was made anew (with an index of its own, the old one gone
    // and its link with it): the program, loaded once with the privileges, is attached to the
    // new one as it was to the old, through a new link. Attaching a program already loaded
    // takes no capability on the kernels measured (Linux 7.3, TCX and generic XDP); where a
    // kernel wants one, Refused with error and permission set.
    enum class Follow : uint8_t { Attached, Unchanged, Gone, Refused };
    Follow FollowInterface(std::string& error, bool& permission);
    // Detaches and unloads. Safe to call twice.
    void Close();
    bool IsOpen() const;
    KernelAttach Attached() const { return attached_; }

    bool ReadTotals(KernelTotals& out) override;
    // Into a buffer made at Open: one batch look-up for every station.
    int ReadStations(const KernelStation*& out) override;

    // How many CPUs' shares a value has (the kernel's possible CPUs).
    int CpuCount() const { return cpus_; }

  private:
    // The new link's descriptor, or a negative errno.
    int Attach(unsigned ifindex);

    struct Loaded;
    std::unique_ptr<Loaded> loaded_;
    KernelAttach attached_ = KernelAttach::Tc;
    int cpus_ = 0;
    uint32_t capacity_ = 0;
    std::vector<uint64_t> keys_;
    std::vector<KernelCounts> shares_;
    std::vector<KernelTotals> totalShares_;
    std::vector<KernelStation> stations_;
};

// Whether this process has what loading and attaching take (CAP_BPF and CAP_NET_ADMIN, or
// CAP_SYS_ADMIN), without trying.
bool KernelCountingPermitted();
