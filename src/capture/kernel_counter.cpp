#include "capture/kernel_counter.h"

#include <bpf/bpf.h>
#include <bpf/libbpf.h>
#include <linux/capability.h>
#include <linux/if_link.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstring>

#include "capture/interfaces.h"
#include "capture/kernel_counter.skel.h"
#include "capture/kernel_counter_maps.h"

namespace {

static_assert(sizeof(KernelCounts) == sizeof(qv_station_counts) &&
              offsetof(KernelCounts, Bytes) == offsetof(qv_station_counts, bytes) &&
              offsetof(KernelCounts, ReceivedPackets) ==
                  offsetof(qv_station_counts, received_packets) &&
              offsetof(KernelCounts, ReceivedBytes) == offsetof(qv_station_counts, received_bytes));
static_assert(sizeof(KernelTotals) == sizeof(qv_totals) &&
              offsetof(KernelTotals, Broadcasts) == offsetof(qv_totals, broadcasts) &&
              offsetof(KernelTotals, UntrackedBytes) == offsetof(qv_totals, untracked_bytes) &&
              offsetof(KernelTotals, InsertRaces) == offsetof(qv_totals, insert_races));
// A per-CPU value is handed over in 8-byte steps: these need no padding.
static_assert(sizeof(qv_station_counts) % 8 == 0 && sizeof(qv_totals) % 8 == 0);

// Newer than the kernel headers of the build machines: the TCX attach types (Linux 6.6) and
// the flag that puts a program first in the interface's chain.
constexpr auto TcxIngress = static_cast<bpf_attach_type>(46);
constexpr uint32_t AttachFirst = 1U << 3;  // BPF_F_BEFORE with no program named

// libbpf's own messages would land on the terminal; every failure is told by its errno here.
int QuietLibbpf(libbpf_print_level, const char*, va_list) {
    return 0;
}

std::string ErrnoText(int code) {
    return std::strerror(code < 0 ? -code : code);
}

bool IsPermission(int code) {
    code = code < 0 ? -code : code;
    return code == EPERM || code == EACCES;
}

}  // namespace

std::string_view KernelAttachName(KernelAttach attach) {
    switch (attach) {
        case KernelAttach::Tc:
            return "tc";
        case KernelAttach::Xdp:
            return "xdp";
        case KernelAttach::XdpNative:
            return "xdp-native";
    }
    return "?";
}

void KernelKeyAddress(uint64_t key, uint8_t (&address)[6]) {
    // The map's key is the frame's six bytes as they lay in memory, the top two zero.
    for (int i = 0; i < 6; ++i) address[i] = static_cast<uint8_t>(key >> (8 * i));
}

uint64_t KernelAddressKey(const uint8_t (&address)[6]) {
    uint64_t key = 0;
    for (int i = 0; i < 6; ++i) key |= uint64_t{address[i]} << (8 * i);
    return key;
}

KernelCounts SumCpuCounts(const KernelCounts* shares, int cpus) {
    KernelCounts sum{0, 0};
    for (int cpu = 0; cpu < cpus; ++cpu) {
        sum.Packets += shares[cpu].Packets;
        sum.Bytes += shares[cpu].Bytes;
        sum.ReceivedPackets += shares[cpu].ReceivedPackets;
        sum.ReceivedBytes += shares[cpu].ReceivedBytes;
    }
    return sum;
}

KernelTotals SumCpuTotals(const KernelTotals* shares, int cpus) {
    KernelTotals sum;
    for (int cpu = 0; cpu < cpus; ++cpu) {
        sum.Packets += shares[cpu].Packets;
        sum.Bytes += shares[cpu].Bytes;
        sum.Broadcasts += shares[cpu].Broadcasts;
        sum.UntrackedPackets += shares[cpu].UntrackedPackets;
        sum.UntrackedBytes += shares[cpu].UntrackedBytes;
        sum.InsertRaces += shares[cpu].InsertRaces;
    }
    return sum;
}

namespace {

// What is new in a count never lowered; a lower one is a count started again.
uint64_t Since(uint64_t now, uint64_t last) {
    return now >= last ? now - last : now;
}

uint32_t TableSize(uint32_t capacity) {
    // Open addressing at most half full: short probes, and always an empty slot to stop at.
    uint32_t size = 16;
    while (size < 2 * uint64_t{capacity} + 2) size *= 2;
    return size;
}

}  // namespace

KernelDeltas::KernelDeltas(uint32_t capacity)
    : slots_(TableSize(capacity), Slot{0, {0, 0}}), capacity_(capacity) {}

