// The kernel counter: the CPUs' shares summed and the deltas between reads (anywhere), and the
// counting program itself (where BPF can be loaded: root, else skipped), run by the kernel on
// frames of the test's own on several CPUs at once.
#include "capture/kernel_counter.h"

#include <bpf/bpf.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(KernelCounterSums, EveryCpuShareIsSummed) {
    const KernelCounts shares[] = {{1, 64}, {0, 0}, {5, 7000}, {2, 128}};
    const KernelCounts sum = SumCpuCounts(shares, 4);
    EXPECT_EQ(sum.Packets, 8u);
    EXPECT_EQ(sum.Bytes, 7192u);
    // Values as large as a long run gives do not lose their top bits.
    const KernelCounts big[] = {{uint64_t{1} << 40, uint64_t{1} << 50}, {3, 5}};
    EXPECT_EQ(SumCpuCounts(big, 2).Packets, (uint64_t{1} << 40) + 3);
    EXPECT_EQ(SumCpuCounts(big, 2).Bytes, (uint64_t{1} << 50) + 5);

    KernelTotals totals[3];
    totals[0] = {10, 640, 2, 1, 64, 0};
    totals[1] = {0, 0, 0, 0, 0, 0};
    totals[2] = {5, 500, 1, 4, 400, 3};
    const KernelTotals t = SumCpuTotals(totals, 3);
    EXPECT_EQ(t.Packets, 15u);
    EXPECT_EQ(t.Bytes, 1140u);
    EXPECT_EQ(t.Broadcasts, 3u);
    EXPECT_EQ(t.UntrackedPackets, 5u);
    EXPECT_EQ(t.UntrackedBytes, 464u);
    EXPECT_EQ(t.InsertRaces, 3u);
}

TEST(KernelCounterSums, AddressKeysRoundTrip) {
    const uint8_t address[6] = {0x02, 0x00, 0x5E, 0x10, 0xFF, 0x01};
    const uint64_t key = KernelAddressKey(address);
    EXPECT_EQ(key >> 48, 0u);      // the top two bytes are zero, as the program leaves them
    EXPECT_EQ(key & 0xFF, 0x02u);  // the first byte of the frame's address lowest
    uint8_t back[6];
    KernelKeyAddress(key, back);
    EXPECT_EQ(std::memcmp(address, back, 6), 0);
}

TEST(KernelDeltas, EachReadGivesWhatIsNewSinceTheLast) {
    KernelDeltas deltas(16);
    // The first read of a station is all of it; later ones what came since.
    struct Step {
        uint64_t key, packets, bytes;
        uint64_t wantPackets, wantBytes;
    };
    const Step steps[] = {
        {1, 10, 640, 10, 640},  // new
        {2, 3, 4542, 3, 4542},  // new, beside it
        {1, 10, 640, 0, 0},     // nothing since
        {1, 25, 1600, 15, 960}, {2, 4, 6056, 1, 1514},
        {1, 7, 448, 7, 448},  // lower: a program loaded anew, counted from zero
        {1, 9, 576, 2, 128},
    };
    for (const Step& s : steps) {
        const KernelCounts d = deltas.TakeStation({s.key, {s.packets, s.bytes}});
        EXPECT_EQ(d.Packets, s.wantPackets) << "key " << s.key << " at " << s.packets;
        EXPECT_EQ(d.Bytes, s.wantBytes) << "key " << s.key << " at " << s.packets;
    }
    EXPECT_EQ(deltas.Stations(), 2u);
}

TEST(KernelDeltas, ManyStationsAreKeptApart) {
    // Addresses that differ only in one byte, anywhere, each keep their own last count.
    KernelDeltas deltas(1024);
    std::vector<uint64_t> keys;
    for (int byte = 0; byte < 6; ++byte)
        for (uint64_t v = 1; v <= 170; ++v) keys.push_back(v << (8 * byte));
    ASSERT_EQ(keys.size(), 1020u);
    for (int round = 1; round <= 3; ++round) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const uint64_t total = (i + 1) * static_cast<uint64_t>(round);
            const KernelCounts d = deltas.TakeStation({keys[i], {total, total * 64}});
            ASSERT_EQ(d.Packets, i + 1) << "round " << round << " key " << keys[i];
            ASSERT_EQ(d.Bytes, (i + 1) * 64);
        }
    }
    EXPECT_EQ(deltas.Stations(), 1020u);
}

