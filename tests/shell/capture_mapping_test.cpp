// A captured frame as the monitor counts it: the sender from bytes 6 to 11, the wire length,
// broadcasts, and runts as fragments for files only.
#include "shell/capture_mapping.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Destination, source and a type, then filler.
Bytes Header(std::array<uint8_t, 6> destination, std::array<uint8_t, 6> source) {
    Bytes b(destination.begin(), destination.end());
    b.insert(b.end(), source.begin(), source.end());
    b.push_back(0x88);
    b.push_back(0xB5);
    for (int i = 0; i < 50; ++i) b.push_back(0xEE);
    return b;
}

constexpr std::array<uint8_t, 6> Everyone = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::array<uint8_t, 6> Sender = {0x02, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
constexpr std::array<uint8_t, 6> Peer = {0x00, 0x00, 0x0C, 0x07, 0xAC, 0x01};

std::string Hex(std::string_view s) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (char c : s) {
        out.push_back(digits[static_cast<uint8_t>(c) >> 4]);
        out.push_back(digits[static_cast<uint8_t>(c) & 15]);
    }
    return out;
}

TEST(CaptureMapping, FromTheHeaderBytes) {
    struct Case {
        const char* what;
        Bytes data;
        uint32_t captured;
        uint32_t wire;
        bool countRunts;
        const char* station;  // hexadecimal, "" for none
        uint32_t length;
        bool broadcast;
        bool fragment;
    };
    const Case cases[] = {
        {"unicast", Header(Peer, Sender), 64, 1514, true, "021B2C3D4E5F", 1514, false, false},
        {"the sender, not the destination", Header(Sender, Peer), 64, 60, true, "00000C07AC01", 60,
         false, false},
        {"broadcast", Header(Everyone, Sender), 64, 342, true, "021B2C3D4E5F", 342, true, false},
        {"multicast is not broadcast", Header({0x01, 0x00, 0x5E, 0x00, 0x00, 0xFB}, Sender), 64, 90,
         true, "021B2C3D4E5F", 90, false, false},
        {"one bit short of broadcast", Header({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, Sender), 64, 90,
         true, "021B2C3D4E5F", 90, false, false},
        {"all-ones except the first byte", Header({0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, Sender), 64,
         90, true, "021B2C3D4E5F", 90, false, false},
        {"the wire length, not the captured one", Header(Peer, Sender), 14, 9000, true,
         "021B2C3D4E5F", 9000, false, false},
        {"an offloaded frame beyond 64 KiB", Header(Peer, Sender), 64, 200000, false,
         "021B2C3D4E5F", 200000, false, false},
        {"a file's runt is a fragment", Header(Peer, Sender), 59, 59, true, "021B2C3D4E5F", 59,
         false, true},
        {"sixty bytes is no runt", Header(Peer, Sender), 60, 60, true, "021B2C3D4E5F", 60, false,
         false},
        {"a live runt is left to the interface", Header(Peer, Sender), 42, 42, false,
         "021B2C3D4E5F", 42, false, false},
        {"a broadcast runt", Header(Everyone, Sender), 42, 42, true, "021B2C3D4E5F", 42, true,
         true},
        {"twelve bytes hold the sender", Header(Peer, Sender), 12, 12, true, "021B2C3D4E5F", 12,
         false, true},
        {"eleven bytes hold no sender", Header(Everyone, Sender), 11, 11, true, "", 0, true, true},
        {"six bytes still tell a broadcast", Header(Everyone, Sender), 6, 60, true, "", 0, true,
         false},
        {"five bytes tell nothing", Header(Everyone, Sender), 5, 5, true, "", 0, false, true},
        {"nothing captured", Bytes{}, 0, 0, false, "", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the captured bytes exist, so that a read past them shows under the sanitizer.
        const Bytes captured(c.data.begin(), c.data.begin() + c.captured);
        const CapturedPacket packet{1767225600, 5, c.captured, c.wire,
                                    captured.empty() ? nullptr : captured.data()};
        const Frame f = MapCapturedFrame(packet, c.countRunts);
        EXPECT_EQ(Hex(f.Station.View()), c.station);
        EXPECT_EQ(f.Station.length, c.station[0] == '\0' ? 0 : 6);
        EXPECT_EQ(f.Length, c.length);
        EXPECT_EQ(f.Broadcast, c.broadcast);
        EXPECT_EQ(f.Fragment, c.fragment);
        EXPECT_FALSE(f.CrcError);
        EXPECT_FALSE(f.AlignError);
    }
}

}  // namespace