KernelCounts KernelDeltas::TakeStation(const KernelStation& station) {
    const uint64_t tag = station.Key | uint64_t{1} << 63;
    const std::size_t mask = slots_.size() - 1;
    // Fibonacci hashing spreads addresses that differ in their last byte only.
    std::size_t i = static_cast<std::size_t>((tag * 0x9E3779B97F4A7C15ull) >> 40) & mask;
    while (slots_[i].Tag != 0 && slots_[i].Tag != tag) i = (i + 1) & mask;
    Slot& slot = slots_[i];
    if (slot.Tag == 0) {
        // More stations than the table was made for (never, with a map of the same size):
        // their frames stay in the totals only.
        if (used_ >= capacity_) return {0, 0};
        slot.Tag = tag;
        ++used_;
    }
    const KernelCounts delta{Since(station.Counts.Packets, slot.Last.Packets),
                             Since(station.Counts.Bytes, slot.Last.Bytes),
                             Since(station.Counts.ReceivedPackets, slot.Last.ReceivedPackets),
                             Since(station.Counts.ReceivedBytes, slot.Last.ReceivedBytes)};
    slot.Last = station.Counts;
    return delta;
}

KernelTotals KernelDeltas::TakeTotals(const KernelTotals& totals) {
    KernelTotals delta;
    delta.Packets = Since(totals.Packets, lastTotals_.Packets);
    delta.Bytes = Since(totals.Bytes, lastTotals_.Bytes);
    delta.Broadcasts = Since(totals.Broadcasts, lastTotals_.Broadcasts);
    delta.UntrackedPackets = Since(totals.UntrackedPackets, lastTotals_.UntrackedPackets);
    delta.UntrackedBytes = Since(totals.UntrackedBytes, lastTotals_.UntrackedBytes);
    delta.InsertRaces = Since(totals.InsertRaces, lastTotals_.InsertRaces);
    lastTotals_ = totals;
    return delta;
}

struct KernelCounter::Loaded {
    qv_kernel_counter* Skeleton = nullptr;
    int LinkFd = -1;
    std::string Interface;  // attached to, by name and index
    unsigned Index = 0;

    ~Loaded() {
        // The link first: the frames stop going through the program before it is unloaded.
        if (LinkFd >= 0) close(LinkFd);
        qv_kernel_counter__destroy(Skeleton);
    }
};

KernelCounter::KernelCounter() = default;
KernelCounter::~KernelCounter() {
    Close();
}

bool KernelCounter::IsOpen() const {
    return loaded_ != nullptr;
}

void KernelCounter::Close() {
    loaded_.reset();
}

bool KernelCounter::Load(const KernelCounterOptions& options, std::string& error,
                         bool& permission) {
    Close();
    permission = false;
    libbpf_set_print(QuietLibbpf);
    const int cpus = libbpf_num_possible_cpus();
    if (cpus <= 0) {
        error = "kernel counting: cannot tell the CPUs: " + ErrnoText(cpus);
        return false;
    }
    auto loaded = std::make_unique<Loaded>();
    loaded->Skeleton = qv_kernel_counter__open();
    if (loaded->Skeleton == nullptr) {
        error = "kernel counting: cannot open the program: " + ErrnoText(errno);
        return false;
    }
    qv_kernel_counter* s = loaded->Skeleton;
    const uint32_t capacity = options.MaxStations > 0 ? options.MaxStations : 1;
    bpf_map__set_max_entries(s->maps.stations, capacity);
    // Only the program that will be attached goes into the kernel.
    const bool tc = options.Attach == KernelAttach::Tc;
    bpf_program__set_autoload(s->progs.count_xdp, !tc);
    bpf_program__set_autoload(s->progs.count_tc, tc);
    if (const int code = qv_kernel_counter__load(s); code != 0) {
        permission = IsPermission(code);
        error = permission ? "kernel counting needs CAP_BPF and CAP_NET_ADMIN (or root): " +
                                 ErrnoText(code)
                           : "kernel counting: the program did not load: " + ErrnoText(code);
        return false;
    }
    cpus_ = cpus;
    capacity_ = capacity;
    keys_.assign(capacity, 0);
    shares_.assign(std::size_t{capacity} * static_cast<std::size_t>(cpus), KernelCounts{0, 0});
    totalShares_.assign(static_cast<std::size_t>(cpus), KernelTotals{});
    stations_.assign(capacity, KernelStation{0, {0, 0}});
    attached_ = options.Attach;
    loaded_ = std::move(loaded);
    return true;
}

int KernelCounter::ProgramDescriptor() const {
    if (loaded_ == nullptr) return -1;
    const qv_kernel_counter* s = loaded_->Skeleton;
    return bpf_program__fd(attached_ == KernelAttach::Tc ? s->progs.count_tc : s->progs.count_xdp);
}

bool KernelCounter::Open(const KernelCounterOptions& options, std::string& error,
                         bool& permission) {
    Close();
    permission = false;
    const std::string& name = options.Interface;
    const unsigned ifindex = if_nametoindex(name.c_str());
    if (ifindex == 0) {
        error = name + ": " + ErrnoText(errno);
        return false;
    }
    if (!Load(options, error, permission)) return false;
    const int fd = Attach(ifindex);
    if (fd < 0) {
        permission = IsPermission(fd);
        error = name + ": kernel counting cannot attach (" +
                std::string(KernelAttachName(options.Attach)) + "): " + ErrnoText(fd);
        Close();
        return false;
    }
    loaded_->LinkFd = fd;
    loaded_->Interface = name;
    loaded_->Index = ifindex;
    return true;
}

