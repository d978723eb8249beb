// Capture files read back through both reading paths: frames, lengths, timestamps, filters,
// and every way a file can be wrong (missing, not a capture, cut short, another link type).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "capture/capture.h"
#include "capture_files.h"
#include "temp_dir.h"

namespace {

using harness::BroadcastMac;
using harness::MacAddress;
using harness::TestFrame;

constexpr MacAddress StationA = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr MacAddress StationB = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
constexpr MacAddress StationC = {0x02, 0x00, 0x00, 0x00, 0x00, 0x03};

// Short and long frames, cut and whole, and nanoseconds at both ends of their range.
const std::vector<TestFrame> Frames = {
    {1700000000, 0, StationB, StationA, 60, 60},
    {1700000000, 999999999, StationA, StationB, 1514, 64},
    {1700000001, 123456789, BroadcastMac, StationC, 342, 64},
    {1700000002, 1000, StationA, StationC, 42, 42},
    {1700000003, 500, StationB, StationA, 100, 20},
};

struct Got {
    int64_t Seconds;
    int32_t Nanoseconds;
    uint32_t CapturedLength;
    uint32_t WireLength;
    std::vector<uint8_t> Bytes;
};

struct ReadResult {
    std::vector<Got> Packets;
    int Final;  // the status that ended the reading
    std::string Error;
};

Got Copy(const CapturedPacket& p) {
    return Got{p.Seconds, p.Nanoseconds, p.CapturedLength, p.WireLength,
               std::vector<uint8_t>(p.Data, p.Data + p.CapturedLength)};
}

ReadResult ReadByNext(CaptureHandle* c) {
    ReadResult r;
    CapturedPacket p{};
    for (int i = 0; i < 1000; ++i) {
        r.Final = NextPacket(c, p);
        if (r.Final != 1) break;
        r.Packets.push_back(Copy(p));
    }
    r.Error = std::string(CaptureErrorText(c));
    return r;
}

// As ReadByNext, to the end however long the file.
ReadResult ReadByNextAll(CaptureHandle* c) {
    ReadResult r;
    CapturedPacket p{};
    while ((r.Final = NextPacket(c, p)) == 1) r.Packets.push_back(Copy(p));
    r.Error = std::string(CaptureErrorText(c));
    return r;
}

void Collect(void* user, const CapturedPacket& p) {
    static_cast<std::vector<Got>*>(user)->push_back(Copy(p));
}

ReadResult ReadByDispatch(CaptureHandle* c, int batch) {
    ReadResult r;
    for (int i = 0; i < 1000; ++i) {
        const size_t before = r.Packets.size();
        r.Final = DispatchPackets(c, batch, Collect, &r.Packets);
        if (r.Final <= 0) break;
        EXPECT_EQ(static_cast<size_t>(r.Final), r.Packets.size() - before);
        if (batch > 0) {
            EXPECT_LE(r.Final, batch);
        }
    }
    r.Error = std::string(CaptureErrorText(c));
    return r;
}

ReadResult ReadByDispatchAll(CaptureHandle* c, int batch) {
    ReadResult r;
    for (;;) {
        const size_t before = r.Packets.size();
        r.Final = DispatchPackets(c, batch, Collect, &r.Packets);
        if (r.Final <= 0) break;
        EXPECT_EQ(static_cast<size_t>(r.Final), r.Packets.size() - before);
        if (batch > 0) {
            EXPECT_LE(r.Final, batch);
        }
    }
    r.Error = std::string(CaptureErrorText(c));
    return r;
}

void ExpectFrame(const TestFrame& want, const Got& got, bool microseconds) {
    EXPECT_EQ(got.Seconds, want.Seconds);
    EXPECT_EQ(got.Nanoseconds, microseconds ? want.Nanoseconds / 1000 * 1000 : want.Nanoseconds);
    EXPECT_EQ(got.CapturedLength, want.CapturedLength);
    EXPECT_EQ(got.WireLength, want.WireLength);
    std::vector<uint8_t> bytes = harness::FrameBytes(want);
    bytes.resize(want.CapturedLength);
    EXPECT_EQ(got.Bytes, bytes);
}

int g_savedStdin = -1;

std::string Bytes(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

enum class Kind { PcapNano, PcapMicro, Pcapng };

class CaptureFile : public ::testing::Test {
  protected:
    std::string Write(Kind kind, const std::vector<TestFrame>& frames,
                      const std::string& name = "t.cap") {
        const std::string path = dir / name;
        const bool ok =
            kind == Kind::Pcapng
                ? harness::WritePcapngFile(path, frames)
                : harness::WritePcapFile(path, frames,
                                         kind == Kind::PcapNano ? harness::TimestampUnit::Nano
                                                                : harness::TimestampUnit::Micro);
        EXPECT_TRUE(ok) << path;
        return path;
    }

    // Opens and expects success.
    static CaptureHandle* Open(const std::string& path, const std::string& filter = "") {
        CaptureOpenResult r = OpenCaptureFile(path, filter);
        EXPECT_EQ(r.Error, CaptureOpenError::None) << r.Message;
        EXPECT_NE(r.Handle, nullptr);
        return r.Handle;
    }

    harness::TempDir dir;
};

TEST_F(CaptureFile, EveryFormatReadsBackTheFramesByEitherPath) {
    for (const Kind kind : {Kind::PcapNano, Kind::PcapMicro, Kind::Pcapng}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const std::string path = Write(kind, Frames);
        const bool micro = kind == Kind::PcapMicro;

        CaptureHandle* c = Open(path);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(CaptureLinkType(c), LinkTypeEthernet);
        EXPECT_EQ(CaptureSelectableFd(c), -1);
        EXPECT_TRUE(WaitForPackets(c, 1000));  // a file never waits
        EXPECT_FALSE(ReadCaptureStats(c).Valid);
        const ReadResult byNext = ReadByNext(c);
        EXPECT_EQ(byNext.Final, CaptureEnd);
        EXPECT_EQ(byNext.Error, "");
        ASSERT_EQ(byNext.Packets.size(), Frames.size());
        for (size_t i = 0; i < Frames.size(); ++i) ExpectFrame(Frames[i], byNext.Packets[i], micro);
        CapturedPacket p{};
        EXPECT_EQ(NextPacket(c, p), CaptureEnd) << "the end stays the end";
        CloseCapture(c);

        for (const int batch : {2, 0, -1}) {
            c = Open(path);
            const ReadResult byDispatch = ReadByDispatch(c, batch);
            EXPECT_EQ(byDispatch.Final, CaptureEnd);
            ASSERT_EQ(byDispatch.Packets.size(), Frames.size()) << batch;
            for (size_t i = 0; i < Frames.size(); ++i)
                ExpectFrame(Frames[i], byDispatch.Packets[i], micro);
            EXPECT_EQ(DispatchPackets(c, 2, Collect, nullptr), CaptureEnd);
            CloseCapture(c);
        }

        // The same bytes from memory.
        const std::string bytes = dir.Read("t.cap");
        CaptureOpenResult m =
            OpenCaptureMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        ASSERT_EQ(m.Error, CaptureOpenError::None) << m.Message;
        const ReadResult fromMemory = ReadByNext(m.Handle);
        EXPECT_EQ(fromMemory.Final, CaptureEnd);
        ASSERT_EQ(fromMemory.Packets.size(), Frames.size());
        for (size_t i = 0; i < Frames.size(); ++i)
            ExpectFrame(Frames[i], fromMemory.Packets[i], micro);
        CloseCapture(m.Handle);
    }
}

TEST_F(CaptureFile, AFileWithNoFramesEndsAtOnce) {
    for (const Kind kind : {Kind::PcapNano, Kind::Pcapng}) {
        CaptureHandle* c = Open(Write(kind, {}));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(ReadByNext(c).Final, CaptureEnd);
        EXPECT_EQ(DispatchPackets(c, 0, Collect, nullptr), CaptureEnd);
        CloseCapture(c);
    }
}

// Files hold what their writer put there, sane or not: the packet handed up still has a
// fraction below a second and a wire length no shorter than what was captured.
TEST_F(CaptureFile, OddRecordsAreMadeSane) {
    const std::vector<TestFrame> odd = {
        {100, 1500000000, StationA, StationB, 60, 60},  // fraction beyond a second
        {100, 0, StationA, StationB, 30, 50},           // captured more than the wire had
    };
    CaptureHandle* c = Open(Write(Kind::PcapNano, odd));
    ASSERT_NE(c, nullptr);
    const ReadResult r = ReadByNext(c);
    CloseCapture(c);
    ASSERT_EQ(r.Packets.size(), 2u);
    EXPECT_EQ(r.Packets[0].Seconds, 101);
    EXPECT_EQ(r.Packets[0].Nanoseconds, 500000000);
    EXPECT_EQ(r.Packets[1].CapturedLength, 50u);
    EXPECT_EQ(r.Packets[1].WireLength, 50u);
}

TEST_F(CaptureFile, FiltersChooseTheFrames) {
    struct Case {
        const char* filter;
        std::vector<size_t> kept;  // indices into Frames
    };
    const Case cases[] = {
        {"ether src 02:00:00:00:00:01", {0, 4}},
        {"ether broadcast", {2}},
        {"ether dst 02:00:00:00:00:01 and greater 100", {1}},
        {"not ether src 02:00:00:00:00:03", {0, 1, 4}},
        {"ether src 0a:0b:0c:0d:0e:0f", {}},
    };
    for (const Kind kind : {Kind::PcapNano, Kind::Pcapng}) {
        const std::string path = Write(kind, Frames);
        for (const Case& k : cases) {
            SCOPED_TRACE(k.filter);
            CaptureHandle* c = Open(path, k.filter);
            ASSERT_NE(c, nullptr);
            const ReadResult r = ReadByDispatch(c, 3);
            CloseCapture(c);
            EXPECT_EQ(r.Final, CaptureEnd);
            ASSERT_EQ(r.Packets.size(), k.kept.size());
            for (size_t i = 0; i < k.kept.size(); ++i)
                ExpectFrame(Frames[k.kept[i]], r.Packets[i], false);
        }
    }
}

TEST_F(CaptureFile, OpenFailuresSayWhichFileAndWhy) {
    const std::string good = Write(Kind::PcapNano, Frames, "good.pcap");
    dir.Write("notes.txt", "this is a text file, not a capture\n");
    dir.Write("empty.pcap", "");
    dir.Write("two.pcap", "\xd4\xc3");  // half a magic number
    const std::string header = dir.Read("good.pcap").substr(0, 10);
    dir.Write("header.pcap", header);  // the right magic, then nothing
    std::filesystem::create_directory(dir / "folder.pcap");

    struct Case {
        std::string path;
        std::string filter;
        CaptureOpenError error;
        std::vector<std::string> mentions;
    };
    const Case cases[] = {
        {dir / "absent.pcap", "", CaptureOpenError::MissingFile, {"absent.pcap", "No such file"}},
        {dir / "nodir/x.pcap", "", CaptureOpenError::MissingFile, {"nodir/x.pcap"}},
        {"", "", CaptureOpenError::MissingFile, {"no such file"}},
        {dir / "notes.txt", "", CaptureOpenError::NotACapture, {"notes.txt", "not a capture"}},
        {dir / "empty.pcap", "", CaptureOpenError::NotACapture, {"empty.pcap", "not a capture"}},
        {dir / "two.pcap", "", CaptureOpenError::NotACapture, {"two.pcap", "cut short"}},
        {dir / "header.pcap", "", CaptureOpenError::NotACapture, {"header.pcap", "cut short"}},
        {dir / "folder.pcap", "", CaptureOpenError::NotACapture, {"folder.pcap", "directory"}},
        {good,
         "ether sorce 1",
         CaptureOpenError::BadFilter,
         {"good.pcap", "\"ether sorce 1\"", "syntax error"}},
        {good, "ether src 02:00:00", CaptureOpenError::BadFilter, {"good.pcap", "02:00:00"}},
        {good, std::string("ether\0src", 9), CaptureOpenError::BadFilter, {"good.pcap", "NUL"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path + " / " + k.filter);
        const CaptureOpenResult r = OpenCaptureFile(k.path, k.filter);
        EXPECT_EQ(r.Error, k.error) << r.Message;
        EXPECT_EQ(r.Handle, nullptr);
        for (const std::string& m : k.mentions)
            EXPECT_NE(r.Message.find(m), std::string::npos) << r.Message;
        EXPECT_EQ(r.Message.find('\n'), std::string::npos);
        EXPECT_EQ(r.Message.find('\0'), std::string::npos);
    }

    // The same for memory: nothing, or bytes that are not a capture.
    EXPECT_EQ(OpenCaptureMemory(nullptr, 0).Error, CaptureOpenError::NotACapture);
    const std::string text = dir.Read("notes.txt");
    const CaptureOpenResult m =
        OpenCaptureMemory(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    EXPECT_EQ(m.Error, CaptureOpenError::NotACapture);
    EXPECT_NE(m.Message.find("unknown file format"), std::string::npos) << m.Message;
}

// Cut in a record's header, in its data, or in a pcapng block: the whole frames before the
// cut come through, then a failure that says the file was cut short. Cut between records, the
// file just ends.
TEST_F(CaptureFile, ACutShortFileGivesWhatItHasAndSaysSo) {
    const std::string full = Bytes(harness::PcapngBytes(Frames));
    struct Case {
        Kind kind;
        size_t cut;  // bytes kept
        size_t whole;
        bool failed;
    };
    // pcap: 24-byte file header; records of 16 + 60, 16 + 64, ...
    const Case cases[] = {
        {Kind::PcapNano, 24 + 76 + 8, 1, true},        // in the second record's header
        {Kind::PcapNano, 24 + 76 + 16 + 10, 1, true},  // in its data
        {Kind::PcapNano, 24 + 76 + 80, 2, false},      // between records
        {Kind::Pcapng, full.size() - 3, 4, true},      // in the last block
        {Kind::Pcapng, full.size() - 60, 3, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(k.kind)) + " cut at " + std::to_string(k.cut));
        const std::string whole = dir.Read(std::filesystem::path(Write(k.kind, Frames)).filename());
        ASSERT_LT(k.cut, whole.size());
        dir.Write("cut.cap", whole.substr(0, k.cut));
        for (const bool dispatch : {false, true}) {
            CaptureHandle* c = Open(dir / "cut.cap");
            ASSERT_NE(c, nullptr);
            const ReadResult r = dispatch ? ReadByDispatch(c, 0) : ReadByNext(c);
            CloseCapture(c);
            EXPECT_EQ(r.Packets.size(), k.whole);
            for (size_t i = 0; i < r.Packets.size(); ++i)
                ExpectFrame(Frames[i], r.Packets[i], false);
            if (k.failed) {
                EXPECT_EQ(r.Final, CaptureFailed);
                EXPECT_NE(r.Error.find("cut.cap: the file is cut short"), std::string::npos)
                    << r.Error;
            } else {
                EXPECT_EQ(r.Final, CaptureEnd);
                EXPECT_EQ(r.Error, "");
            }
        }
    }
}

TEST_F(CaptureFile, TheLinkTypeIsTheFilesOwn) {
    const std::string path = dir / "sll.pcap";
    ASSERT_TRUE(harness::WritePcapFile(path, Frames, harness::TimestampUnit::Nano, 113));
    CaptureHandle* c = Open(path);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(CaptureLinkType(c), LinkTypeEthernet);
    EXPECT_EQ(CaptureLinkType(c), 113);  // DLT_LINUX_SLL
    CloseCapture(c);
}

void RestoreStandardInput() {
    if (g_savedStdin < 0) return;
    dup2(g_savedStdin, STDIN_FILENO);
    close(g_savedStdin);
    g_savedStdin = -1;
    __fpurge(stdin);
    clearerr(stdin);
}

// Opens "-" with standard input coming from the file. A capture that opened reads on from it,
// so it stays in place until RestoreStandardInput; a failed open puts it back at once.
CaptureOpenResult OpenAsStandardInput(const std::string& path, const std::string& filter) {
    g_savedStdin = dup(STDIN_FILENO);
    const int fd = open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    dup2(fd, STDIN_FILENO);
    close(fd);
    __fpurge(stdin);  // nothing read from an earlier standard input may be left in its buffer
    CaptureOpenResult r = OpenCaptureFile("-", filter);
    if (r.Handle == nullptr) RestoreStandardInput();
    return r;
}

TEST_F(CaptureFile, DashReadsStandardInput) {
    CaptureOpenResult r =
        OpenAsStandardInput(Write(Kind::Pcapng, Frames), "ether src 02:00:00:00:00:03");
    ASSERT_EQ(r.Error, CaptureOpenError::None) << r.Message;
    const ReadResult got = ReadByNext(r.Handle);
    CloseCapture(r.Handle);  // leaves standard input open
    EXPECT_NE(fcntl(STDIN_FILENO, F_GETFD), -1);
    RestoreStandardInput();
    EXPECT_EQ(got.Final, CaptureEnd);
    ASSERT_EQ(got.Packets.size(), 2u);
    ExpectFrame(Frames[2], got.Packets[0], false);
    ExpectFrame(Frames[3], got.Packets[1], false);

    dir.Write("notes.txt", "not a capture\n");
    const CaptureOpenResult bad = OpenAsStandardInput(dir / "notes.txt", "");
    EXPECT_EQ(bad.Error, CaptureOpenError::NotACapture);
    EXPECT_EQ(bad.Message.rfind("standard input: not a capture file", 0), 0u) << bad.Message;
    EXPECT_NE(fcntl(STDIN_FILENO, F_GETFD), -1);
}

// A record libpcap cannot read ends the file with libpcap's own words, as tcpdump prints them,
// after the frames before it; only a file that ends inside a record is cut short.
TEST_F(CaptureFile, ReadFailuresAreTheCapturesOwnWords) {
    using harness::PacketOn;
    using harness::PcapngBlock;
    using harness::PcapngBytesOf;
    using harness::PcapngInterface;
    const TestFrame f = Frames[0];  // 60 bytes
    const std::vector<PcapngInterface> ethernet = {PcapngInterface{}};
    // Each pcapng block here is 28 + 60 + 4 bytes; the second starts 92 bytes before the end.
    const std::vector<uint8_t> two = PcapngBytesOf(ethernet, {PacketOn(0, f), PacketOn(0, f)});
    const auto patched = [&two](std::size_t fromEnd, uint32_t value) {
        std::vector<uint8_t> b = two;
        std::memcpy(b.data() + b.size() - fromEnd, &value, 4);
        return b;
    };
    std::vector<uint8_t> pcap = harness::PcapBytesOf({harness::RecordOf(f), harness::RecordOf(f)});
    std::vector<uint8_t> huge = pcap;
    const uint32_t all = 0xFFFFFFFF;
    std::memcpy(huge.data() + 24 + 16 + 60 + 8, &all, 4);  // the second record's captured length
    std::vector<uint8_t> sections = two;
    const std::vector<uint8_t> other = PcapngBytesOf(ethernet, {PacketOn(0, f)}, true);
    sections.insert(sections.end(), other.begin(), other.end());
    std::vector<uint8_t> cutPcap(pcap.begin(), pcap.end() - 5);
    std::vector<uint8_t> cutPcapng(two.begin(), two.end() - 3);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::size_t frames;
        const char* text;  // after "t.cap: "
        bool cutShort;
    };
    const Case cases[] = {
        {"a captured length of 0xFFFFFFFF", huge, 1,
         "invalid packet capture length 4294967295, bigger than snaplen of 64", false},
        {"a block length of 8", patched(92 - 4, 8), 1,
         "block in pcapng dump file has a length of 8 < 12", false},
        {"a block length of 0x7ffffff0", patched(92 - 4, 0x7ffffff0), 1,
         "pcapng block size 2147483632 > maximum 16777216", false},
        {"a packet on an interface never described",
         PcapngBytesOf(ethernet, {PacketOn(0, f), PacketOn(5, f)}), 1,
         "a packet arrived on interface 5, but there's no Interface Description Block for that "
         "interface",
         false},
        {"a second section in the other byte order", sections, 2,
         "pcapng block size 469762048 > maximum 16777216", false},
        {"a block whose two lengths differ", patched(4, 96), 1,
         "block total length in header and trailer don't match", false},
        {"a pcap file ending inside its last record", cutPcap, 1,
         "the file is cut short (truncated dump file; tried to read 60 captured bytes, only got "
         "55)",
         true},
        {"a pcapng file ending inside its last block", cutPcapng, 1,
         "the file is cut short (truncated pcapng dump file; tried to read 84 bytes, only got 81)",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool dispatch : {false, true}) {
            CaptureOpenResult r = OpenCaptureMemory(c.bytes.data(), c.bytes.size(), "", "t.cap");
            ASSERT_NE(r.Handle, nullptr) << r.Message;
            const ReadResult got = dispatch ? ReadByDispatch(r.Handle, 0) : ReadByNext(r.Handle);
            EXPECT_EQ(got.Packets.size(), c.frames);
            EXPECT_EQ(got.Final, CaptureFailed);
            EXPECT_EQ(got.Error, std::string("t.cap: ") + c.text);
            EXPECT_EQ(CaptureCutShort(r.Handle), c.cutShort);
            CloseCapture(r.Handle);
        }
    }
}

// A capture that carries each frame's FCS: every one checked where the whole frame was
// captured, and none counted in the frame's lengths.
TEST_F(CaptureFile, AnFcsIsCheckedAndTakenOff) {
    using harness::WithFcs;
    const TestFrame f = Frames[0];
    std::vector<harness::PcapRecord> records(4, harness::RecordOf(f));
    records[0].Data = WithFcs(records[0].Data, true);  // 64 bytes, whole
    records[0].WireLength = 64;
    records[1].Data = WithFcs(records[1].Data, false);
    records[1].WireLength = 64;
    records[2].Data = WithFcs(records[2].Data, false);  // cut: the FCS is not there to check
    records[2].Data.resize(62);
    records[2].WireLength = 64;
    records[3].Data = {0xFF, 0xFF, 0xFF};  // shorter than an FCS
    records[3].WireLength = 3;
    struct Want {
        uint32_t captured, wire;
        uint8_t errors;
    };
    const Want want[] = {{60, 60, 0}, {60, 60, PacketCrcError}, {60, 60, 0}, {0, 0, 0}};

    // pcap: the link-type field says so; pcapng: if_fcslen, or a block's flags (bits 5 to 8).
    const std::vector<uint8_t> pcap = harness::PcapBytesOf(records, harness::LinkTypeWithFcs);
    std::vector<harness::PcapngBlock> blocks;
    for (const harness::PcapRecord& record : records) {
        harness::PcapngBlock b;
        b.Record = record;
        blocks.push_back(b);
    }
    const std::vector<uint8_t> ifFcs =
        harness::PcapngBytesOf({harness::PcapngInterface{1, 0, 4}}, blocks);
    for (harness::PcapngBlock& b : blocks) b.Flags = 4 << 5;
    const std::vector<uint8_t> flagsFcs =
        harness::PcapngBytesOf({harness::PcapngInterface{}}, blocks);
    for (const auto& [what, bytes] :
         {std::pair{"pcap", pcap}, std::pair{"if_fcslen", ifFcs}, std::pair{"flags", flagsFcs}}) {
        SCOPED_TRACE(what);
        CaptureOpenResult r = OpenCaptureMemory(bytes.data(), bytes.size());
        ASSERT_NE(r.Handle, nullptr) << r.Message;
        CapturedPacket p{};
        for (const Want& w : want) {
            ASSERT_EQ(NextPacket(r.Handle, p), 1);
            EXPECT_EQ(p.CapturedLength, w.captured);
            EXPECT_EQ(p.WireLength, w.wire);
            EXPECT_EQ(p.Errors, w.errors);
        }
        EXPECT_EQ(NextPacket(r.Handle, p), CaptureEnd);
        CloseCapture(r.Handle);
    }
    // Without that, the same bytes are frames of 64 bytes with no error.
    const std::vector<uint8_t> plain = harness::PcapBytesOf(records);
    CaptureOpenResult r = OpenCaptureMemory(plain.data(), plain.size());
    CapturedPacket p{};
    ASSERT_EQ(NextPacket(r.Handle, p), 1);
    EXPECT_EQ(p.WireLength, 64u);
    ASSERT_EQ(NextPacket(r.Handle, p), 1);
    EXPECT_EQ(p.Errors, 0);
    CloseCapture(r.Handle);
}

// The link-layer errors of an enhanced packet block's flags (and an obsolete packet block's),
// in either byte order; the other bits say nothing of errors.
TEST_F(CaptureFile, PacketBlockFlagsTellTheFramesErrors) {
    struct Case {
        uint32_t flags;
        uint8_t errors;
    };
    const Case cases[] = {
        {0, 0},
        {1u << 24, PacketCrcError},
        {1u << 25, PacketLengthError},  // too long
        {1u << 26, PacketLengthError},  // too short
        {1u << 28, PacketAlignError},
        {1u << 27 | 1u << 29 | 1u << 30 | 1u << 31, 0},  // gap, delimiter, preamble, symbol
        {0x3 | 0x1C, 0},                                 // direction and reception type
        {1u << 24 | 1u << 26 | 1u << 28, PacketCrcError | PacketLengthError | PacketAlignError},
    };
    for (const bool swapped : {false, true}) {
        for (const auto type : {harness::PcapngBlock::Enhanced, harness::PcapngBlock::Obsolete}) {
            std::vector<harness::PcapngBlock> blocks;
            for (const Case& c : cases) {
                blocks.push_back(harness::PacketOn(0, Frames[0], c.flags));
                blocks.back().Type = type;
            }
            const std::vector<uint8_t> bytes =
                harness::PcapngBytesOf({harness::PcapngInterface{}}, blocks, swapped);
            CaptureOpenResult r = OpenCaptureMemory(bytes.data(), bytes.size());
            ASSERT_NE(r.Handle, nullptr) << r.Message;
            const ReadResult got = ReadByDispatch(r.Handle, 3);
            CloseCapture(r.Handle);
            ASSERT_EQ(got.Packets.size(), std::size(cases));
            r = OpenCaptureMemory(bytes.data(), bytes.size());
            CapturedPacket p{};
            for (const Case& c : cases) {
                SCOPED_TRACE(std::to_string(c.flags) + (swapped ? " swapped" : ""));
                ASSERT_EQ(NextPacket(r.Handle, p), 1);
                EXPECT_EQ(p.Errors, c.errors);
                EXPECT_EQ(p.WireLength, 60u);
            }
            CloseCapture(r.Handle);
        }
    }
}

// libpcap takes one link type and one snapshot length per file: the interfaces that are not
// Ethernet are left out here, with their frames, counted; the Ethernet ones are read whatever
// their order and snapshot lengths.
TEST_F(CaptureFile, InterfacesThatAreNotEthernetAreLeftOut) {
    using harness::PacketOn;
    using harness::PcapngBlock;
    using harness::PcapngInterface;
    const PcapngInterface ether{}, rawIp{101, 64, -1}, sll{113, 64, -1}, wide{1, 65535, -1};
    PcapngBlock simple = PacketOn(0, Frames[0]);
    simple.Type = PcapngBlock::Simple;
    PcapngBlock later;
    later.Type = PcapngBlock::NewInterface;
    later.Described = sll;
    PcapngBlock section;
    section.Type = PcapngBlock::Section;
    struct Case {
        const char* what;
        std::vector<PcapngInterface> interfaces;
        std::vector<PcapngBlock> blocks;
        std::vector<std::size_t> frames;  // indices into Frames
        uint64_t skipped;
        uint32_t interfacesLeftOut;
    };
    const Case cases[] = {
        {"Ethernet and raw IP",
         {ether, rawIp},
         {PacketOn(0, Frames[0]), PacketOn(1, Frames[1]), PacketOn(1, Frames[2]),
          PacketOn(0, Frames[3])},
         {0, 3},
         2,
         1},
        {"raw IP first",
         {rawIp, ether},
         {PacketOn(1, Frames[0]), PacketOn(0, Frames[1]), PacketOn(1, Frames[4])},
         {0, 4},
         1,
         1},
        {"a simple packet block on the first, left out, interface",
         {rawIp, ether},
         {simple, PacketOn(1, Frames[2])},
         {2},
         1,
         1},
        {"two Ethernet snapshot lengths and one interface described later",
         {ether, wide},
         {PacketOn(1, Frames[1]), later, PacketOn(2, Frames[2]), PacketOn(0, Frames[3])},
         {1, 3},
         1,
         1},
        {"a new section with interfaces of its own",
         {ether},
         {PacketOn(0, Frames[0]), section, PcapngBlock{PcapngBlock::NewInterface, 0, {}, -1, sll},
          PcapngBlock{PcapngBlock::NewInterface, 0, {}, -1, ether}, PacketOn(0, Frames[1]),
          PacketOn(1, Frames[2])},
         {0, 2},
         1,
         1},
    };
    for (const bool swapped : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (swapped ? ", swapped" : ""));
            const std::vector<uint8_t> bytes =
                harness::PcapngBytesOf(c.interfaces, c.blocks, swapped);
            for (const bool dispatch : {false, true}) {
                CaptureOpenResult r = OpenCaptureMemory(bytes.data(), bytes.size());
                ASSERT_NE(r.Handle, nullptr) << r.Message;
                EXPECT_EQ(CaptureLinkType(r.Handle), LinkTypeEthernet);
                const ReadResult got =
                    dispatch ? ReadByDispatch(r.Handle, 1) : ReadByNext(r.Handle);
                EXPECT_EQ(got.Final, CaptureEnd) << got.Error;
                ASSERT_EQ(got.Packets.size(), c.frames.size());
                for (std::size_t i = 0; i < c.frames.size(); ++i)
                    ExpectFrame(Frames[c.frames[i]], got.Packets[i], false);
                const CaptureSkipped skipped = CaptureSkippedFrames(r.Handle);
                EXPECT_EQ(skipped.Frames, c.skipped);
                EXPECT_EQ(skipped.Interfaces, c.interfacesLeftOut);
                CloseCapture(r.Handle);
            }
        }
    }
    // No Ethernet interface at all: not a capture of anything counted here.
    const std::vector<uint8_t> none =
        harness::PcapngBytesOf({rawIp, sll}, {PacketOn(0, Frames[0]), PacketOn(1, Frames[1])});
    CaptureOpenResult r = OpenCaptureMemory(none.data(), none.size(), "", "raw.pcapng");
    EXPECT_EQ(r.Handle, nullptr);
    EXPECT_EQ(r.Error, CaptureOpenError::NotACapture);
    EXPECT_EQ(r.Message, "raw.pcapng: not an Ethernet capture (link type 101)");
}

