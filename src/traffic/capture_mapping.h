#pragma once
// A captured Ethernet frame as the monitor counts it: its sender, its length on the wire, and
// whether it went to everyone.

#include <cstdint>
#include <cstring>

#include "capture/packet.h"
#include "traffic/frame.h"

// The least an Ethernet frame has on the wire without its FCS: shorter ones are runts.
constexpr uint32_t MinimumFrameLength = 60;

// A frame too short to hold a source address has no station. A capture file has no error
// counters of its own, so there (countRunts) a frame shorter than 60 bytes counts as a
// fragment; a live capture leaves errors to the interface's counters.
inline Frame MapCapturedFrame(const CapturedPacket& packet, bool countRunts) {
    Frame f{};
    const uint8_t* d = packet.Data;
    if (packet.CapturedLength >= 12) {
        f.Station.length = 6;
        std::memcpy(f.Station.text, d + 6, 6);
        f.Length = packet.WireLength;
    }
    if (packet.CapturedLength >= 6) {
        uint32_t first;
        uint16_t rest;
        std::memcpy(&first, d, 4);
        std::memcpy(&rest, d + 4, 2);
        f.Broadcast = first == 0xFFFFFFFFu && rest == 0xFFFFu;
    }
    f.Fragment = countRunts && packet.WireLength < MinimumFrameLength;
    return f;
}
