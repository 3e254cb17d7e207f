// The HTTP client against real sockets on 127.0.0.1: what goes on the wire, how answers
// are parsed wherever the reads split, and how every failure ends.

#include "loopback_server.h"
#include "qt_application.h"

#include "net/connection_probe.h"
#include "net/http_fetcher.h"
#include "net/http_request.h"
#include "net/process_route.h"

#include <gtest/gtest.h>

#include <functional>

#include <QTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// Every callback as one line, and the body.
class Recorder final : public HttpListener {
public:
    // Writes "connection true 0" when the connection stands, and "connection false N" when it
    // ends. N is 0 for an orderly end, otherwise a system error number or one of the client's own
    // codes.
    void OnConnection(bool connected, int error) override {
        events.push_back(std::string("connection ") + (connected ? "true " : "false ") +
                         std::to_string(error));
        if (!connected)
            ended = true;
    }
    // An announced length of -1 means that the answer gave none, so only the end of the connection
    // can complete the body.
    void OnStatus(int status, int announcedLength) override {
        events.push_back("status " + std::to_string(status) + " " +
                         std::to_string(announcedLength));
        length = announcedLength;
        statusSeen = true;
    }
    void OnData(const char* bytes, int count) override {
        events.push_back("data " + std::to_string(count));
        // Appended by count and not as a C string, so a zero byte in the body does not cut it
        // short.
        body.append(bytes, static_cast<std::size_t>(count));
    }
    // Finished: the connection ended, or the announced length has arrived.
    bool Done() const {
        // With an announced length of 5 this turns true at the fifth body byte, and with 0 as soon
        // as the status is in. A request that received its full length closes silently, so waiting
        // for ended alone would hang.
        return ended ||
               (statusSeen && length >= 0 && body.size() == static_cast<std::size_t>(length));
    }

    // The callbacks in the order they came, so a test can compare the whole sequence and notice an
    // extra or missing call.
    std::vector<std::string> events;
    std::string body;
    int length = -1;
    bool statusSeen = false;
    bool ended = false;
};

// The route is state of the whole process. It is reset before each test and again after it, so
// neither an earlier test nor the machine's proxy settings can redirect the loopback traffic.
class DirectRoute : public ::testing::Test {
protected:
    void SetUp() override {
        ProcessRoute::ResetForTesting();
        ProcessRoute::SetForTesting(ProxyRoute::Direct());
    }
    void TearDown() override { ProcessRoute::ResetForTesting(); }
};

struct Fetched {
    bool ok = false;
    int status = 0;
    std::string body;
};

// Fetches with a fresh fetcher, so no parameter, deadline or status carries over. The status is
// copied after Get returns and can be set even when ok is false, as with a 404.
Fetched FetchOnce(const std::string& url, const ProxyRoute& route = ProxyRoute::Direct()) {
    HttpFetcher fetcher(route);
    Fetched got;
    got.ok = fetcher.Get(url, got.body);
    got.status = fetcher.Status();
    return got;
}

// The five announced bytes are exactly "hello", so a client can finish on the length without
// waiting for the close.
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

} // namespace

// --- What goes on the wire.

using HttpRequestWire = DirectRoute;

TEST_F(HttpRequestWire, HostPartWithPortIsConnectedToAndRepeatedInTheHostLine) {
    LoopbackServer server({kOk});
    EXPECT_TRUE(FetchOnce(server.HostPort()).ok); // no scheme, no slash
    // Fatal on a wrong count, because the next check reads the first element.
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0],
              "GET / HTTP/1.1\r\nHost: " + server.HostPort() + "\r\nConnection: close\r\n\r\n")
        << "one request per connection, so the server ends its answer by closing";
}

// Nothing is sent here; the target and header block can be inspected once the request is open.
// Opening it again replaces the earlier target, which the second address shows.
TEST_F(HttpRequestWire, BareHostNameTargetsTheRootPath) {
    Recorder recorder;
    HttpRequest request(&recorder);
    ASSERT_TRUE(request.OpenGet("localhost"));
    EXPECT_EQ(request.Target(), "/");
    // Before sending, the block holds just the Host line; "Connection: close" appears only in what
    // the server receives.
    EXPECT_EQ(request.HeaderBlock(), "Host: localhost\r\n");
    ASSERT_TRUE(request.OpenGet("http://localhost/a/b?c=d"));
    EXPECT_EQ(request.Target(), "/a/b?c=d");
}

// A leading slash and an empty host are both refused when the request is opened, so no connection
// is tried.
TEST_F(HttpRequestWire, UrlsThatNameNoHostAreRefused) {
    Recorder recorder;
    HttpRequest request(&recorder);
    EXPECT_FALSE(request.OpenGet("/index.html"));
    EXPECT_FALSE(request.OpenGet("http:///index.html"));
    // Without a listener there is nobody to report to, so the request is invalid and refuses even
    // a well-formed address.
    HttpRequest orphan(nullptr);
    EXPECT_FALSE(orphan.IsValid());
    EXPECT_FALSE(orphan.OpenGet("http://127.0.0.1/"));
}

// The test proxy relays any host to its loopback port; the client never proxies the
// loopback host itself, so proxied origins are named "origin.test".
std::string ProxiedOrigin(const LoopbackServer& origin) {
    return "origin.test:" + std::to_string(origin.Port());
}

