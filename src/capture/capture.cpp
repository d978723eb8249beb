#include "capture/capture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "capture/file_feed.h"
#include "capture/interfaces.h"
#include "text/printable.h"

static_assert(LinkTypeEthernet == DLT_EN10MB);

struct CaptureHandle {
    pcap_t* Pcap;  // a file's: null until its header has come
    bool IsFile;
    // Nanoseconds in one unit of the timestamps' fraction: 1, or 1000 where libpcap could give
    // microseconds only.
    int32_t FractionScale;
    // The batch being dispatched.
    PacketHandler Handler;
    void* User;
    FrameCallback Callback;  // instead of Handler, with libpcap's own header
    unsigned char* CallbackUser;
    int Accepted;  // frames of the dispatch that the filter took
    // pcap_stats' 32-bit counts at the last reading, and the 64-bit totals built from them.
    uint32_t LastReceived;
    uint32_t LastDropped;
    uint32_t LastInterfaceDropped;
    uint64_t Received;
    uint64_t Dropped;
    // A live capture bound to an interface made anew: the interface's drop counter, which
    // libpcap follows by its name, starts again from the new interface's at the next reading.
    bool NewInterfaceDrops;
    bool Promiscuous;       // a live capture's, for binding it to an interface made anew
    std::string Interface;  // a live capture's, as the system names it
    std::string Source;     // the interface or file, printable, for messages
    // A file's bytes on their way to libpcap; freed after libpcap has closed its stream.
    std::unique_ptr<FileFeed> Feed;
    // A file's filter, run here: libpcap's own would skip frames whose information the feed
    // holds for them.
    bpf_program Filter;
    bool HasFilter;
    uint8_t FileFcsLength;  // a pcap file's, from its link-type field
    // A pcap file's records are taken from the feed's buffer (FileFeed::TakeRecord), of
    // captured lengths up to DirectLargest, their fractions times DirectScale nanoseconds.
    bool Direct;
    uint32_t DirectLargest;
    int32_t DirectScale;
    bool CutShort;
    char Error[PCAP_ERRBUF_SIZE + 512];
};

namespace {

constexpr int LiveTimeoutMs = 50;
// libpcap's largest captured length for Ethernet in a file.
constexpr uint32_t MaxFileCaptured = 262144;
constexpr int64_t NanosPerSecond = 1000000000;
constexpr const char* StandardInputName = "standard input";
constexpr const char* MemoryName = "capture in memory";

// Messages go on one line, printable: the line ends, control bytes and broken UTF-8 of
// libpcap's texts, interface names or file names are written out as \xNN.
void MakeOneLine(std::string& text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    text = PrintableText(text);
}

CaptureOpenResult Failure(CaptureOpenError error, std::string message) {
    MakeOneLine(message);
    return CaptureOpenResult{nullptr, error, std::move(message)};
}

void TakePcap(CaptureHandle* c, pcap_t* pcap) {
    c->Pcap = pcap;
    c->FractionScale = pcap_get_tstamp_precision(pcap) == PCAP_TSTAMP_PRECISION_NANO ? 1 : 1000;
}

CaptureHandle* NewHandle(pcap_t* pcap, bool isFile, std::string source) {
    auto* c = new CaptureHandle{};
    c->IsFile = isFile;
    if (pcap != nullptr) TakePcap(c, pcap);
    c->Source = std::move(source);
    c->Error[0] = '\0';
    return c;
}

bool ContainsNul(std::string_view s) {
    return s.find('\0') != std::string_view::npos;
}

// Compiles and sets the filter; false with the message set when libpcap refuses it.
bool ApplyFilter(pcap_t* pcap, std::string_view filter, const std::string& source,
                 std::string& message) {
    if (filter.empty()) return true;
    if (ContainsNul(filter)) {
        message = source + ": filter \"" + std::string(filter.substr(0, filter.find('\0'))) +
                  "...\": the filter holds a NUL byte";
        return false;
    }
    const std::string text(filter);
    bpf_program program;
    if (pcap_compile(pcap, &program, text.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0) {
        message = source + ": filter \"" + text + "\": " + pcap_geterr(pcap);
        return false;
    }
    const int set = pcap_setfilter(pcap, &program);
    pcap_freecode(&program);
    if (set != 0) {
        message = source + ": filter \"" + text + "\": " + pcap_geterr(pcap);
        return false;
    }
    return true;
}

// A file's filter, compiled for Ethernet (the only link type read) before the file has said
// anything; false with the message set when libpcap refuses it.
bool CompileFileFilter(CaptureHandle* c, std::string_view filter, std::string& message) {
    if (filter.empty()) return true;
    if (ContainsNul(filter)) {
        message = c->Source + ": filter \"" + std::string(filter.substr(0, filter.find('\0'))) +
                  "...\": the filter holds a NUL byte";
        return false;
    }
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, 262144);
    if (dead == nullptr) {
        message = c->Source + ": the filter cannot be compiled";
        return false;
    }
    const std::string text(filter);
    const bool ok = pcap_compile(dead, &c->Filter, text.c_str(), 1, PCAP_NETMASK_UNKNOWN) == 0;
    if (!ok) message = c->Source + ": filter \"" + text + "\": " + pcap_geterr(dead);
    pcap_close(dead);
    c->HasFilter = ok;
    return ok;
}

std::string ProgramPath() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "<path of the program>";
    return std::string(path, static_cast<std::size_t>(n));
}