TEST(KernelDeltas, StationsBeyondTheCapacityGiveNothing) {
    KernelDeltas deltas(2);
    EXPECT_EQ(deltas.TakeStation({1, {5, 5}}).Packets, 5u);
    EXPECT_EQ(deltas.TakeStation({2, {6, 6}}).Packets, 6u);
    // Never with a map of the same size; were it to happen, no count would be handed twice.
    EXPECT_EQ(deltas.TakeStation({3, {7, 7}}).Packets, 0u);
    EXPECT_EQ(deltas.TakeStation({3, {9, 9}}).Packets, 0u);
    EXPECT_EQ(deltas.TakeStation({1, {8, 8}}).Packets, 3u);
}

TEST(KernelDeltas, TotalsSinceTheLastRead) {
    KernelDeltas deltas(4);
    KernelTotals d = deltas.TakeTotals({100, 6400, 10, 2, 128, 1});
    EXPECT_EQ(d.Packets, 100u);
    EXPECT_EQ(d.Broadcasts, 10u);
    d = deltas.TakeTotals({150, 9600, 10, 5, 320, 1});
    EXPECT_EQ(d.Packets, 50u);
    EXPECT_EQ(d.Bytes, 3200u);
    EXPECT_EQ(d.Broadcasts, 0u);
    EXPECT_EQ(d.UntrackedPackets, 3u);
    EXPECT_EQ(d.UntrackedBytes, 192u);
    EXPECT_EQ(d.InsertRaces, 0u);
}

// --- The program in the kernel -------------------------------------------------------------

// A frame of the test's own: to dest from the station numbered n, size bytes.
std::vector<uint8_t> FrameFrom(uint32_t n, bool broadcast, uint32_t size = 64) {
    std::vector<uint8_t> frame(size, 0);
    const uint8_t dest[6] = {0x02, 0x00, 0x01, 0x00, 0x00, 0x01};
    if (broadcast) {
        std::memset(frame.data(), 0xFF, 6);
    } else {
        std::memcpy(frame.data(), dest, 6);
    }
    const uint8_t source[6] = {0x02,
                               0x00,
                               static_cast<uint8_t>(n >> 24),
                               static_cast<uint8_t>(n >> 16),
                               static_cast<uint8_t>(n >> 8),
                               static_cast<uint8_t>(n)};
    std::memcpy(frame.data() + 6, source, 6);
    frame[12] = 0x88;
    frame[13] = 0xB5;
    return frame;
}

uint64_t KeyOf(uint32_t n) {
    const std::vector<uint8_t> f = FrameFrom(n, false);
    uint8_t address[6];
    std::memcpy(address, f.data() + 6, 6);
    return KernelAddressKey(address);
}

// The program run by the kernel on one frame, on this thread's CPU; its verdict.
int RunOn(int program, std::vector<uint8_t>& frame) {
    bpf_test_run_opts run{};
    run.sz = sizeof run;
    run.data_in = frame.data();
    run.data_size_in = static_cast<uint32_t>(frame.size());
    run.repeat = 1;
    if (bpf_prog_test_run_opts(program, &run) != 0) return -1000;
    return static_cast<int>(run.retval);
}

class KernelProgram : public ::testing::Test {
  protected:
    // Skipped (never passed) where the program cannot be loaded.
    void LoadOrSkip(uint32_t maxStations) {
        KernelCounterOptions o;
        o.MaxStations = maxStations;
        std::string error;
        bool permission = false;
        if (!counter_.Load(o, error, permission)) GTEST_SKIP() << "BPF cannot load: " << error;
        program_ = counter_.ProgramDescriptor();
        std::vector<uint8_t> probe = FrameFrom(1, false);
        // A kernel that loads but cannot run programs for a test (it has no such command).
        if (RunOn(program_, probe) == -1000) GTEST_SKIP() << "no BPF test runs here";
        // The probe's frame counted too; the tests work from the totals after it.
        ASSERT_TRUE(counter_.ReadTotals(base_));
    }

    std::map<uint64_t, KernelCounts> Stations() {
        std::map<uint64_t, KernelCounts> out;
        const KernelStation* s = nullptr;
        const int n = counter_.ReadStations(s);
        EXPECT_GE(n, 0);
        for (int i = 0; i < n; ++i) out[s[i].Key] = s[i].Counts;
        return out;
    }

    KernelCounter counter_;
    int program_ = -1;
    KernelTotals base_;
};