TEST_F(HttpRequestWire, ViaProxyTheRequestLineCarriesTheCallersText) {
    LoopbackServer origin({kOk});
    TestProxy proxy;
    // The proxy's address is given as a 32-bit number, here the loopback address, together with
    // the port the test proxy listens on.
    const ProxyRoute route = ProxyRoute::ViaProxy({0x7F000001, proxy.Port()});
    const std::string host = ProxiedOrigin(origin);
    for (const std::string& url : {"http://" + host + "/x?y=1", host + "/z"}) {
        Fetched got = FetchOnce(url, route);
        EXPECT_TRUE(got.ok) << url;
        EXPECT_EQ(got.body, "hello");
    }
    // One line per fetch, in the order of the loop; the checks below depend on that order.
    ASSERT_EQ(proxy.RequestLines().size(), 2u);
    EXPECT_EQ(proxy.RequestLines()[0], "GET http://" + host + "/x?y=1 HTTP/1.1");
    EXPECT_EQ(proxy.RequestLines()[1], "GET http://" + host + "/z HTTP/1.1")
        << "the fetcher adds the scheme, the client keeps the text";
    EXPECT_EQ(proxy.Authorizations(), (std::vector<std::string>{"", ""})) << "no login given";
}

// The same address is fetched twice through one proxy, first without a login and then with it. The
// proxy's refusal reaches the caller as status 407 and not as a connection failure.
TEST_F(HttpRequestWire, ViaProxyTheRoutesLoginGoesAlong) {
    LoopbackServer origin({kOk});
    TestProxy proxy;
    const std::string login = BasicAuthorization("me", "p@ss:word");
    EXPECT_EQ(login, "Basic bWU6cEBzczp3b3Jk");
    proxy.RequireAuthorization(login);
    const std::string url = "http://" + ProxiedOrigin(origin) + "/";
    EXPECT_EQ(FetchOnce(url, ProxyRoute::ViaProxy({0x7F000001, proxy.Port()})).status, 407);
    Fetched got = FetchOnce(url, ProxyRoute::ViaProxy({0x7F000001, proxy.Port()}, login));
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.body, "hello");
    // The last entry is compared because the proxy also recorded the first, refused request.
    EXPECT_EQ(proxy.Authorizations().back(), login);
}

// Reaches the same server by address and by name while a proxy with a login is configured. An
// empty list at the proxy and two requests at the origin together prove the direct way.
TEST_F(HttpRequestWire, LoopbackAndBypassedHostsAreNeverProxied) {
    LoopbackServer origin({kOk});
    TestProxy proxy;
    const ProxyRoute route = ProxyRoute::ViaProxy({0x7F000001, proxy.Port()}, "Basic c2VjcmV0");
    for (const std::string& url :
         {origin.Url("/a"), "http://localhost:" + std::to_string(origin.Port()) + "/b"}) {
        Fetched got = FetchOnce(url, route);
        EXPECT_TRUE(got.ok) << url;
    }
    EXPECT_TRUE(proxy.RequestLines().empty());
    ASSERT_EQ(origin.Requests().size(), 2u);
    EXPECT_EQ(origin.Requests()[0].rfind("GET /a HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(origin.Requests()[0].find("Proxy-Authorization"), std::string::npos)
        << "the proxy's login never goes to another server";
}

// One host checked against one bypass list. The host may carry a port or IPv6 brackets, as in an
// address; proxied is the expected decision.
struct BypassCase {
    const char* name;
    std::string noProxy;
    std::string host;
    bool proxied;
};

// GoogleTest finds this overload by argument type and shows the case's name in messages, instead
// of the raw bytes of the struct.
void PrintTo(const BypassCase& c, std::ostream* out) {
    *out << c.name;
}

class ProxyBypass : public ::testing::TestWithParam<BypassCase> {};

// Tests the decision alone; no connection is made, so the proxy's address need not answer. The
// direct route must refuse to proxy whatever the list says.
TEST_P(ProxyBypass, DecidesWhichHostsGoThroughTheProxy) {
    const ProxyRoute route =
        ProxyRoute::ViaProxy({0x0A000001, 3128}, {}, ParseBypassList(GetParam().noProxy));
    EXPECT_EQ(route.ProxiesHost(GetParam().host), GetParam().proxied);
    EXPECT_FALSE(ProxyRoute::Direct().ProxiesHost(GetParam().host));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProxyBypass,
    ::testing::Values(BypassCase{"nothing_bypassed", "", "www.example.com", true},
                      BypassCase{"loopback_address", "", "127.0.0.1:8080", false},
                      BypassCase{"loopback_short_literal", "", "127.1", false},
                      BypassCase{"localhost_any_case", "", "LocalHost:80", false},
                      BypassCase{"ipv6_loopback", "", "[::1]:80", false},
                      BypassCase{"domain_itself", "example.com", "example.com", false},
                      BypassCase{"host_in_domain", "example.com", "www.Example.COM:80", false},
                      BypassCase{"leading_dot", ".example.com", "www.example.com", false},
                      BypassCase{"not_a_suffix_of_a_label", "example.com", "badexample.com", true},
                      BypassCase{"list_with_blanks_and_ports", "a.test, 10.0.0.7:80 ,b.test",
                                 "10.0.0.7", false},
                      BypassCase{"other_address", "10.0.0.7", "10.0.0.8", true},
                      BypassCase{"star", "*", "anything.example", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Follows a request through its states: open and taking headers, then busy after Send, when
// further headers and a second Send are refused without harming the one under way.
TEST_F(HttpRequestWire, HeadersFollowTheHostLineInTheOrderAdded) {
    LoopbackServer server({kOk});
    Recorder recorder;
    HttpRequest request(&recorder);
    ASSERT_TRUE(request.OpenGet(server.Url("/p")));
    // A header needs both a name and a value. A refused one leaves no trace, as the comparison of
    // the whole request below confirms.
    EXPECT_FALSE(request.AddHeader("", "x"));
    EXPECT_FALSE(request.AddHeader("X-Empty", ""));
    ASSERT_TRUE(request.AddHeader("User-Agent", "Kestrova"));
    ASSERT_TRUE(request.AddHeader("Accept", "*/*"));
    ASSERT_TRUE(request.Send());
    EXPECT_FALSE(request.AddHeader("Late", "1")) << "busy";
    EXPECT_FALSE(request.Send()) << "a GET is sent once";
    // The answer arrives through the thread's event loop, so the test has to run events; a plain
    // sleep would make no progress.
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.Done(); }));
    // The caller's headers stand between the Host line and "Connection: close", whatever the order
    // of the calls that follow opening.
    EXPECT_EQ(server.Requests().at(0), "GET /p HTTP/1.1\r\nHost: " + server.HostPort() +
                                           "\r\nUser-Agent: Kestrova\r\nAccept: */*\r\n"
                                           "Connection: close\r\n\r\n");
}

TEST_F(HttpRequestWire, PostSendsTheDeclaredLengthAndNoMore) {
    LoopbackServer server({kOk});
    Recorder recorder;
    HttpRequest request(&recorder);
    // The length is fixed here, before any body byte exists, since it goes out in the head.
    ASSERT_TRUE(request.OpenPost(server.Url("/upload"), 8));
    ASSERT_TRUE(request.AddHeader("Content-Type", "text/plain"));
    ASSERT_TRUE(request.Send("abcd", 4));
    // The two calls offer 4 + 8 = 12 bytes against a declared 8, so only "efgh" of the second goes
    // out. The call still returns true, so its result does not tell that bytes were dropped.
    ASSERT_TRUE(request.Send("efghijkl", 8)) << "a POST may be given in several calls";
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.Done(); }));
    EXPECT_EQ(server.Requests().at(0), "POST /upload HTTP/1.1\r\nHost: " + server.HostPort() +
                                           "\r\nContent-Type: text/plain\r\nConnection: close\r\n"
                                           "Content-Length: 8\r\n\r\nabcdefgh");
    EXPECT_EQ(recorder.body, "hello");
}

