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
