#include "capture/capture.h"

#include <pcap/pcap.h>
#include <poll.h>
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

#include "text/printable.h"

static_assert(LinkTypeEthernet == DLT_EN10MB);

struct CaptureHandle {
    pcap_t* Pcap;
    bool IsFile;
    // Nanoseconds in one unit of the timestamps' fraction: 1, or 1000 where libpcap could give
    // microseconds only.
    int32_t FractionScale;
    // The batch being dispatched.
    PacketHandler Handler;
    void* User;
    // pcap_stats' 32-bit counts at the last reading, and the 64-bit totals built from them.
    uint32_t LastReceived;
    uint32_t LastDropped;
    uint32_t LastInterfaceDropped;
    uint64_t Received;
    uint64_t Dropped;
    std::string Source;                  // the interface or file, for messages
    std::unique_ptr<char[]> FileBuffer;  // the stream's, freed after libpcap has closed it
    char Error[PCAP_ERRBUF_SIZE + 512];
};

namespace {

constexpr int LiveTimeoutMs = 50;
constexpr std::size_t FileBufferBytes = std::size_t{64} << 10;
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

CaptureHandle* NewHandle(pcap_t* pcap, bool isFile, std::string source) {
    auto* c = new CaptureHandle{};
    c->Pcap = pcap;
    c->IsFile = isFile;
    c->FractionScale = pcap_get_tstamp_precision(pcap) == PCAP_TSTAMP_PRECISION_NANO ? 1 : 1000;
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

// Takes an open stream (owned by libpcap afterwards, or closed here on failure).
CaptureOpenResult OpenStream(FILE* stream, std::string source, std::string_view filter,
                             std::unique_ptr<char[]> buffer = nullptr) {
    char errbuf[PCAP_ERRBUF_SIZE] = "";
    pcap_t* pcap =
        pcap_fopen_offline_with_tstamp_precision(stream, PCAP_TSTAMP_PRECISION_NANO, errbuf);
    if (pcap == nullptr) {
        // libpcap closes the stream only once it has taken it.
        if (stream != stdin) std::fclose(stream);
        return FileOpenFailure(source, errbuf);
    }
    std::string message;
    if (!ApplyFilter(pcap, filter, source, message)) {
        pcap_close(pcap);
        return Failure(CaptureOpenError::BadFilter, std::move(message));
    }
    CaptureHandle* handle = NewHandle(pcap, true, std::move(source));
    handle->FileBuffer = std::move(buffer);
    return CaptureOpenResult{handle, CaptureOpenError::None, ""};
}

void SetError(CaptureHandle* c, const char* text) {
    const char* cause = text != nullptr && text[0] != '\0' ? text : "cause unknown";
    if (c->IsFile && std::strstr(cause, "truncated") != nullptr) {
        std::snprintf(c->Error, sizeof c->Error, "%s: the file is cut short (%s)",
                      c->Source.c_str(), cause);
    } else {
        std::snprintf(c->Error, sizeof c->Error, "%s: %s", c->Source.c_str(), cause);
    }
    for (char* p = c->Error; *p != '\0'; ++p) {
        const auto u = static_cast<unsigned char>(*p);
        if (u < 0x20 || u == 0x7F) *p = ' ';
    }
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
}

void Deliver(u_char* user, const pcap_pkthdr* header, const u_char* bytes) {
    auto* c = reinterpret_cast<CaptureHandle*>(user);
    CapturedPacket packet;
    Fill(c, *header, bytes, packet);
    c->Handler(c->User, packet);
}

}  // namespace

int DispatchFrames(CaptureHandle* capture, int maxPackets, FrameCallback callback,
                   unsigned char* user) {
    static_assert(offsetof(pcap_pkthdr, caplen) == FrameHeaderLengthsOffset &&
                  offsetof(pcap_pkthdr, len) == FrameHeaderLengthsOffset + 4 &&
                  sizeof(FrameLengths) == 8);
    if (capture == nullptr || callback == nullptr) return CaptureFailed;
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
    return CaptureOpenResult{NewHandle(pcap, false, std::move(source)), CaptureOpenError::None,
                             std::move(warning)};
}

CaptureOpenResult OpenCaptureFile(std::string_view path, std::string_view filter) {
    if (path == "-") return OpenStream(stdin, StandardInputName, filter);
    std::string source(path);
    if (path.empty() || ContainsNul(path))
        return Failure(CaptureOpenError::MissingFile, source + ": no such file");
    FILE* stream = std::fopen(source.c_str(), "rb");
    if (stream == nullptr) {
        const int err = errno;
        const CaptureOpenError error =
            err == ENOENT || err == ENOTDIR ? CaptureOpenError::MissingFile
            : err == EACCES || err == EPERM ? CaptureOpenError::PermissionDenied
                                            : CaptureOpenError::Other;
        return Failure(error, source + ": " + std::strerror(err));
    }
    struct stat st;
    if (fstat(fileno(stream), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(stream);
        return Failure(CaptureOpenError::NotACapture, source + ": a directory, not a capture file");
    }
    // libpcap reads a record in two small reads; with stdio's default block (4 KiB) the
    // system calls that refill it cost more than the copying. (Given no buffer, glibc keeps
    // its own size.)
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[FileBufferBytes]);
    if (buffer) std::setvbuf(stream, buffer.get(), _IOFBF, FileBufferBytes);
    return OpenStream(stream, std::move(source), filter, std::move(buffer));
}

CaptureOpenResult OpenCaptureMemory(const uint8_t* data, std::size_t size, std::string_view filter,
                                    std::string_view name) {
    std::string source(name.empty() ? std::string_view(MemoryName) : name);
    if (size == 0 || data == nullptr)
        return Failure(CaptureOpenError::NotACapture, source + ": empty, not a capture file");
    // Opened for reading only, so fmemopen never writes through the pointer.
    FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (stream == nullptr)
        return Failure(CaptureOpenError::Other, source + ": " + std::strerror(errno));
    return OpenStream(stream, std::move(source), filter);
}

void CloseCapture(CaptureHandle* capture) {
    if (capture == nullptr) return;
    pcap_close(capture->Pcap);
    delete capture;
}

int CaptureSelectableFd(CaptureHandle* capture) {
    if (capture == nullptr || capture->IsFile) return -1;
    return pcap_get_selectable_fd(capture->Pcap);
}

int CaptureLinkType(CaptureHandle* capture) {
    return capture == nullptr ? -1 : pcap_datalink(capture->Pcap);
}

int DispatchPackets(CaptureHandle* capture, int maxPackets, PacketHandler handler, void* user) {
    if (capture == nullptr || handler == nullptr) return CaptureFailed;
    capture->Handler = handler;
    capture->User = user;
    const int n = pcap_dispatch(capture->Pcap, maxPackets > 0 ? maxPackets : -1, Deliver,
                                reinterpret_cast<u_char*>(capture));
    if (n > 0) return n;
    // A file gives 0 only at its end; PCAP_ERROR_BREAK comes from pcap_breakloop, not used.
    if (n == 0 || n == PCAP_ERROR_BREAK) return capture->IsFile ? CaptureEnd : 0;
    SetError(capture, pcap_geterr(capture->Pcap));
    return CaptureFailed;
}

int NextPacket(CaptureHandle* capture, CapturedPacket& out) {
    if (capture == nullptr) return CaptureFailed;
    pcap_pkthdr* header = nullptr;
    const u_char* bytes = nullptr;
    const int r = pcap_next_ex(capture->Pcap, &header, &bytes);
    if (r == 1) {
        Fill(capture, *header, bytes, out);
        return 1;
    }
    if (r == 0 || r == PCAP_ERROR_BREAK) return capture->IsFile ? CaptureEnd : 0;
    SetError(capture, pcap_geterr(capture->Pcap));
    return CaptureFailed;
}

std::string_view CaptureErrorText(CaptureHandle* capture) {
    return capture == nullptr ? std::string_view("no capture") : std::string_view(capture->Error);
}

CaptureStats ReadCaptureStats(CaptureHandle* capture) {
    if (capture == nullptr) return CaptureStats{0, 0, false};
    pcap_stat stats;
    if (capture->IsFile || pcap_stats(capture->Pcap, &stats) != 0)
        return CaptureStats{capture->Received, capture->Dropped, false};
    // Differences in 32 bits survive a wrap of libpcap's counters between two readings.
    capture->Received += static_cast<uint32_t>(stats.ps_recv - capture->LastReceived);
    capture->Dropped += static_cast<uint32_t>(stats.ps_drop - capture->LastDropped);
    capture->Dropped += static_cast<uint32_t>(stats.ps_ifdrop - capture->LastInterfaceDropped);
    capture->LastReceived = stats.ps_recv;
    capture->LastDropped = stats.ps_drop;
    capture->LastInterfaceDropped = stats.ps_ifdrop;
    return CaptureStats{capture->Received, capture->Dropped, true};
}

bool WaitForPackets(CaptureHandle* capture, int timeoutMs) {
    if (capture == nullptr || capture->IsFile) return true;
    const int fd = pcap_get_selectable_fd(capture->Pcap);
    if (fd < 0) return true;
    pollfd entry{fd, POLLIN, 0};
    const int r = poll(&entry, 1, timeoutMs > 0 ? timeoutMs : 0);
    if (r < 0) return errno != EINTR;  // a signal is no news; any other failure: go and read
    return r > 0;
}