// A pipe is read as it is written: a reader that has what there is now, nothing that waits,
// and the end only once the writer has gone.
TEST_F(CaptureFile, AStreamIsReadAsItComes) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string path = "/dev/fd/" + std::to_string(fds[0]);
    CaptureOpenResult r = OpenCaptureFile(path, "");
    close(fds[0]);  // the capture has its own
    ASSERT_NE(r.Handle, nullptr) << r.Message;
    EXPECT_TRUE(CaptureIsStream(r.Handle));
    EXPECT_EQ(CaptureLinkType(r.Handle), -1);  // no header yet
    EXPECT_GE(CaptureSelectableFd(r.Handle), 0);
    CapturedPacket p{};
    EXPECT_EQ(NextPacket(r.Handle, p), 0);

    const std::string bytes = Bytes(harness::PcapngBytes(Frames));
    const auto write = [&](std::size_t from, std::size_t to) {
        ASSERT_EQ(::write(fds[1], bytes.data() + from, to - from), static_cast<ssize_t>(to - from));
    };
    // The section header and part of the interface's block: still nothing.
    write(0, 30);
    EXPECT_EQ(CaptureReady(r.Handle), 0);
    EXPECT_EQ(NextPacket(r.Handle, p), 0);
    // The header, the first frame and half the second: one frame.
    const std::size_t header = 28 + 32;  // section header, interface
    const std::size_t first = header + 28 + 60 + 4;
    write(30, first + 40);
    EXPECT_EQ(CaptureReady(r.Handle), 1);
    EXPECT_EQ(CaptureLinkType(r.Handle), LinkTypeEthernet);
    ASSERT_EQ(NextPacket(r.Handle, p), 1);
    ExpectFrame(Frames[0], Copy(p), false);
    EXPECT_EQ(NextPacket(r.Handle, p), 0);
    EXPECT_EQ(DispatchPackets(r.Handle, 0, Collect, nullptr), 0);
    // The rest, by dispatch.
    write(first + 40, bytes.size());
    std::vector<Got> got;
    EXPECT_EQ(DispatchPackets(r.Handle, 0, Collect, &got), 4);
    EXPECT_EQ(DispatchPackets(r.Handle, 0, Collect, &got), 0);  // the writer is still there
    close(fds[1]);
    EXPECT_EQ(DispatchPackets(r.Handle, 0, Collect, &got), CaptureEnd);
    ASSERT_EQ(got.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) ExpectFrame(Frames[i + 1], got[i], false);
    CloseCapture(r.Handle);

    // A writer that goes in the middle of a record: the stream is cut short.
    ASSERT_EQ(pipe(fds), 0);
    r = OpenCaptureFile("/dev/fd/" + std::to_string(fds[0]), "");
    close(fds[0]);
    write(0, first + 40);
    close(fds[1]);
    const ReadResult cut = ReadByNext(r.Handle);
    EXPECT_EQ(cut.Packets.size(), 1u);
    EXPECT_EQ(cut.Final, CaptureFailed);
    EXPECT_TRUE(CaptureCutShort(r.Handle));
    CloseCapture(r.Handle);
}

