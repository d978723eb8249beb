// frame_sender: writes whole Ethernet frames (EtherType 0x88B5, zero payload) on one veth
// interface, from a fixed plan or in bulk, for the capture tests and benchmarks. It refuses
// every interface but a veth whose peer is neither bridged nor bonded and lies in a namespace
// made by `ip netns`, so its frames can reach nothing but that peer, never a real network.
//
//   frame_sender --iface va --plan 02:00:00:00:00:01x10,02:00:00:00:00:02x25@bcast
//   frame_sender --iface va --count 1250000 --sources 35 --rate 372000 --cpu 2
//
// A plan entry is SOURCE[xCOUNT][/SIZE][@bcast|@DEST]; addresses are aa:bb:cc:dd:ee:ff or 12
// hex digits. Bulk mode sends COUNT frames from 02:00:00:00:00:01 up, round robin (from the
// number --first N, its low four bytes the address's last four). --start-at T waits until T
// nanoseconds of the system clock since 1970 (`date +%s%N`), so that senders on several CPUs
// start together. --pace-us N, with --rate, sends in steps of N microseconds' frames: a sender
// woken for every frame costs more in its wake-ups than in what it sends, and hides the cost
// of the receiving side that a benchmark weighs.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <linux/ethtool.h>
#include <linux/if_packet.h>
#include <linux/net_namespace.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Turns the command line into a list or a round robin of frames and writes them in batches on a
// packet socket, at full speed or paced by the monotonic clock. Control runs one way: parse, pin
// the CPU, open the socket, check the link and its peer, bind, then loop until the total is
// reached, a send fails or a signal sets the stop flag. The check must come before the bind, and
// both use the same socket. In the loop, the number of frames already sent is the position from
// which due times and bulk addresses are computed.
constexpr std::uint16_t kEtherType = 0x88B5;
constexpr std::uint32_t kMinSize = 64;
// Also the length of each frame buffer in Sender, so a size that passed ParseSize fits its slot.
constexpr std::uint32_t kMaxSize = 1514;
constexpr std::size_t kMaxEntries = 256;
// The most frames handed to one sendmmsg call, and the number of slots in Sender.
constexpr std::size_t kBatch = 128;
constexpr std::uint32_t kMaxSources = 65535;
// Keeps the pacing products within 64 bits: a remainder below one second times this rate is under
// 10^17.
constexpr std::uint64_t kMaxRate = 100'000'000;
constexpr std::uint64_t kNanos = 1'000'000'000;
constexpr std::uint64_t kMaxCount = 1'000'000'000'000;  // a plan of 256 of them cannot overflow

using Mac = std::array<std::uint8_t, 6>;
constexpr Mac kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The defaults are what a bare SOURCE means: one frame of the common size. ParseEntry sets dest
// before it reads anything else.
struct Entry {
    Mac source{};
    Mac dest{};
    std::uint64_t count = 1;
    std::uint32_t size = 0;  // 0: the --size value
};

// With bulk set, count, sources and first describe the frames and entries stays 0; otherwise only
// the first entries slots of plan count. A rate of 0 means no pacing, and a cpu of -1 leaves the
// process unpinned.
struct Options {
    std::string iface;
    std::array<Entry, kMaxEntries> plan{};
    std::size_t entries = 0;
    bool bulk = false;
    std::uint64_t count = 0;
    std::uint32_t sources = 1;
    std::uint32_t size = kMinSize;
    std::uint64_t rate = 0;
    int cpu = -1;
    Mac dest = {0x02, 0x00, 0x01, 0x00, 0x00, 0x01};
    std::uint32_t first = 1;
    std::uint64_t start_at = 0;  // CLOCK_REALTIME nanoseconds; 0: at once
    std::uint64_t pace_us = 0;   // with a rate: the frames of this long go out together
};

// The handler only sets this flag, of the type a signal handler may write; the loops and waits
// below look at it and wind down by themselves.
volatile sig_atomic_t g_stop = 0;
void OnSignal(int) {
    g_stop = 1;
}

