// The sysfs readers against a fake /sys/class/net, the per-second error differences and drop
// counts built on them, and the interface list.
#include "capture/interfaces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "capture/error_deltas.h"
#include "temp_dir.h"

namespace {

// Google Test builds a new fixture object for each test, so every TEST_F starts with its own
// folder tree and names such as eth0 can be reused between tests. The readers take the root as an
// argument, which is how they are pointed at this tree instead of the real one.
class FakeSysfs : public ::testing::Test {
  protected:
    void Put(const std::string& iface, const std::string& leaf, const std::string& text) {
        // The leaf may hold a folder of its own, as in "statistics/rx_crc_errors", so its parent
        // is created first. For a plain leaf such as "speed" the parent is empty and only the
        // interface folder is made.
        std::filesystem::create_directories(std::filesystem::path(dir / iface) /
                                            std::filesystem::path(leaf).parent_path());
        dir.Write(iface + "/" + leaf, text);
    }
    // The values are text rather than numbers so that a test can also write something unparsable.
    void PutErrors(const std::string& iface, const std::string& crc, const std::string& frame,
                   const std::string& length) {
        Put(iface, "statistics/rx_crc_errors", crc);
        Put(iface, "statistics/rx_frame_errors", frame);
        Put(iface, "statistics/rx_length_errors", length);
    }
    std::string Root() const { return dir.Path().string(); }