// --- Query values.

struct EncodeCase {
    const char* name;
    std::string value;
    std::string want;
};

class QueryEncoding : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(QueryEncoding, Encodes) {
    // Works on single bytes and needs no request, so text in any encoding passes through byte by
    // byte.
    EXPECT_EQ(HttpRequest::EncodeQueryValue(GetParam().value), GetParam().want);
}

// Each encoded byte becomes a percent sign and two capital hex digits, so the byte E9 gives "%E9".
// Control characters such as tab and line feed stay as they are, and a space becomes "%20" rather
// than a plus sign.
INSTANTIATE_TEST_SUITE_P(
    Table, QueryEncoding,
    ::testing::Values(EncodeCase{"space_and_ampersand", "a b&c", "a%20b%26c"},
                      EncodeCase{"high_byte", "caf\xE9", "caf%E9"},
                      EncodeCase{"delete_byte", "\x7F", "%7F"},
                      EncodeCase{"kept_as_is", "~@?,\"-_.*", "~@?,\"-_.*"},
                      EncodeCase{"control_kept", "a\tb\nc", "a\tb\nc"},
                      EncodeCase{"all_24_special", " '!#$%&()/:;[\\]^`{|}+<=>",
                                 "%20%27%21%23%24%25%26%28%29%2F%3A%3B%5B%5C%5D%5E%60%7B%7C%7D"
                                 "%2B%3C%3D%3E"},
                      EncodeCase{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpRequestWire, QueryParametersJoinWithQuestionMarkThenAmpersand) {
    Recorder recorder;
    HttpRequest request(&recorder);
    // Parameters are joined to the target, which does not exist until a method has been opened.
    EXPECT_FALSE(request.AddQueryParam("a", "1")) << "no method yet";
    ASSERT_TRUE(request.OpenGet("http://127.0.0.1/p"));
    EXPECT_FALSE(request.AddQueryParam("", "1"));
    ASSERT_TRUE(request.AddQueryParam("q", "a b&c"));
    ASSERT_TRUE(request.AddQueryParam("n", -7));
    // Only the value is encoded. The ampersand in this name reaches the target unchanged and reads
    // there as a separator, so callers must pass names that need no encoding.
    ASSERT_TRUE(request.AddQueryParam("p&q", "x")) << "names are never encoded";
    EXPECT_EQ(request.Target(), "/p?q=a%20b%26c&n=-7&p&q=x");
    // The address already holds a query, so the next parameter is joined with an ampersand instead
    // of a second question mark.
    ASSERT_TRUE(request.OpenGet("http://127.0.0.1/p?x=1"));
    ASSERT_TRUE(request.AddQueryParam("y", "2"));
    EXPECT_EQ(request.Target(), "/p?x=1&y=2");
}

// The limit is ten parameters for one fetch. Going over it is reported by AddParam alone; the
// fetch still works and sends the first ten in the order added.
TEST_F(HttpRequestWire, FetcherSendsTenParametersAndRefusesTheEleventh) {
    LoopbackServer server({kOk});
    HttpFetcher fetcher;
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(fetcher.AddParam("p" + std::to_string(i), std::to_string(i)));
    EXPECT_FALSE(fetcher.AddParam("p10", "10"));
    std::string body;
    ASSERT_TRUE(fetcher.Get(server.Url("/q"), body));
    const std::string request = server.Requests().at(0);
    EXPECT_EQ(request.substr(0, request.find("\r\n")),
              "GET /q?p0=0&p1=1&p2=2&p3=3&p4=4&p5=5&p6=6&p7=7&p8=8&p9=9 HTTP/1.1");
    EXPECT_EQ(server.Requests().at(0).find("p10"), std::string::npos);
}

// --- Parsing answers.

TEST_F(DirectRoute, SameResultWhereverTheReadsSplit) {
    // The interim 100 answer has a head of its own, so the cuts also fall inside it and between
    // the two heads. The status must be 200 at every cut.
    const std::string wire = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n"
                             "Content-Length: 5\r\n\r\nhello";
    // Both ends are included: at 0 the first write is empty and at the full size the second one
    // is, so the unsplit answer is covered too.
    for (size_t cut = 0; cut <= wire.size(); ++cut) {
        LoopbackServer server({wire.substr(0, cut), wire.substr(cut)});
        Fetched got = FetchOnce(server.Url("/"));
        EXPECT_EQ(got.status, 200) << "cut at " << cut;
        EXPECT_EQ(got.body, "hello") << "cut at " << cut;
    }
}

// One server answer and its result on two levels: the exact callbacks of the request, and whether
// the fetcher accepts it.
struct AnswerCase {
    const char* name;
    std::vector<std::string> writes; // 5 ms apart, then the server closes
    std::vector<std::string> events; // what the listener hears
    std::string body;
    // Kept apart from the events because the fetcher is stricter: a 404 with a complete body is a
    // normal answer to the listener but a failed fetch.
    bool fetcherOk;
};

void PrintTo(const AnswerCase& c, std::ostream* out) {
    *out << c.name;
}
void PrintTo(const EncodeCase& c, std::ostream* out) {
    *out << c.name;
}

// TestWithParam already brings GoogleTest's base class, so the route is set and reset here in the
// same way instead of through DirectRoute.
class Answers : public ::testing::TestWithParam<AnswerCase> {
protected:
    void SetUp() override {
        ProcessRoute::ResetForTesting();
        ProcessRoute::SetForTesting(ProxyRoute::Direct());
    }
    void TearDown() override { ProcessRoute::ResetForTesting(); }
};

// Plays the same answer twice, first to a bare request with a recorder and then, from a new
// server, to the fetcher.
TEST_P(Answers, ReachTheListenerAndTheFetcher) {
    const AnswerCase& c = GetParam();
    Answer answer;
    // The first write goes out at once and the later ones after a pause, so that they arrive as
    // separate reads. The expected "data" lines count on this, since each read with body bytes
    // gives its own callback.
    for (const std::string& bytes : c.writes)
        answer.writes.push_back({bytes, answer.writes.empty() ? 0 : 5});
    LoopbackServer server(answer);
    Recorder recorder;
    HttpRequest request(&recorder);
    ASSERT_TRUE(request.OpenGet(server.Url("/")));
    ASSERT_TRUE(request.Send());
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.Done(); }));
    // The condition is never true, so this runs events for the full 30 ms; its result is of no
    // interest. A late callback would lengthen the event list and fail the comparison.
    RunEventsUntil([] { return false; }, 30); // nothing more may arrive
    EXPECT_EQ(recorder.events, c.events);
    EXPECT_EQ(recorder.body, c.body);

    LoopbackServer again(answer);
    Fetched got = FetchOnce(again.Url("/"));
    EXPECT_EQ(got.ok, c.fetcherOk);
    // A failed fetch hands out no partial body: neither the "nope" of the 404 nor the nine bytes
    // of the cut answer reach the caller.
    EXPECT_EQ(got.body, c.fetcherOk ? c.body : "");
}