// libpcap's text for a failed activation, or the generic text of the status when it left
// none.
std::string ActivateCause(pcap_t* pcap, int status) {
    const char* text = pcap_geterr(pcap);
    if (text != nullptr && text[0] != '\0') return text;
    return pcap_statustostr(status);
}

CaptureOpenError ActivateError(int status) {
    switch (status) {
        case PCAP_ERROR_NO_SUCH_DEVICE:
            return CaptureOpenError::NoSuchDevice;
        case PCAP_ERROR_PERM_DENIED:
        case PCAP_ERROR_PROMISC_PERM_DENIED:
            return CaptureOpenError::PermissionDenied;
        default:
            return CaptureOpenError::Other;
    }
}

// What went wrong in opening a file that fopen could open: libpcap's "error reading" is a
// read failure, every other refusal is about the contents.
CaptureOpenResult FileOpenFailure(const std::string& source, const char* errbuf) {
    const std::string cause = errbuf;
    if (cause.rfind("error reading", 0) == 0)
        return Failure(CaptureOpenError::Other, source + ": " + cause);
    if (cause.find("truncated") != std::string::npos)
        return Failure(CaptureOpenError::NotACapture,
                       source + ": not a capture file, or cut short in its header (" + cause + ")");
    return Failure(CaptureOpenError::NotACapture, source + ": not a capture file (" + cause + ")");
}

// The CRC-32 of IEEE 802.3 over a frame, as its FCS holds it (the first byte on the wire
// lowest).
struct CrcTable {
    uint32_t Entries[256];
    constexpr CrcTable() : Entries() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            Entries[i] = c;
        }
    }
};
constexpr CrcTable Crc32Table;

