/*
 * Builds small packet captures for tests, as bytes in memory or as files on disk. A frame
 * description first becomes full frame bytes, which are then cut to the captured length and
 * wrapped in pcap or pcapng records. The classic file goes through libpcap, while the other
 * formats are assembled by hand by appending to one growing byte vector. Numbers are copied in the
 * host's byte order, and the swapped variants reverse them, so a reader's handling of both orders
 * can be exercised. A pcapng block is opened with a zero length that is filled in once its body is
 * complete.
 */
#include "capture_files.h"

#include <pcap/pcap.h>

#include <cstdio>
#include <cstring>

namespace harness {

namespace {

void Put16(std::vector<uint8_t>& out, uint16_t v) {
    uint8_t b[2];
    std::memcpy(b, &v, 2);
    out.insert(out.end(), b, b + 2);
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}

// Padding counts from the start of the buffer, not of the block, so it suits a block only if that
// block starts at a multiple of four. Blocks closed here keep this true for the next one; raw
// bytes put between blocks must do so too.
void Pad32(std::vector<uint8_t>& out) {
    while (out.size() % 4 != 0) out.push_back(0);
}

// Writes a block's total length at its start and its end.
void CloseBlock(std::vector<uint8_t>& out, std::size_t start) {
    // The extra 4 is the trailing length field, not yet written: a section header has 24 bytes at
    // this point and gets total 28. The copy at start + 4 overwrites the zero that the caller must
    // have put second in the block.
    const auto total = static_cast<uint32_t>(out.size() + 4 - start);
    std::memcpy(out.data() + start + 4, &total, 4);
    Put32(out, total);
}

}  // namespace

// The result is as long as the larger of the two lengths, so callers can take CapturedLength bytes
// from it without a check. Payload bytes count up with their offset modulo 256, so byte 14 holds
// 14 and a shifted or cut copy shows.
std::vector<uint8_t> FrameBytes(const TestFrame& frame) {
    const uint32_t size =
        frame.WireLength > frame.CapturedLength ? frame.WireLength : frame.CapturedLength;
    // At least 14 bytes are allocated so that the two addresses and the type always fit; the last
    // resize cuts a shorter frame back to its own size.
    std::vector<uint8_t> bytes(size < 14 ? 14 : size);
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(k);
    std::memcpy(bytes.data(), frame.Destination.data(), 6);
    std::memcpy(bytes.data() + 6, frame.Source.data(), 6);
    bytes[12] = TestFrameType >> 8;
    bytes[13] = TestFrameType & 0xFF;
    bytes.resize(size);
    return bytes;
}

bool WritePcapFile(const std::string& path, const std::vector<TestFrame>& frames,
                   TimestampUnit unit, int linkType) {
    pcap_t* dead = pcap_open_dead_with_tstamp_precision(
        linkType, TestSnapLength,
        unit == TimestampUnit::Nano ? PCAP_TSTAMP_PRECISION_NANO : PCAP_TSTAMP_PRECISION_MICRO);
    if (dead == nullptr) return false;
    pcap_dumper_t* dumper = pcap_dump_open(dead, path.c_str());
    if (dumper == nullptr) {
        pcap_close(dead);
        return false;
    }
    for (const TestFrame& frame : frames) {
        const std::vector<uint8_t> bytes = FrameBytes(frame);
        pcap_pkthdr header{};
        header.ts.tv_sec = static_cast<time_t>(frame.Seconds);
        // With a nanosecond handle libpcap takes nanoseconds in tv_usec, so the unit here must
        // match the precision given when the handle was opened. For microseconds the rest is
        // dropped: 123456789 becomes 123456.
        header.ts.tv_usec =
            unit == TimestampUnit::Nano ? frame.Nanoseconds : frame.Nanoseconds / 1000;
        header.caplen = frame.CapturedLength;
        header.len = frame.WireLength;
        pcap_dump(reinterpret_cast<u_char*>(dumper), &header, bytes.data());
    }
    // Closing the dumper reports no result, so a failed write has to be caught by the flush before
    // it.
    const bool ok = pcap_dump_flush(dumper) == 0;
    pcap_dump_close(dumper);
    pcap_close(dead);
    return ok;
}

std::vector<uint8_t> PcapngBytes(const std::vector<TestFrame>& frames) {
    std::vector<uint8_t> out;
    // Section header: byte-order magic, version 1.0, section length unknown.
    std::size_t start = out.size();
    Put32(out, 0x0A0D0D0A);
    Put32(out, 0);
    Put32(out, 0x1A2B3C4D);
    Put16(out, 1);
    Put16(out, 0);
    Put32(out, 0xFFFFFFFF);
    Put32(out, 0xFFFFFFFF);
    CloseBlock(out, start);

    // Interface description: Ethernet, snapshot 64, if_tsresol = 9 (10^-9 s), end of options.
    start = out.size();
    Put32(out, 1);
    Put32(out, 0);
    Put16(out, 1);
    Put16(out, 0);
    Put32(out, TestSnapLength);
    // Option 9 has a length of 1, which leaves out the three padding bytes that follow its value.
    Put16(out, 9);
    Put16(out, 1);
    out.push_back(9);
    Pad32(out);
    Put16(out, 0);
    Put16(out, 0);
    CloseBlock(out, start);

    for (const TestFrame& frame : frames) {
        const std::vector<uint8_t> bytes = FrameBytes(frame);
        // Seconds are widened before the multiplication, which would overflow 32 bits. The 64-bit
        // stamp is then stored as two words, high word first whatever the byte order.
        const uint64_t stamp = static_cast<uint64_t>(frame.Seconds) * 1000000000u +
                               static_cast<uint64_t>(frame.Nanoseconds);
        start = out.size();
        Put32(out, 6);
        Put32(out, 0);
        Put32(out, 0);  // interface 0
        Put32(out, static_cast<uint32_t>(stamp >> 32));
        Put32(out, static_cast<uint32_t>(stamp));
        // The captured length is stored without padding: 42 bytes of data are followed by two
        // zeros, and a reader needs the 42 to tell them apart.
        Put32(out, frame.CapturedLength);
        Put32(out, frame.WireLength);
        out.insert(out.end(), bytes.begin(), bytes.begin() + frame.CapturedLength);
        Pad32(out);
        CloseBlock(out, start);
    }
    return out;
}

bool WritePcapngFile(const std::string& path, const std::vector<TestFrame>& frames) {
    const std::vector<uint8_t> bytes = PcapngBytes(frames);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write, and because
    // buffered data may fail only then.
    return std::fclose(f) == 0 && written;
}

namespace {

// The writer's own: values in the file's byte order.
struct Writer {
    // A reference to the caller's vector, which must outlive the writer. Callers also append
    // packet data to it directly, since plain bytes are not swapped.
    std::vector<uint8_t>& out;
    bool swapped;
    void U16(uint16_t v) {
        // For 0x1234 the two shifts combine to 0x123412, and the cast keeps 0x3412.
        if (swapped) v = static_cast<uint16_t>(v >> 8 | v << 8);
        Put16(out, v);
    }
    void U32(uint32_t v) { Put32(out, swapped ? __builtin_bswap32(v) : v); }
    void Pad() { Pad32(out); }
    // Does the work of CloseBlock, but both copies of the length must be in the file's byte order,
    // including the one patched in at the start.
    void Close(std::size_t start) {
        const auto total = static_cast<uint32_t>(out.size() + 4 - start);
        const uint32_t stored = swapped ? __builtin_bswap32(total) : total;
        std::memcpy(out.data() + start + 4, &stored, 4);
        Put32(out, stored);
    }
};

void WriteInterface(Writer& w, const PcapngInterface& i) {
    const std::size_t start = w.out.size();
    w.U32(1);
    w.U32(0);
    w.U16(i.LinkType);
    w.U16(0);
    w.U32(i.SnapLength);
    w.U16(9);  // if_tsresol: nanoseconds
    w.U16(1);
    w.out.push_back(9);
    w.Pad();
    // A negative FcsLength leaves the option out; zero still writes it, which states that frames
    // carry no check sequence.
    if (i.FcsLength >= 0) {
        w.U16(13);
        w.U16(1);
        w.out.push_back(static_cast<uint8_t>(i.FcsLength));
        w.Pad();
    }
    w.U16(0);
    w.U16(0);
    w.Close(start);
}

}  // namespace

PcapRecord RecordOf(const TestFrame& frame) {
    std::vector<uint8_t> bytes = FrameBytes(frame);
    bytes.resize(frame.CapturedLength);
    return {frame.Seconds, frame.Nanoseconds, bytes, frame.WireLength};
}

// Record lengths come from the data itself, while WireLength is written as given. Classic pcap has
// no padding, so records follow each other at any offset.
std::vector<uint8_t> PcapBytesOf(const std::vector<PcapRecord>& records, uint32_t linkTypeField,
                                 bool swapped) {
    std::vector<uint8_t> out;
    Writer w{out, swapped};
    w.U32(0xA1B23C4D);  // nanoseconds
    w.U16(2);
    w.U16(4);
    w.U32(0);
    w.U32(0);
    w.U32(TestSnapLength);
    w.U32(linkTypeField);
    for (const PcapRecord& r : records) {
        w.U32(static_cast<uint32_t>(r.Seconds));
        w.U32(static_cast<uint32_t>(r.Nanoseconds));
        w.U32(static_cast<uint32_t>(r.Data.size()));
        w.U32(r.WireLength);
        out.insert(out.end(), r.Data.begin(), r.Data.end());
    }
    return out;
}

// The usual reflected CRC-32, one bit at a time, as Ethernet uses it. The ASCII digits 123456789
// give 0xCBF43926, and empty input gives 0.
uint32_t Crc32(const std::vector<uint8_t>& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const uint8_t b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// The checksum is taken before anything is appended and goes out low byte first: 0xCBF43926 is
// stored as 26 39 F4 CB. With good false the last byte has one bit flipped, here to CA, so the
// frame keeps its length but fails the check.
std::vector<uint8_t> WithFcs(std::vector<uint8_t> frame, bool good) {
    const uint32_t fcs = Crc32(frame);
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<uint8_t>(fcs >> (8 * i)));
    if (!good) frame.back() ^= 0x01;
    return frame;
}

PcapngBlock PacketOn(uint32_t interface, const TestFrame& frame, int64_t flags) {
    PcapngBlock b;
    b.Interface = interface;
    b.Record = RecordOf(frame);
    b.Flags = flags;
    return b;
}

// The given interfaces follow the first section header, then the blocks in their order. Interface
// numbers in pcapng start again with each section, so a Section block needs NewInterface blocks
// after it before packets can refer to one. Interface numbers are not checked, which lets a test
// name one that does not exist.
std::vector<uint8_t> PcapngBytesOf(const std::vector<PcapngInterface>& interfaces,
                                   const std::vector<PcapngBlock>& blocks, bool swapped) {
    std::vector<uint8_t> out;
    Writer w{out, swapped};
    const auto section = [&w] {
        const std::size_t start = w.out.size();
        w.U32(0x0A0D0D0A);
        w.U32(0);
        w.U32(0x1A2B3C4D);
        w.U16(1);
        w.U16(0);
        w.U32(0xFFFFFFFF);
        w.U32(0xFFFFFFFF);
        w.Close(start);
    };
    section();
    for (const PcapngInterface& i : interfaces) WriteInterface(w, i);
    for (const PcapngBlock& b : blocks) {
        const std::size_t start = out.size();
        const PcapRecord& r = b.Record;
        const uint64_t stamp =
            static_cast<uint64_t>(r.Seconds) * 1000000000u + static_cast<uint64_t>(r.Nanoseconds);
        // The continue statements go on to the next block of the loop; the two packet types that
        // break out share the code below.
        switch (b.Type) {
            case PcapngBlock::Section:
                section();
                continue;
            case PcapngBlock::NewInterface:
                WriteInterface(w, b.Described);
                continue;
            case PcapngBlock::Raw:
                out.insert(out.end(), b.Bytes.begin(), b.Bytes.end());
                continue;
            // A simple packet block has no interface, time or captured length; a reader works out
            // the data size from the wire length and the snapshot length of the first interface.
            case PcapngBlock::Simple:
                w.U32(3);
                w.U32(0);
                w.U32(r.WireLength);
                out.insert(out.end(), r.Data.begin(), r.Data.end());
                w.Pad();
                w.Close(start);
                continue;
            case PcapngBlock::Enhanced:
            case PcapngBlock::Obsolete:
                break;
        }
        if (b.Type == PcapngBlock::Enhanced) {
            w.U32(6);
            w.U32(0);
            w.U32(b.Interface);
        } else {
            w.U32(2);
            w.U32(0);
            // The older block splits these four bytes into a 16-bit interface and a drop count, so
            // the fields after them line up with the enhanced block. Interface numbers above 65535
            // lose their high bits here.
            w.U16(static_cast<uint16_t>(b.Interface));
            w.U16(0);  // drops
        }
        w.U32(static_cast<uint32_t>(stamp >> 32));
        w.U32(static_cast<uint32_t>(stamp));
        w.U32(static_cast<uint32_t>(r.Data.size()));
        w.U32(r.WireLength);
        out.insert(out.end(), r.Data.begin(), r.Data.end());
        w.Pad();
        // Negative means no options at all, not even the end marker; a value of 0 is still
        // written.
        if (b.Flags >= 0) {
            w.U16(2);  // epb_flags, pack_flags
            w.U16(4);
            w.U32(static_cast<uint32_t>(b.Flags));
            w.U16(0);
            w.U16(0);
        }
        w.Close(start);
    }
    return out;
}

// Times rise from frame to frame, and some nanosecond values do not survive microseconds:
// 500000001 becomes 500000. The lengths cover whole and cut frames, and 42 and 60 bytes give data
// with and without padding.
std::vector<TestFrame> SmallFixtureFrames() {
    constexpr MacAddress a = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    constexpr MacAddress b = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
    constexpr MacAddress c = {0x02, 0x00, 0x00, 0x00, 0x00, 0x03};
    return {
        {1767225600, 0, b, a, 60, 60},
        {1767225600, 250000000, a, b, 1514, 64},
        {1767225600, 500000001, BroadcastMac, c, 342, 64},
        {1767225601, 123456789, a, c, 42, 42},
        {1767225601, 999999999, b, a, 100, 64},
    };
}

}  // namespace harness
