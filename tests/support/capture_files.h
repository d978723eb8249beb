#pragma once
// Capture files made to order for tests, fuzz seeds and benchmarks: pcap through libpcap's own
// writer, and pcapng written by hand (libpcap writes no pcapng).
//
// A frame's bytes are its destination, its source, the local experimental type 0x88B5 and
// then byte k = k & 0xFF, up to the larger of its wire and captured lengths.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace harness {

using MacAddress = std::array<uint8_t, 6>;

struct TestFrame {
    int64_t Seconds;
    int32_t Nanoseconds;
    MacAddress Destination;
    MacAddress Source;
    uint32_t WireLength;
    uint32_t CapturedLength;  // written as given, even beyond the snapshot length
};

constexpr MacAddress BroadcastMac = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint16_t TestFrameType = 0x88B5;
constexpr int TestSnapLength = 64;

std::vector<uint8_t> FrameBytes(const TestFrame& frame);

enum class TimestampUnit { Micro, Nano };

// Snapshot length 64; false when libpcap cannot write the file.
bool WritePcapFile(const std::string& path, const std::vector<TestFrame>& frames,
                   TimestampUnit unit = TimestampUnit::Nano, int linkType = 1);

// A minimal valid pcapng in this machine's byte order: a section header, one interface
// (Ethernet, snapshot length 64, if_tsresol 9: nanoseconds) and an enhanced packet block a
// frame.
std::vector<uint8_t> PcapngBytes(const std::vector<TestFrame>& frames);
bool WritePcapngFile(const std::string& path, const std::vector<TestFrame>& frames);

// The frames of tests/fixtures/small.pcapng (listed in tests/fixtures/README.md).
std::vector<TestFrame> SmallFixtureFrames();

}  // namespace harness