uint32_t FrameCheckSequence(const u_char* bytes, uint32_t length) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < length; ++i)
        crc = Crc32Table.Entries[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::string NotEthernetText(const std::string& source, int linkType) {
    return source + ": not an Ethernet capture (link type " + std::to_string(linkType) + ")";
}

// libpcap opened on the feed, once the file's header is there; false with the message set.
bool OpenPcapOnFeed(CaptureHandle* c, CaptureOpenResult& failure) {
    FileFeed& feed = *c->Feed;
    int linkType = -1;
    if (feed.NoEthernetInterface(linkType)) {
        failure = Failure(CaptureOpenError::NotACapture, NotEthernetText(c->Source, linkType));
        return false;
    }
    if (feed.Stream() == nullptr) {
        failure = Failure(CaptureOpenError::Other, c->Source + ": " + std::strerror(ENOMEM));
        return false;
    }
    char errbuf[PCAP_ERRBUF_SIZE] = "";
    feed.Resume();
    feed.HoldRecords();
    pcap_t* pcap =
        pcap_fopen_offline_with_tstamp_precision(feed.Stream(), PCAP_TSTAMP_PRECISION_NANO, errbuf);
    if (pcap == nullptr) {
        if (feed.ReadError() != 0) {
            failure = Failure(CaptureOpenError::Other,
                              c->Source + ": " + std::strerror(feed.ReadError()));
        } else {
            failure = FileOpenFailure(c->Source, errbuf);
        }
        return false;
    }
    TakePcap(c, pcap);
    // The length of the FCS at each frame's end, in 16-bit words.
    const int ext = pcap_datalink_ext(pcap);
    if (LT_FCS_LENGTH_PRESENT(ext)) c->FileFcsLength = static_cast<uint8_t>(2 * LT_FCS_LENGTH(ext));
    // A record is taken as libpcap would take it where libpcap would do no more than copy it:
    // Ethernet (other link types' headers may be rewritten), within both the snapshot length
    // and libpcap's largest (beyond either it cuts or refuses the record).
    const int snapshot = pcap_snapshot(pcap);
    c->Direct = feed.Holding() && pcap_datalink(pcap) == DLT_EN10MB && snapshot > 0 &&
                c->FractionScale == 1;
    if (c->Direct) {
        c->DirectLargest = static_cast<uint32_t>(snapshot) < MaxFileCaptured
                               ? static_cast<uint32_t>(snapshot)
                               : MaxFileCaptured;
        c->DirectScale = feed.NanosecondTimes() ? 1 : 1000;
    } else {
        feed.HandOver();
    }
    return true;
}

void CloseFileParts(CaptureHandle* c) {
    if (c->Pcap != nullptr) {
        pcap_close(c->Pcap);  // closes the feed's stream
    } else if (c->Feed != nullptr && c->Feed->Stream() != nullptr) {
        std::fclose(c->Feed->Stream());
    }
    c->Pcap = nullptr;
    if (c->HasFilter) pcap_freecode(&c->Filter);
    c->HasFilter = false;
}

// A handle over the feed. A file or memory is opened at once; a stream as soon as its header is
// there, which may be now.
CaptureOpenResult OpenFeed(std::unique_ptr<FileFeed> feed, std::string source,
                           std::string_view filter) {
    CaptureHandle* c = NewHandle(nullptr, true, std::move(source));
    c->Feed = std::move(feed);
    std::string message;
    if (!CompileFileFilter(c, filter, message)) {
        CloseFileParts(c);
        delete c;
        return Failure(CaptureOpenError::BadFilter, std::move(message));
    }
    // A file or memory is ready once read up to its first Ethernet interface (or its end).
    if (!c->Feed->ReadyToOpen() && c->Feed->IsStream()) {
        return CaptureOpenResult{c, CaptureOpenError::None, ""};
    }
    CaptureOpenResult failure{};
    if (!OpenPcapOnFeed(c, failure)) {
        CloseFileParts(c);
        delete c;
        return failure;
    }
    return CaptureOpenResult{c, CaptureOpenError::None, ""};
}

void SetError(CaptureHandle* c, const char* text) {
    const char* cause = text != nullptr && text[0] != '\0' ? text : "cause unknown";
    std::string line;
    c->CutShort = c->IsFile && c->Feed != nullptr && c->Feed->EndedInsideRecord();
    if (c->CutShort) {
        line = c->Source + ": the file is cut short (" + cause + ")";
    } else {
        line = c->Source + ": " + cause;
    }
    MakeOneLine(line);
    std::snprintf(c->Error, sizeof c->Error, "%s", line.c_str());
}

// A stream's header came: libpcap opens on it now. 1 open, 0 not yet, CaptureFailed.
int OpenWhenReady(CaptureHandle* c) {
    if (c->Pcap != nullptr) return 1;
    if (c->Feed == nullptr || c->Error[0] != '\0') return CaptureFailed;
    if (!c->Feed->ReadyToOpen()) return 0;
    CaptureOpenResult failure{};
    if (OpenPcapOnFeed(c, failure)) return 1;
    std::snprintf(c->Error, sizeof c->Error, "%s", failure.Message.c_str());
    return CaptureFailed;
}

// A file's frame as the capture tells it: its information from the feed, the filter, the FCS
// checked and taken off. False when the filter does not take it.
bool TakeFileFrame(CaptureHandle* c, pcap_pkthdr& header, const u_char* bytes, uint8_t& errors) {
    FeedPacketInfo info{c->FileFcsLength, 0};
    if (c->Feed->IsPcapng()) info = c->Feed->TakePacketInfo();
    if (c->HasFilter && pcap_offline_filter(&c->Filter, &header, bytes) == 0) return false;
    errors = info.Errors;
    const uint32_t fcs = info.FcsLength;
    if (fcs == 0) return true;
    // Checked only when the whole frame was captured; either way it is no part of the frame.
    if (fcs == 4 && header.caplen == header.len && header.caplen >= 4) {
        uint32_t stored;
        std::memcpy(&stored, bytes + header.caplen - 4, 4);
        if constexpr (std::endian::native == std::endian::big) stored = __builtin_bswap32(stored);
        if (FrameCheckSequence(bytes, header.caplen - 4) != stored) errors |= PacketCrcError;
    }
    header.len = header.len > fcs ? header.len - fcs : 0;
    if (header.caplen > header.len) header.caplen = header.len;
    return true;
}

void Fill(const CaptureHandle* c, const pcap_pkthdr& header, const u_char* bytes,
          CapturedPacket& out) {
    // A file can hold any fraction, even one of more than a second: carry it into the seconds
    // so that Nanoseconds stays in range.
    int64_t seconds = static_cast<int64_t>(header.ts.tv_sec);
    int64_t nanos = static_cast<int64_t>(header.ts.tv_usec) * c->FractionScale;
    if (nanos < 0 || nanos >= NanosPerSecond) {
        int64_t carry = nanos / NanosPerSecond;
        nanos %= NanosPerSecond;
        if (nanos < 0) {
            nanos += NanosPerSecond;
            --carry;
        }
        if (__builtin_add_overflow(seconds, carry, &seconds))
            seconds = carry > 0 ? INT64_MAX : INT64_MIN;
    }
    out.Seconds = seconds;
    out.Nanoseconds = static_cast<int32_t>(nanos);
    out.CapturedLength = header.caplen;
    out.WireLength = header.len > header.caplen ? header.len : header.caplen;
    out.Data = bytes;
    out.Errors = 0;
}

void Deliver(u_char* user, const pcap_pkthdr* header, const u_char* bytes) {
    auto* c = reinterpret_cast<CaptureHandle*>(user);
    CapturedPacket packet;
    Fill(c, *header, bytes, packet);
    c->Handler(c->User, packet);
}

// A file's frames, to the batch's handler or to a callback of libpcap's own type.
void DeliverFileFrame(u_char* user, const pcap_pkthdr* header, const u_char* bytes) {
    auto* c = reinterpret_cast<CaptureHandle*>(user);
    pcap_pkthdr h = *header;
    uint8_t errors = 0;
    if (!TakeFileFrame(c, h, bytes, errors)) return;
    ++c->Accepted;
    if (c->Callback != nullptr) {
        c->Callback(c->CallbackUser, &h, bytes);
        return;
    }
    CapturedPacket packet;
    Fill(c, h, bytes, packet);
    packet.Errors = errors;
    c->Handler(c->User, packet);
}

// Dispatch over a file: frames the filter leaves out do not end a batch that has room.
int DispatchFile(CaptureHandle* c, int maxPackets) {
    const int opened = OpenWhenReady(c);
    if (opened <= 0) return opened;
    c->Accepted = 0;
    // One record at a time, as many as libpcap's batches below would read: the batch ends at
    // the frame that fills it.
    while (c->Direct) {
        if (maxPackets > 0 && c->Accepted >= maxPackets) return c->Accepted;
        FileFeed::Record r;
        const FileFeed::Next next = c->Feed->TakeRecord(c->DirectLargest, r);
        if (next == FileFeed::Next::NotYet) return c->Accepted;
        if (next == FileFeed::Next::Libpcap) {
            c->Direct = false;
            break;
        }
        pcap_pkthdr header;
        header.ts.tv_sec = static_cast<time_t>(r.Seconds);
        header.ts.tv_usec = static_cast<suseconds_t>(r.Fraction * c->DirectScale);
        header.caplen = r.Captured;
        header.len = r.Wire;
        DeliverFileFrame(reinterpret_cast<u_char*>(c), &header, r.Data);
    }
    for (;;) {
        c->Feed->Resume();
        const int want = maxPackets > 0 ? maxPackets - c->Accepted : -1;
        const int n = pcap_dispatch(c->Pcap, want, DeliverFileFrame, reinterpret_cast<u_char*>(c));
        if (n < 0 && n != PCAP_ERROR_BREAK) {
            SetError(c, pcap_geterr(c->Pcap));
            return CaptureFailed;
        }
        if (n <= 0) break;  // no more for now, or the end
        if (maxPackets > 0 && c->Accepted >= maxPackets) break;
        if (maxPackets > 0 && c->Accepted > 0 && n < want) break;
    }
    if (c->Accepted > 0) return c->Accepted;
    return c->Feed->Ended() ? CaptureEnd : 0;
}

}  // namespace

