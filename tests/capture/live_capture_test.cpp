// Live capture as root, inside a network namespace of the test's own: a veth pair made for it,
// frames sent on one end and counted on the other, and the interface taken away under the
// capture. Nothing is sent anywhere else; the namespace and its links vanish with the thread
// that made it, however the test ends. Without privilege these tests are skipped.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture.h"
#include "capture/interfaces.h"
#include "capture_files.h"

namespace {

using harness::MacAddress;
using harness::TestFrame;

constexpr MacAddress StationA = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr MacAddress StationB = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
constexpr MacAddress StationC = {0x02, 0x00, 0x00, 0x00, 0x00, 0x03};
constexpr const char* SendEnd = "qvsend";
constexpr const char* ReceiveEnd = "qvrecv";

bool WriteSysctl(const char* path, const char* value) {
    const int fd = open(path, O_WRONLY);
    if (fd < 0) return false;
    const bool ok =
        write(fd, value, std::strlen(value)) == static_cast<ssize_t>(std::strlen(value));
    close(fd);
    return ok;
}

bool Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Whether the link has its carrier (both ends of a veth up), waiting a bounded time: frames
// sent before then are dropped.
bool WaitForCarrier(const char* iface) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    bool running = false;
    for (int i = 0; i < 200 && !running; ++i) {
        ifreq request{};
        std::strncpy(request.ifr_name, iface, IFNAMSIZ - 1);
        running = ioctl(fd, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_RUNNING) != 0;
        if (!running) usleep(10000);
    }
    close(fd);
    return running;
}

// Runs body on a thread in a fresh network namespace holding an up veth pair with IPv6 off,
// so that the kernel sends nothing on it. Returns why it could not, or "" once body has run.
std::string InOwnNetwork(const std::function<void()>& body) {
    std::string skip;
    std::thread worker([&] {
        if (unshare(CLONE_NEWNET) != 0) {
            skip = std::string("no network namespace of its own: ") + std::strerror(errno);
            return;
        }
        // /proc/sys/net and the commands below see this thread's namespace.
        WriteSysctl("/proc/sys/net/ipv6/conf/all/disable_ipv6", "1");
        WriteSysctl("/proc/sys/net/ipv6/conf/default/disable_ipv6", "1");
        if (!Shell(std::string("ip link add ") + SendEnd + " type veth peer name " + ReceiveEnd) ||
            !Shell(std::string("ip link set ") + SendEnd + " up") ||
            !Shell(std::string("ip link set ") + ReceiveEnd + " up")) {
            skip = "cannot make a veth pair with ip(8)";
            return;
        }
        ASSERT_TRUE(WaitForCarrier(SendEnd) && WaitForCarrier(ReceiveEnd));
        body();
    });
    worker.join();
    return skip;
}

