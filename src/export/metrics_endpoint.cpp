/*
 * Turns the listen text into an address, opens a bound listening socket for it, and answers
 * scrapes on that socket from libmicrohttpd's thread. The calls build on one another:
 * ParseListenAddress, OpenListenSocket, then Start, which takes the socket over until Stop. A
 * request is checked for path and method, then the newest record is formatted into the endpoint's
 * one text buffer and copied into the response. That buffer has no lock because the daemon runs a
 * single polling thread, so requests are handled one after another.
 */
#include "export/metrics_endpoint.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "export/metrics.h"

namespace {

constexpr std::string_view MetricsPath = "/metrics";
constexpr const char* ContentType = "text/plain; version=0.0.4";

// The number is read into an unsigned, wider than a port, so that 65536 is seen as out of range
// and does not wrap to 0. from_chars takes neither a sign nor leading blanks, and the test of ptr
// against end refuses trailing text: "9877x" stops at the x.
bool ParsePort(std::string_view text, uint16_t& port) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < 1 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

// A fixed answer (not found, not allowed, nothing counted yet), copied for its connection.
MHD_Result Reply(MHD_Connection* connection, unsigned status, std::string_view body,
                 const char* allow = nullptr) {
    MHD_Response* response = MHD_create_response_from_buffer(
        body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain");
    if (allow != nullptr) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, allow);
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    // Queuing takes a reference of its own, so ours is dropped here whether or not the queuing
    // worked.
    MHD_destroy_response(response);
    return queued;
}

}  // namespace

// For "[::1]:9877" the bracket closes at index 4, the host is the 3 characters from index 1 and
// the port starts at index 6. out is cleared first and filled as the parts are read, so after a
// false it may hold part of an address and must not be used.
bool ParseListenAddress(std::string_view text, ListenAddress& out, std::string& error) {
    out = ListenAddress{};
    std::string host;
    std::string_view port;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        // The length is tested before the character after the bracket is read, so "[::1]" alone is
        // refused without reading past its end.
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            error = "wants [IPv6 address]:PORT";
            return false;
        }
        host = std::string(text.substr(1, close - 1));
        port = text.substr(close + 2);
        out.V6 = true;
    } else {
        const std::size_t colon = text.rfind(':');
        // The first and the last colon must be the same one. An unbracketed "::1:9877" is refused
        // here, since its port could not be told from the address.
        if (colon == std::string_view::npos || text.find(':') != colon) {
            error = "wants ADDRESS:PORT (an IPv6 address in brackets)";
            return false;
        }
        host = std::string(text.substr(0, colon));
        port = text.substr(colon + 1);
    }
    // inet_pton looks no names up and refuses an empty host, so ":9877" is an error and not a way
    // to say all addresses.
    if (inet_pton(out.V6 ? AF_INET6 : AF_INET, host.c_str(), out.Bytes) != 1) {
        error = out.V6 ? "wants a numeric IPv6 address in brackets"
                       : "wants a numeric IPv4 address (an IPv6 one in brackets)";
        return false;
    }
    if (!ParsePort(port, out.Port)) {
        error = "wants a port from 1 to 65535";
        return false;
    }
    return true;
}

std::string MetricsUrl(const ListenAddress& address) {
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(address.V6 ? AF_INET6 : AF_INET, address.Bytes, text, sizeof text);
    const std::string host = address.V6 ? "[" + std::string(text) + "]" : std::string(text);
    return "http://" + host + ":" + std::to_string(address.Port) + std::string(MetricsPath);
}