int32_t CaptureFractionScale(const CaptureHandle* capture) {
    return capture == nullptr ? 1000 : capture->FractionScale;
}

int DispatchFrames(CaptureHandle* capture, int maxPackets, FrameCallback callback,
                   unsigned char* user) {
    static_assert(offsetof(pcap_pkthdr, ts) == 0 && sizeof(pcap_pkthdr::ts) == 2 * sizeof(long));
    static_assert(offsetof(pcap_pkthdr, caplen) == FrameHeaderLengthsOffset &&
                  offsetof(pcap_pkthdr, len) == FrameHeaderLengthsOffset + 4 &&
                  sizeof(FrameLengths) == 8);
    if (capture == nullptr || callback == nullptr) return CaptureFailed;
    if (capture->IsFile) {
        capture->Callback = callback;
        capture->CallbackUser = user;
        const int n = DispatchFile(capture, maxPackets);
        capture->Callback = nullptr;
        return n;
    }
    const int n = pcap_dispatch(capture->Pcap, maxPackets, callback, user);
    if (n > 0) return n;
    if (n == 0 || n == PCAP_ERROR_BREAK) return capture->IsFile ? CaptureEnd : 0;
    SetError(capture, pcap_geterr(capture->Pcap));
    return CaptureFailed;
}

