#include "capture/file_feed.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "capture/packet.h"

namespace {

constexpr std::size_t InitialBuffer = std::size_t{256} << 10;
constexpr std::size_t StreamBuffer = std::size_t{64} << 10;
// libpcap's largest captured length for Ethernet in a pcap record, and its largest pcapng
// block: a record that claims more goes to libpcap as it is, to be refused there.
constexpr uint32_t MaxPcapCaptured = 262144;
constexpr uint32_t MaxPcapngBlock = 16u << 20;
constexpr std::size_t PcapFileHeader = 24;

constexpr uint32_t BlockSection = 0x0A0D0D0A;
constexpr uint32_t BlockInterface = 1;
constexpr uint32_t BlockPacket = 2;  // the obsolete packet block
constexpr uint32_t BlockSimplePacket = 3;
constexpr uint32_t BlockEnhancedPacket = 6;
constexpr uint32_t ByteOrderMagic = 0x1A2B3C4D;
constexpr uint16_t OptionEnd = 0;
constexpr uint16_t OptionFlags = 2;       // epb_flags, pack_flags
constexpr uint16_t OptionFcsLength = 13;  // if_fcslen
constexpr uint16_t LinkTypeEthernet = 1;

// epb_flags: the FCS length in bits 5-8, the link-layer errors from bit 24 on.
constexpr uint32_t FlagCrc = 1u << 24;
constexpr uint32_t FlagTooLong = 1u << 25;
constexpr uint32_t FlagTooShort = 1u << 26;
constexpr uint32_t FlagUnaligned = 1u << 28;

uint32_t Swap32(uint32_t v) {
    return __builtin_bswap32(v);
}

std::size_t Padded(std::size_t n) {
    return (n + 3) & ~std::size_t{3};
}

ssize_t ReadCookie(void* cookie, char* out, std::size_t size) {
    FileFeed& feed = *static_cast<FileFeed*>(cookie);
    const std::size_t n = feed.Read(out, size);
    if (n == 0 && feed.ReadError() != 0) {
        errno = feed.ReadError();
        return -1;
    }
    return static_cast<ssize_t>(n);
}

int CloseCookie(void*) {
    return 0;
}

}  // namespace

FileFeed::FileFeed(int fd, Input input) : input_(input), fd_(fd) {
    buffer_.resize(InitialBuffer);
    infos_.resize(InfoCapacity);
    const cookie_io_functions_t functions{ReadCookie, nullptr, nullptr, CloseCookie};
    stream_ = fopencookie(this, "rb", functions);
    // libpcap reads a record in two small reads: from a buffer of stdio's own, a block at a
    // time (unbuffered, stdio would ask the feed for one byte at a time).
    if (stream_ != nullptr) std::setvbuf(stream_, nullptr, _IOFBF, StreamBuffer);
}

FileFeed::FileFeed(const uint8_t* data, std::size_t size) : FileFeed(-1, Input::Memory) {
    memory_ = data;
    memorySize_ = data == nullptr ? 0 : size;
}

FileFeed::~FileFeed() {
    if (fd_ >= 0) close(fd_);
}

uint32_t FileFeed::Word(std::size_t at) const {
    uint32_t v;
    std::memcpy(&v, buffer_.data() + at, 4);
    return swapped_ ? Swap32(v) : v;
}

uint16_t FileFeed::Half(std::size_t at) const {
    uint16_t v;
    std::memcpy(&v, buffer_.data() + at, 2);
    return swapped_ ? static_cast<uint16_t>(v >> 8 | v << 8) : v;
}

void FileFeed::PutWord(std::size_t at, uint32_t v) {
    if (swapped_) v = Swap32(v);
    std::memcpy(buffer_.data() + at, &v, 4);
}

void FileFeed::PutHalf(std::size_t at, uint16_t v) {
    if (swapped_) v = static_cast<uint16_t>(v >> 8 | v << 8);
    std::memcpy(buffer_.data() + at, &v, 2);
}