// A request whose length has arrived closes itself: the server's close then reaches no one.
INSTANTIATE_TEST_SUITE_P(
    Table, Answers,
    ::testing::Values(
        AnswerCase{"length_zero_has_no_data",
                   {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "trailing"},
                   {"connection true 0", "status 200 0"},
                   "",
                   true},
        AnswerCase{"interim_100_then_200_in_one_read",
                   {"HTTP/1.1 100 Continue\r\nX: 1\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n"
                    "\r\nok"},
                   {"connection true 0", "status 200 2", "data 2"},
                   "ok",
                   true},
        AnswerCase{"body_in_the_read_that_completes_the_head_comes_first",
                   {"HTTP/1.1 200 OK\r\nContent-Le", "ngth: 6\r\n\r\nab", "cd", "ef"},
                   {"connection true 0", "status 200 6", "data 2", "data 2", "data 2"},
                   "abcdef",
                   true},
        AnswerCase{"bytes_beyond_the_length_are_dropped",
                   {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef"},
                   {"connection true 0", "status 200 3", "data 3"},
                   "abc",
                   true},
        AnswerCase{"no_length_ends_with_the_close",
                   {"HTTP/1.0 200 OK\r\n\r\nall", " of it"},
                   {"connection true 0", "status 200 -1", "data 3", "data 6", "connection false 0"},
                   "all of it",
                   true},
        AnswerCase{"not_http_is_status_500",
                   {"SSH-2.0-OpenSSH_9.2\r\n\r\n"},
                   {"connection true 0", "status 500 0"},
                   "",
                   false},
        AnswerCase{"not_found_is_a_failed_fetch",
                   {"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope"},
                   {"connection true 0", "status 404 4", "data 4"},
                   "nope",
                   false},
        AnswerCase{"close_before_the_announced_length",
                   {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this"},
                   {"connection true 0", "status 200 100", "data 9", "connection false 0"},
                   "only this",
                   false},
        AnswerCase{"huge_length_is_held_at_int_max",
                   {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nab"},
                   {"connection true 0", "status 200 2147483647", "data 2", "connection false 0"},
                   "ab",
                   false},
        AnswerCase{
            "close_before_any_answer", {}, {"connection true 0", "connection false 0"}, "", false},
        AnswerCase{"chunked_is_decoded_and_ends_at_its_last_chunk",
                   {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n",
                    "6;name=value\r\n world\r\n0\r\n\r\n"},
                   {"connection true 0", "status 200 -1", "data 5", "data 6", "connection false 0"},
                   "hello world",
                   true},
        AnswerCase{"chunked_trailer_fields_are_dropped",
                   {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\n\r\nA\r\n0123456789\r\n"
                    "0\r\nX-Checksum: 1\r\n\r\n"},
                   {"connection true 0", "status 200 -1", "data 10", "connection false 0"},
                   "0123456789",
                   true},
        AnswerCase{"chunked_wins_over_content_length",
                   {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"
                    "4\r\nfour\r\n0\r\n\r\n"},
                   {"connection true 0", "status 200 -1", "data 4", "connection false 0"},
                   "four",
                   true},
        AnswerCase{"chunked_cut_before_its_last_chunk_fails",
                   {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n"},
                   {"connection true 0", "status 200 -1", "data 5",
                    "connection false " + std::to_string(kHttpErrorBadFraming)},
                   "hello",
                   false},
        AnswerCase{"chunk_size_that_is_no_number_fails",
                   {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n"},
                   {"connection true 0", "status 200 -1",
                    "connection false " + std::to_string(kHttpErrorBadFraming)},
                   "",
                   false},
        AnswerCase{"chunk_without_its_line_end_fails",
                   {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n"},
                   {"connection true 0", "status 200 -1", "data 2",
                    "connection false " + std::to_string(kHttpErrorBadFraming)},
                   "ab",
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DirectRoute, ChunkedAnswerEndsAtItsLastChunkWhileTheServerKeepsTheConnection) {
    Answer answer;
    // The first chunk holds 7 bytes, "<ID>42<"; the second holds 6, "/ID>" and a line end that
    // belongs to the body. The line ends after each chunk are framing and must not appear in it.
    answer.writes.push_back({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                             "7\r\n<ID>42<\r\n6\r\n/ID>\r\n\r\n0\r\n\r\n"});
    answer.ending = Ending::kStall; // a kept-alive connection: no close to end the body
    LoopbackServer server(answer);
    Recorder recorder;
    HttpRequest request(&recorder);
    ASSERT_TRUE(request.OpenGet(server.Url("/login")));
    // The idle limit of 20 seconds is far above the 3 seconds waited below, so the test can pass
    // only if the last chunk itself ends the request.
    request.SetTimeout(20000);
    ASSERT_TRUE(request.Send());
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.ended; }, 3000))
        << "the end of a chunked body must not wait for the idle time-out";
    EXPECT_EQ(recorder.events.back(), "connection false 0");
    EXPECT_EQ(recorder.body, "<ID>42</ID>\r\n");
}

TEST_F(DirectRoute, ChunkedAnswerIsTheSameWhereverTheReadsSplit) {
    const std::string wire = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                             "3;x\r\nhel\r\n2\r\nlo\r\n0\r\nT: 1\r\n\r\n";
    // The 4 skips the blank line that closes the head, so this is the index of the first chunk's
    // size line.
    const std::size_t bodyStart = wire.find("\r\n\r\n") + 4;
    // Starts two bytes early to split the blank line itself, then goes through the size lines, the
    // chunk extension, the data and the trailer field, up to the unsplit answer.
    for (std::size_t cut = bodyStart - 2; cut <= wire.size(); ++cut) {
        Answer answer = LoopbackServer::Writes({wire.substr(0, cut), wire.substr(cut)});
        // The server keeps the connection open, so a parser that lost its place at some cut would
        // not be rescued by the close.
        answer.ending = Ending::kStall;
        LoopbackServer server(answer);
        Recorder recorder;
        HttpRequest request(&recorder);
        ASSERT_TRUE(request.OpenGet(server.Url("/")));
        ASSERT_TRUE(request.Send());
        ASSERT_TRUE(RunEventsUntil([&] { return recorder.ended; })) << "cut at " << cut;
        EXPECT_EQ(recorder.events.back(), "connection false 0") << "cut at " << cut;
        EXPECT_EQ(recorder.body, "hello") << "cut at " << cut;
    }
}

TEST_F(DirectRoute, HeadersAreFoundInAnyCaseAndInOrderUpToSixtyFour) {
    // Two cookies in different case share one name, and the line without a colon tests that it is
    // skipped without taking one of the 64 places.
    std::string head = "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nno colon line\r\n"
                       "set-cookie:   b=2  \r\n";
    // The two cookies are headers 1 and 2, and these 62 lines fill places 3 to 64, so X-64 is the
    // last one kept. X-Last and Content-Length come after it and are dropped.
    for (int i = 3; i <= 64; ++i)
        head += "X-" + std::to_string(i) + ": " + std::to_string(i) + "\r\n";
    head += "X-Last: 65\r\nContent-Length: 2\r\n\r\nok";
    LoopbackServer server({head});
    Recorder recorder;
    HttpRequest request(&recorder);
    ASSERT_TRUE(request.OpenGet(server.Url("/")));
    ASSERT_TRUE(request.Send());
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.Done(); }));
    std::string value;
    // The index is read and written: the search starts there and leaves it just behind the hit, so
    // repeated calls walk through headers of the same name. It must go back to 0 before another
    // name is looked up.
    int index = 0;
    ASSERT_TRUE(request.GetHeader("SET-COOKIE", value, index));
    EXPECT_EQ(value, "a=1");
    ASSERT_TRUE(request.GetHeader("set-cookie", value, index));
    EXPECT_EQ(value, "b=2  ") << "spaces after the colon go, trailing ones stay";
    EXPECT_FALSE(request.GetHeader("Set-Cookie", value, index));
    index = 0;
    ASSERT_TRUE(request.GetHeader("X-64", value, index));
    // X-64 sits in the last place, index 63 counted from zero, and the index is left one behind
    // it.
    EXPECT_EQ(index, 64);
    index = 0;
    EXPECT_FALSE(request.GetHeader("X-Last", value, index)) << "the 65th header is ignored";
    EXPECT_EQ(recorder.length, -1) << "Content-Length came after the 64th header";
}

TEST_F(DirectRoute, EndlessHeadStopsAtTheCapWithBoundedMemory) {
    Answer answer;
    answer.writes.push_back({"HTTP/1.1 200 OK\r\n"});
    const std::string line = "X-Filler: " + std::string(1000, 'x') + "\r\n";
    std::string block;
    // A line has 10 + 1000 + 2 = 1012 bytes, so a block of sixteen has 16192, and the eight writes
    // below pass the cap several blocks before the end.
    for (int i = 0; i < 16; ++i)
        block += line;
    for (int i = 0; i < 8; ++i) // 128 KB, twice the cap, and never a blank line
        answer.writes.push_back({block, 1});
    // The server does not close, so the end must come from the client's own limit on the head.
    answer.ending = Ending::kStall;
    LoopbackServer server(answer);
    Recorder recorder;
    HttpRequest request(&recorder);
    ASSERT_TRUE(request.OpenGet(server.Url("/")));
    ASSERT_TRUE(request.Send());
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.ended; }));
    EXPECT_EQ(recorder.events.back(), "connection false " + std::to_string(kHttpErrorNoBuffers));
    // The status line came complete in the first write, yet the status is reported only once the
    // whole head is in, which never happens here.
    EXPECT_FALSE(recorder.statusSeen);
}

