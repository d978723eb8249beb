// A captured frame as the monitor counts it: the sender from bytes 6 to 11, the wire length,
// broadcasts, and errors only as the capture tells them, or for a frame too short for its
// header.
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
        uint8_t errors;       // what the capture says of the frame
        const char* station;  // hexadecimal, "" for none
        bool broadcast;
        bool fragment, crc, align;
    };
    constexpr uint8_t None = 0;
    const Case cases[] = {
        {"unicast", Header(Peer, Sender), 64, 1514, None, "021B2C3D4E5F", false, false, false,
         false},
        {"the sender, not the destination", Header(Sender, Peer), 64, 60, None, "00000C07AC01",
         false, false, false, false},
        {"broadcast", Header(Everyone, Sender), 64, 342, None, "021B2C3D4E5F", true, false, false,
         false},
        {"multicast is not broadcast", Header({0x01, 0x00, 0x5E, 0x00, 0x00, 0xFB}, Sender), 64, 90,
         None, "021B2C3D4E5F", false, false, false, false},
        {"one bit short of broadcast", Header({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, Sender), 64, 90,
         None, "021B2C3D4E5F", false, false, false, false},
        {"all-ones except the first byte", Header({0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, Sender), 64,
         90, None, "021B2C3D4E5F", false, false, false, false},
        {"the wire length, not the captured one", Header(Peer, Sender), 14, 9000, None,
         "021B2C3D4E5F", false, false, false, false},
        {"an offloaded frame beyond 64 KiB", Header(Peer, Sender), 64, 200000, None, "021B2C3D4E5F",
         false, false, false, false},
        // A host's capture is taken before the padding: short is not wrong.
        {"a short frame is an ordinary one", Header(Peer, Sender), 42, 42, None, "021B2C3D4E5F",
         false, false, false, false},
        {"a short broadcast", Header(Everyone, Sender), 42, 42, None, "021B2C3D4E5F", true, false,
         false, false},
        {"fourteen bytes hold the header", Header(Everyone, Sender), 14, 14, None, "021B2C3D4E5F",
         true, false, false, false},
        // Too short for a header: a fragment of nobody's, not even a broadcast.
        {"thirteen bytes hold no header", Header(Everyone, Sender), 13, 13, None, "", false, true,
         false, false},
        {"cut to ten bytes of a long frame", Header(Everyone, Sender), 10, 342, None, "", false,
         true, false, false},
        {"six bytes", Header(Everyone, Sender), 6, 60, None, "", false, true, false, false},
        {"nothing captured", Bytes{}, 0, 0, None, "", false, true, false, false},
        // What the capture says.
        {"a CRC error", Header(Peer, Sender), 64, 64, PacketCrcError, "021B2C3D4E5F", false, false,
         true, false},
        {"too long or too short", Header(Peer, Sender), 64, 64, PacketLengthError, "021B2C3D4E5F",
         false, true, false, false},
        {"unaligned", Header(Everyone, Sender), 64, 64, PacketAlignError, "021B2C3D4E5F", true,
         false, false, true},
        {"all three", Header(Peer, Sender), 64, 64,
         PacketCrcError | PacketLengthError | PacketAlignError, "021B2C3D4E5F", false, true, true,
         true},
        {"a short CRC error", Header(Peer, Sender), 8, 8, PacketCrcError, "", false, true, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the captured bytes exist, so that a read past them shows under the sanitizer.
        const Bytes captured(c.data.begin(), c.data.begin() + c.captured);
        const CapturedPacket packet{
            1767225600, 5, c.captured, c.wire, captured.empty() ? nullptr : captured.data(),
            c.errors};
        const Frame f = MapCapturedFrame(packet);
        EXPECT_EQ(Hex(f.Station.View()), c.station);
        EXPECT_EQ(f.Station.length, c.station[0] == '\0' ? 0 : 6);
        EXPECT_EQ(f.Length, c.wire);  // with a station or not, for the totals
        EXPECT_EQ(f.Broadcast, c.broadcast);
        EXPECT_EQ(f.Fragment, c.fragment);
        EXPECT_EQ(f.CrcError, c.crc);
        EXPECT_EQ(f.AlignError, c.align);
    }
}

}  // namespace
