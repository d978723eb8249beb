/*
 * Lists interfaces through libpcap and reads their type, speed, error counters and state from
 * small sysfs files. A sysfs read goes through BuildPath, which refuses unusable names, and
 * ReadValue, which opens, reads and trims one short file; ParseUnsigned then turns decimal text
 * into a number. Nothing is kept between calls, so each answer is a fresh look. Failures come back
 * as plain values (0, false, Valid unset, Gone), and only the listing gives an error text.
 */
#include "capture/interfaces.h"

#include <fcntl.h>
#include <net/if.h>
#include <pcap/pcap.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t PathCapacity = 512;
// Every file read here holds one number or one word.
constexpr std::size_t ValueCapacity = 64;

// An interface name as a single path component: nothing that could reach outside the
// interface's own folder.
bool UsableName(std::string_view iface) {
    // IFNAMSIZ counts the closing NUL, so a name of exactly that length is already too long.
    if (iface.empty() || iface.size() >= IFNAMSIZ || iface == "." || iface == "..") return false;
    for (const char c : iface)
        if (c == '/' || c == '\0') return false;
    return true;
}

// root/iface[/leaf] as a C string; false when it does not fit.
bool BuildPath(std::string_view root, std::string_view iface, std::string_view leaf,
               char (&path)[PathCapacity]) {
    // A NUL inside root would end the C string early and open some other, shorter path.
    if (!UsableName(iface) || root.find('\0') != std::string_view::npos) return false;
    // The closing NUL is not counted, hence >= below. "/sys/class/net", "eth0" and "speed" need 14
    // + 1 + 4 + 1 + 5 = 25 and take 26 bytes.
    const std::size_t need = root.size() + 1 + iface.size() + (leaf.empty() ? 0 : 1 + leaf.size());
    if (need >= PathCapacity) return false;
    char* p = path;
    std::memcpy(p, root.data(), root.size());
    p += root.size();
    *p++ = '/';
    std::memcpy(p, iface.data(), iface.size());
    p += iface.size();
    if (!leaf.empty()) {
        *p++ = '/';
        std::memcpy(p, leaf.data(), leaf.size());
        p += leaf.size();
    }
    *p = '\0';
    return true;
}

// The file's text without surrounding white space; false when it cannot be read whole.
bool ReadValue(std::string_view root, std::string_view iface, std::string_view leaf,
               char (&text)[ValueCapacity], std::string_view& value) {
    char path[PathCapacity];
    if (!BuildPath(root, iface, leaf, path)) return false;
    int fd;
    // O_NONBLOCK keeps the open from waiting should the path name a FIFO; an open broken off by a
    // signal is tried again.
    do fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    std::size_t filled = 0;
    bool ok = true;
    for (;;) {
        // One read may give only part of the text, so reading goes on until a read returns 0, the
        // end of the file.
        const ssize_t n = read(fd, text + filled, sizeof text - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;  // e.g. EINVAL from a speed the driver does not know
        if (n <= 0) break;
        filled += static_cast<std::size_t>(n);
        // A full buffer is refused even if the file ends right there, so the longest text accepted
        // is 63 bytes. Going on would ask for 0 bytes, and the 0 returned would pass for the
        // file's end.
        if (filled == sizeof text) {
            ok = false;  // longer than any value these files hold
            break;
        }
    }
    close(fd);
    if (!ok) return false;
    std::size_t begin = 0, end = filled;
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t' || text[begin] == '\n'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\n'))
        --end;
    // The view points into the caller's text array and is good only as long as that array is. A
    // file with only white space gives true and an empty value.
    value = std::string_view(text + begin, end - begin);
    return true;
}

// Digits only: a sign, a space or an empty string fails, and value is then left as it was.
bool ParseUnsigned(std::string_view s, uint64_t& value) {
    if (s.empty()) return false;
    uint64_t v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
        // 18446744073709551615 still fits; with a last digit of 6 the addition overflows and the
        // text is refused instead of wrapping to 0.
        if (__builtin_mul_overflow(v, 10u, &v) ||
            __builtin_add_overflow(v, static_cast<uint64_t>(c - '0'), &v))
            return false;
    }
    value = v;
    return true;
}

bool ReadCounter(std::string_view root, std::string_view iface, std::string_view leaf,
                 uint64_t& value) {
    char text[ValueCapacity];
    std::string_view s;
    return ReadValue(root, iface, leaf, text, s) && ParseUnsigned(s, value);
}

}  // namespace

// tcpdump's words for libpcap's flags, in its order.
std::string StatusText(bpf_u_int32 flags) {
    // The unknown connection status is itself the value 0, so without this return no flags at all
    // would read "none, Connection status unknown".
    if (flags == 0) return {};
    std::string text;
    const auto add = [&text](const char* word) {
        if (!text.empty()) text += ", ";
        text += word;
    };
    if ((flags & PCAP_IF_UP) != 0) add("Up");
    if ((flags & PCAP_IF_RUNNING) != 0) add("Running");
    if ((flags & PCAP_IF_LOOPBACK) != 0) add("Loopback");
    if ((flags & PCAP_IF_WIRELESS) != 0) add("Wireless");
    // Set before the connection words are added, since these follow "none" as they would any other
    // word.
    if (text.empty()) text = "none";
    const bool wireless = (flags & PCAP_IF_WIRELESS) != 0;
    switch (flags & PCAP_IF_CONNECTION_STATUS) {
        case PCAP_IF_CONNECTION_STATUS_UNKNOWN:
            text += wireless ? ", Association status unknown" : ", Connection status unknown";
            break;
        case PCAP_IF_CONNECTION_STATUS_CONNECTED:
            text += wireless ? ", Associated" : ", Connected";
            break;
        case PCAP_IF_CONNECTION_STATUS_DISCONNECTED:
            text += wireless ? ", Not associated" : ", Disconnected";
            break;
        // Where a connection status does not apply, as on a loopback, nothing is added.
        default:
            break;
    }
    return text;
}