    harness::TempDir dir;
};

// Zero stands for every kind of unknown speed. The text must be a number as a whole, so "100 Mbit"
// gives 0 and not 100, while one trailing newline is accepted but not required. The 23-digit row
// does not fit in int64_t and must give 0 rather than a clamped or wrapped value.
TEST_F(FakeSysfs, LinkSpeedIsAPositiveNumberOfMbitOrZero) {
    struct Case {
        const char* text;  // null: no file
        int64_t speed;
    };
    const Case cases[] = {
        {"10000\n", 10000},  // veth
        {"1000", 1000},
        {"-1\n", 0},  // virtio: unknown
        {"0\n", 0},
        {"", 0},
        {"fast\n", 0},
        {"100 Mbit\n", 0},
        {"99999999999999999999999\n", 0},
        {nullptr, 0},
    };
    int n = 0;
    for (const Case& k : cases) {
        const std::string iface = "eth" + std::to_string(n++);
        // The folder exists even in the null row, so that row covers a missing file; the "absent"
        // check after the loop covers a missing folder.
        std::filesystem::create_directories(dir / iface);
        if (k.text != nullptr) Put(iface, "speed", k.text);
        EXPECT_EQ(ReadLinkSpeedMbit(iface, Root()), k.speed) << (k.text ? k.text : "(none)");
    }
    EXPECT_EQ(ReadLinkSpeedMbit("absent", Root()), 0);
}

TEST_F(FakeSysfs, ErrorCountersAreValidOnlyWhenAllThreeRead) {
    // The third value is above 4294967295, so it would come back wrong if a counter passed through
    // 32 bits.
    PutErrors("eth0", "12\n", "3\n", "4000000000000\n");
    const InterfaceErrorCounters c = ReadInterfaceErrors("eth0", Root());
    EXPECT_TRUE(c.Valid);
    EXPECT_EQ(c.Crc, 12u);
    EXPECT_EQ(c.Frame, 3u);
    EXPECT_EQ(c.Length, 4000000000000u);

    PutErrors("eth1", "1\n", "2\n", "3\n");
    std::filesystem::remove(std::filesystem::path(dir / "eth1") / "statistics/rx_frame_errors");
    PutErrors("eth2", "1\n", "x\n", "3\n");
    // Three ways to fail: one file missing, one file not a number, no folder at all.
    for (const char* iface : {"eth1", "eth2", "absent"}) {
        const InterfaceErrorCounters bad = ReadInterfaceErrors(iface, Root());
        EXPECT_FALSE(bad.Valid) << iface;
        // The crc and length files of eth1 and eth2 are readable, yet their values must not leak
        // into a result marked invalid.
        EXPECT_EQ(bad.Crc + bad.Frame + bad.Length, 0u) << iface;
    }
}

// Bit 0 of the flags is the up flag: 0x1003 and 0x9 have it set, 0x1002 does not. It decides only
// when operstate is missing or "unknown"; flags that are missing or unparsable then count as up.
TEST_F(FakeSysfs, StateComesFromOperstateThenTheUpFlag) {
    struct Case {
        const char* iface;
        const char* operstate;  // null: no file
        const char* flags;
        InterfaceState state;
    };
    const Case cases[] = {
        {"a", "up\n", "0x1003\n", InterfaceState::Up},
        {"b", "down\n", "0x1003\n", InterfaceState::Down},            // operstate wins
        {"c", "lowerlayerdown\n", "0x1003\n", InterfaceState::Down},  // veth, peer down
        {"d", "dormant\n", nullptr, InterfaceState::Down},
        {"lo", "unknown\n", "0x9\n", InterfaceState::Up},  // loopback: no operstate of its own
        {"e", "unknown\n", "0x1002\n", InterfaceState::Down},
        {"f", nullptr, "0x1003\n", InterfaceState::Up},
        {"g", nullptr, "0x1002\n", InterfaceState::Down},
        {"h", nullptr, nullptr, InterfaceState::Up},  // nothing says it is down
        {"i", "unknown\n", "junk\n", InterfaceState::Up},
    };
    for (const Case& k : cases) {
        // Row "h" needs the empty folder: an interface with no information is Up, whereas one with
        // no folder is Gone.
        std::filesystem::create_directories(dir / k.iface);
        if (k.operstate != nullptr) Put(k.iface, "operstate", k.operstate);
        if (k.flags != nullptr) Put(k.iface, "flags", k.flags);
        EXPECT_EQ(ReadInterfaceState(k.iface, Root()), k.state) << k.iface;
    }
    EXPECT_EQ(ReadInterfaceState("absent", Root()), InterfaceState::Gone);
    dir.Write("plainfile", "up\n");  // a file where the folder should be
    EXPECT_EQ(ReadInterfaceState("plainfile", Root()), InterfaceState::Gone);
}

// A name from the command line is one path component: nothing outside the root is read.
TEST_F(FakeSysfs, NamesThatWouldLeaveTheRootReadNothing) {
    // This interface lies below the root, so simply joining the root and "sub/eth0" would find
    // real files and the rejection has to come from the name itself.
    Put("sub/eth0", "speed", "100\n");
    Put("sub/eth0", "operstate", "up\n");
    PutErrors("sub/eth0", "1", "1", "1");
    const std::string sub = Root() + "/sub";
    EXPECT_EQ(ReadLinkSpeedMbit("eth0", sub), 100);  // the control: it is there
    // An empty name, "." and ".." would all lead to folders that exist, which a plain existence
    // test would accept. The explicit length 5 keeps the embedded null and what follows it;
    // without it the string would end after "e". The last name exceeds the 255-byte limit Linux
    // file systems commonly place on one component.
    for (const std::string& bad :
         std::vector<std::string>{"sub/eth0", "../sub/eth0", "..", ".", "",
                                  std::string("e\0th0", 5), std::string(300, 'x')}) {
        EXPECT_EQ(ReadLinkSpeedMbit(bad, Root()), 0) << bad;
        EXPECT_FALSE(ReadInterfaceErrors(bad, Root()).Valid) << bad;
        EXPECT_EQ(ReadInterfaceState(bad, Root()), InterfaceState::Gone) << bad;
    }
}

TEST(ErrorDeltas, FollowTheCountersAndNeverJumpOnAReset) {
    struct Step {
        InterfaceErrorCounters now;
        ErrorDeltas want;
    };
    // The rows form one sequence, each measured against the state left by those before it, so
    // their order matters. In the reset row Crc falls from 8 to 2, and the growth of 2 in each of
    // the other counters is dropped too. After the unreadable row the old baseline must be
    // forgotten, or the length counter would jump by 99 - 12 = 87.
    const Step steps[] = {
        {{5, 6, 7, true}, {0, 0, 0}},   // the first reading is the baseline
        {{5, 6, 7, true}, {0, 0, 0}},   // nothing happened
        {{8, 6, 10, true}, {3, 0, 3}},  // some errors
        {{8, 7, 10, true}, {0, 1, 0}},
        {{2, 9, 12, true}, {0, 0, 0}},  // one went back: reset, a new baseline
        {{3, 9, 12, true}, {1, 0, 0}},  // counting from there
        {{0, 0, 0, false}, {0, 0, 0}},  // gone: unreadable
        {{9, 9, 99, true}, {0, 0, 0}},  // back again: a baseline, not a jump
        {{10, 10, 100, true}, {1, 1, 1}},
        {{UINT64_MAX, 10, 100, true}, {UINT64_MAX - 10, 0, 0}},
    };
    ErrorDeltaState state{};
    int n = 0;
    for (const Step& s : steps) {
        const ErrorDeltas d = TakeErrorDeltas(state, s.now);
        EXPECT_EQ(d.Crc, s.want.Crc) << "step " << n;
        EXPECT_EQ(d.Alignment, s.want.Alignment) << "step " << n;
        EXPECT_EQ(d.Fragments, s.want.Fragments) << "step " << n;
        ++n;
    }
}

TEST(ErrorDeltas, ReadFromAFakeInterfaceSecondBySecond) {
    harness::TempDir dir;
    std::filesystem::create_directories(std::filesystem::path(dir / "eth0") / "statistics");
    auto put = [&](const char* crc, const char* frame, const char* length) {
        dir.Write("eth0/statistics/rx_crc_errors", crc);
        dir.Write("eth0/statistics/rx_frame_errors", frame);
        dir.Write("eth0/statistics/rx_length_errors", length);
    };
    ErrorDeltaState state{};
    put("100\n", "200\n", "300\n");
    // The result is ignored because a first reading only sets the baseline; the differences
    // checked below come from the second one.
    TakeErrorDeltas(state, ReadInterfaceErrors("eth0", dir.Path().string()));
    put("101\n", "200\n", "305\n");
    const ErrorDeltas d = TakeErrorDeltas(state, ReadInterfaceErrors("eth0", dir.Path().string()));
    EXPECT_EQ(d.Crc, 1u);
    EXPECT_EQ(d.Alignment, 0u);
    EXPECT_EQ(d.Fragments, 5u);
}

TEST(CaptureCounts, CountFromTheLastClear) {
    // A zeroed reference makes the counts equal the raw totals, hence 7 drops before any clear.
    CaptureCountReference ref{};
    EXPECT_EQ(CaptureCountsSince(ref, {1000, 7, true}).Dropped, 7u);  // from the start
    SetCaptureReference(ref, {1000, 7, true});                        // a clear
    EXPECT_EQ(CaptureCountsSince(ref, {1000, 7, true}).Dropped, 0u);
    // 5000000000 - 1000 = 4999999000 needs more than 32 bits; the drops are 9 - 7 = 2.
    const CaptureCounts later = CaptureCountsSince(ref, {5000000000, 9, true});
    EXPECT_EQ(later.Received, 4999999000u);
    EXPECT_EQ(later.Dropped, 2u);
    // Invalid readings (a file) count nothing and move nothing.
    EXPECT_EQ(CaptureCountsSince(ref, {0, 0, false}).Dropped, 0u);
    // The reference must stay at 7 drops, giving 8 - 7 = 1 next; had the invalid reading replaced
    // it with zeros, the answer would be 8.
    SetCaptureReference(ref, {0, 0, false});
    EXPECT_EQ(CaptureCountsSince(ref, {1000, 8, true}).Dropped, 1u);
    // Totals below the reference (another capture's): nothing rather than a wrap.
    EXPECT_EQ(CaptureCountsSince(ref, {10, 1, true}).Dropped, 0u);
    EXPECT_EQ(CaptureCountsSince(ref, {10, 1, true}).Received, 0u);
}

TEST(InterfaceList, HoldsTheLoopback) {
    // Starting with text in the string proves that a successful listing empties it.
    std::string error = "left over";
    const std::vector<InterfaceInfo> list = ListInterfaces(error);
    EXPECT_EQ(error, "");
    const auto lo = std::find_if(list.begin(), list.end(),
                                 [](const InterfaceInfo& i) { return i.Name == "lo"; });
    // This has to be an ASSERT, which leaves the test on failure, because the lines below
    // dereference the iterator.
    ASSERT_NE(lo, list.end());
    EXPECT_TRUE(lo->Loopback);
    EXPECT_TRUE(lo->Up);
    EXPECT_EQ(ReadInterfaceState("lo"), InterfaceState::Up);  // the real sysfs
    EXPECT_EQ(ReadLinkSpeedMbit("lo"), 0);                    // EINVAL there
    EXPECT_TRUE(ReadInterfaceErrors("lo").Valid);
    EXPECT_EQ(ReadInterfaceState("qv-no-such-if"), InterfaceState::Gone);
}

}  // namespace
