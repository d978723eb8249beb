#pragma once
// One frame as a capture hands it up, and the callback that batch delivery calls.

#include <cstdint>

struct CapturedPacket {
    int64_t Seconds;
    int32_t Nanoseconds;      // 0 to 999 999 999
    uint32_t CapturedLength;  // bytes at Data: at most the snapshot length
    uint32_t WireLength;      // length on the wire, never less than CapturedLength
    const uint8_t* Data;      // good until the next read from the same capture
};

using PacketHandler = void (*)(void* user, const CapturedPacket& packet);

// Addresses, type and a little payload: all that counting stations needs.
constexpr uint32_t CaptureSnapLength = 64;

// A live frame's header as the counting needs it, written straight from libpcap's callback:
// one step less than a CapturedPacket handed to a handler. Sixteen bytes, as two words:
//   bytes 0..7  - 6 (the address's length), the source address (frame bytes 6..11), 0;
//                 all 0 when the frame is too short to hold a source address;
//   bytes 8..11 - the length on the wire (0 without a source address);
//   byte 12     - 1 when the destination is ff:ff:ff:ff:ff:ff; bytes 13..15 - 0.
struct EthernetSummary {
    unsigned char Bytes[16];
};