// A FIFO with no writer opens at once; it waits, and is not at its end, until one comes and goes.
TEST_F(CaptureFile, AFifoWithoutAWriterWaits) {
    const std::string path = dir / "capture.fifo";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    CaptureOpenResult r = OpenCaptureFile(path, "");
    ASSERT_NE(r.Handle, nullptr) << r.Message;
    CapturedPacket p{};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(NextPacket(r.Handle, p), 0);
    EXPECT_FALSE(WaitForPackets(r.Handle, 20));
    const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const std::vector<uint8_t> bytes = harness::PcapBytesOf({harness::RecordOf(Frames[2])});
    ASSERT_EQ(write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    EXPECT_TRUE(WaitForPackets(r.Handle, 1000));
    ASSERT_EQ(NextPacket(r.Handle, p), 1);
    EXPECT_EQ(p.WireLength, 342u);
    EXPECT_EQ(NextPacket(r.Handle, p), 0);
    close(writer);
    EXPECT_EQ(NextPacket(r.Handle, p), CaptureEnd);
    CloseCapture(r.Handle);
}

// pcap records of many lengths, whole (the snapshot length made 1600 in the header), from
// StationA to StationB; some with times that need a sign or a carry, as libpcap reads them.
std::vector<uint8_t> ManyRecords(std::size_t count, bool swapped) {
    std::vector<harness::PcapRecord> records;
    for (std::size_t i = 0; i < count; ++i) {
        const uint32_t length = static_cast<uint32_t>(14 + (i * 397) % 1500);
        TestFrame f{static_cast<int64_t>(1700000000 + i),
                    static_cast<int32_t>(i * 1000),
                    StationB,
                    StationA,
                    length,
                    length};
        if (i % 101 == 7) f.Seconds = 0x90000000;      // beyond 32 signed bits
        if (i % 103 == 9) f.Nanoseconds = 1999999999;  // beyond a second
        if (i % 107 == 11) f.Nanoseconds = -1000;      // beyond 32 signed bits in the file
        records.push_back(harness::RecordOf(f));
    }
    std::vector<uint8_t> bytes = harness::PcapBytesOf(records, 1, swapped);
    const uint32_t snap = swapped ? __builtin_bswap32(1600u) : 1600u;
    std::memcpy(bytes.data() + 16, &snap, 4);
    return bytes;
}

// Where the i-th record of ManyRecords' bytes begins.
std::size_t RecordStart(const std::vector<uint8_t>& bytes, std::size_t index, bool swapped) {
    std::size_t at = 24;
    for (std::size_t i = 0; i < index; ++i) {
        uint32_t captured;
        std::memcpy(&captured, bytes.data() + at + 8, 4);
        at += 16 + (swapped ? __builtin_bswap32(captured) : captured);
    }
    return at;
}

void ExpectSameReading(const ReadResult& want, const ReadResult& got) {
    EXPECT_EQ(got.Final, want.Final);
    EXPECT_EQ(got.Error, want.Error);
    ASSERT_EQ(got.Packets.size(), want.Packets.size());
    for (std::size_t i = 0; i < want.Packets.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got.Packets[i].Seconds, want.Packets[i].Seconds);
        EXPECT_EQ(got.Packets[i].Nanoseconds, want.Packets[i].Nanoseconds);
        EXPECT_EQ(got.Packets[i].CapturedLength, want.Packets[i].CapturedLength);
        EXPECT_EQ(got.Packets[i].WireLength, want.Packets[i].WireLength);
        ASSERT_EQ(got.Packets[i].Bytes, want.Packets[i].Bytes);
    }
}

