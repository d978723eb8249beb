#pragma once
// What the system says about network interfaces: the list for -D, and the link speed, error
// counters and state read from sysfs once a second. No capture or privilege is needed.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct InterfaceInfo {
    std::string Name;
    std::string Description;  // often empty
    bool Up;
    bool Loopback;
    // What tcpdump -D shows between brackets ("Up, Running, Connected", "none"); empty when
    // libpcap knows nothing of it.
    std::string Status;
    // libpcap captures Ethernet frames on it (its hardware type is Ethernet's, or the
    // loopback's, which libpcap shows as Ethernet): what a capture here can watch.
    bool Ethernet;
};

constexpr std::string_view SysfsNetRoot = "/sys/class/net";

// Empty with error set when libpcap cannot list them.
std::vector<InterfaceInfo> ListInterfaces(std::string& error,
                                          std::string_view sysfsRoot = SysfsNetRoot);
// The hardware types (ARPHRD_ETHER, ARPHRD_METRICOM, ARPHRD_LOOPBACK) that libpcap gives as
// Ethernet (DLT_EN10MB): the one link type every source and the kernel's program read.
inline bool IsEthernetHardwareType(int type) {
    return type == 1 || type == 23 || type == 772;
}
// From the interface's hardware type (sysfs "type"): false for one that is not there, a
// pseudo-device (any, nflog, dbus, bluetooth, usbmon) or another link (tun, radiotap, SLIP).
bool IsEthernetInterface(std::string_view iface, std::string_view sysfsRoot = SysfsNetRoot);

// Mbit/s, or 0 when unknown: unreadable (lo), not positive (virtio gives -1), not a number.
int64_t ReadLinkSpeedMbit(std::string_view iface, std::string_view sysfsRoot = SysfsNetRoot);

// The interface's receive error counters since it came to be: FCS errors (rx_crc_errors),
// alignment (rx_frame_errors), runts and giants (rx_length_errors). Valid only when all three
// were read.
struct InterfaceErrorCounters {
    uint64_t Crc;
    uint64_t Frame;
    uint64_t Length;
    bool Valid;
};
InterfaceErrorCounters ReadInterfaceErrors(std::string_view iface,
                                           std::string_view sysfsRoot = SysfsNetRoot);

// Gone: no such interface (never was, or removed). Down: operstate says so, or, where the
// driver does not report one (lo says "unknown"), the up flag is clear.
enum class InterfaceState { Up, Down, Gone };
InterfaceState ReadInterfaceState(std::string_view iface,
                                  std::string_view sysfsRoot = SysfsNetRoot);