// An AF_PACKET socket on the sending end, writing whole frames.
class Sender {
  public:
    Sender() {
        fd_ = socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
        sockaddr_ll to{};
        to.sll_family = AF_PACKET;
        to.sll_protocol = htons(ETH_P_ALL);
        to.sll_ifindex = static_cast<int>(if_nametoindex(SendEnd));
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~Sender() {
        if (fd_ >= 0) close(fd_);
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    bool Ok() const { return fd_ >= 0; }
    bool Send(const MacAddress& source, uint32_t length) {
        TestFrame f{0, 0, StationB, source, length, length};
        const std::vector<uint8_t> bytes = harness::FrameBytes(f);
        return send(fd_, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
    }

  private:
    int fd_ = -1;
};

struct Seen {
    int Count = 0;
    int Short = 0;  // 60-byte frames
    int Long = 0;   // 1000-byte frames
    int Bad = 0;    // anything not as sent
    int64_t FirstSecond = 0;
    int64_t LastSecond = 0;
};

void Count(void* user, const CapturedPacket& p) {
    auto& seen = *static_cast<Seen*>(user);
    if (seen.Count++ == 0) seen.FirstSecond = p.Seconds;
    seen.LastSecond = p.Seconds;
    const bool fromUs = p.CapturedLength >= 12 && p.Data[6] == 0x02 && p.Data[11] != 0x03;
    if (!fromUs || p.Nanoseconds < 0 || p.Nanoseconds > 999999999) ++seen.Bad;
    if (p.WireLength == 60 && p.CapturedLength == 60)
        ++seen.Short;
    else if (p.WireLength == 1000 && p.CapturedLength == CaptureSnapLength)
        ++seen.Long;
    else
        ++seen.Bad;
}

int64_t Now() {
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec;
}

// Reads until want frames are in or a bounded time has passed, as the monitor loop would:
// wait to the next tick, then dispatch whatever is buffered.
int DrainUntil(CaptureHandle* c, Seen& seen, int want) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (seen.Count < want && std::chrono::steady_clock::now() < deadline) {
        WaitForPackets(c, 55);
        const int n = DispatchPackets(c, 0, Count, &seen);
        if (n < 0) return n;
    }
    return seen.Count;
}

TEST(LiveCapture, FramesOnTheWireComeThroughTheFilter) {
    const std::string skip = InOwnNetwork([] {
        CaptureOpenResult r =
            OpenLiveCapture({ReceiveEnd, "not ether src 02:00:00:00:00:03", 1024, true});
        ASSERT_EQ(r.Error, CaptureOpenError::None) << r.Message;
        CaptureHandle* c = r.Handle;
        EXPECT_EQ(CaptureLinkType(c), LinkTypeEthernet);
        EXPECT_GE(CaptureSelectableFd(c), 0);
        EXPECT_FALSE(WaitForPackets(c, 20)) << "nothing is sent on the pair but what we send";

        Sender sender;
        ASSERT_TRUE(sender.Ok()) << std::strerror(errno);
        const int64_t before = Now();
        for (int i = 0; i < 40; ++i) {
            ASSERT_TRUE(sender.Send(StationA, 60));
            ASSERT_TRUE(sender.Send(StationB, 1000));
            ASSERT_TRUE(sender.Send(StationC, 60));  // filtered out
        }
        Seen seen;
        EXPECT_EQ(DrainUntil(c, seen, 80), 80);
        const int64_t after = Now();
        EXPECT_EQ(seen.Short, 40);
        EXPECT_EQ(seen.Long, 40);
        EXPECT_EQ(seen.Bad, 0);
        EXPECT_GE(seen.FirstSecond, before);
        EXPECT_LE(seen.LastSecond, after);

        // Nothing more is waiting, by either path.
        CapturedPacket p{};
        EXPECT_EQ(NextPacket(c, p), 0);
        EXPECT_EQ(DispatchPackets(c, 10, Count, &seen), 0);
        ASSERT_TRUE(sender.Send(StationA, 60));
        int got = 0;
        for (int i = 0; i < 40 && got == 0; ++i) {
            WaitForPackets(c, 55);
            got = NextPacket(c, p);
        }
        EXPECT_EQ(got, 1);
        EXPECT_EQ(p.WireLength, 60u);

        const CaptureStats stats = ReadCaptureStats(c);
        EXPECT_TRUE(stats.Valid);
        EXPECT_GE(stats.Received, 81u);
        EXPECT_EQ(stats.Dropped, 0u);
        const CaptureStats again = ReadCaptureStats(c);
        EXPECT_GE(again.Received, stats.Received) << "a running total, not since the last call";
        CloseCapture(c);
    });
    if (!skip.empty()) GTEST_SKIP() << skip;
}

// libpcap rides out an interface that is taken down (the screen learns of it from
// ReadInterfaceState) and picks up again when it is back; one that is removed fails the
// capture.
TEST(LiveCapture, DownIsRiddenOutGoneFailsTheCapture) {
    const std::string skip = InOwnNetwork([] {
        CaptureOpenResult r = OpenLiveCapture({ReceiveEnd, "", 0, false});
        ASSERT_EQ(r.Error, CaptureOpenError::None) << r.Message;
        CaptureHandle* c = r.Handle;
        Seen seen;
        ASSERT_TRUE(Shell(std::string("ip link set ") + ReceiveEnd + " down"));
        for (int i = 0; i < 4; ++i) {
            WaitForPackets(c, 20);
            EXPECT_EQ(DispatchPackets(c, 0, Count, &seen), 0) << CaptureErrorText(c);
        }
        ASSERT_TRUE(Shell(std::string("ip link set ") + ReceiveEnd + " up"));
        ASSERT_TRUE(WaitForCarrier(SendEnd) && WaitForCarrier(ReceiveEnd));
        Sender sender;
        ASSERT_TRUE(sender.Ok());
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(sender.Send(StationA, 60));
        EXPECT_EQ(DrainUntil(c, seen, 5), 5);

        ASSERT_TRUE(Shell(std::string("ip link del ") + SendEnd));  // both ends go
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (status >= 0 && std::chrono::steady_clock::now() < deadline) {
            WaitForPackets(c, 55);
            status = DispatchPackets(c, 0, Count, &seen);
        }
        EXPECT_EQ(status, CaptureFailed);
        const std::string text(CaptureErrorText(c));
        EXPECT_EQ(text.rfind(std::string(ReceiveEnd) + ": ", 0), 0u) << text;
        EXPECT_NE(text.find("disappeared"), std::string::npos) << text;
        CapturedPacket p{};
        EXPECT_EQ(NextPacket(c, p), CaptureFailed);
        CloseCapture(c);
    });
    if (!skip.empty()) GTEST_SKIP() << skip;
}

// This thread without CAP_NET_RAW (commands it starts as root get it back); false when the
// kernel would not take it.
bool DropNetRaw() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    data[CAP_NET_RAW / 32].effective &= ~(1u << (CAP_NET_RAW % 32));
    data[CAP_NET_RAW / 32].permitted &= ~(1u << (CAP_NET_RAW % 32));
    return syscall(SYS_capset, &header, data) == 0;
}

// The promiscuity the kernel counts for the interface (a packet socket's membership among
// it), as ip(8) tells it in the thread's own namespace: its flags show only a user's.
int Promiscuity(const char* iface) {
    FILE* p = popen((std::string("ip -d link show dev ") + iface + " 2>/dev/null").c_str(), "r");
    if (p == nullptr) return -1;
    std::string text;
    char buffer[256];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) text.append(buffer, n);
    pclose(p);
    const size_t at = text.find("promiscuity ");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 12);
}