// Batches take a pcap file's records from the reading buffer, one frame at a time reads them
// through libpcap: the two agree over a file of several buffers' length, records across each
// refill, however it ends, and with a record libpcap must cut or refuse on the way, which it
// then reads on from (or stops at) in its own words. Switching from one way to the other in
// the middle reads on where the last left off.
TEST_F(CaptureFile, BatchesReadAFileAsLibpcapReadsItAcrossItsBuffers) {
    constexpr std::size_t Count = 1500;         // about 1.1 MB
    enum class Cut { None, InData, InHeader };  // the last record
    struct Case {
        const char* what;
        bool swapped;
        Cut cut;
        std::size_t longRecord;  // this record claims longLength bytes (0: none does)
        uint32_t longLength;     // with as many bytes when below libpcap's largest
        std::size_t frames;
        const char* error;  // how libpcap's text begins, after the file's name; empty: the end
    };
    const Case cases[] = {
        {"the last record at the very end", false, Cut::None, 0, 0, Count, ""},
        {"in the other byte order", true, Cut::None, 0, 0, Count, ""},
        {"cut in its last record's data", false, Cut::InData, 0, 0, Count - 1,
         "the file is cut short (truncated dump file; tried to read"},
        {"cut in its last record's header", true, Cut::InHeader, 0, 0, Count - 1,
         "the file is cut short (truncated dump file; tried to read 16 header bytes, only got 5)"},
        {"a record beyond the snapshot length, cut to it", false, Cut::None, 900, 2000, Count, ""},
        {"a record beyond libpcap's largest", true, Cut::None, 1200, 300000, 1200,
         "invalid packet capture length 300000, bigger than snaplen of 1600"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<uint8_t> bytes = ManyRecords(Count, k.swapped);
        if (k.longRecord != 0) {
            const std::size_t at = RecordStart(bytes, k.longRecord, k.swapped) + 16;
            const std::size_t next = RecordStart(bytes, k.longRecord + 1, k.swapped);
            const uint32_t length = k.swapped ? __builtin_bswap32(k.longLength) : k.longLength;
            std::memcpy(bytes.data() + at - 8, &length, 4);
            std::memcpy(bytes.data() + at - 4, &length, 4);
            const std::vector<uint8_t> data(k.longLength <= 262144 ? k.longLength : 0, 0x5A);
            bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(next));
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), data.begin(), data.end());
        }
        if (k.cut == Cut::InData) bytes.pop_back();
        if (k.cut == Cut::InHeader) bytes.resize(RecordStart(bytes, Count - 1, k.swapped) + 5);
        dir.Write("big.pcap", Bytes(bytes));
        const std::string path = dir / "big.pcap";

        CaptureHandle* c = Open(path);
        ASSERT_NE(c, nullptr);
        const ReadResult byLibpcap = ReadByNextAll(c);
        CloseCapture(c);
        EXPECT_EQ(byLibpcap.Packets.size(), k.frames);
        if (k.error[0] == '\0') {
            EXPECT_EQ(byLibpcap.Final, CaptureEnd);
        } else {
            EXPECT_EQ(byLibpcap.Final, CaptureFailed);
            EXPECT_EQ(byLibpcap.Error.rfind(path + ": " + k.error, 0), 0u) << byLibpcap.Error;
        }
        for (const int batch : {1, 256, 0}) {
            SCOPED_TRACE(batch);
            c = Open(path);
            ExpectSameReading(byLibpcap, ReadByDispatchAll(c, batch));
            CloseCapture(c);
        }
        // Batches, one at a time, then batches again.
        c = Open(path);
        ReadResult mixed;
        mixed.Final = DispatchPackets(c, 700, Collect, &mixed.Packets);
        ASSERT_EQ(mixed.Final, 700);
        CapturedPacket p{};
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(NextPacket(c, p), 1);
            mixed.Packets.push_back(Copy(p));
        }
        const ReadResult rest = ReadByDispatchAll(c, 100);
        mixed.Packets.insert(mixed.Packets.end(), rest.Packets.begin(), rest.Packets.end());
        mixed.Final = rest.Final;
        mixed.Error = rest.Error;
        CloseCapture(c);
        ExpectSameReading(byLibpcap, mixed);
    }
}