TEST_F(DirectRoute, AnswerTrickledByteByByteIsParsed) {
    const std::string wire = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nslow";
    Answer answer;
    // One byte per write with a 1 ms pause, so the status line, the header names and the blank
    // line can each arrive in pieces.
    for (char c : wire)
        answer.writes.push_back({std::string(1, c), 1});
    LoopbackServer server(answer);
    Fetched got = FetchOnce(server.Url("/"));
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.body, "slow");
}

// --- Failures and time-outs.

TEST_F(DirectRoute, RefusedConnectionReportsTheSystemError) {
    const std::string url = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/";
    Recorder recorder;
    HttpRequest request(&recorder);
    ASSERT_TRUE(request.OpenGet(url));
    ASSERT_TRUE(request.Send());
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.ended; }));
    // The full list is compared: one failure with the system's error number and no "connection
    // true" before it.
    EXPECT_EQ(recorder.events,
              std::vector<std::string>{"connection false " + std::to_string(ECONNREFUSED)});
    EXPECT_FALSE(FetchOnce(url).ok);
}

TEST_F(DirectRoute, ServerThatNeverAnswersHitsTheIdleTimeout) {
    Answer answer;
    // With no writes and no close the server takes the connection and stays silent, so the
    // time-out is the only thing that can end the request.
    answer.ending = Ending::kStall;
    LoopbackServer server(answer);
    Recorder recorder;
    HttpRequest request(&recorder);
    ASSERT_TRUE(request.OpenGet(server.Url("/")));
    request.SetTimeout(150);
    ASSERT_TRUE(request.Send());
    // Waits up to 3000 ms for a limit of 150, so a slow machine does not fail the test, while a
    // request that never gives up does.
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.ended; }, 3000));
    EXPECT_EQ(recorder.events.back(), "connection false " + std::to_string(kHttpErrorIdleTimeout));
}