CaptureOpenResult OpenLiveCapture(const LiveCaptureOptions& options) {
    std::string source(options.Interface);
    if (options.Interface.empty() || ContainsNul(options.Interface)) {
        if (source.empty()) source = "(no interface)";
        return Failure(CaptureOpenError::NoSuchDevice, source + ": no such interface");
    }
    char errbuf[PCAP_ERRBUF_SIZE] = "";
    pcap_t* pcap = pcap_create(source.c_str(), errbuf);
    if (pcap == nullptr) return Failure(CaptureOpenError::Other, source + ": " + errbuf);

    pcap_set_snaplen(pcap, static_cast<int>(CaptureSnapLength));
    pcap_set_promisc(pcap, options.Promiscuous ? 1 : 0);
    if (options.BufferKiB > 0) {
        constexpr uint32_t MaxKiB = INT_MAX / 1024;
        const uint32_t kib = options.BufferKiB < MaxKiB ? options.BufferKiB : MaxKiB;
        pcap_set_buffer_size(pcap, static_cast<int>(kib * 1024));
    }
    pcap_set_timeout(pcap, LiveTimeoutMs);
    pcap_set_immediate_mode(pcap, 0);
    // Refused only where the platform has microseconds alone; the scale in the handle copes.
    pcap_set_tstamp_precision(pcap, PCAP_TSTAMP_PRECISION_NANO);

    const int status = pcap_activate(pcap);
    std::string warning;
    if (status < 0) {
        const CaptureOpenError error = ActivateError(status);
        std::string message = source + ": " + ActivateCause(pcap, status);
        if (error == CaptureOpenError::PermissionDenied)
            message += "; run as root, or: sudo setcap cap_net_raw+ep " + ProgramPath();
        pcap_close(pcap);
        return Failure(error, std::move(message));
    }
    if (status > 0) warning = source + ": " + ActivateCause(pcap, status);

    if (pcap_setnonblock(pcap, 1, errbuf) != 0) {
        pcap_close(pcap);
        return Failure(CaptureOpenError::Other, source + ": " + errbuf);
    }
    std::string message;
    if (!ApplyFilter(pcap, options.Filter, source, message)) {
        pcap_close(pcap);
        return Failure(CaptureOpenError::BadFilter, std::move(message));
    }
    MakeOneLine(warning);
    CaptureHandle* handle = NewHandle(pcap, false, source);
    handle->Interface = std::move(source);
    handle->Promiscuous = options.Promiscuous;
    return CaptureOpenResult{handle, CaptureOpenError::None, std::move(warning)};
}