FileFeed::Fill FileFeed::Refill() {
    if (inputEnded_) return Fill::End;
    // Room at the end: what libpcap has read makes way, and a record longer than the buffer
    // grows it (the framing refuses records beyond libpcap's own limits first).
    if (begin_ > 0 && (end_ == buffer_.size() || begin_ >= buffer_.size() / 2)) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        released_ -= begin_;
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
    uint8_t* into = buffer_.data() + end_;
    const std::size_t room = buffer_.size() - end_;

    if (input_ == Input::Memory) {
        const std::size_t n = memorySize_ - memoryAt_ < room ? memorySize_ - memoryAt_ : room;
        if (n == 0) {
            inputEnded_ = true;
            return Fill::End;
        }
        std::memcpy(into, memory_ + memoryAt_, n);
        memoryAt_ += n;
        end_ += n;
        return Fill::Some;
    }
    if (fd_ < 0) {
        inputEnded_ = true;
        return Fill::End;
    }
    if (input_ == Input::Stream) {
        // A stream is read only when it has something: no read ever waits, and a FIFO whose
        // writer has not come yet is not at its end (it hangs up only once a writer has gone).
        pollfd entry{fd_, POLLIN, 0};
        int r;
        do r = poll(&entry, 1, 0);
        while (r < 0 && errno == EINTR);
        if (r < 0) {
            readError_ = errno;
            inputEnded_ = true;
            return Fill::End;
        }
        if (r == 0) return Fill::None;
        if ((entry.revents & POLLIN) == 0) {
            if ((entry.revents & POLLNVAL) != 0) readError_ = EBADF;
            inputEnded_ = true;
            return Fill::End;
        }
    }
    ssize_t n;
    do n = read(fd_, into, room);
    while (n < 0 && errno == EINTR);
    if (n > 0) {
        end_ += static_cast<std::size_t>(n);
        return Fill::Some;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Fill::None;
    if (n < 0) readError_ = errno;
    inputEnded_ = true;
    return Fill::End;
}

bool FileFeed::FindFormat() {
    const std::size_t have = end_ - released_;
    if (have < 4) {
        if (inputEnded_) GiveUpFraming();  // libpcap says what a stub of a file is
        return inputEnded_;
    }
    uint32_t magic;
    std::memcpy(&magic, buffer_.data() + released_, 4);
    if (magic == BlockSection) {
        if (have < 12) {
            if (inputEnded_) GiveUpFraming();
            return inputEnded_;
        }
        uint32_t order;
        std::memcpy(&order, buffer_.data() + released_ + 8, 4);
        if (order != ByteOrderMagic && order != Swap32(ByteOrderMagic)) {
            GiveUpFraming();
            return true;
        }
        swapped_ = order != ByteOrderMagic;
        format_ = Format::Pcapng;
        return true;
    }
    const uint32_t native = magic;
    const uint32_t other = Swap32(magic);
    const auto is = [&](uint32_t m) { return native == m || other == m; };
    if (!is(0xA1B2C3D4) && !is(0xA1B23C4D) && !is(0xA1B2CD34)) {
        GiveUpFraming();
        return true;
    }
    if (have < PcapFileHeader) {
        if (inputEnded_) GiveUpFraming();
        return inputEnded_;
    }
    swapped_ = !(native == 0xA1B2C3D4 || native == 0xA1B23C4D || native == 0xA1B2CD34);
    recordHeader_ = is(0xA1B2CD34) ? 24 : 16;  // the modified format's longer record headers
    nanosecondTimes_ = is(0xA1B23C4D);
    const uint16_t major = Half(released_ + 4);
    const uint16_t minor = Half(released_ + 6);
    // As libpcap reads them: the oldest files have the two lengths the other way round, and
    // some of version 2.3 do.
    lengthsSwapped_ = (major == 2 && minor < 3) || major == 543 ? 1
                      : major == 2 && minor == 3                ? 2
                                                                : 0;
    format_ = Format::Pcap;
    return true;
}

void FileFeed::GiveUpFraming() {
    format_ = Format::Raw;
    headerDone_ = true;
}

bool FileFeed::ReleaseNext() {
    for (;;) {
        bool released = false;
        if (format_ == Format::Unknown && !FindFormat()) {
            // Not even the magic number yet.
        } else if (format_ == Format::Raw) {
            if (released_ < end_) {
                released_ = end_;
                released = true;
            }
        } else if (format_ == Format::Pcap) {
            // Held records are TakeRecord's: libpcap has had all it is to read.
            if (holding_ && headerDone_) return false;
            released = ReleasePcapRecord();
        } else if (format_ == Format::Pcapng) {
            released = ReleasePcapngBlock();
        }
        if (released) return true;
        if (format_ == Format::Raw && released_ < end_) continue;
        if (inputEnded_) {
            if (released_ == end_) return false;
            // What is left is less than a record: libpcap gets it, and says so.
            endedInside_ = true;
            released_ = end_;
            return true;
        }
        if (Refill() == Fill::None) return false;
    }
}

bool FileFeed::ReleasePcapRecord() {
    const std::size_t have = end_ - released_;
    if (!headerDone_) {
        if (have < PcapFileHeader) return false;
        released_ += PcapFileHeader;
        headerDone_ = true;
        return true;
    }
    if (have < recordHeader_) return false;
    const uint32_t first = Word(released_ + 8);
    const uint32_t second = Word(released_ + 12);
    const uint32_t captured = lengthsSwapped_ == 1                     ? second
                              : lengthsSwapped_ == 2 && first > second ? second
                                                                       : first;
    if (captured > MaxPcapCaptured) {
        GiveUpFraming();
        released_ = end_;
        return true;
    }
    const std::size_t total = recordHeader_ + std::size_t{captured};
    if (have < total) return false;
    released_ += total;
    return true;
}

bool FileFeed::ReleasePcapngBlock() {
    const std::size_t at = released_;
    const std::size_t have = end_ - at;
    if (have < 12) return false;
    uint32_t type;
    std::memcpy(&type, buffer_.data() + at, 4);
    if (type == BlockSection) {
        uint32_t order;
        std::memcpy(&order, buffer_.data() + at + 8, 4);
        // A section in the other byte order, or with no byte order at all: libpcap's to refuse.
        if (order != (swapped_ ? Swap32(ByteOrderMagic) : ByteOrderMagic)) {
            GiveUpFraming();
            released_ = end_;
            return true;
        }
    } else {
        type = swapped_ ? Swap32(type) : type;
    }
    const uint32_t length = Word(at + 4);
    if (length < 12 || length % 4 != 0 || length > MaxPcapngBlock) {
        GiveUpFraming();
        released_ = end_;
        return true;
    }
    if (have < length) return false;
    if (Word(at + length - 4) != length) {
        GiveUpFraming();
        released_ = end_;
        return true;
    }

    bool keep = true;
    switch (type) {
        case BlockSection:
            interfaceMap_.clear();
            interfaceFcs_.clear();
            keptInterfaces_ = 0;
            leftOutInSection_ = 0;
            break;
        case BlockInterface:
            if (length >= 20) {
                const bool ethernet = Half(at + 8) == LinkTypeEthernet;
                TakeInterface(at, length);
                keep = ethernet;
            }
            break;
        case BlockPacket:
        case BlockSimplePacket:
        case BlockEnhancedPacket:
            keep = TakePacketBlock(at, type, length);
            if (!headerDone_) headerDone_ = !keep ? skippedBeforeKept_ : true;
            break;
        default:
            break;
    }
    if (keep) {
        released_ += length;
        return true;
    }
    // Left out: the bytes after it move up, unless libpcap has read everything before it.
    if (begin_ == released_) {
        begin_ = released_ = at + length;
    } else {
        std::memmove(buffer_.data() + at, buffer_.data() + at + length, end_ - at - length);
        end_ -= length;
    }
    return true;
}

void FileFeed::TakeInterface(std::size_t at, uint32_t length) {
    const uint16_t linkType = Half(at + 8);
    if (linkType != LinkTypeEthernet) {
        interfaceMap_.push_back(-1);
        ++leftOutInSection_;
        ++skipped_.Interfaces;
        bool known = false;
        for (int i = 0; i < skipped_.LinkTypeCount; ++i)
            known = known || skipped_.LinkTypes[i] == linkType;
        if (!known && skipped_.LinkTypeCount < 4)
            skipped_.LinkTypes[skipped_.LinkTypeCount++] = linkType;
        return;
    }
    uint8_t fcs = 0;
    const std::size_t end = at + length - 4;
    for (std::size_t p = at + 16; p + 4 <= end;) {
        const uint16_t code = Half(p);
        const uint16_t size = Half(p + 2);
        p += 4;
        if (code == OptionEnd || p + Padded(size) > end) break;
        if (code == OptionFcsLength && size >= 1) fcs = buffer_[p];
        p += Padded(size);
    }
    interfaceMap_.push_back(static_cast<int32_t>(keptInterfaces_++));
    interfaceFcs_.push_back(fcs);
    // Every Ethernet interface's snapshot length as libpcap's largest: libpcap takes no second
    // one that differs from its first.
    PutWord(at + 12, 0);
    everKept_ = true;
    headerDone_ = true;
}

bool FileFeed::TakePacketBlock(std::size_t at, uint32_t type, uint32_t length) {
    uint32_t id = 0;
    std::size_t options = 0;
    const std::size_t end = at + length - 4;
    if (type == BlockSimplePacket) {
        if (length < 16) return true;  // libpcap's to refuse
    } else {
        if (length < 32) return true;
        id = type == BlockPacket ? Half(at + 8) : Word(at + 8);
        options = at + 28 + Padded(Word(at + 20));
        if (options > end) return true;
    }
    if (id >= interfaceMap_.size()) return true;  // an interface never described: libpcap's
    const int32_t mapped = interfaceMap_[id];
    if (mapped < 0) {
        ++skipped_.Frames;
        if (!everKept_) skippedBeforeKept_ = true;
        return false;
    }
    if (static_cast<uint32_t>(mapped) != id) {
        if (type == BlockPacket) {
            PutHalf(at + 8, static_cast<uint16_t>(mapped));
        } else if (type == BlockEnhancedPacket) {
            PutWord(at + 8, static_cast<uint32_t>(mapped));
        }
    }
    uint32_t flags = 0;
    if (options != 0) {
        for (std::size_t p = options; p + 4 <= end;) {
            const uint16_t code = Half(p);
            const uint16_t size = Half(p + 2);
            p += 4;
            if (code == OptionEnd || p + Padded(size) > end) break;
            if (code == OptionFlags && size == 4) flags = Word(p);
            p += Padded(size);
        }
    }
    FeedPacketInfo info{};
    const uint32_t fcsFromFlags = flags >> 5 & 0xF;  // overrides the interface's
    info.FcsLength = fcsFromFlags != 0 ? static_cast<uint8_t>(fcsFromFlags)
                                       : interfaceFcs_[static_cast<std::size_t>(mapped)];
    if ((flags & FlagCrc) != 0) info.Errors |= PacketCrcError;
    if ((flags & (FlagTooLong | FlagTooShort)) != 0) info.Errors |= PacketLengthError;
    if ((flags & FlagUnaligned) != 0) info.Errors |= PacketAlignError;
    PushInfo(info);
    return true;
}

void FileFeed::PushInfo(FeedPacketInfo info) {
    // libpcap hands each frame over before it reads the next block, so only a block or two
    // are ever waiting; a full ring would drop the oldest rather than overrun.
    if (infoCount_ == InfoCapacity) {
        infoHead_ = (infoHead_ + 1) % InfoCapacity;
        --infoCount_;
    }
    infos_[(infoHead_ + infoCount_) % InfoCapacity] = info;
    ++infoCount_;
}

FeedPacketInfo FileFeed::TakePacketInfo() {
    if (infoCount_ == 0) return {};
    const FeedPacketInfo info = infos_[infoHead_];
    infoHead_ = (infoHead_ + 1) % InfoCapacity;
    --infoCount_;
    return info;
}

bool FileFeed::ReadyToOpen() {
    while (!headerDone_) {
        if (!ReleaseNext()) break;
    }
    return headerDone_ || (inputEnded_ && released_ == end_);
}

bool FileFeed::NoEthernetInterface(int& linkType) const {
    linkType = skipped_.LinkTypeCount > 0 ? skipped_.LinkTypes[0] : -1;
    return !everKept_ && skipped_.Interfaces > 0 &&
           (skippedBeforeKept_ || (inputEnded_ && released_ == end_));
}

void FileFeed::Resume() {
    if (stream_ != nullptr) clearerr(stream_);
}

bool FileFeed::Ended() const {
    return inputEnded_ && begin_ == end_;
}

std::size_t FileFeed::Read(char* out, std::size_t size) {
    std::size_t given = 0;
    while (given < size) {
        if (begin_ == released_) {
            if (!ReleaseNext()) break;
            continue;
        }
        const std::size_t ready = released_ - begin_;
        const std::size_t n = size - given < ready ? size - given : ready;
        std::memcpy(out + given, buffer_.data() + begin_, n);
        begin_ += n;
        given += n;
    }
    return given;
}

FileFeed::Next FileFeed::TakeRecord(uint32_t largest, Record& out) {
    if (!Holding()) {
        holding_ = false;
        return Next::Libpcap;
    }
    for (;;) {
        // While records are held, libpcap has read everything before released_.
        const std::size_t have = end_ - released_;
        if (have >= recordHeader_) {
            const uint8_t* at = buffer_.data() + released_;
            uint32_t words[4];
            std::memcpy(words, at, sizeof words);
            if (swapped_) {
                for (uint32_t& w : words) w = Swap32(w);
            }
            uint32_t captured = words[2];
            uint32_t wire = words[3];
            // As libpcap takes them (see FindFormat).
            if (lengthsSwapped_ == 1 || (lengthsSwapped_ == 2 && captured > wire)) {
                captured = words[3];
                wire = words[2];
            }
            if (captured > largest) break;
            const std::size_t total = recordHeader_ + std::size_t{captured};
            if (have >= total) {
                out.Data = at + recordHeader_;
                out.Captured = captured;
                out.Wire = wire;
                out.Seconds = swapped_ ? int64_t{words[0]} : static_cast<int32_t>(words[0]);
                out.Fraction = swapped_ ? int64_t{words[1]} : static_cast<int32_t>(words[1]);
                released_ += total;
                begin_ = released_;
                return Next::Taken;
            }
        }
        if (inputEnded_) break;  // the end, or a record cut short: libpcap tells which
        if (Refill() == Fill::None) return Next::NotYet;
    }
    holding_ = false;
    return Next::Libpcap;
}