TEST_F(DirectRoute, EveryReadRestartsTheIdleTimer) {
    Answer answer;
    answer.writes.push_back({"HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n", 0});
    // The pauses make at least 320 ms in all, past the time-out whatever the load, while
    // each gap stays far under it even when a slow (sanitizer) run stretches it.
    for (int i = 0; i < 8; ++i)
        answer.writes.push_back({"x", 40});
    LoopbackServer server(answer);
    Recorder recorder;
    HttpRequest request(&recorder);
    ASSERT_TRUE(request.OpenGet(server.Url("/")));
    // Above one 40 ms gap but below the 320 ms in all, so the request survives only if each
    // arriving byte starts the time anew.
    request.SetTimeout(180);
    ASSERT_TRUE(request.Send());
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.Done(); }, 5000));
    EXPECT_EQ(recorder.body, "xxxxxxxx");
    // All eight bytes are in and the request has closed itself, which is not reported as an end of
    // the connection.
    EXPECT_FALSE(recorder.ended);
}

// Sixty writes 50 ms apart last 3 seconds. The deadline counts from the start whatever arrives,
// and it is checked first through the fetcher and then on a bare request, where the error code can
// be seen.
TEST_F(DirectRoute, TricklingServerIsCutAtTheDeadline) {
    Answer answer;
    answer.writes.push_back({"HTTP/1.1 200 OK\r\nContent-Length: 60\r\n\r\n"});
    for (int i = 0; i < 60; ++i)
        answer.writes.push_back({"x", 50}); // never idle long enough for the idle time-out
    LoopbackServer server(answer);
    HttpFetcher fetcher;
    fetcher.SetDeadline(400);
    // Filled beforehand, so the check below can tell an untouched body from one that was emptied.
    std::string body = "untouched";
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(fetcher.Get(server.Url("/slow"), body));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
    // The 200 head did arrive, but a fetch that did not finish reports status 0, so a caller
    // cannot take it for a complete answer.
    EXPECT_EQ(fetcher.Status(), 0);
    EXPECT_EQ(body, "untouched");

    Recorder recorder;
    LoopbackServer again(answer);
    HttpRequest request(&recorder);
    ASSERT_TRUE(request.OpenGet(again.Url("/slow")));
    request.SetDeadline(300);
    ASSERT_TRUE(request.Send());
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.ended; }, 2000));
    EXPECT_EQ(recorder.events.back(), "connection false " + std::to_string(kHttpErrorDeadline));
}