// A pipe's records come whole as they are written, wherever the writer stops: in a record's
// header, between two records, in a record's data.
TEST_F(CaptureFile, AStreamsRecordsComeWholeWhereverTheWriterStops) {
    const bool swapped = true;
    const std::vector<uint8_t> bytes = ManyRecords(4, swapped);
    const std::size_t second = RecordStart(bytes, 1, swapped);
    const std::size_t third = RecordStart(bytes, 2, swapped);
    struct Case {
        std::size_t stop;
        std::size_t frames;  // whole by then
    };
    const Case cases[] = {
        {24, 0},          {second - 1, 0},  {second, 1},    {second + 1, 1},
        {second + 15, 1}, {second + 16, 1}, {third - 1, 1}, {third, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.stop);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        CaptureOpenResult r = OpenCaptureFile("/dev/fd/" + std::to_string(fds[0]), "");
        close(fds[0]);
        ASSERT_NE(r.Handle, nullptr) << r.Message;
        ASSERT_EQ(write(fds[1], bytes.data(), k.stop), static_cast<ssize_t>(k.stop));
        ASSERT_EQ(CaptureReady(r.Handle), 1);
        std::vector<Got> got;
        EXPECT_EQ(DispatchPackets(r.Handle, 0, Collect, &got), static_cast<int>(k.frames));
        EXPECT_EQ(DispatchPackets(r.Handle, 0, Collect, &got), 0);
        ASSERT_EQ(write(fds[1], bytes.data() + k.stop, bytes.size() - k.stop),
                  static_cast<ssize_t>(bytes.size() - k.stop));
        close(fds[1]);
        EXPECT_EQ(DispatchPackets(r.Handle, 0, Collect, &got), static_cast<int>(4 - k.frames));
        EXPECT_EQ(DispatchPackets(r.Handle, 0, Collect, &got), CaptureEnd);
        CloseCapture(r.Handle);
        ASSERT_EQ(got.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(got[i].Seconds, 1700000000 + static_cast<int64_t>(i));
            EXPECT_EQ(got[i].CapturedLength, 14 + (i * 397) % 1500);
        }
    }
}

