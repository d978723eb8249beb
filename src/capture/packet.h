#pragma once
// One frame as a capture hands it up, and the callback that batch delivery calls.

#include <cstdint>

// A frame's link-layer errors, as the capture itself tells them: a pcapng packet block's flags
// (CRC, too long or too short, unaligned), or an FCS the capture carries that does not match.
enum PacketErrors : uint8_t {
    PacketCrcError = 1,
    PacketLengthError = 2,
    PacketAlignError = 4,
};

struct CapturedPacket {
    int64_t Seconds;
    int32_t Nanoseconds;  // 0 to 999 999 999
    // Bytes at Data: at most the snapshot length. A frame whose capture carries its FCS comes
    // without it, in both lengths: the FCS is checked, not counted.
    uint32_t CapturedLength;
    uint32_t WireLength;  // length on the wire, never less than CapturedLength
    const uint8_t* Data;  // good until the next read from the same capture
    uint8_t Errors;       // PacketErrors; always 0 for a live capture
};

using PacketHandler = void (*)(void* user, const CapturedPacket& packet);

// Addresses, type and a little payload: all that counting stations needs.
constexpr uint32_t CaptureSnapLength = 64;