// A fetch that gives up says which limit the answer passed, or what the connection did,
// instead of one "no answer" for every way of failing.
struct FailureCase {
    const char* name;
    // A function instead of a finished answer, so the 34 MB of the endless body are built only
    // when that case runs.
    std::function<Answer()> answer;
    // In milliseconds; 0 sets none and leaves the fetcher with its own default.
    int deadlineMs;
    const char* reason;
};
// DirectRoute already is a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in the base class a second time.
class FetchFailures : public DirectRoute, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FetchFailures, SayWhichLimitWasPassed) {
    LoopbackServer server(GetParam().answer());
    HttpFetcher fetcher;
    if (GetParam().deadlineMs > 0)
        fetcher.SetDeadline(GetParam().deadlineMs);
    std::string body;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(fetcher.Get(server.Url("/"), body));
    // None of these answers was read to its end, so the status is 0 even where the server sent a
    // 200; the reason text is what tells the cases apart.
    EXPECT_EQ(fetcher.Status(), 0);
    EXPECT_EQ(fetcher.FailureReason(), GetParam().reason);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FetchFailures,
    ::testing::Values(
        FailureCase{"head_of_65_kb",
                    [] {
                        return Answer{{{"HTTP/1.1 200 OK\r\nX-Pad: " + std::string(65 * 1024, 'x') +
                                        "\r\n\r\n"}},
                                      Ending::kClose};
                    },
                    0, "the answer's head is longer than 64 KB"},
        FailureCase{"ten_gigabytes_announced",
                    [] {
                        // The number is 10 * 1024 * 1024 * 1024. Two body bytes follow and then
                        // silence, so the fetch must fail on the announced length and not on the
                        // bytes received.
                        return Answer{
                            {{"HTTP/1.1 200 OK\r\nContent-Length: 10737418240\r\n\r\nxx"}},
                            Ending::kStall};
                    },
                    0, "the answer is larger than 32 MB, the most that is read"},
        FailureCase{"endless_chunked_body",
                    [] {
                        Answer answer{{{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"}},
                                      Ending::kStall};
                        // Chunk sizes are hexadecimal: 100000 is 1048576 bytes, one megabyte, and
                        // matches the length of the string after it.
                        const std::string chunk =
                            "100000\r\n" + std::string(0x100000, 'c') + "\r\n";
                        // Thirty-four chunks of one megabyte pass the limit of 32, and no last
                        // chunk follows. As no length is announced, the limit must be kept by
                        // counting what arrives.
                        for (int i = 0; i < 34; ++i)
                            answer.writes.push_back({chunk});
                        return answer;
                    },
                    0, "the answer is larger than 32 MB, the most that is read"},
        FailureCase{"cut_short",
                    [] {
                        return Answer{{{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this"}},
                                      Ending::kClose};
                    },
                    0, "the connection closed before the whole answer came"},
        FailureCase{"silent_past_the_deadline",
                    [] {
                        // No writes and no close; the 300 ms deadline below ends the fetch and
                        // appears in the reason as 0.3 seconds.
                        return Answer{{}, Ending::kStall};
                    },
                    300, "the exchange took longer than 0.3 seconds"}),
    [](const auto& info) { return std::string(info.param.name); });

// A connection that fails before any answer gives the system's own text for the error as its
// reason.
TEST_F(DirectRoute, AFetchFromAClosedPortSaysTheConnectionWasRefused) {
    HttpFetcher fetcher;
    std::string body;
    EXPECT_FALSE(
        fetcher.Get("http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/", body));
    EXPECT_EQ(fetcher.FailureReason(), "Connection refused");
}

TEST_F(DirectRoute, AbortFlagEndsAFetchAndAProbeWithinASecond) {
    LoopbackServer silent(Answer{{}, Ending::kStall});
    // Shared with the stopper thread and read by the fetcher, which is given its address; it must
    // outlive both.
    std::atomic<bool> abort{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        abort = true;
    });
    HttpFetcher fetcher;
    fetcher.SetAbortFlag(&abort);
    std::string body;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(fetcher.Get(silent.Url("/"), body));
    // The flag is set after 200 ms, which leaves the fetcher one second to notice it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1200));
    // The thread must be joined before it is destroyed, or the program ends. The checks above are
    // therefore the kind that goes on after a failure instead of returning early.
    stopper.join();
    EXPECT_EQ(fetcher.Status(), 0);

    // A probe that the system would let hang for the whole connect time-out.
    std::uint16_t port = 0;
    const int full = ListenLoopback(port, 0);
    std::vector<int> fillers;
    // These connections fill the listener's queue. The sockets do not block, so an attempt that
    // gets no answer cannot hold up the test, and the results of connect are left aside.
    for (int i = 0; i < 4; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(fd);
    }
    // Set before the probe starts, so no second thread is needed: the probe has to look at the
    // flag while it waits for a connection that does not come about.
    const std::atomic<bool> alreadySet{true};
    const auto probeStarted = std::chrono::steady_clock::now();
    EXPECT_FALSE(ConnectionProbe(ProxyRoute::Direct(), &alreadySet)
                     .Probe("127.0.0.1:" + std::to_string(port)));
    EXPECT_LT(std::chrono::steady_clock::now() - probeStarted, std::chrono::milliseconds(1000));
    for (int fd : fillers)
        close(fd);
    close(full);
}

TEST_F(DirectRoute, ConnectionThatNeverStandsHitsTheConnectTimeout) {
    // A listener whose queue is full drops further connection attempts unanswered.
    std::uint16_t port = 0;
    const int full = ListenLoopback(port, 0);
    std::vector<int> fillers;
    // The sockets stay open until the request has ended, because closing them earlier could make
    // room in the queue and let the connection through.
    for (int i = 0; i < 4; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(fd);
    }
    Recorder recorder;
    HttpRequest request(&recorder);
    ASSERT_TRUE(request.OpenGet("http://127.0.0.1:" + std::to_string(port) + "/"));
    // Only the connect limit is set, and the error code must name it, which keeps this case apart
    // from the idle time-out and the deadline.
    request.SetConnectTimeout(200);
    ASSERT_TRUE(request.Send());
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.ended; }, 3000));
    EXPECT_EQ(recorder.events.back(),
              "connection false " + std::to_string(kHttpErrorConnectTimeout));
    for (int fd : fillers)
        close(fd);
    close(full);
}