// Does not return, so the code after a failed check in ParseOptions can rely on the value. Exit
// status 2 sets a wrong command line apart from a failed run, which gives 1; --help ends here too.
[[noreturn]] void Usage(const char* why) {
    std::fprintf(
        stderr,
        "frame_sender: %s\n"
        "usage: frame_sender --iface IF (--plan SRC[xN][/SIZE][@bcast|@DST],... |\n"
        "                    --count N [--sources K]) [--size 64..1514] [--rate PPS]\n"
        "                    [--pace-us N] [--cpu N] [--dest MAC] [--first N] [--start-at NS]\n",
        why);
    std::exit(2);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Either six colon-separated pairs or twelve digits in a row, as the monitor shows them.
bool ParseMac(std::string_view text, Mac& mac) {
    // Six pairs and five colons make 17 characters, six pairs alone make 12. Fixing the length
    // first keeps every index below inside the text.
    const bool colons = text.size() == 17;
    if (!colons && text.size() != 12) return false;
    std::size_t at = 0;
    for (std::size_t i = 0; i < 6; ++i) {
        if (colons && i > 0) {
            if (text[at] != ':') return false;
            ++at;
        }
        const int high = HexValue(text[at]);
        const int low = HexValue(text[at + 1]);
        if (high < 0 || low < 0) return false;
        // The pair "2f" gives 2 * 16 + 15 = 47. When a later pair is bad, the earlier ones have
        // already been written to mac.
        mac[i] = static_cast<std::uint8_t>(high * 16 + low);
        at += 2;
    }
    return true;
}

bool ParseNumber(std::string_view text, std::uint64_t limit, std::uint64_t& value) {
    // Nineteen digits reach at most 9999999999999999999, which fits in 64 unsigned bits, so the
    // sum below cannot wrap before it is compared with the limit. Leading zeros count as digits.
    // On failure value keeps what it held.
    if (text.empty() || text.size() > 19) return false;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (v > limit) return false;
    value = v;
    return true;
}

bool ParseSize(std::string_view text, std::uint32_t& size) {
    std::uint64_t v = 0;
    if (!ParseNumber(text, kMaxSize, v) || v < kMinSize) return false;
    size = static_cast<std::uint32_t>(v);
    return true;
}

// Peels the optional parts off the right end, in the reverse of the order they are written.
// "02:00:00:00:00:01x10/128@bcast" loses "@bcast", then "/128", then "x10", and what is left must
// be the source address. Another order, such as "/128x10", fails because "128x10" is not a number.
bool ParseEntry(std::string_view text, const Mac& default_dest, Entry& entry) {
    entry = Entry{};
    entry.dest = default_dest;
    const std::size_t at = text.find('@');
    if (at != std::string_view::npos) {
        const std::string_view dest = text.substr(at + 1);
        if (dest == "bcast") {
            entry.dest = kBroadcast;
        } else if (!ParseMac(dest, entry.dest)) {
            return false;
        }
        text = text.substr(0, at);
    }
    const std::size_t slash = text.find('/');
    if (slash != std::string_view::npos) {
        if (!ParseSize(text.substr(slash + 1), entry.size)) return false;
        text = text.substr(0, slash);
    }
    // No hex digit is an x, so the first one found can only begin the count.
    const std::size_t times = text.find_first_of("xX");
    if (times != std::string_view::npos) {
        if (!ParseNumber(text.substr(times + 1), kMaxCount, entry.count)) return false;
        text = text.substr(0, times);
    }
    return ParseMac(text, entry.source);
}

bool ParsePlan(std::string_view text, Options& options) {
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        // Tested before the slot is written, so a 257th entry is refused instead of landing past
        // the array.
        if (options.entries == kMaxEntries) return false;
        if (!ParseEntry(item, options.dest, options.plan[options.entries])) return false;
        ++options.entries;
        if (comma == std::string_view::npos) break;
        text = text.substr(comma + 1);
        // A trailing comma is an error; without this test the loop would end quietly and accept
        // it. An empty item between two commas fails in ParseEntry, since it holds no address.
        if (text.empty()) return false;
    }
    return options.entries > 0;
}