CaptureOpenResult OpenCaptureFile(std::string_view path, std::string_view filter) {
    int fd = -1;
    std::string source;
    if (path == "-") {
        source = StandardInputName;
        // A descriptor of its own: the keys may take standard input's place later.
        fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
        if (fd < 0) return Failure(CaptureOpenError::Other, source + ": " + std::strerror(errno));
        if (isatty(fd)) {
            close(fd);
            return Failure(CaptureOpenError::NotACapture,
                           source + ": a terminal, not a capture file");
        }
    } else {
        source = PrintableText(path);
        if (path.empty() || ContainsNul(path))
            return Failure(CaptureOpenError::MissingFile, source + ": no such file");
        // Never blocking: a FIFO with no writer yet opens at once, and is waited on later.
        const std::string name(path);
        do fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            const int err = errno;
            const CaptureOpenError error =
                err == ENOENT || err == ENOTDIR ? CaptureOpenError::MissingFile
                : err == EACCES || err == EPERM ? CaptureOpenError::PermissionDenied
                                                : CaptureOpenError::Other;
            return Failure(error, source + ": " + std::strerror(err));
        }
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        close(fd);
        return Failure(CaptureOpenError::Other, source + ": " + std::strerror(err));
    }
    if (S_ISDIR(st.st_mode)) {
        close(fd);
        return Failure(CaptureOpenError::NotACapture, source + ": a directory, not a capture file");
    }
    const bool regular = S_ISREG(st.st_mode) || S_ISBLK(st.st_mode);
    if (regular) {
        // A file's reads may wait for the disk.
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0 && path != "-") fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    auto feed =
        std::make_unique<FileFeed>(fd, regular ? FileFeed::Input::File : FileFeed::Input::Stream);
    return OpenFeed(std::move(feed), std::move(source), filter);
}

CaptureOpenResult OpenCaptureMemory(const uint8_t* data, std::size_t size, std::string_view filter,
                                    std::string_view name) {
    std::string source(name.empty() ? std::string_view(MemoryName) : name);
    source = PrintableText(source);
    if (size == 0 || data == nullptr)
        return Failure(CaptureOpenError::NotACapture, source + ": empty, not a capture file");
    return OpenFeed(std::make_unique<FileFeed>(data, size), std::move(source), filter);
}

void CloseCapture(CaptureHandle* capture) {
    if (capture == nullptr) return;
    if (capture->IsFile) {
        CloseFileParts(capture);
    } else {
        pcap_close(capture->Pcap);
    }
    delete capture;
}

int CaptureSelectableFd(CaptureHandle* capture) {
    if (capture == nullptr) return -1;
    if (capture->IsFile)
        return capture->Feed != nullptr && capture->Feed->IsStream() ? capture->Feed->Descriptor()
                                                                     : -1;
    return pcap_get_selectable_fd(capture->Pcap);
}