// Control characters in a file's name, and so in any message naming it, show as \xNN.
TEST_F(CaptureFile, NamesInMessagesArePrintable) {
    const CaptureOpenResult r = OpenCaptureFile(dir / "a\x1B[2Jb\n.pcap", "");
    EXPECT_EQ(r.Error, CaptureOpenError::MissingFile);
    EXPECT_NE(r.Message.find("a\\x1b[2Jb\\x0a.pcap: No such file or directory"), std::string::npos)
        << r.Message;
    EXPECT_EQ(PrintableText(std::string("tab\there\x7F\x01 ok \xC3\xA9", 16)),
              "tab\\x09here\\x7f\\x01 ok \xC3\xA9");
}

// The live path's callback gets libpcap's own header and bytes: the lengths read through
// FrameLengthsOf are the record's, and the bytes the frame's, for each frame in order.
struct SeenFrame {
    FrameLengths Lengths;
    std::vector<uint8_t> Bytes;
};
void Remember(unsigned char* user, const pcap_pkthdr* header, const unsigned char* bytes) {
    auto& seen = *reinterpret_cast<std::vector<SeenFrame>*>(user);
    const FrameLengths lengths = FrameLengthsOf(header);
    seen.push_back({lengths, std::vector<uint8_t>(bytes, bytes + lengths.Captured)});
}