Options ParseOptions(int argc, char** argv) {
    static const option kLong[] = {{"iface", required_argument, nullptr, 'i'},
                                   {"plan", required_argument, nullptr, 'p'},
                                   {"count", required_argument, nullptr, 'n'},
                                   {"sources", required_argument, nullptr, 'k'},
                                   {"size", required_argument, nullptr, 's'},
                                   {"rate", required_argument, nullptr, 'r'},
                                   {"cpu", required_argument, nullptr, 'c'},
                                   {"dest", required_argument, nullptr, 'd'},
                                   {"first", required_argument, nullptr, 'f'},
                                   {"start-at", required_argument, nullptr, 't'},
                                   {"pace-us", required_argument, nullptr, 'u'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
    Options options;
    const char* plan = nullptr;
    bool have_count = false;
    bool have_sources = false;
    int c;
    // Silences getopt's own messages; an unknown option or a missing value reaches the default
    // case and is reported by Usage.
    opterr = 0;
    while ((c = getopt_long(argc, argv, "", kLong, nullptr)) != -1) {
        std::uint64_t v = 0;
        switch (c) {
            case 'i':
                options.iface = optarg;
                break;
            case 'p':
                plan = optarg;
                break;
            case 'n':
                if (!ParseNumber(optarg, kMaxCount, options.count)) Usage("bad --count");
                have_count = true;
                break;
            case 'k':
                if (!ParseNumber(optarg, kMaxSources, v) || v == 0) Usage("bad --sources");
                options.sources = static_cast<std::uint32_t>(v);
                have_sources = true;
                break;
            case 's':
                if (!ParseSize(optarg, options.size)) Usage("--size must be 64..1514");
                break;
            case 'r':
                if (!ParseNumber(optarg, kMaxRate, options.rate)) Usage("bad --rate");
                break;
            case 'c':
                // The limit keeps the number inside the cpu_set_t that main fills with CPU_SET.
                if (!ParseNumber(optarg, CPU_SETSIZE - 1, v)) Usage("bad --cpu");
                options.cpu = static_cast<int>(v);
                break;
            case 'd':
                if (!ParseMac(optarg, options.dest)) Usage("bad --dest");
                break;
            case 'f':
                if (!ParseNumber(optarg, 0xFFFFFFFFull, v) || v == 0) Usage("bad --first");
                options.first = static_cast<std::uint32_t>(v);
                break;
            case 't':
                // The limit is the largest signed 64-bit value, 9223372036854775807.
                if (!ParseNumber(optarg, ~std::uint64_t{0} >> 1, options.start_at))
                    Usage("bad --start-at");
                break;
            case 'u':
                if (!ParseNumber(optarg, 1000000, options.pace_us)) Usage("bad --pace-us");
                break;
            case 'h':
                Usage("writes Ethernet frames on a veth interface");
            default:
                Usage("unknown option or missing value");
        }
    }
    if (optind != argc) Usage("unexpected argument");
    // The name must be shorter than IFNAMSIZ because CheckVeth copies it with its closing NUL into
    // a field of that size.
    if (options.iface.empty() || options.iface.size() >= IFNAMSIZ) Usage("--iface is needed");
    // The two sides are equal when both options are given or neither is, so one test covers both
    // mistakes.
    if ((plan != nullptr) == have_count) Usage("give either --plan or --count");
    if (plan != nullptr && have_sources) Usage("--sources goes with --count");
    if (options.pace_us != 0 && options.rate == 0) Usage("--pace-us goes with --rate");
    // Parsed last so that --dest and --size apply wherever they stand on the line.
    if (plan != nullptr && !ParsePlan(plan, options)) Usage("bad --plan");
    options.bulk = have_count;
    return options;
}

// What QueryLink learns of one link. A master of 0 means it belongs to no bridge or bond. The
// peer_index counts in the peer's namespace, so it may name an unrelated link when looked up in
// this one.
struct LinkInfo {
    bool found = false;
    bool veth = false;
    std::uint32_t master = 0;
    std::int32_t peer_index = 0;
    std::int32_t peer_nsid = -1;  // -1: the peer is in this same namespace
};

// One rtnetlink request and its single answer, in the calling thread's namespace.
bool Ask(const void* request, std::size_t length, std::array<char, 16384>& answer,
         std::size_t& got) {
    // A netlink socket stays with the namespace it was opened in. Opening one per request is what
    // makes the same call answer for the peer's namespace after PeerIsFree has switched.
    const int nl = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (nl < 0) return false;
    bool ok = send(nl, request, length, 0) == static_cast<ssize_t>(length);
    if (ok) {
        const ssize_t r = recv(nl, answer.data(), answer.size(), 0);
        ok = r > 0;
        got = ok ? static_cast<std::size_t>(r) : 0;
    }
    close(nl);
    return ok;
}

// Asks for one link by index and copies the needed attributes out of the answer. On any failure
// found stays false, which the callers treat as a refusal.
LinkInfo QueryLink(int index) {
    struct {
        nlmsghdr header;
        ifinfomsg info;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
    request.header.nlmsg_type = RTM_GETLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.info.ifi_family = AF_UNSPEC;
    request.info.ifi_index = index;
    // One buffer shared by all calls, so nothing may keep a pointer into it; the values are copied
    // into link before returning.
    static std::array<char, 16384> answer;
    std::size_t got = 0;
    LinkInfo link;
    if (!Ask(&request, request.header.nlmsg_len, answer, got)) return link;
    const auto* header = reinterpret_cast<const nlmsghdr*>(answer.data());
    // The kernel reports a failure, such as an unknown index, as a message of another type, so it
    // ends here too.
    if (!NLMSG_OK(header, got) || header->nlmsg_type != RTM_NEWLINK) return link;
    link.found = true;
    const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(header));
    int left = static_cast<int>(IFLA_PAYLOAD(header));
    for (const rtattr* a = IFLA_RTA(info); RTA_OK(a, left); a = RTA_NEXT(a, left)) {
        const void* data = RTA_DATA(a);
        if (a->rta_type == IFLA_MASTER && RTA_PAYLOAD(a) >= 4) {
            std::memcpy(&link.master, data, 4);
        } else if (a->rta_type == IFLA_LINK && RTA_PAYLOAD(a) >= 4) {
            std::memcpy(&link.peer_index, data, 4);
        } else if (a->rta_type == IFLA_LINK_NETNSID && RTA_PAYLOAD(a) >= 4) {
            std::memcpy(&link.peer_nsid, data, 4);
        } else if (a->rta_type == IFLA_LINKINFO) {
            // The link kind sits one level down, in attributes nested inside this one, and they
            // are walked with their own remaining length.
            int inner = static_cast<int>(RTA_PAYLOAD(a));
            for (const auto* b = static_cast<const rtattr*>(data); RTA_OK(b, inner);
                 b = RTA_NEXT(b, inner)) {
                if (b->rta_type == IFLA_INFO_KIND) {
                    // The comparison runs over the payload's length, so a shorter kind such as
                    // "ve" would match as a prefix; the length test rules that out. A payload of
                    // five bytes includes the NUL and so must match exactly.
                    link.veth = std::strncmp(static_cast<const char*>(RTA_DATA(b)), "veth",
                                             RTA_PAYLOAD(b)) == 0 &&
                                RTA_PAYLOAD(b) >= 4;
                }
            }
        }
    }
    return link;
}

// The id this namespace gives the namespace behind fd, or -1 when it has none.
std::int32_t NamespaceId(int fd) {
    // The padding puts the attribute on the four-byte boundary netlink requires after the one-byte
    // rtgenmsg. The whole request is 16 + 1 + 3 + 4 + 4 = 28 bytes.
    struct {
        nlmsghdr header;
        rtgenmsg family;
        char pad[3];
        rtattr attribute;
        std::uint32_t fd;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETNSID;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.family.rtgen_family = AF_UNSPEC;
    request.attribute.rta_len = RTA_LENGTH(sizeof(std::uint32_t));
    request.attribute.rta_type = NETNSA_FD;
    request.fd = static_cast<std::uint32_t>(fd);
    static std::array<char, 16384> answer;
    std::size_t got = 0;
    if (!Ask(&request, sizeof request, answer, got)) return -1;
    const auto* header = reinterpret_cast<const nlmsghdr*>(answer.data());
    if (!NLMSG_OK(header, got) || header->nlmsg_type != RTM_NEWNSID) return -1;
    int left = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof(rtgenmsg)));
    const auto* a = reinterpret_cast<const rtattr*>(static_cast<const char*>(NLMSG_DATA(header)) +
                                                    NLMSG_ALIGN(sizeof(rtgenmsg)));
    for (; RTA_OK(a, left); a = RTA_NEXT(a, left)) {
        if (a->rta_type == NETNSA_NSID && RTA_PAYLOAD(a) >= 4) {
            std::int32_t id = -1;
            std::memcpy(&id, RTA_DATA(a), 4);
            return id;
        }
    }
    return -1;
}

// Frames written on a veth end at its peer unless that peer is a bridge, bond or switch port,
// so the peer is looked at too, in its own namespace: it must be one `ip netns` made (anything
// else, such as a container's link to the host, is refused without looking further).
bool PeerIsFree(const LinkInfo& own, std::string& why) {
    // With the peer in this namespace, its index can be looked up directly and no switch is
    // needed.
    if (own.peer_nsid < 0) {
        const LinkInfo peer = QueryLink(own.peer_index);
        if (!peer.found || peer.master != 0) {
            why = "the peer is part of a bridge or bond";
            return false;
        }
        return true;
    }
    DIR* dir = opendir("/run/netns");
    if (dir == nullptr) {
        why = "the peer is in a namespace not made by ip netns";
        return false;
    }
    // The way back. It is opened before any switch, and without it the loop below does not enter
    // the peer's namespace at all.
    const int home = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    bool found = false;
    bool entered = false;
    bool free = false;
    int enter_error = 0;
    while (const dirent* item = readdir(dir)) {
        if (item->d_name[0] == '.') continue;
        const std::string path = std::string("/run/netns/") + item->d_name;
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        // The peer's id is zero or more at this point, so the -1 of a namespace without an id
        // cannot match it.
        found = NamespaceId(fd) == own.peer_nsid;
        if (found && (home < 0 || setns(fd, CLONE_NEWNET) != 0)) {
            // Kept at once, because later calls may overwrite errno before the reason is put into
            // words.
            enter_error = home < 0 ? EBADF : errno;
        }
        if (found && enter_error == 0) {
            entered = true;
            const LinkInfo peer = QueryLink(own.peer_index);
            free = peer.found && peer.master == 0;
            // Going on from the peer's namespace would make later lookups, such as the name check
            // after the bind, answer for the wrong one, so the program ends here.
            if (setns(home, CLONE_NEWNET) != 0) {
                std::fprintf(stderr, "frame_sender: cannot come back to its namespace\n");
                std::exit(1);
            }
        }
        close(fd);
        // The first namespace with the right id settles the matter, whether or not it could be
        // entered.
        if (found) break;
    }
    closedir(dir);
    if (home >= 0) close(home);
    if (!found) {
        why = "the peer is in a namespace not made by ip netns";
    } else if (!entered) {
        why =
            std::string("cannot look at the peer in its namespace: ") + std::strerror(enter_error);
    } else if (!free) {
        why = "the peer is part of a bridge or bond";
    }
    // The frames are allowed only when the peer was located, looked at and found without a master;
    // a question that could not be answered counts as a refusal.
    return found && entered && free;
}

// The driver is asked twice (ethtool and rtnetlink), both through the kernel in the socket's
// own namespace, so no sysfs mounted for another namespace can mislead the check.
bool CheckVeth(int fd, const std::string& iface, int& index, std::string& why) {
    ifreq request{};
    // The extra byte is the closing NUL; ParseOptions has already refused names too long for this
    // field.
    std::memcpy(request.ifr_name, iface.c_str(), iface.size() + 1);
    if (ioctl(fd, SIOCGIFINDEX, &request) != 0) {
        why = "no interface " + iface + ": " + std::strerror(errno);
        return false;
    }
    // Saved before the next request, because ifr_data shares its storage with ifr_ifindex in the
    // same union and overwrites it. The name lies outside the union and is reused.
    index = request.ifr_ifindex;
    ethtool_drvinfo info{};
    info.cmd = ETHTOOL_GDRVINFO;
    request.ifr_data = reinterpret_cast<char*>(&info);
    if (ioctl(fd, SIOCETHTOOL, &request) != 0) {
        why = iface + " is not a veth (no driver information: " + std::strerror(errno) + ")";
        return false;
    }
    if (std::strncmp(info.driver, "veth", sizeof info.driver) != 0) {
        why = iface + " is not a veth (driver " + std::string(info.driver) + ")";
        return false;
    }
    const LinkInfo own = QueryLink(index);
    if (!own.found || !own.veth) {
        why = iface + " is not a veth link";
        return false;
    }
    if (own.master != 0) {
        why = iface + " is part of a bridge or bond";
        return false;
    }
    return PeerIsFree(own, why);
}

// The monotonic clock does not jump when the system time is set, so neither the pace nor the
// measured duration does.
std::uint64_t Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * kNanos + static_cast<std::uint64_t>(t.tv_nsec);
}