// The options are set before bind, which is when they count. The caller owns the descriptor
// returned until it hands it to Start or CloseListenSocket.
int OpenListenSocket(const ListenAddress& address, std::string& error) {
    const int family = address.V6 ? AF_INET6 : AF_INET;
    const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    const int on = 1;
    // A restart binds again at once, past the old connections' TIME_WAIT; a port another
    // socket listens on is still refused.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    int bound;
    if (address.V6) {
        // [::] is IPv6's alone: the address given and no other.
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(address.Port);
        std::memcpy(&a.sin6_addr, address.Bytes, 16);
        bound = bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(address.Port);
        std::memcpy(&a.sin_addr, address.Bytes, 4);
        bound = bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    }
    // listen runs only after a bind that worked, so errno belongs to whichever of the two failed.
    // Its text is taken before close, which may change errno.
    if (bound != 0 || listen(fd, 64) != 0) {
        error = std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

// Tells the real port after a bind to port 0, where the address asked for still says 0. The
// storage type has room for either family, and the family the system filled in decides how it is
// read.
uint16_t ListeningPort(int fd) {
    sockaddr_storage a{};
    socklen_t length = sizeof a;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) return 0;
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&a)->sin6_port);
    if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&a)->sin_port);
    return 0;
}

// A negative descriptor is ignored, so the -1 of a failed OpenListenSocket can be passed on.
void CloseListenSocket(int fd) {
    if (fd >= 0) close(fd);
}

// Nested in the endpoint so that a plain C callback can reach its private members; cls is the
// endpoint given to MHD_start_daemon.
struct MetricsEndpoint::Answer {
    static MHD_Result Request(void* cls, MHD_Connection* connection, const char* url,
                              const char* method, const char*, const char*, size_t*, void**) {
        auto& endpoint = *static_cast<MetricsEndpoint*>(cls);
        if (std::string_view(url) != MetricsPath)
            return Reply(connection, MHD_HTTP_NOT_FOUND, "Quorvane serves /metrics only.\n");
        const std::string_view m(method);
        if (m != MHD_HTTP_METHOD_GET && m != MHD_HTTP_METHOD_HEAD)
            return Reply(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "Only GET is served.\n",
                         "GET, HEAD");
        // The record is held just while it is formatted, not while the answer is sent, so a slow
        // client does not keep a buffer from the owner.
        const bool read = endpoint.records_.ReadNewest([&endpoint](const MetricsRecord& record) {
            FormatMetricsRecord(record, endpoint.text_);
        });
        if (!read) return Reply(connection, MHD_HTTP_SERVICE_UNAVAILABLE, "Nothing counted yet.\n");
        // The copy is needed because the next scrape overwrites text_ while this answer may still
        // be on its way to a slow client.
        MHD_Response* response = MHD_create_response_from_buffer(
            endpoint.text_.size(), endpoint.text_.data(), MHD_RESPMEM_MUST_COPY);
        if (response == nullptr) return MHD_NO;
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, ContentType);
        const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
        MHD_destroy_response(response);
        endpoint.scrapes_.fetch_add(1, std::memory_order_relaxed);
        return queued;
    }
};

bool MetricsEndpoint::Start(int listenFd, std::string& error) {
    if (daemon_ != nullptr) return true;
    // The thread inherits the mask: every signal is the main thread's (the terminal's
    // handlers, the headless signalfd).
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    // The socket comes already bound, so the port argument of 0 is not used. The options are C
    // varargs: a value's type must be exactly the one the library reads, hence the cast.
    daemon_ = MHD_start_daemon(MHD_USE_POLL_INTERNAL_THREAD, 0, nullptr, nullptr, &Answer::Request,
                               this, MHD_OPTION_LISTEN_SOCKET, static_cast<MHD_socket>(listenFd),
                               MHD_OPTION_CONNECTION_TIMEOUT, ConnectionTimeoutS,
                               MHD_OPTION_CONNECTION_LIMIT, ConnectionLimit, MHD_OPTION_END);
    // Restored before the result is looked at, so the caller gets its own signals back after a
    // failed start as well.
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (daemon_ == nullptr) {
        error = "the HTTP server could not be started";
        CloseListenSocket(listenFd);
        return false;
    }
    return true;
}

void MetricsEndpoint::Stop() {
    if (daemon_ == nullptr) return;
    // This waits for the thread to end, so afterwards nothing reads the records or text_ from
    // there. It must therefore come before the writer is destroyed.
    MHD_stop_daemon(daemon_);  // closes the listening socket too
    daemon_ = nullptr;
}