TEST_F(CaptureFile, FrameCallbacksSeeTheCapturedAndTheWireLength) {
    const MacAddress a = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    const MacAddress b = {0x00, 0x1B, 0x21, 0xAA, 0xBB, 0xCC};
    const std::vector<TestFrame> frames = {
        {0, 0, b, a, 60, 60},    {0, 1, harness::BroadcastMac, b, 1514, 64},
        {0, 2, a, b, 42, 42},    {0, 3, harness::BroadcastMac, a, 11, 11},
        {0, 4, a, b, 70000, 64},  // an offloaded frame beyond 64 KiB
    };
    CaptureHandle* c = Open(Write(Kind::PcapNano, frames));
    std::vector<SeenFrame> seen;
    auto* user = reinterpret_cast<unsigned char*>(&seen);
    ASSERT_EQ(DispatchFrames(c, 2, Remember, user), 2);
    ASSERT_EQ(DispatchFrames(c, 0, Remember, user), 3);  // 0: all the rest
    ASSERT_EQ(seen.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].Lengths.Captured, frames[i].CapturedLength);
        EXPECT_EQ(seen[i].Lengths.Wire, frames[i].WireLength);
        const std::vector<uint8_t> bytes = harness::FrameBytes(frames[i]);
        EXPECT_EQ(seen[i].Bytes,
                  std::vector<uint8_t>(bytes.begin(), bytes.begin() + frames[i].CapturedLength));
    }
    EXPECT_EQ(DispatchFrames(c, 8, Remember, user), CaptureEnd);
    EXPECT_EQ(DispatchFrames(c, 8, nullptr, user), CaptureFailed);
    CloseCapture(c);
    EXPECT_EQ(DispatchFrames(nullptr, 8, Remember, user), CaptureFailed);
    EXPECT_EQ(seen.size(), frames.size());
}

