#pragma once
// The bytes of a capture file on their way to libpcap, which reads them through a stream of
// ours. They go over a whole record at a time: a stream that has no more for now looks to
// libpcap like a file that ends between two records, and reading goes on once more has come,
// so a pipe or a FIFO is read as it is written, and never waited on inside libpcap. A file
// that really ends inside a record is told apart from one that ends after it.
//
// In a pcapng file the feed also does what libpcap's reader does not: interfaces that are not
// Ethernet are left out, with their frames (libpcap refuses a second link type), and each
// frame's FCS length (if_fcslen, or its block's flags) and link-layer error flags are kept,
// in order, for the frame libpcap hands over. Only the blocks' framing, the interfaces'
// link type and options and the packet blocks' interface and options are read here: every
// other check is libpcap's, and a block this reading cannot make sense of goes to libpcap as
// it is, with the rest of the file, for libpcap to say what is wrong with it.
//
// A pcap file's records can also be taken straight from the feed's buffer, with no stream and
// no copy between: libpcap then reads the file's header only, and every record that is not an
// ordinary whole one (longer than the snapshot length, cut short, or the file's end) goes to
// libpcap with the rest of the file, for libpcap to read or refuse in its own words.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

// What a pcapng packet block says of its frame beyond what libpcap hands over.
struct FeedPacketInfo {
    uint8_t FcsLength;  // bytes of FCS at the frame's end, 0 for none
    uint8_t Errors;     // PacketCrcError, PacketLengthError, PacketAlignError
};

class FileFeed {
  public:
    // A regular file (blocking reads), a pipe, FIFO or other stream (read only when poll says
    // so), or bytes in memory that stay put. The feed closes the descriptor.
    enum class Input : uint8_t { File, Stream, Memory };
    FileFeed(int fd, Input input);
    FileFeed(const uint8_t* data, std::size_t size);
    ~FileFeed();
    FileFeed(const FileFeed&) = delete;
    FileFeed& operator=(const FileFeed&) = delete;

    // libpcap's stream over the feed (null when the C library cannot make one). Whoever opens
    // libpcap on it hands it over; closing it leaves the feed as it is.
    FILE* Stream() const { return stream_; }
    int Descriptor() const { return fd_; }
    bool IsStream() const { return input_ == Input::Stream; }

    // Whether libpcap can be opened on the stream now: the file's header is here (in a pcapng
    // file, with everything up to its first Ethernet interface), or the input ended, or it is
    // something this reading does not know and libpcap is to judge. Reads what it can.
    bool ReadyToOpen();
    // Every interface so far was left out, and frames came on them (or the file ended): the
    // capture has no Ethernet frames. linkType: the first such interface's.
    bool NoEthernetInterface(int& linkType) const;

    // Before each reading by libpcap: the stream's end-of-file mark, left by a stream that had
    // no more for now, goes.
    void Resume();
    // The input has ended and libpcap has had all of it.
    bool Ended() const;
    // The input ended inside a record.
    bool EndedInsideRecord() const { return endedInside_; }
    // The input failed (errno), not counting an end.
    int ReadError() const { return readError_; }

    bool IsPcapng() const { return format_ == Format::Pcapng; }
    // The next frame's information, in the order libpcap hands them over (pcapng only; none
    // for a frame from a pcap file).
    FeedPacketInfo TakePacketInfo();

    // Frames on interfaces left out, how many such interfaces and their link types (up to
    // four).
    struct Skipped {
        uint64_t Frames;
        uint32_t Interfaces;
        int LinkTypes[4];
        int LinkTypeCount;
    };
    const Skipped& SkippedSoFar() const { return skipped_; }

    // The stream's reading function.
    std::size_t Read(char* out, std::size_t size);

    // Before libpcap's open: once a pcap file's header has gone to libpcap, its records stay
    // here for TakeRecord (nothing changes for any other format).
    void HoldRecords() { holding_ = true; }
    // From here on libpcap reads every record, through the stream.
    void HandOver() { holding_ = false; }
    // Whether the records are still held here: a pcap file held since its header.
    bool Holding() const { return holding_ && format_ == Format::Pcap && headerDone_; }
    // A pcap file's timestamps are in nanoseconds (else microseconds).
    bool NanosecondTimes() const { return nanosecondTimes_; }

    // A pcap record as libpcap would read it: its lengths in the order libpcap takes them, its
    // time as the file holds it, and its bytes, good until the feed reads on.
    struct Record {
        const uint8_t* Data;
        uint32_t Captured;
        uint32_t Wire;
        // As libpcap takes the two words: signed in this machine's byte order, unsigned in the
        // other (its byte swap gives an unsigned value).
        int64_t Seconds;
        int64_t Fraction;
    };
    enum class Next : uint8_t {
        Taken,    // out holds the next record
        NotYet,   // a stream has no whole record for now
        Libpcap,  // handed over: libpcap reads the rest (a record beyond largest, a record
                  // cut short, the end, or records were never held)
    };
    // The next whole record whose captured length is largest at most.
    Next TakeRecord(uint32_t largest, Record& out);

  private:
    enum class Format : uint8_t { Unknown, Pcap, Pcapng, Raw };
    enum class Fill : uint8_t { Some, None, End };

    // Reads more of the input into the buffer, room made first.
    Fill Refill();
    // Passes the next whole record on to libpcap (or leaves it out); false when there is no
    // whole record yet.
    bool ReleaseNext();
    bool ReleasePcapRecord();
    bool ReleasePcapngBlock();
    // Everything from here on goes to libpcap as it is.
    void GiveUpFraming();
    bool FindFormat();

    uint32_t Word(std::size_t at) const;
    uint16_t Half(std::size_t at) const;
    void PutWord(std::size_t at, uint32_t v);
    void PutHalf(std::size_t at, uint16_t v);
    // A pcapng block's parts.
    void TakeInterface(std::size_t at, uint32_t length);
    bool TakePacketBlock(std::size_t at, uint32_t type, uint32_t length);
    void PushInfo(FeedPacketInfo info);

    Input input_;
    int fd_ = -1;
    const uint8_t* memory_ = nullptr;
    std::size_t memorySize_ = 0;
    std::size_t memoryAt_ = 0;
    FILE* stream_ = nullptr;

    // [begin_, released_): libpcap's to read; [released_, end_): read, not yet passed on.
    std::vector<uint8_t> buffer_;
    std::size_t begin_ = 0;
    std::size_t released_ = 0;
    std::size_t end_ = 0;
    bool inputEnded_ = false;
    bool endedInside_ = false;
    int readError_ = 0;

    Format format_ = Format::Unknown;
    bool headerDone_ = false;  // libpcap's open has what it reads
    // pcap
    bool holding_ = false;  // the records are taken by TakeRecord, not read by libpcap
    bool nanosecondTimes_ = false;
    uint32_t recordHeader_ = 16;
    uint8_t lengthsSwapped_ = 0;  // 0 no, 1 yes, 2 when the captured length is the larger
    // pcapng, per section
    bool swapped_ = false;
    std::vector<int32_t> interfaceMap_;  // the file's interface number to libpcap's, or -1
    std::vector<uint8_t> interfaceFcs_;  // FCS bytes by libpcap's interface number
    uint32_t keptInterfaces_ = 0;
    uint32_t leftOutInSection_ = 0;
    bool everKept_ = false;
    bool skippedBeforeKept_ = false;
    Skipped skipped_{};

    // The frames' information, oldest first.
    static constexpr std::size_t InfoCapacity = 1 << 14;
    std::vector<FeedPacketInfo> infos_;
    std::size_t infoHead_ = 0;
    std::size_t infoCount_ = 0;
};