TEST_F(KernelProgram, EveryFramePassesAndIsCounted) {
    LoadOrSkip(64);
    // The tc program's verdict is "go on" (TC_ACT_UNSPEC): the frame goes where it would have.
    struct Sent {
        uint32_t station, frames, size;
        bool broadcast;
    };
    const Sent plan[] = {{2, 10, 64, false}, {3, 25, 64, true}, {10, 7, 1514, false}};
    uint64_t frames = 0, bytes = 0, broadcasts = 0;
    for (const Sent& p : plan) {
        std::vector<uint8_t> frame = FrameFrom(p.station, p.broadcast, p.size);
        for (uint32_t i = 0; i < p.frames; ++i) ASSERT_EQ(RunOn(program_, frame), -1);
        frames += p.frames;
        bytes += uint64_t{p.frames} * p.size;
        if (p.broadcast) broadcasts += p.frames;
    }
    KernelTotals t;
    ASSERT_TRUE(counter_.ReadTotals(t));
    EXPECT_EQ(t.Packets - base_.Packets, frames);
    EXPECT_EQ(t.Bytes - base_.Bytes, bytes);
    EXPECT_EQ(t.Broadcasts - base_.Broadcasts, broadcasts);
    EXPECT_EQ(t.UntrackedPackets, 0u);
    const auto stations = Stations();
    EXPECT_EQ(stations.size(), 4u);  // the probe's station and the plan's
    for (const Sent& p : plan) {
        ASSERT_EQ(stations.count(KeyOf(p.station)), 1u) << "station " << p.station;
        EXPECT_EQ(stations.at(KeyOf(p.station)).Packets, p.frames) << "station " << p.station;
        EXPECT_EQ(stations.at(KeyOf(p.station)).Bytes, uint64_t{p.frames} * p.size);
    }
}

TEST_F(KernelProgram, AFullMapCountsTheRestAsUntracked) {
    LoadOrSkip(8);
    // The probe took one entry; seven more stations find room, the other thirteen do not.
    uint64_t bytes = 0;
    for (uint32_t n = 100; n < 120; ++n) {
        std::vector<uint8_t> frame = FrameFrom(n, false, 100);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(RunOn(program_, frame), -1);
        bytes += 300;
    }
    KernelTotals t;
    ASSERT_TRUE(counter_.ReadTotals(t));
    EXPECT_EQ(t.Packets - base_.Packets, 60u);  // all of them in the totals
    EXPECT_EQ(t.Bytes - base_.Bytes, bytes);
    EXPECT_EQ(t.UntrackedPackets, 13u * 3);
    EXPECT_EQ(t.UntrackedBytes, 13u * 300);
    const auto stations = Stations();
    EXPECT_EQ(stations.size(), 8u);
    uint64_t tracked = 0;
    for (const auto& [key, counts] : stations) tracked += counts.Packets;
    EXPECT_EQ(tracked, 1u + 7 * 3);
}

// A unicast frame counts for its receiver once the receiver is in the map (by its own frames);
// an address that only receives is never added, and frames to everyone count for no one.
TEST_F(KernelProgram, UnicastFramesCountForAReceiverInTheMap) {
    LoadOrSkip(64);
    const auto to = [](uint32_t from, uint32_t receiver, uint32_t size) {
        std::vector<uint8_t> frame = FrameFrom(from, false, size);
        const std::vector<uint8_t> r = FrameFrom(receiver, false);
        std::memcpy(frame.data(), r.data() + 6, 6);
        return frame;
    };
    std::vector<uint8_t> before = to(6, 5, 80);  // 5 is no station yet
    ASSERT_EQ(RunOn(program_, before), -1);
    std::vector<uint8_t> own = FrameFrom(5, false);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(RunOn(program_, own), -1);
    std::vector<uint8_t> unicast = to(6, 5, 100);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(RunOn(program_, unicast), -1);
    std::vector<uint8_t> everyone = FrameFrom(6, true);
    ASSERT_EQ(RunOn(program_, everyone), -1);
    std::vector<uint8_t> stranger = to(5, 77, 90);  // 77 never sends
    ASSERT_EQ(RunOn(program_, stranger), -1);

    const auto stations = Stations();
    EXPECT_EQ(stations.size(), 3u);  // the probe's, 5 and 6; not 77
    EXPECT_EQ(stations.count(KeyOf(77)), 0u);
    const KernelCounts five = stations.at(KeyOf(5));
    EXPECT_EQ(five.Packets, 3u);
    EXPECT_EQ(five.ReceivedPackets, 3u);
    EXPECT_EQ(five.ReceivedBytes, 300u);
    const KernelCounts six = stations.at(KeyOf(6));
    EXPECT_EQ(six.Packets, 5u);
    EXPECT_EQ(six.ReceivedPackets, 0u);
    KernelDeltas deltas(64);
    const KernelCounts d = deltas.TakeStation({KeyOf(5), five});
    EXPECT_EQ(d.ReceivedPackets, 3u);
    EXPECT_EQ(deltas.TakeStation({KeyOf(5), {3, 3 * 64, 4, 400}}).ReceivedBytes, 100u);
}