// Frame k is due k / rate seconds after the start; split so that neither product overflows.
std::uint64_t Deadline(std::uint64_t start, std::uint64_t k, std::uint64_t rate) {
    // At 1000 frames a second, frame 2500 is due at 2 s plus 500 * 10^9 / 1000 ns, that is 2.5 s
    // after the start.
    return start + (k / rate) * kNanos + (k % rate) * kNanos / rate;
}

// How many frames should have gone out by now; now must not lie before start. The 1 is for frame
// 0, due at the start itself. At 1000 frames a second and 2.5 ms elapsed, the result is 2 + 1 = 3:
// frames 0, 1 and 2.
std::uint64_t DueBy(std::uint64_t start, std::uint64_t now, std::uint64_t rate) {
    const std::uint64_t elapsed = now - start;
    return (elapsed / kNanos) * rate + (elapsed % kNanos) * rate / kNanos + 1;
}

void SleepUntil(std::uint64_t when) {
    timespec t{};
    t.tv_sec = static_cast<time_t>(when / kNanos);
    t.tv_nsec = static_cast<long>(when % kNanos);
    // The time is absolute, so sleeping again after a signal does not lengthen the wait, and a
    // moment already past returns at once. A stop request ends it early.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR && !g_stop) {
    }
}

// The messages point into iov, and iov into frames, so a Sender must stay where it is between Put
// and Flush.
struct Sender {
    int fd = -1;
    std::array<std::array<std::uint8_t, kMaxSize>, kBatch> frames{};
    std::array<iovec, kBatch> iov{};
    std::array<mmsghdr, kBatch> messages{};