TEST_F(DirectRoute, ResetByThePeerIsAnError) {
    Answer answer;
    answer.writes.push_back({"HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\npartial"});
    // The server resets the connection after 7 of the 50 announced bytes. Unlike an orderly close,
    // which reports 0, this must hand on the system's error number.
    answer.ending = Ending::kReset;
    LoopbackServer server(answer);
    Recorder recorder;
    HttpRequest request(&recorder);
    ASSERT_TRUE(request.OpenGet(server.Url("/")));
    ASSERT_TRUE(request.Send());
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.ended; }));
    EXPECT_EQ(recorder.events.back(), "connection false " + std::to_string(ECONNRESET));
}

TEST_F(DirectRoute, ClosedRequestIsSilentAndCanBeOpenedAgain) {
    LoopbackServer server(Answer{{{kOk, 0}}, Ending::kClose});
    Recorder recorder;
    HttpRequest request(&recorder);
    ASSERT_TRUE(request.OpenGet(server.Url("/first")));
    ASSERT_TRUE(request.Send());
    // Called before any events have run, so the connection may still be under way and its outcome
    // is still to be delivered; none of it may reach the listener.
    request.Close();
    RunEventsUntil([] { return false; }, 100);
    EXPECT_TRUE(recorder.events.empty()) << "Close never calls the listener";
    // The same object and listener serve again after Close; a leftover from the first exchange
    // would show up in the recorder's body.
    ASSERT_TRUE(request.OpenGet(server.Url("/second")));
    ASSERT_TRUE(request.Send());
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.Done(); }));
    EXPECT_EQ(recorder.body, "hello");
}

TEST_F(DirectRoute, ListenerMayDestroyTheRequestFromItsCallback) {
    LoopbackServer server({kOk});
    struct Destroyer final : HttpListener {
        std::unique_ptr<HttpRequest> request;
        bool gotStatus = false;
        void OnConnection(bool, int) override {}
        void OnStatus(int, int) override {
            gotStatus = true;
            // Destroys the request while its own code is still calling this listener. After a
            // callback the request must therefore check that it still exists before it touches a
            // member or passes on the body, which came in the same write as the head.
            request.reset();
        }
        void OnData(const char*, int) override { ADD_FAILURE() << "no data after destruction"; }
    } listener;
    listener.request = std::make_unique<HttpRequest>(&listener);
    ASSERT_TRUE(listener.request->OpenGet(server.Url("/")));
    ASSERT_TRUE(listener.request->Send());
    ASSERT_TRUE(RunEventsUntil([&] { return listener.gotStatus; }));
    // Runs events a little longer, so that a notification left over from the destroyed request
    // would still fire inside the test.
    RunEventsUntil([] { return false; }, 50);
}

TEST_F(DirectRoute, FetcherKeepsTheThreadsEventsRunning) {
    Answer answer;
    // The answer is held back for 150 ms while the timer is due after 20, so the timer can run in
    // time only if the blocking Get keeps processing events.
    answer.writes.push_back({kOk, 150});
    LoopbackServer server(answer);
    bool timerRan = false;
    QTimer::singleShot(20, [&] { timerRan = true; });
    EXPECT_TRUE(FetchOnce(server.Url("/")).ok);
    EXPECT_TRUE(timerRan);
}

// --- The reachability probe.

TEST_F(DirectRoute, ProbeConnectsAndSendsTheHeadWithoutReadingTheAnswer) {
    Answer answer;
    answer.ending = Ending::kClose;
    LoopbackServer server(answer);
    // The server closes without an answer and the probe still succeeds: a connection that stands
    // is enough.
    EXPECT_TRUE(ConnectionProbe().Probe(server.Url("/probe")));
    // The probe returns without waiting for the server, so its request may not be recorded yet;
    // this allows up to 100 * 5 = 500 ms for it.
    for (int i = 0; i < 100 && server.Requests().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].rfind("GET /probe HTTP/1.1\r\n", 0), 0u);
    EXPECT_FALSE(ConnectionProbe().Probe("127.0.0.1:" + std::to_string(ClosedLoopbackPort())));
}

TEST_F(DirectRoute, ProbeThroughAProxyConnectsToTheProxy) {
    TestProxy proxy;
    // Nothing listens on the origin's port, so success can come only from reaching the proxy, and
    // with the proxy's port closed as well the probe fails.
    const std::string nowhere = "http://origin.test:" + std::to_string(ClosedLoopbackPort()) + "/";
    EXPECT_TRUE(ConnectionProbe(ProxyRoute::ViaProxy({0x7F000001, proxy.Port()})).Probe(nowhere));
    EXPECT_FALSE(
        ConnectionProbe(ProxyRoute::ViaProxy({0x7F000001, ClosedLoopbackPort()})).Probe(nowhere));
}

// Probe asks whether something accepts the connection, ProbeProxy whether the proxy really lets
// the request pass. Once a login is required the first still succeeds, while the second fails
// until the route carries that login.
TEST_F(DirectRoute, ProxyTrialProbeCountsALoginRequestAsAFailure) {
    LoopbackServer origin({kOk});
    TestProxy proxy;
    const std::string url = "http://" + ProxiedOrigin(origin) + "/";
    const ProxyRoute route = ProxyRoute::ViaProxy({0x7F000001, proxy.Port()});
    EXPECT_TRUE(ConnectionProbe(route).ProbeProxy(url));
    proxy.RequireAuthorization("Basic bWU6cHc=");
    EXPECT_TRUE(ConnectionProbe(route).Probe(url)) << "the plain probe only connects";
    EXPECT_FALSE(ConnectionProbe(route).ProbeProxy(url));
    EXPECT_TRUE(ConnectionProbe(ProxyRoute::ViaProxy({0x7F000001, proxy.Port()}, "Basic bWU6cHc="))
                    .ProbeProxy(url));
}