int CaptureLinkType(CaptureHandle* capture) {
    return capture == nullptr || capture->Pcap == nullptr ? -1 : pcap_datalink(capture->Pcap);
}

int CaptureReady(CaptureHandle* capture) {
    if (capture == nullptr) return CaptureFailed;
    return capture->IsFile ? OpenWhenReady(capture) : 1;
}

bool CaptureIsStream(CaptureHandle* capture) {
    return capture != nullptr && capture->Feed != nullptr && capture->Feed->IsStream();
}

int DispatchPackets(CaptureHandle* capture, int maxPackets, PacketHandler handler, void* user) {
    if (capture == nullptr || handler == nullptr) return CaptureFailed;
    capture->Handler = handler;
    capture->User = user;
    if (capture->IsFile) return DispatchFile(capture, maxPackets);
    const int n = pcap_dispatch(capture->Pcap, maxPackets > 0 ? maxPackets : -1, Deliver,
                                reinterpret_cast<u_char*>(capture));
    if (n > 0) return n;
    // PCAP_ERROR_BREAK comes from pcap_breakloop, not used.
    if (n == 0 || n == PCAP_ERROR_BREAK) return 0;
    SetError(capture, pcap_geterr(capture->Pcap));
    return CaptureFailed;
}

int NextPacket(CaptureHandle* capture, CapturedPacket& out) {
    if (capture == nullptr) return CaptureFailed;
    if (capture->IsFile) {
        const int opened = OpenWhenReady(capture);
        if (opened <= 0) return opened;
        // One frame at a time is libpcap's: it reads on from wherever the batches stopped.
        capture->Direct = false;
        capture->Feed->HandOver();
    }
    for (;;) {
        pcap_pkthdr* header = nullptr;
        const u_char* bytes = nullptr;
        if (capture->IsFile) capture->Feed->Resume();
        const int r = pcap_next_ex(capture->Pcap, &header, &bytes);
        if (r == 1) {
            if (!capture->IsFile) {
                Fill(capture, *header, bytes, out);
                return 1;
            }
            pcap_pkthdr h = *header;
            uint8_t errors = 0;
            if (!TakeFileFrame(capture, h, bytes, errors)) continue;
            Fill(capture, h, bytes, out);
            out.Errors = errors;
            return 1;
        }
        if (r == 0 || r == PCAP_ERROR_BREAK) {
            if (!capture->IsFile) return 0;
            return capture->Feed->Ended() ? CaptureEnd : 0;
        }
        SetError(capture, pcap_geterr(capture->Pcap));
        return CaptureFailed;
    }
}

std::string_view CaptureErrorText(CaptureHandle* capture) {
    return capture == nullptr ? std::string_view("no capture") : std::string_view(capture->Error);
}

bool CaptureCutShort(CaptureHandle* capture) {
    return capture != nullptr && capture->CutShort;
}

CaptureSkipped CaptureSkippedFrames(CaptureHandle* capture) {
    CaptureSkipped s{};
    if (capture == nullptr || capture->Feed == nullptr) return s;
    const FileFeed::Skipped& f = capture->Feed->SkippedSoFar();
    s.Frames = f.Frames;
    s.Interfaces = f.Interfaces;
    s.LinkTypeCount = f.LinkTypeCount;
    for (int i = 0; i < f.LinkTypeCount; ++i) s.LinkTypes[i] = f.LinkTypes[i];
    return s;
}