    void Put(std::size_t slot, const Mac& dest, const Mac& source, std::uint32_t size) {
        // Only the 14 header bytes are ever written; the payload stays zero from the
        // initialisation, even when slots are reused with other sizes.
        std::uint8_t* frame = frames[slot].data();
        std::memcpy(frame, dest.data(), 6);
        std::memcpy(frame + 6, source.data(), 6);
        frame[12] = static_cast<std::uint8_t>(kEtherType >> 8);
        frame[13] = static_cast<std::uint8_t>(kEtherType & 0xFF);
        iov[slot].iov_base = frame;
        iov[slot].iov_len = size;
        messages[slot] = mmsghdr{};
        messages[slot].msg_hdr.msg_iov = &iov[slot];
        messages[slot].msg_hdr.msg_iovlen = 1;
    }

    // Sends slots 0..n-1; false on a hard error. A full queue is waited out, never skipped,
    // so that a plan arrives whole.
    bool Flush(std::size_t n) {
        std::size_t done = 0;
        while (done < n) {
            const int r = sendmmsg(fd, messages.data() + done, static_cast<unsigned>(n - done), 0);
            if (r > 0) {
                // The kernel may take only part of a batch. If it takes 100 of 128, the next call
                // starts at slot 100 with the 28 left, which keeps the order and sends nothing
                // twice.
                done += static_cast<std::size_t>(r);
            } else if (r < 0 && (errno == ENOBUFS || errno == EAGAIN)) {
                const timespec pause{0, 50'000};
                nanosleep(&pause, nullptr);
            } else if (r < 0 && errno == EINTR) {
                // A signal that did not ask to stop just leads to another try.
                if (g_stop) return false;
            } else {
                std::fprintf(stderr, "frame_sender: send: %s\n", std::strerror(errno));
                return false;
            }
        }
        return true;
    }
};

// With 35 sources from number 1, frame 34 gets number 35 and the address 02:00:00:00:00:23, and
// frame 35 starts over at 02:00:00:00:00:01. The address depends only on k, so batch boundaries do
// not disturb the rotation.
Mac BulkSource(std::uint64_t k, std::uint32_t sources, std::uint32_t first) {
    const auto n = static_cast<std::uint32_t>(k % sources) + first;
    return {0x02,
            0x00,
            static_cast<std::uint8_t>(n >> 24),
            static_cast<std::uint8_t>(n >> 16),
            static_cast<std::uint8_t>(n >> 8),
            static_cast<std::uint8_t>(n & 0xFF)};
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);