TEST(CaptureHandleNull, EveryCallCopesWithNoHandle) {
    CapturedPacket p{};
    EXPECT_EQ(NextPacket(nullptr, p), CaptureFailed);
    EXPECT_EQ(DispatchPackets(nullptr, 1, Collect, nullptr), CaptureFailed);
    EXPECT_EQ(CaptureSelectableFd(nullptr), -1);
    EXPECT_EQ(CaptureLinkType(nullptr), -1);
    EXPECT_FALSE(ReadCaptureStats(nullptr).Valid);
    CloseCapture(nullptr);
}

// The committed fixture is what the writer makes, and reads as its README says.
TEST(Fixture, SmallPcapngIsTheWritersAndReadsBack) {
    const std::string path = std::string(QUORVANE_SOURCE_DIR) + "/tests/fixtures/small.pcapng";
    const std::vector<TestFrame> frames = harness::SmallFixtureFrames();
    if (std::getenv("QUORVANE_WRITE_FIXTURES") != nullptr) {
        ASSERT_TRUE(harness::WritePcapngFile(path, frames));
    }
    harness::TempDir dir;
    ASSERT_TRUE(harness::WritePcapngFile(dir / "small.pcapng", frames));
    std::ifstream in(path, std::ios::binary);
    const std::string committed((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
    EXPECT_TRUE(committed == dir.Read("small.pcapng")) << "the writer and the fixture differ";

    CaptureOpenResult r = OpenCaptureFile(path, "");
    ASSERT_EQ(r.Error, CaptureOpenError::None) << r.Message;
    const ReadResult got = ReadByNext(r.Handle);
    CloseCapture(r.Handle);
    ASSERT_EQ(got.Packets.size(), 5u);
    for (size_t i = 0; i < frames.size(); ++i) ExpectFrame(frames[i], got.Packets[i], false);
    EXPECT_EQ(got.Packets[3].WireLength, 42u);  // the runt
}

// The capture fuzz target's seeds for the paths a plain file does not reach: pcapng with
// if_fcslen, packet block flags and an interface that is not Ethernet; pcap whose link-type
// field says its frames carry their FCS. Written by these builders (QUORVANE_WRITE_FIXTURES
// writes them again) and read here as the fuzz target reads them.
struct Seed {
    const char* name;
    std::vector<uint8_t> bytes;
    std::size_t frames;
    uint64_t skipped;
};

std::vector<Seed> CaptureSeeds() {
    using harness::PacketOn;
    using harness::PcapngBlock;
    using harness::PcapRecord;
    std::vector<PcapRecord> records;
    for (const TestFrame& f : Frames) {
        TestFrame whole = f;
        whole.CapturedLength = f.WireLength < 64 ? f.WireLength : 64;
        PcapRecord r = harness::RecordOf(whole);
        if (r.Data.size() == r.WireLength) r.Data = harness::WithFcs(r.Data, r.Data.size() != 42);
        r.WireLength += 4;
        records.push_back(r);
    }
    TestFrame stub = Frames[2];
    stub.CapturedLength = 10;
    records.push_back(harness::RecordOf(stub));
    std::vector<PcapngBlock> blocks;
    const int64_t flags[] = {-1, 1 << 24, 1 << 26, 1 << 25 | 4 << 5, 1 << 28, 0, -1};
    for (std::size_t i = 0; i < records.size(); ++i) {
        PcapngBlock b;
        b.Record = records[i];
        b.Flags = flags[i];
        blocks.push_back(b);
        if (i == 2) blocks.push_back(PacketOn(1, Frames[i]));
    }
    return {
        {"capture_fcs_flags.pcapng",
         harness::PcapngBytesOf({harness::PcapngInterface{1, 0, 4}, harness::PcapngInterface{101}},
                                blocks),
         records.size(), 1},
        {"capture_fcs.pcap", harness::PcapBytesOf(records, harness::LinkTypeWithFcs),
         records.size(), 0},
    };
}

TEST(FuzzSeeds, TheCaptureSeedsAreTheWriters) {
    const std::string seeds = std::string(QUORVANE_SOURCE_DIR) + "/fuzz/seeds/";
    for (const Seed& seed : CaptureSeeds()) {
        SCOPED_TRACE(seed.name);
        const std::string path = seeds + seed.name;
        if (std::getenv("QUORVANE_WRITE_FIXTURES") != nullptr) {
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(seed.bytes.data()),
                       static_cast<std::streamsize>(seed.bytes.size()));
        }
        std::ifstream in(path, std::ios::binary);
        const std::string committed((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
        EXPECT_TRUE(committed == Bytes(seed.bytes)) << "the writer and the seed differ";
        CaptureOpenResult r = OpenCaptureMemory(seed.bytes.data(), seed.bytes.size());
        ASSERT_NE(r.Handle, nullptr) << r.Message;
        const ReadResult got = ReadByNext(r.Handle);
        EXPECT_EQ(got.Final, CaptureEnd) << got.Error;
        EXPECT_EQ(got.Packets.size(), seed.frames);
        EXPECT_EQ(CaptureSkippedFrames(r.Handle).Frames, seed.skipped);
        CloseCapture(r.Handle);
    }
}

}  // namespace