CaptureStats ReadCaptureStats(CaptureHandle* capture) {
    if (capture == nullptr) return CaptureStats{0, 0, false};
    pcap_stat stats;
    if (capture->IsFile || pcap_stats(capture->Pcap, &stats) != 0)
        return CaptureStats{capture->Received, capture->Dropped, false};
    // Differences in 32 bits survive a wrap of libpcap's counters between two readings.
    capture->Received += static_cast<uint32_t>(stats.ps_recv - capture->LastReceived);
    capture->Dropped += static_cast<uint32_t>(stats.ps_drop - capture->LastDropped);
    // The first reading after a new interface compares the new interface's counter with the
    // old one's: no drops, whatever the difference.
    if (!capture->NewInterfaceDrops)
        capture->Dropped += static_cast<uint32_t>(stats.ps_ifdrop - capture->LastInterfaceDropped);
    capture->NewInterfaceDrops = false;
    capture->LastReceived = stats.ps_recv;
    capture->LastDropped = stats.ps_drop;
    capture->LastInterfaceDropped = stats.ps_ifdrop;
    return CaptureStats{capture->Received, capture->Dropped, true};
}

bool WaitForPackets(CaptureHandle* capture, int timeoutMs) {
    if (capture == nullptr) return true;
    if (capture->IsFile && !CaptureIsStream(capture)) return true;
    const int fd = CaptureSelectableFd(capture);
    if (fd < 0) return true;
    pollfd entry{fd, POLLIN, 0};
    const int r = poll(&entry, 1, timeoutMs > 0 ? timeoutMs : 0);
    if (r < 0) return errno != EINTR;  // a signal is no news; any other failure: go and read
    return r > 0;
}

namespace {

std::string Because(const char* what, int err) {
    return std::string(what) + ": " + std::strerror(err);
}

}  // namespace

CaptureRebind RebindLiveCapture(CaptureHandle* capture, std::string& message) {
    message.clear();
    if (capture == nullptr || capture->IsFile || capture->Pcap == nullptr)
        return CaptureRebind::Unchanged;
    ifreq request{};
    const std::string& name = capture->Interface;
    if (name.empty() || name.size() >= sizeof request.ifr_name) return CaptureRebind::Gone;
    std::memcpy(request.ifr_name, name.data(), name.size());
    // Asked on the capture's own socket: the interfaces of its network namespace.
    const int fd = pcap_fileno(capture->Pcap);
    if (ioctl(fd, SIOCGIFINDEX, &request) != 0) {
        if (errno == ENODEV || errno == ENXIO) return CaptureRebind::Gone;
        message = Because("its index cannot be read", errno);
        return CaptureRebind::Refused;
    }
    const int index = request.ifr_ifindex;
    // The kernel unbinds the socket (index -1) when its interface goes; a socket still bound
    // to the index the name has is capturing it.
    sockaddr_ll bound{};
    socklen_t boundLength = sizeof bound;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength) == 0 &&
        bound.sll_ifindex == index)
        return CaptureRebind::Unchanged;
    if (ioctl(fd, SIOCGIFHWADDR, &request) != 0) {
        if (errno == ENODEV || errno == ENXIO) return CaptureRebind::Gone;
        message = Because("its hardware type cannot be read", errno);
        return CaptureRebind::Refused;
    }
    // Any other type would come in a form the capture was not opened for.
    if (!IsEthernetHardwareType(request.ifr_hwaddr.sa_family)) {
        message = "not an Ethernet interface any more";
        return CaptureRebind::Refused;
    }
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_ALL);  // as libpcap binds it
    address.sll_ifindex = index;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno == ENODEV) return CaptureRebind::Gone;  // gone again meanwhile
        message = Because("cannot be captured again", errno);
        return CaptureRebind::Refused;
    }
    // The kernel dropped the old interface's promiscuous membership with it.
    if (capture->Promiscuous) {
        packet_mreq membership{};
        membership.mr_ifindex = index;
        membership.mr_type = PACKET_MR_PROMISC;
        if (setsockopt(fd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &membership, sizeof membership) != 0)
            message = Because("captured again, but not promiscuous", errno);
    }
    // The old interface's going (ENETDOWN), or the new one's not being up yet, is pending on
    // the socket: neither is news now, and libpcap would take it for the capture's end.
    int pending = 0;
    socklen_t pendingLength = sizeof pending;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &pendingLength);
    capture->Error[0] = '\0';
    capture->NewInterfaceDrops = true;
    return CaptureRebind::Bound;
}