    if (options.cpu >= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(options.cpu, &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) {
            std::fprintf(stderr, "frame_sender: cpu %d: %s\n", options.cpu, std::strerror(errno));
            return 1;
        }
    }

    // Protocol 0: the socket only sends, the kernel hands it nothing to read.
    static Sender sender;
    // Opened before the check because CheckVeth sends its ioctls through this socket, which ties
    // the answers to the namespace the frames will leave from.
    sender.fd = socket(AF_PACKET, SOCK_RAW, 0);
    if (sender.fd < 0) {
        std::fprintf(stderr, "frame_sender: packet socket: %s (needs CAP_NET_RAW)\n",
                     std::strerror(errno));
        return 1;
    }
    int index = 0;
    std::string why;
    if (!CheckVeth(sender.fd, options.iface, index, why)) {
        std::fprintf(stderr, "frame_sender: refusing: %s\n", why.c_str());
        return 1;
    }
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_ifindex = index;
    if (bind(sender.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "frame_sender: bind %s: %s\n", options.iface.c_str(),
                     std::strerror(errno));
        return 1;
    }
    // The name could have moved to another link between the check and the bind.
    char bound[IF_NAMESIZE] = {};
    if (if_indextoname(static_cast<unsigned>(index), bound) == nullptr || options.iface != bound) {
        std::fprintf(stderr, "frame_sender: refusing: %s changed under us\n",
                     options.iface.c_str());
        return 1;
    }
    const int one = 1;
    // Frames skip the interface's queueing discipline. The result is not looked at: if the option
    // is refused, they take the ordinary path through it.
    setsockopt(sender.fd, SOL_PACKET, PACKET_QDISC_BYPASS, &one, sizeof one);

