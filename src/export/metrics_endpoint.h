#pragma once
// The metrics served over HTTP (--metrics-listen ADDRESS:PORT), for a Prometheus server that
// scrapes the probe itself. GET /metrics answers with the newest record the owner handed to
// the metrics writer (metrics_writer.h), formatted on the endpoint's own thread into a buffer
// of its own that grows once and is kept; nothing else is served: another path is 404, another
// method 405.
//
// The thread is libmicrohttpd's, one polling thread for every connection: a client that
// connects and sends nothing costs a descriptor until its timeout, and holds up neither the
// other scrapes nor the counting. The endpoint reads the records through the writer's
// lock-free hand-over, so neither the main thread nor the counting engine ever waits for it.
//
// The listening socket is made apart from the thread: before the program gives up its
// privileges (a port under 1024 needs them), and before the terminal is taken, so that a port
// in use is told on the user's own screen.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "export/metrics_writer.h"

struct MHD_Daemon;

// A numeric address and a port, as --metrics-listen gives them: 127.0.0.1:9877, [::1]:9877,
// 0.0.0.0:9877.
struct ListenAddress {
    bool V6 = false;
    uint8_t Bytes[16] = {};  // 4 of them for IPv4, in network order
    uint16_t Port = 0;
};

// Reads ADDRESS:PORT (an IPv6 address in brackets; the port from 1 to 65535; no host names:
// the socket is bound to the address given and no other). False, with why in error, when
// the text is not one.
bool ParseListenAddress(std::string_view text, ListenAddress& out, std::string& error);
// The address as the URL of its /metrics, http://[::1]:9877/metrics.
std::string MetricsUrl(const ListenAddress& address);

// A socket bound to the address and listening (port 0: one the system picks), or -1 with the
// system's words in error ("Address already in use").
int OpenListenSocket(const ListenAddress& address, std::string& error);
// The port a listening socket is bound to; 0 when it cannot be told.
uint16_t ListeningPort(int fd);
void CloseListenSocket(int fd);

class MetricsEndpoint {
  public:
    // The seconds a connection may stay silent before it is closed.
    static constexpr unsigned ConnectionTimeoutS = 10;
    static constexpr unsigned ConnectionLimit = 64;

    // Serves what records holds, which must outlive the endpoint.
    explicit MetricsEndpoint(MetricsWriter& records) : records_(records) {}
    ~MetricsEndpoint() { Stop(); }
    MetricsEndpoint(const MetricsEndpoint&) = delete;
    MetricsEndpoint& operator=(const MetricsEndpoint&) = delete;

    // Serves on a listening socket (OpenListenSocket's), which the endpoint owns from now on,
    // from a thread of its own with every signal blocked. False, with why in error, when the
    // thread cannot be started (the socket is closed then too).
    bool Start(int listenFd, std::string& error);
    // The thread ends and the socket is closed. Safe to call twice.
    void Stop();
    bool Started() const { return daemon_ != nullptr; }

    // Scrapes answered with the metrics, for the tests.
    uint64_t Scrapes() const { return scrapes_.load(std::memory_order_relaxed); }

  private:
    struct Answer;

    MetricsWriter& records_;
    MHD_Daemon* daemon_ = nullptr;
    // Owner: the endpoint's thread.
    std::string text_;
    std::atomic<uint64_t> scrapes_{0};
};