bool RemakePair() {
    return Shell(std::string("ip link add ") + SendEnd + " type veth peer name " + ReceiveEnd) &&
           Shell(std::string("ip link set ") + SendEnd + " up") &&
           Shell(std::string("ip link set ") + ReceiveEnd + " up") && WaitForCarrier(SendEnd) &&
           WaitForCarrier(ReceiveEnd);
}

// An interface deleted and made anew under its name is captured again on the capture already
// open, without CAP_NET_RAW: bound to the new one, promiscuous there again, its filter kept;
// one that is not Ethernet is refused.
TEST(LiveCapture, AnInterfaceMadeAnewIsCapturedAgainWithoutThePrivilege) {
    const std::string skip = InOwnNetwork([] {
        CaptureOpenResult r =
            OpenLiveCapture({ReceiveEnd, "not ether src 02:00:00:00:00:03", 1024, true});
        ASSERT_EQ(r.Error, CaptureOpenError::None) << r.Message;
        CaptureHandle* c = r.Handle;
        // The sending end's socket, made while it may be: bound later, which takes nothing.
        const int out = socket(AF_PACKET, SOCK_RAW, 0);
        ASSERT_GE(out, 0);
        ASSERT_TRUE(DropNetRaw());
        ASSERT_LT(socket(AF_PACKET, SOCK_RAW, 0), 0) << "CAP_NET_RAW is still there";
        ASSERT_EQ(errno, EPERM);

        std::string message = "-";
        EXPECT_EQ(RebindLiveCapture(c, message), CaptureRebind::Unchanged);
        EXPECT_EQ(message, "");
        ASSERT_TRUE(Shell(std::string("ip link del ") + SendEnd));
        Seen seen;
        int status = 0;
        for (int i = 0; i < 40 && status >= 0; ++i) {
            WaitForPackets(c, 55);
            status = DispatchPackets(c, 0, Count, &seen);
        }
        EXPECT_EQ(status, CaptureFailed);
        EXPECT_EQ(RebindLiveCapture(c, message), CaptureRebind::Gone);

        ASSERT_TRUE(RemakePair());
        EXPECT_EQ(Promiscuity(ReceiveEnd), 0);
        EXPECT_EQ(RebindLiveCapture(c, message), CaptureRebind::Bound);
        EXPECT_EQ(message, "");
        EXPECT_EQ(CaptureErrorText(c), "");
        EXPECT_EQ(Promiscuity(ReceiveEnd), 1);
        EXPECT_EQ(RebindLiveCapture(c, message), CaptureRebind::Unchanged);

        sockaddr_ll to{};
        to.sll_family = AF_PACKET;
        to.sll_protocol = htons(ETH_P_ALL);
        to.sll_ifindex = static_cast<int>(if_nametoindex(SendEnd));
        ASSERT_EQ(bind(out, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        const struct {
            MacAddress source;
            uint32_t length;
        } sent[] = {{StationA, 60}, {StationA, 1000}, {StationC, 60}};  // C: filtered out
        for (int i = 0; i < 30; ++i) {
            for (const auto& f : sent) {
                const std::vector<uint8_t> bytes =
                    harness::FrameBytes(TestFrame{0, 0, StationB, f.source, f.length, f.length});
                ASSERT_EQ(send(out, bytes.data(), bytes.size(), 0),
                          static_cast<ssize_t>(bytes.size()));
            }
        }
        seen = Seen{};
        EXPECT_EQ(DrainUntil(c, seen, 60), 60) << CaptureErrorText(c);
        EXPECT_EQ(DispatchPackets(c, 0, Count, &seen), 0);
        // The same link type and snapshot length: the long frames cut as before.
        EXPECT_EQ(CaptureLinkType(c), LinkTypeEthernet);
        EXPECT_EQ(seen.Short, 30);
        EXPECT_EQ(seen.Long, 30);
        EXPECT_EQ(seen.Bad, 0);
        const CaptureStats stats = ReadCaptureStats(c);
        EXPECT_TRUE(stats.Valid);
        EXPECT_EQ(stats.Dropped, 0u);
        close(out);

        // The name taken by a tun device: no Ethernet frames come from it.
        ASSERT_TRUE(Shell(std::string("ip link del ") + SendEnd));
        ASSERT_TRUE(Shell(std::string("ip tuntap add dev ") + ReceiveEnd + " mode tun"));
        EXPECT_EQ(RebindLiveCapture(c, message), CaptureRebind::Refused);
        EXPECT_EQ(message, "not an Ethernet interface any more");
        CloseCapture(c);
    });
    if (!skip.empty()) GTEST_SKIP() << skip;
}

TEST(LiveCapture, OpenFailuresNameTheInterfaceAndTheCause) {
    const std::string skip = InOwnNetwork([] {
        struct Case {
            LiveCaptureOptions options;
            CaptureOpenError error;
            std::string start;
        };
        const Case cases[] = {
            {{"qvnosuch0", ""}, CaptureOpenError::NoSuchDevice, "qvnosuch0: "},
            {{"", ""}, CaptureOpenError::NoSuchDevice, "(no interface): "},
            {{"q\nv", ""}, CaptureOpenError::NoSuchDevice, "q\\x0av: "},
            {{"q\x1b]0;t\x07", ""}, CaptureOpenError::NoSuchDevice, "q\\x1b]0;t\\x07: "},
            {{"qv-a-name-too-long-for-any-interface", ""},
             CaptureOpenError::NoSuchDevice,
             "qv-a-name-too-long-for-any-interface: "},
            {{ReceiveEnd, "ether sorce 1"},
             CaptureOpenError::BadFilter,
             std::string(ReceiveEnd) + ": filter \"ether sorce 1\": "},
        };
        for (const Case& k : cases) {
            const CaptureOpenResult r = OpenLiveCapture(k.options);
            EXPECT_EQ(r.Error, k.error) << r.Message;
            EXPECT_EQ(r.Handle, nullptr);
            EXPECT_EQ(r.Message.rfind(k.start, 0), 0u) << r.Message;
            EXPECT_EQ(r.Message.find('\n'), std::string::npos) << r.Message;
        }
        // Opens, but the frame sources take Ethernet only.
        const CaptureOpenResult any = OpenLiveCapture({"any", ""});
        ASSERT_EQ(any.Error, CaptureOpenError::None) << any.Message;
        EXPECT_NE(CaptureLinkType(any.Handle), LinkTypeEthernet);
        CloseCapture(any.Handle);
    });
    if (!skip.empty()) GTEST_SKIP() << skip;
}

std::string ThisProgram() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : "";
}

// Without CAP_NET_RAW: as root, in a child that gives its privileges up for good.
TEST(LiveCapture, WithoutPrivilegeTheMessageSaysWhatToDo) {
    const std::string tail = "; run as root, or: sudo setcap cap_net_raw+ep " + ThisProgram();
    if (geteuid() != 0) {
        const CaptureOpenResult r = OpenLiveCapture({"lo", ""});
        if (r.Handle != nullptr) {
            CloseCapture(r.Handle);
            GTEST_SKIP() << "this program may capture (it has CAP_NET_RAW)";
        }
        EXPECT_EQ(r.Error, CaptureOpenError::PermissionDenied) << r.Message;
        ASSERT_GE(r.Message.size(), tail.size());
        EXPECT_EQ(r.Message.substr(r.Message.size() - tail.size()), tail);
        return;
    }
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFds[0]);
        std::string report = "could not drop privileges";
        if (setgid(65534) == 0 && setuid(65534) == 0) {
            const CaptureOpenResult r = OpenLiveCapture({"lo", ""});
            report = std::to_string(static_cast<int>(r.Error)) + " " + r.Message;
        }
        (void)!write(pipeFds[1], report.data(), report.size());
        _exit(0);
    }
    close(pipeFds[1]);
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(
        report.rfind(std::to_string(static_cast<int>(CaptureOpenError::PermissionDenied)) + " lo: ",
                     0),
        0u)
        << report;
    ASSERT_GE(report.size(), tail.size()) << report;
    EXPECT_EQ(report.substr(report.size() - tail.size()), tail) << report;
}

}  // namespace