std::vector<InterfaceInfo> ListInterfaces(std::string& error, std::string_view sysfsRoot) {
    std::vector<InterfaceInfo> list;
    error.clear();
    char errbuf[PCAP_ERRBUF_SIZE] = "";
    pcap_if_t* all = nullptr;
    if (pcap_findalldevs(&all, errbuf) != 0) {
        // libpcap's own message goes first; the fixed text makes sure a failure never leaves error
        // empty, which would look like a system without interfaces.
        error = errbuf[0] != '\0' ? errbuf : "the interfaces cannot be listed";
        return list;
    }
    for (const pcap_if_t* d = all; d != nullptr; d = d->next) {
        InterfaceInfo info;
        info.Name = d->name != nullptr ? d->name : "";
        info.Description = d->description != nullptr ? d->description : "";
        info.Up = (d->flags & PCAP_IF_UP) != 0;
        info.Loopback = (d->flags & PCAP_IF_LOOPBACK) != 0;
        info.Status = StatusText(d->flags);
        info.Ethernet = IsEthernetInterface(info.Name, sysfsRoot);
        list.push_back(std::move(info));
    }
    // The entries hold their own copies of the strings, so libpcap's list can go.
    pcap_freealldevs(all);
    return list;
}

bool IsEthernetInterface(std::string_view iface, std::string_view sysfsRoot) {
    uint64_t type = 0;
    // The bound comes before the cast, so that a huge number cannot be cut down to an int that
    // happens to match an Ethernet type.
    if (!ReadCounter(sysfsRoot, iface, "type", type) || type > 0xFFFF) return false;
    return IsEthernetHardwareType(static_cast<int>(type));
}

int64_t ReadLinkSpeedMbit(std::string_view iface, std::string_view sysfsRoot) {
    char text[ValueCapacity];
    std::string_view s;
    if (!ReadValue(sysfsRoot, iface, "speed", text, s)) return 0;
    uint64_t speed = 0;
    // "-1" (unknown) and anything else that is not a plain positive number give 0.
    if (!ParseUnsigned(s, speed) || speed > static_cast<uint64_t>(INT64_MAX)) return 0;
    return static_cast<int64_t>(speed);
}

InterfaceErrorCounters ReadInterfaceErrors(std::string_view iface, std::string_view sysfsRoot) {
    InterfaceErrorCounters c{0, 0, 0, false};
    c.Valid = ReadCounter(sysfsRoot, iface, "statistics/rx_crc_errors", c.Crc) &&
              ReadCounter(sysfsRoot, iface, "statistics/rx_frame_errors", c.Frame) &&
              ReadCounter(sysfsRoot, iface, "statistics/rx_length_errors", c.Length);
    // Reading stops at the first counter that fails, so earlier ones may be filled already; they
    // are cleared, and a partial set never gets out.
    if (!c.Valid) c = InterfaceErrorCounters{0, 0, 0, false};
    return c;
}

InterfaceState ReadInterfaceState(std::string_view iface, std::string_view sysfsRoot) {
    char path[PathCapacity];
    if (!BuildPath(sysfsRoot, iface, "", path)) return InterfaceState::Gone;
    struct stat st;
    // stat follows symbolic links, which sysfs uses for its interface entries; lstat would see a
    // link, not a directory, and report Gone. This check comes first because the files' absence
    // alone would end in Up below.
    if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return InterfaceState::Gone;

    char text[ValueCapacity];
    std::string_view state;
    if (ReadValue(sysfsRoot, iface, "operstate", text, state)) {
        if (state == "up") return InterfaceState::Up;
        if (state != "unknown") return InterfaceState::Down;  // down, lowerlayerdown, dormant...
    }
    // No operstate to go by: the administrative flag, as "ip link" shows it.
    std::string_view flags;
    if (ReadValue(sysfsRoot, iface, "flags", text, flags)) {
        uint64_t value = 0;
        // At least one digit must follow the prefix; other text falls through to Up.
        if (flags.size() > 2 && flags[0] == '0' && (flags[1] == 'x' || flags[1] == 'X')) {
            for (const char c : flags.substr(2)) {
                const int digit = c >= '0' && c <= '9'   ? c - '0'
                                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                         : -1;
                // Checked before the shift, which would otherwise push the top four bits out.
                if (digit < 0 || value > (UINT64_MAX >> 4)) return InterfaceState::Up;
                value = value << 4 | static_cast<uint64_t>(digit);
            }
            // "0x1003" has the lowest bit, IFF_UP, set and gives Up; "0x1002" gives Down.
            return (value & IFF_UP) != 0 ? InterfaceState::Up : InterfaceState::Down;
        }
    }
    // Nothing readable says it is down; the capture itself reports any failure.
    return InterfaceState::Up;
}
