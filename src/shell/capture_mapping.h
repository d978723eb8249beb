#pragma once
// A captured Ethernet frame as the monitor counts it: its sender, its length on the wire,
// whether it went to everyone and the errors its capture tells; and the link it came over.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "capture/packet.h"
#include "traffic/frame.h"
#include "traffic/frame_source.h"

// A captured network's link: the first of the two speeds that a link can have (beyond
// MaxLinkSpeedMbit, its bytes a second would overflow), else 10 Mbit/s. Each frame costs 24
// bytes on the wire beyond its length: the preamble, the FCS and the gap after it.
inline LinkProperties CapturedLink(int64_t mbit, int64_t otherMbit = 0) {
    const auto possible = [](int64_t m) { return m > 0 && m <= int64_t{MaxLinkSpeedMbit}; };
    const int64_t speed = possible(mbit) ? mbit : possible(otherMbit) ? otherMbit : 10;
    return {speed * 125'000, 24, true};
}

// An Ethernet header: both addresses and the type. A captured frame shorter than this is no
// station's and went to nobody in particular: it counts in the totals and as a fragment.
constexpr uint32_t EthernetHeaderLength = 14;

// A frame's header as the counting needs it: the sender as a Frame's first word (its length
// byte, six address bytes, padding), 0 when the frame is too short to hold a whole header;
// and whether it went to everyone.
struct FrameHeaderWords {
    uint64_t Station;
    bool Broadcast;
};

inline FrameHeaderWords MapFrameHeader(const uint8_t* d, uint32_t capturedLength) {
    static_assert(offsetof(Frame, Station) == 0 && offsetof(StationAddress, length) == 0 &&
                  offsetof(StationAddress, text) == 1);
    FrameHeaderWords h{0, false};
    if (capturedLength < EthernetHeaderLength) return h;
    uint32_t high;
    uint16_t low;
    std::memcpy(&high, d + 6, 4);
    std::memcpy(&low, d + 10, 2);
    if constexpr (std::endian::native == std::endian::little) {
        h.Station = 6 | uint64_t{high} << 8 | uint64_t{low} << 40;
    } else {
        h.Station = uint64_t{6} << 56 | uint64_t{high} << 24 | uint64_t{low} << 8;
    }
    uint32_t first;
    uint16_t second;
    std::memcpy(&first, d, 4);
    std::memcpy(&second, d + 4, 2);
    h.Broadcast = first == 0xFFFFFFFFu && second == 0xFFFFu;
    return h;
}

// A frame's receiver as a Frame's first word (as FrameHeaderWords' Station), 0 when it is a
// group address (broadcast, multicast: no one station's) or the frame is too short for a
// header. Received counts are a unicast frame's.
inline uint64_t ReceiverWord(const uint8_t* d, uint32_t capturedLength) {
    if (capturedLength < EthernetHeaderLength || (d[0] & 1) != 0) return 0;
    uint32_t high;
    uint16_t low;
    std::memcpy(&high, d, 4);
    std::memcpy(&low, d + 4, 2);
    if constexpr (std::endian::native == std::endian::little) {
        return 6 | uint64_t{high} << 8 | uint64_t{low} << 40;
    } else {
        return uint64_t{6} << 56 | uint64_t{high} << 24 | uint64_t{low} << 8;
    }
}

// A frame's errors are only what its capture says (a pcapng block's flags, a bad FCS): a
// host's capture is taken before the padding, so a short frame there is an ordinary one. A
// frame too short for its header has no station, and is a fragment. Its Length is its length
// on the wire either way, for the totals.
//
// The frame is built in two registers and written with two whole-word stores: built field by
// field in memory, it was read back whole while the narrow stores were still in flight, which
// stalls the load on every frame.
inline void MapCapturedFrame(const CapturedPacket& packet, Frame& out) {
    static_assert(sizeof(Frame) == 16 && offsetof(Frame, Length) == 8 &&
                  offsetof(Frame, Broadcast) == 12 && offsetof(Frame, Fragment) == 13 &&
                  offsetof(Frame, CrcError) == 14 && offsetof(Frame, AlignError) == 15);
    const FrameHeaderWords h = MapFrameHeader(packet.Data, packet.CapturedLength);
    uint64_t rest = packet.WireLength;  // Length, then the four flags
    const uint8_t errors = packet.Errors;
    const bool fragment = h.Station == 0 || (errors & PacketLengthError) != 0;
    const bool crc = (errors & PacketCrcError) != 0;
    const bool align = (errors & PacketAlignError) != 0;
    if constexpr (std::endian::native == std::endian::little) {
        rest |= uint64_t{h.Broadcast} << 32 | uint64_t{fragment} << 40 | uint64_t{crc} << 48 |
                uint64_t{align} << 56;
    } else {
        rest = rest << 32 | uint64_t{h.Broadcast} << 24 | uint64_t{fragment} << 16 |
               uint64_t{crc} << 8 | uint64_t{align};
    }
    std::memcpy(reinterpret_cast<unsigned char*>(&out), &h.Station, 8);
    std::memcpy(reinterpret_cast<unsigned char*>(&out) + 8, &rest, 8);
}

inline Frame MapCapturedFrame(const CapturedPacket& packet) {
    Frame f;
    MapCapturedFrame(packet, f);
    return f;
}
