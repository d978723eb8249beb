// The metrics' HTTP endpoint on 127.0.0.1: what GET /metrics serves, what everything else
// gets, a client that connects and says nothing, a port in use, and the addresses it takes.

#include "export/metrics_endpoint.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "export/metrics.h"
#include "export/metrics_writer.h"

namespace {

// The writer's records with nowhere to write: the endpoint reads them.
class NoWrites final : public MetricsTarget {
  public:
    // Reports success and keeps nothing, so the tests need no file or other target behind the
    // writer.
    int16_t Write(const MetricsRecord&) override { return FileOk; }
};

// Takes the port in host byte order and returns a connected socket the caller must close, or -1
// when the connect fails; the socket is already closed in that case.
int Connect(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A status of 0 means there was no usable answer: the connection failed, the reply did not begin
// with HTTP/1.1, or its head never ended. Tests that expect a real status therefore fail on it
// without a separate check.
struct HttpAnswer {
    int status = 0;
    std::string head;
    std::string body;
};

// One request on a connection of its own, read to its end, within five seconds.
HttpAnswer Ask(uint16_t port, std::string_view request) {
    HttpAnswer answer;
    const int fd = Connect(port);
    if (fd < 0) return answer;
    // MSG_NOSIGNAL turns a write to a closed connection into an error return, where SIGPIPE would
    // end the whole test program. The result is not checked, since a lost request shows up as
    // status 0.
    [[maybe_unused]] const ssize_t sent = send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string all;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    char buffer[65536];
    // Polls in 100 ms slices so the deadline is looked at again even when no bytes arrive. The
    // loop ends early only when the server closes or the read fails, which is why the requests
    // carry Connection: close.
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        all.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    const std::size_t end = all.find("\r\n\r\n");
    if (all.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return answer;
    // "HTTP/1.1 " is nine characters long, so the three status digits start at index 9.
    answer.status = std::stoi(all.substr(9, 3));
    // The head stops before the blank line, so its last header has no CRLF after it. A search for
    // "\r\nName: value\r\n" in it can match only a header that another one follows.
    answer.head = all.substr(0, end);
    answer.body = all.substr(end + 4);
    return answer;
}

HttpAnswer Get(uint16_t port, std::string_view path = "/metrics") {
    return Ask(port,
               "GET " + std::string(path) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
}

ListenAddress Loopback(uint16_t port) {
    ListenAddress a;
    std::string error;
    // Port 1 only gives the parser a complete address; the port asked for replaces it. Passing 0
    // lets the kernel pick a free port, which keeps tests from colliding over a fixed one.
    EXPECT_TRUE(ParseListenAddress("127.0.0.1:1", a, error)) << error;
    a.Port = port;
    return a;
}

class Endpoint : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        const int fd = OpenListenSocket(Loopback(0), error);
        ASSERT_GE(fd, 0) << error;
        // The socket was bound to port 0, so the number the clients need can be read only once it
        // is open.
        port = ListeningPort(fd);
        ASSERT_NE(port, 0);
        ASSERT_TRUE(endpoint.Start(fd, error)) << error;
    }
    void Publish(int64_t packets) {
        // Fills the record in place between BeginRecord and Publish, as the writer's owner does,
        // then keeps the text of the same record in expected. Comparing a body with it checks
        // delivery byte for byte, not the format itself.
        MetricsRecord* r = writer.BeginRecord();
        ASSERT_NE(r, nullptr);
        r->SourceLength = 4;
        // The name is copied without a terminating zero; SourceLength alone says where it ends.
        std::memcpy(r->Source, "eth0", 4);
        r->Network.Packets = packets;
        r->StationCount = 1;
        r->Stations[0] = MetricsStation{};
        r->Stations[0].Address = 0x020000000001;
        r->Stations[0].Packets = packets;
        writer.Publish();
        std::string text;
        FormatMetricsRecord(*r, text);
        expected = text;
    }

    MetricsWriter writer{std::make_unique<NoWrites>()};
    // Declared after writer because it is built from it. Members are destroyed in reverse order,
    // so the endpoint is gone before the writer it reads.
    MetricsEndpoint endpoint{writer};
    uint16_t port = 0;
    std::string expected;
};

TEST_F(Endpoint, ServesTheNewestRecord) {
    // Nothing handed over yet.
    EXPECT_EQ(Get(port).status, 503);

    Publish(5);
    HttpAnswer a = Get(port);
    EXPECT_EQ(a.status, 200);
    EXPECT_NE(a.head.find("\r\nContent-Type: text/plain; version=0.0.4\r\n"), std::string::npos)
        << a.head;
    EXPECT_EQ(a.body, expected);
    EXPECT_NE(a.body.find("quorvane_packets_total{source=\"eth0\"} 5\n"), std::string::npos);

    Publish(9);
    EXPECT_EQ(Get(port).body, expected);
    // The two answers with a record count as scrapes; the 503 before them does not.
    EXPECT_EQ(endpoint.Scrapes(), 2u);

    // HEAD has the head alone.
    a = Ask(port, "HEAD /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "");
}

// The path is judged before the method: POST to /metrics gets 405, but POST to /x gets 404. The
// path must also match whole, so a trailing slash or an extra letter is a 404.
TEST_F(Endpoint, AnythingButGetMetricsIsRefused) {
    Publish(1);
    struct Case {
        std::string_view request;
        int status;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 404},
        {"GET /metrics/ HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 404},
        {"GET /metricsx HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 404},
        {"GET /other HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 404},
        {"POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
         405},
        {"PUT /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nConnection: close\r\n\r\nab",
         405},
        {"DELETE /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 405},
        {"POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", 404},
    };
    for (const Case& c : cases) {
        const HttpAnswer a = Ask(port, c.request);
        EXPECT_EQ(a.status, c.status) << c.request;
        if (c.status == 405) {
            EXPECT_NE(a.head.find("\r\nAllow: GET, HEAD"), std::string::npos);
        }
        EXPECT_EQ(a.body.find("quorvane_"), std::string::npos) << c.request;
    }
    EXPECT_EQ(endpoint.Scrapes(), 0u);
}

// Clients that connect and send nothing, or half a request, hold up no other scrape, and the
// owner goes on handing records over meanwhile.
TEST_F(Endpoint, SilentClientsHoldUpNoScrape) {
    Publish(1);
    const int silent = Connect(port);
    ASSERT_GE(silent, 0);
    const int half = Connect(port);
    ASSERT_GE(half, 0);
    ASSERT_EQ(send(half, "GET /met", 8, MSG_NOSIGNAL), 8);
    // Both idle connections stay open through four rounds, each with a new record, so a stale
    // answer would differ from expected. The one-second limit is well under the five seconds Ask
    // would wait.
    for (int i = 2; i < 6; ++i) {
        Publish(i);
        const auto start = std::chrono::steady_clock::now();
        const HttpAnswer a = Get(port);
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.body, expected);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }
    close(silent);
    close(half);
}

TEST(EndpointSocket, APortInUseIsTold) {
    std::string error;
    const int first = OpenListenSocket(Loopback(0), error);
    ASSERT_GE(first, 0) << error;
    const uint16_t port = ListeningPort(first);
    // The first socket still listens on this port, so the second open must fail and leave the
    // system's own words for EADDRINUSE in error.
    EXPECT_EQ(OpenListenSocket(Loopback(port), error), -1);
    EXPECT_EQ(error, std::strerror(EADDRINUSE));
    CloseListenSocket(first);
    // Free again: it binds at once.
    const int again = OpenListenSocket(Loopback(port), error);
    EXPECT_GE(again, 0) << error;
    CloseListenSocket(again);
}

TEST(EndpointSocket, AddressesAndTheirUrls) {
    // An IPv6 address needs brackets, in the text and in the URL, to keep its colons apart from
    // the port's. The port is required and must be bare digits, so a plus sign or a space on
    // either side of the text is refused, as is a host name.
    struct Case {
        std::string_view text;
        std::string_view url;  // empty: refused
    } cases[] = {
        {"127.0.0.1:9877", "http://127.0.0.1:9877/metrics"},
        {"0.0.0.0:80", "http://0.0.0.0:80/metrics"},
        {"[::1]:9877", "http://[::1]:9877/metrics"},
        {"[::]:1", "http://[::]:1/metrics"},
        {"[fe80::1]:65535", "http://[fe80::1]:65535/metrics"},
        {"::1:9877", ""},
        {"[::1]", ""},
        {"127.0.0.1", ""},
        {"127.0.0.1:+80", ""},
        {"127.0.0.1:80 ", ""},
        {" 127.0.0.1:80", ""},
        {"host:80", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        ListenAddress a;
        std::string error;
        const bool ok = ParseListenAddress(c.text, a, error);
        EXPECT_EQ(ok, !c.url.empty()) << c.text;
        if (ok) {
            EXPECT_EQ(MetricsUrl(a), c.url);
        } else {
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
}

}  // namespace