int KernelCounter::Attach(unsigned ifindex) {
    // Filled by hand: LIBBPF_OPTS is a C macro (a statement expression and a compound literal).
    bpf_link_create_opts link{};
    link.sz = sizeof link;
    if (attached_ == KernelAttach::Tc) {
        link.flags = AttachFirst;
        return bpf_link_create(ProgramDescriptor(), static_cast<int>(ifindex), TcxIngress, &link);
    }
    link.flags = attached_ == KernelAttach::Xdp ? XDP_FLAGS_SKB_MODE : XDP_FLAGS_DRV_MODE;
    return bpf_link_create(ProgramDescriptor(), static_cast<int>(ifindex), BPF_XDP, &link);
}

namespace {

// Whether the interface now under the name has a hardware type libpcap gives as Ethernet: the
// program reads every frame as an Ethernet header. An ordinary datagram socket can ask (no
// privilege), in this process's own network namespace.
bool EthernetUnderName(const std::string& name) {
    ifreq request{};
    if (name.empty() || name.size() >= sizeof request.ifr_name) return false;
    std::memcpy(request.ifr_name, name.data(), name.size());
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool known = ioctl(fd, SIOCGIFHWADDR, &request) == 0;
    close(fd);
    return known && IsEthernetHardwareType(request.ifr_hwaddr.sa_family);
}

}  // namespace

KernelCounter::Follow KernelCounter::FollowInterface(std::string& error, bool& permission) {
    error.clear();
    permission = false;
    if (loaded_ == nullptr || loaded_->LinkFd < 0) return Follow::Unchanged;
    const unsigned ifindex = if_nametoindex(loaded_->Interface.c_str());
    if (ifindex == 0) return Follow::Gone;
    // The kernel tells where the link is: on index 0 once its interface is gone (the index of
    // a TCX link sits where an XDP link's does).
    bpf_link_info info{};
    uint32_t length = sizeof info;
    const unsigned on = bpf_obj_get_info_by_fd(loaded_->LinkFd, &info, &length) == 0
                            ? info.xdp.ifindex
                            : loaded_->Index;
    if (on == ifindex) return Follow::Unchanged;
    if (!EthernetUnderName(loaded_->Interface)) {
        error = "not an Ethernet interface any more";
        return Follow::Refused;
    }
    const int fd = Attach(ifindex);
    if (fd < 0) {
        permission = IsPermission(fd);
        error = "kernel counting cannot attach again (" + std::string(KernelAttachName(attached_)) +
                "): " + ErrnoText(fd);
        return Follow::Refused;
    }
    // The old link went with its interface; its descriptor holds nothing now.
    close(loaded_->LinkFd);
    loaded_->LinkFd = fd;
    loaded_->Index = ifindex;
    return Follow::Attached;
}

bool KernelCounter::ReadTotals(KernelTotals& out) {
    if (loaded_ == nullptr) return false;
    const uint32_t zero = 0;
    if (bpf_map_lookup_elem(bpf_map__fd(loaded_->Skeleton->maps.totals), &zero,
                            totalShares_.data()) != 0)
        return false;
    out = SumCpuTotals(totalShares_.data(), cpus_);
    return true;
}

int KernelCounter::ReadStations(const KernelStation*& out) {
    out = stations_.data();
    if (loaded_ == nullptr) return -1;
    const int fd = bpf_map__fd(loaded_->Skeleton->maps.stations);
    // The batch position is a bucket number for a hash map; a word holds it.
    uint64_t position = 0;
    bool first = true;
    uint32_t read = 0;
    while (read < capacity_) {
        uint32_t count = capacity_ - read;
        const int code =
            bpf_map_lookup_batch(fd, first ? nullptr : &position, &position, keys_.data() + read,
                                 shares_.data() + std::size_t{read} * cpus_, &count, nullptr);
        first = false;
        if (code != 0 && errno != ENOENT) {
            // ENOSPC: a bucket larger than the room left, only while stations come in; the
            // rest at the next read.
            if (errno == ENOSPC) break;
            return -1;
        }
        read += count;
        if (code != 0) break;  // ENOENT: the last bucket was read
    }
    for (uint32_t i = 0; i < read; ++i)
        stations_[i] = {keys_[i], SumCpuCounts(shares_.data() + std::size_t{i} * cpus_, cpus_)};
    return static_cast<int>(read);
}

bool KernelCountingPermitted() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    const auto has = [&](int cap) { return (data[cap / 32].effective >> (cap % 32)) & 1U; };
    constexpr int CapBpf = 39;  // newer than some kernel headers
    return (has(CapBpf) && has(CAP_NET_ADMIN)) || has(CAP_SYS_ADMIN);
}
