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

// A pcap file's bytes, written here rather than by libpcap: linkTypeField is the header's
// whole field (an FCS length in its top bits: LinkTypeWithFcs), and each frame's bytes are
// data when it is given.
constexpr uint32_t LinkTypeWithFcs = 0x24000001;  // Ethernet, an FCS of two 16-bit words
struct PcapRecord {
    int64_t Seconds;
    int32_t Nanoseconds;
    std::vector<uint8_t> Data;  // the captured bytes
    uint32_t WireLength;
};
std::vector<uint8_t> PcapBytesOf(const std::vector<PcapRecord>& records, uint32_t linkTypeField = 1,
                                 bool swapped = false);
PcapRecord RecordOf(const TestFrame& frame);

// A frame's bytes with its FCS after them, as a capture that keeps it holds them; a bad one
// has its last byte changed.
std::vector<uint8_t> WithFcs(std::vector<uint8_t> frame, bool good = true);
uint32_t Crc32(const std::vector<uint8_t>& bytes);

// pcapng with interfaces and blocks of one's choosing, in either byte order.
struct PcapngInterface {
    uint16_t LinkType = 1;
    uint32_t SnapLength = 64;
    int FcsLength = -1;  // if_fcslen, none when negative
};
struct PcapngBlock {
    enum Kind : uint8_t { Enhanced, Simple, Obsolete, Section, NewInterface, Raw } Type = Enhanced;
    uint32_t Interface = 0;
    PcapRecord Record{};
    int64_t Flags = -1;            // epb_flags, none when negative
    PcapngInterface Described{};   // a NewInterface block
    std::vector<uint8_t> Bytes{};  // a Raw block's whole bytes
};
// A section header, the interfaces, then the blocks.
std::vector<uint8_t> PcapngBytesOf(const std::vector<PcapngInterface>& interfaces,
                                   const std::vector<PcapngBlock>& blocks, bool swapped = false);
PcapngBlock PacketOn(uint32_t interface, const TestFrame& frame, int64_t flags = -1);

}  // namespace harness