    // The flags are zero, without SA_RESTART, so an interrupted send returns EINTR and Flush gets
    // to see the stop flag. Installed before the --start-at wait, so that a signal can end that
    // wait as well.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    std::uint64_t total = options.bulk ? options.count : 0;
    // Adds nothing in bulk mode, where entries is 0.
    for (std::size_t e = 0; e < options.entries; ++e) total += options.plan[e].count;

    if (options.start_at != 0) {
        timespec at{};
        at.tv_sec = static_cast<time_t>(options.start_at / kNanos);
        at.tv_nsec = static_cast<long>(options.start_at % kNanos);
        while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr) == EINTR && !g_stop) {
        }
    }
    // Taken after the wait, since both the schedule and the reported duration count from here.
    const std::uint64_t start = Now();
    std::uint64_t sent = 0;
    std::uint64_t bytes = 0;
    std::size_t entry = 0;
    std::uint64_t entry_sent = 0;
    bool ok = true;
    // With --pace-us, the sender sleeps until a step's frames are due, then sends them.
    std::uint64_t step = options.rate * options.pace_us / 1000000;
    // A rate of 372000 with 1000 microseconds gives steps of 372 frames, sent as batches of 128,
    // 128 and 116. A rate of 100 would give 0, as does leaving out --pace-us, and then each frame
    // is its own step.
    if (step == 0) step = 1;
    while (sent < total && !g_stop && ok) {
        std::uint64_t room = kBatch;
        if (options.rate > 0) {
            const std::uint64_t now = Now();
            const std::uint64_t due = DueBy(start, now, options.rate);
            if (due <= sent) {
                // Sleeps until the last frame of the step is due, so that the whole step can go
                // out together. Near the end it waits for the last frame of the run instead of for
                // frames that do not exist.
                const std::uint64_t wake = sent + step - 1 < total ? sent + step - 1 : total - 1;
                SleepUntil(Deadline(start, wake, options.rate));
                // The clock is read again instead of assuming the frames are due: a signal may
                // have cut the sleep short, and both time formulas round down.
                continue;
            }
            // After a late wake-up more than one batch can be due; the loop then sends batch after
            // batch without sleeping until it has caught up.
            room = due - sent < room ? due - sent : room;
        }
        if (total - sent < room) room = total - sent;
        std::size_t n = 0;
        std::uint64_t batch_bytes = 0;
        for (; n < room; ++n) {
            if (options.bulk) {
                sender.Put(n, options.dest, BulkSource(sent + n, options.sources, options.first),
                           options.size);
                batch_bytes += options.size;
            } else {
                // A loop rather than a single step, so that entries with a count of 0 are passed
                // over. It cannot run off the plan: room never exceeds the frames left, and total
                // is the sum of all counts.
                while (entry_sent == options.plan[entry].count) {
                    ++entry;
                    entry_sent = 0;
                }
                const Entry& item = options.plan[entry];
                const std::uint32_t size = item.size != 0 ? item.size : options.size;
                sender.Put(n, item.dest, item.source, size);
                batch_bytes += size;
                ++entry_sent;
            }
        }
        ok = sender.Flush(n);
        if (ok) {
            // A batch counts only once Flush has sent all of it. This also moves the bulk
            // numbering and the schedule on to the next frame.
            sent += n;
            bytes += batch_bytes;
        }
    }
    const double seconds = static_cast<double>(Now() - start) / 1e9;
    // Its own CPU time after the figures the scripts already read: the kernel charges the
    // receiving side of a veth pair to the sender.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto secondsOf = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    std::printf(
        "sent %llu frames (%llu bytes) in %.3f s, %.0f frames/s cpu_user %.3f cpu_sys %.3f\n",
        static_cast<unsigned long long>(sent), static_cast<unsigned long long>(bytes), seconds,
        seconds > 0 ? static_cast<double>(sent) / seconds : 0.0, secondsOf(usage.ru_utime),
        secondsOf(usage.ru_stime));
    // A run cut short by a signal or a failed send exits with 1, so a script can tell that not
    // every frame was sent. A total of 0 counts as complete.
    return sent == total ? 0 : 1;
}