// Several threads, each on a CPU of its own, run the program on the same new station at the
// same moment, station after station: the CPUs race to insert each one. Every frame must be
// counted, the losers' included.
TEST_F(KernelProgram, NewStationsOnSeveralCpusAtOnceAreCountedExactly) {
    LoadOrSkip(1024);
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE && cpus.size() < 4; ++c)
        if (CPU_ISSET(c, &allowed)) cpus.push_back(c);
    if (cpus.size() < 2) GTEST_SKIP() << "needs two CPUs";
    const int threads = static_cast<int>(cpus.size());
    constexpr uint32_t StationCount = 1000;
    constexpr uint32_t FramesEach = 3;  // per thread and station: the first races, two follow

    std::atomic<uint32_t> arrived{0};
    std::atomic<uint32_t> released{0};
    std::atomic<bool> failed{false};
    auto work = [&](int index) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpus[static_cast<std::size_t>(index)], &one);
        if (pthread_setaffinity_np(pthread_self(), sizeof one, &one) != 0) failed = true;
        for (uint32_t s = 0; s < StationCount; ++s) {
            std::vector<uint8_t> frame = FrameFrom(1000 + s, s % 10 == 0);
            // All threads meet before each station, then go at once.
            const uint32_t turn = s + 1;
            if (arrived.fetch_add(1) + 1 == turn * static_cast<uint32_t>(threads)) {
                released.store(turn);
            } else {
                // Yielding: on a busy machine a spinning thread would keep the late one out.
                while (released.load() < turn) std::this_thread::yield();
            }
            for (uint32_t i = 0; i < FramesEach; ++i)
                if (RunOn(program_, frame) != -1) failed = true;
        }
    };
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) pool.emplace_back(work, i);
    for (std::thread& t : pool) t.join();
    ASSERT_FALSE(failed.load());

    const uint64_t each = uint64_t{FramesEach} * static_cast<uint64_t>(threads);
    KernelTotals t;
    ASSERT_TRUE(counter_.ReadTotals(t));
    EXPECT_EQ(t.Packets - base_.Packets, each * StationCount);
    EXPECT_EQ(t.Broadcasts - base_.Broadcasts, each * (StationCount / 10));
    EXPECT_EQ(t.UntrackedPackets, 0u);
    const auto stations = Stations();
    int wrong = 0;
    for (uint32_t s = 0; s < StationCount; ++s) {
        const auto it = stations.find(KeyOf(1000 + s));
        if (it == stations.end() || it->second.Packets != each || it->second.Bytes != each * 64)
            ++wrong;
    }
    EXPECT_EQ(wrong, 0) << "stations with a frame lost or counted twice";
    // The race happened, so the test saw the losers' path at work (on one CPU it cannot).
    EXPECT_GT(t.InsertRaces, 0u) << "no two CPUs inserted a station at the same moment";
    RecordProperty("insert_races", std::to_string(t.InsertRaces));
}

// The program gives up its privileges once its sources are open: the maps are read through
// the descriptors it holds, which need none.
TEST_F(KernelProgram, TheMapsAreReadWithNoPrivilegeLeft) {
    LoadOrSkip(16);
    std::vector<uint8_t> frame = FrameFrom(7, false);
    ASSERT_EQ(RunOn(program_, frame), -1);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Nobody, with no capability at all.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct none[2] = {};
        if (syscall(SYS_capset, &header, none) != 0) _exit(11);
        KernelTotals t;
        if (!counter_.ReadTotals(t) || t.Packets != base_.Packets + 1) _exit(12);
        const KernelStation* s = nullptr;
        if (counter_.ReadStations(s) != 2) _exit(13);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10, 11: could not drop; 12: totals; 13: stations";
}

}  // namespace
