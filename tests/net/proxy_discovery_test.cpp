// Proxy discovery: the sources (Firefox preferences, desktop settings, the environment,
// automatic discovery) from fixture files and values, and the trial that settles the route
// with real connection probes against loopback servers, with its exact log lines.

#include "loopback_server.h"
#include "qt_application.h"

#include "net/connection_probe.h"
#include "net/http_fetcher.h"
#include "net/process_route.h"
#include "net/proxy_discovery.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace kestrova;
using namespace kestrova::test;

namespace {

namespace fs = std::filesystem;

// Sources that know nothing, a PAC world served from a table, and a log that is kept.
struct FakeSources {
    std::string browser;
    std::vector<std::string> profileFolders;
    std::optional<DesktopProxySettings> desktop;
    std::map<std::string, std::string> environment;
    std::map<std::string, std::string> files;
    std::vector<std::string> fetched;
    std::vector<std::string> log;
    bool realProbe = true;

    static std::string Proxied(std::string url) {
        const std::size_t at = url.find("127.0.0.1");
        if (at != std::string::npos)
            url.replace(at, 9, "origin.test");
        return url;
    }

    ProxySources Build() {
        ProxySources sources;
        sources.defaultBrowser = [this] { return browser; };
        sources.mozillaProfileFolders = profileFolders;
        sources.desktopSettings = [this] { return desktop; };
        sources.environment = [this](const char* name) -> std::optional<std::string> {
            auto found = environment.find(name);
            if (found == environment.end())
                return std::nullopt;
            return found->second;
        };
        sources.pac.hostName = [] { return std::string("pc.dept.example.org"); };
        sources.pac.lookup = [](const std::string& name) -> std::uint32_t {
            return name == "pc.dept.example.org" ? 0xC000020A : 0;
        };
        sources.pac.fetch = [this](const std::string& url, std::string& text) {
            fetched.push_back(url);
            auto found = files.find(url);
            if (found == files.end())
                return false;
            text = found->second;
            return true;
        };
        sources.pac.dhcpWpadAddresses = [] { return std::vector<std::string>(); };
        // The test proxies relay any host to loopback, and the client never proxies the
        // loopback host itself: through a proxy the origin is named "origin.test".
        sources.probe = [](const std::string& url, const ProxyRoute& route) {
            return ConnectionProbe(route).ProbeProxy(
                route.state == ProxyRouteState::kViaProxy ? Proxied(url) : url, 2000);
        };
        sources.log = [this](const std::string& line) { log.push_back(line); };
        return sources;
    }
};

class ProxyDiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override { ProcessRoute::ResetForTesting(); }
    void TearDown() override { ProcessRoute::ResetForTesting(); }
};

std::string Script(const std::string& answer) {
    return "function FindProxyForURL(url, host) { return \"" + answer + "\"; }";
}

std::string Prefs(const std::vector<std::pair<std::string, std::string>>& values,
                  const std::string& newline = "\n") {
    std::string text = "# Mozilla User Preferences" + newline + newline;
    for (const auto& [key, value] : values)
        text += "user_pref(\"network.proxy." + key + "\", " + value + ");" + newline;
    return text;
}

} // namespace

// --- The trial.

struct TrialCase {
    const char* name;
    // The candidate list; "OPEN" and "CLOSED" stand for a listening and a dead port.
    std::string candidates;
    std::vector<std::string> log;
    ProxyRouteState route;
};

void PrintTo(const TrialCase& c, std::ostream* out) {
    *out << c.name;
}

class SettleTrial : public ::testing::TestWithParam<TrialCase> {
protected:
    void SetUp() override { ProcessRoute::ResetForTesting(); }
    void TearDown() override { ProcessRoute::ResetForTesting(); }
};

TEST_P(SettleTrial, LogsEveryStepAndFixesTheRoute) {
    Answer silent;
    LoopbackServer origin(silent); // the requested URL: reachable directly
    TestProxy proxy;
    TestProxy asking; // wants a login that no one gives
    asking.RequireAuthorization("Basic bm9ib2R5Omtub3dz");
    const std::string open = proxy.HostPort();
    const std::string closed = "127.0.0.1:" + std::to_string(ClosedLoopbackPort());
    auto fill = [&](std::string text) {
        for (auto [word, value] : {std::pair{"OPEN", open}, std::pair{"CLOSED", closed},
                                   std::pair{"ASKING", asking.HostPort()}}) {
            for (std::size_t at; (at = text.find(word)) != std::string::npos;)
                text.replace(at, std::string(word).size(), value);
        }
        return text;
    };
    FakeSources fake;
    fake.desktop = DesktopProxySettings{DesktopProxySettings::kScriptAddress, "", "http://pac/x"};
    fake.files["http://pac/x"] = Script(fill(GetParam().candidates));
    ProxyDiscovery discovery(fake.Build());
    const ProxyRoute route = discovery.SettleRoute(origin.Url("/index.html"));
    std::vector<std::string> want;
    for (const std::string& line : GetParam().log)
        want.push_back(fill(line));
    EXPECT_EQ(fake.log, want);
    EXPECT_EQ(route.state, GetParam().route);
    if (GetParam().route == ProxyRouteState::kViaProxy) {
        EXPECT_EQ(route.proxy.port, proxy.Port());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettleTrial,
    ::testing::Values(
        TrialCase{"empty_list",
                  "",
                  {"PROXY: Candidate proxy addresses: \n",
                   "PROXY: No working proxy, using direct connection\n"},
                  ProxyRouteState::kDirect},
        TrialCase{"dead_proxy_then_direct",
                  "PROXY CLOSED; DIRECT",
                  {"PROXY: Candidate proxy addresses: PROXY CLOSED; DIRECT\n",
                   "PROXY: Parsing proxy entry PROXY CLOSED\n",
                   "PROXY: Trying proxy address CLOSED\n", "PROXY: Proxy setting did not work\n",
                   "PROXY: Parsing proxy entry DIRECT\n", "PROXY: Trying direct connection\n",
                   "PROXY: Proxy setting worked\n"},
                  ProxyRouteState::kDirect},
        TrialCase{"one_word_is_skipped_without_a_trial",
                  "INVALID; PROXY OPEN",
                  {"PROXY: Candidate proxy addresses: INVALID; PROXY OPEN\n",
                   "PROXY: Parsing proxy entry INVALID\n",
                   "PROXY: Parsing proxy entry PROXY OPEN\n", "PROXY: Trying proxy address OPEN\n",
                   "PROXY: Proxy setting worked\n"},
                  ProxyRouteState::kViaProxy},
        TrialCase{"socks_is_tried_as_an_http_proxy",
                  "  SOCKS OPEN  ",
                  {"PROXY: Candidate proxy addresses:   SOCKS OPEN  \n",
                   "PROXY: Parsing proxy entry SOCKS OPEN\n", "PROXY: Trying proxy address OPEN\n",
                   "PROXY: Proxy setting worked\n"},
                  ProxyRouteState::kViaProxy},
        TrialCase{"proxy_that_asks_for_a_login_then_direct",
                  "PROXY ASKING; DIRECT",
                  {"PROXY: Candidate proxy addresses: PROXY ASKING; DIRECT\n",
                   "PROXY: Parsing proxy entry PROXY ASKING\n",
                   "PROXY: Trying proxy address ASKING\n", "PROXY: Proxy setting did not work\n",
                   "PROXY: Parsing proxy entry DIRECT\n", "PROXY: Trying direct connection\n",
                   "PROXY: Proxy setting worked\n"},
                  ProxyRouteState::kDirect},
        TrialCase{"nothing_works",
                  "PROXY CLOSED",
                  {"PROXY: Candidate proxy addresses: PROXY CLOSED\n",
                   "PROXY: Parsing proxy entry PROXY CLOSED\n",
                   "PROXY: Trying proxy address CLOSED\n", "PROXY: Proxy setting did not work\n",
                   "PROXY: No working proxy, using direct connection\n"},
                  ProxyRouteState::kDirect}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProxyDiscoveryTest, SettledRouteCarriesTheFetchesThatFollow) {
    const std::string page = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\npage";
    LoopbackServer origin(std::vector<Answer>{LoopbackServer::Writes({page})}, true);
    TestProxy proxy;
    FakeSources fake;
    fake.environment["http_proxy"] = "http://" + proxy.HostPort() + "/";
    ProxyDiscovery discovery(fake.Build());
    const ProxyRoute route = discovery.SettleRoute(origin.Url("/a"));
    ASSERT_EQ(route.state, ProxyRouteState::kViaProxy);
    HttpFetcher fetcher(route);
    std::string body;
    ASSERT_TRUE(fetcher.Get(FakeSources::Proxied(origin.Url("/b")), body));
    EXPECT_EQ(body, "page");
    ASSERT_EQ(proxy.RequestLines().size(), 2u) << "the probe and the fetch";
    EXPECT_EQ(proxy.RequestLines()[1],
              "GET " + FakeSources::Proxied(origin.Url("/b")) + " HTTP/1.1");
}

TEST_F(ProxyDiscoveryTest, EnvironmentLoginAndNoProxyTravelWithTheRoute) {
    const std::string page = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\npage";
    LoopbackServer origin(std::vector<Answer>{LoopbackServer::Writes({page})}, true);
    TestProxy proxy;
    proxy.RequireAuthorization(BasicAuthorization("me", "p@ss"));
    FakeSources fake;
    fake.environment["http_proxy"] = "http://me:p%40ss@" + proxy.HostPort() + "/";
    fake.environment["no_proxy"] = "intranet.example, .corp.example";
    ProxyDiscovery discovery(fake.Build());
    const ProxyRoute route = discovery.SettleRoute(origin.Url("/a"));
    ASSERT_EQ(route.state, ProxyRouteState::kViaProxy) << "the login lets the trial through";
    EXPECT_EQ(route.authorization, BasicAuthorization("me", "p@ss"));
    EXPECT_FALSE(route.ProxiesHost("www.corp.example"));
    EXPECT_FALSE(route.ProxiesHost("intranet.example:8080"));
    EXPECT_TRUE(route.ProxiesHost("www.example.com"));
    for (const std::string& line : fake.log)
        EXPECT_EQ(line.find("p%40ss"), std::string::npos) << line;

    HttpFetcher fetcher(route);
    std::string body;
    ASSERT_TRUE(fetcher.Get(FakeSources::Proxied(origin.Url("/b")), body));
    EXPECT_EQ(body, "page");
    ASSERT_TRUE(fetcher.Get(origin.Url("/c"), body)) << "loopback goes direct";
    EXPECT_EQ(proxy.RequestLines().size(), 2u) << "the probe and the proxied fetch only";
}

// --- Firefox preferences.

struct PrefsCase {
    const char* name;
    std::string prefs;
    std::string want;
};

void PrintTo(const PrefsCase& c, std::ostream* out) {
    *out << c.name;
}

class FirefoxPrefs : public ::testing::TestWithParam<PrefsCase> {};

TEST_P(FirefoxPrefs, GiveTheCandidateList) {
    TempDir dir;
    fs::create_directories(dir.Path() / "firefox" / "abcd.default");
    WriteFileBytes(dir.Path() / "firefox" / "abcd.default" / "prefs.js", GetParam().prefs);
    FakeSources fake;
    fake.browser = "firefox-esr.desktop";
    fake.profileFolders = {(dir.Path() / "firefox").string()};
    fake.files["http://pac.example/proxy.pac"] = Script("PROXY scripted:8080");
    ProxyDiscovery discovery(fake.Build());
    EXPECT_EQ(discovery.ProxyCandidates("http://www.example.com/"), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FirefoxPrefs,
    ::testing::Values(
        PrefsCase{"port_80_is_left_out",
                  Prefs({{"type", "1"}, {"http", "\"proxy.lan\""}, {"http_port", "80"}}),
                  "PROXY proxy.lan"},
        PrefsCase{"port_is_appended",
                  Prefs({{"http", "\"proxy.lan\""}, {"http_port", "3128"}, {"type", "1"}}),
                  "PROXY proxy.lan:3128"},
        PrefsCase{"port_in_the_host_wins",
                  Prefs({{"type", "1"}, {"http", "\"proxy.lan:8000\""}, {"http_port", "3128"}}),
                  "PROXY proxy.lan:8000"},
        PrefsCase{"proxy_keyword_kept_unchanged",
                  Prefs({{"type", "1"}, {"http", "\"PROXY a:1; PROXY b:2\""}}),
                  "PROXY a:1; PROXY b:2"},
        PrefsCase{"no_type_gives_both",
                  Prefs({{"http", "\"proxy.lan\""},
                         {"http_port", "3128"},
                         {"autoconfig_url", "\"http://pac.example/proxy.pac\""}}),
                  "PROXY proxy.lan:3128; PROXY scripted:8080"},
        PrefsCase{"type_2_is_the_script_alone",
                  Prefs({{"type", "2"},
                         {"http", "\"proxy.lan\""},
                         {"autoconfig_url", "\"http://pac.example/proxy.pac\""}}),
                  "PROXY scripted:8080"},
        PrefsCase{"crlf_line_ends",
                  Prefs({{"type", "1"}, {"http", "\"proxy.lan\""}, {"http_port", "8080"}}, "\r\n"),
                  "PROXY proxy.lan:8080"},
        PrefsCase{"other_type_is_nothing", Prefs({{"type", "0"}, {"http", "\"proxy.lan\""}}), ""},
        PrefsCase{"value_ends_only_at_a_line_end",
                  Prefs({{"type", "1"}, {"http", "\"odd);name\""}}), "PROXY odd);name"}),
    [](const auto& info) { return std::string(info.param.name); });

struct CorpusPrefsCase {
    const char* folder;
    std::string want;
};

void PrintTo(const CorpusPrefsCase& c, std::ostream* out) {
    *out << c.folder;
}

class FirefoxCorpusPrefs : public ::testing::TestWithParam<CorpusPrefsCase> {};

// Real Firefox 3 profiles written on Linux (LF line ends).
TEST_P(FirefoxCorpusPrefs, GiveTheCandidateList) {
    FakeSources fake;
    fake.browser = "firefox.desktop";
    fake.profileFolders = {(CorpusDir() / "pac" / "browser-prefs" / GetParam().folder).string()};
    fake.files["src/test/resources/pac/test1.pac"] =
        ReadFileBytes(CorpusDir() / "pac" / "proxy-vole" / "test1.pac");
    ProxyDiscovery discovery(fake.Build());
    EXPECT_EQ(discovery.ProxyCandidates("http://host1.unit-test.invalid/"), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, FirefoxCorpusPrefs,
    ::testing::Values(
        CorpusPrefsCase{"proxy-vole-ff3_manual", "PROXY http_proxy.unit-test.invalid:8090"},
        CorpusPrefsCase{"proxy-vole-ff3_white_list", "PROXY http_proxy.unit-test.invalid:8090"},
        CorpusPrefsCase{"proxy-vole-ff3_pac_script", "PROXY http_proxy.unit-test.invalid:8090"},
        CorpusPrefsCase{"proxy-vole-ff3_none", ""}),
    [](const auto& info) {
        std::string name = info.param.folder;
        for (char& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST_F(ProxyDiscoveryTest, NewestPrefsFileOfAllProfilesWins) {
    TempDir dir;
    const fs::path old = dir.Path() / "a" / "old.default" / "prefs.js";
    const fs::path recent = dir.Path() / "b" / "deep" / "new.default" / "PREFS.JS";
    fs::create_directories(old.parent_path());
    fs::create_directories(recent.parent_path());
    WriteFileBytes(old, Prefs({{"type", "1"}, {"http", "\"old.lan\""}}));
    WriteFileBytes(recent, Prefs({{"type", "1"}, {"http", "\"new.lan\""}}));
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(old, now - std::chrono::hours(2));
    fs::last_write_time(recent, now - std::chrono::hours(1));
    EXPECT_EQ(NewestMozillaPrefs({(dir.Path() / "a").string(), (dir.Path() / "b").string()}),
              recent.string());
    FakeSources fake;
    fake.browser = "firefox.desktop";
    fake.profileFolders = {(dir.Path() / "a").string(), (dir.Path() / "b").string()};
    EXPECT_EQ(ProxyDiscovery(fake.Build()).ProxyCandidates("http://x/"), "PROXY new.lan");
    fake.browser = "chromium.desktop";
    EXPECT_EQ(ProxyDiscovery(fake.Build()).ProxyCandidates("http://x/"), "")
        << "other browsers' settings are not Firefox's";
}

// --- Desktop settings and the environment.

TEST(ProxyServerText, KeepsTheHttpProxyAlone) {
    EXPECT_EQ(ReduceProxyServerText("http=proxy.lan:3128;https=secure:443;ftp=f:21"),
              "proxy.lan:3128");
    EXPECT_EQ(ReduceProxyServerText("http=proxy.lan:3128;ftp=f:21", false),
              "proxy.lan:3128;ftp=f:21");
    EXPECT_EQ(ReduceProxyServerText("http://proxy.lan:8080"), "proxy.lan:8080");
    EXPECT_EQ(ReduceProxyServerText("proxy.lan:8080"), "proxy.lan:8080");
}

struct KioCase {
    const char* name;
    std::string text;
    std::optional<int> flags;
    std::string server;
    std::string script;
};

void PrintTo(const KioCase& c, std::ostream* out) {
    *out << c.name;
}

class KdeSettings : public ::testing::TestWithParam<KioCase> {};

TEST_P(KdeSettings, Parse) {
    auto settings = ParseKioslaverc(GetParam().text);
    ASSERT_EQ(settings.has_value(), GetParam().flags.has_value());
    if (settings) {
        EXPECT_EQ(settings->flags, *GetParam().flags);
        EXPECT_EQ(settings->proxyServer, GetParam().server);
        EXPECT_EQ(settings->scriptAddress, GetParam().script);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, KdeSettings,
    ::testing::Values(
        KioCase{"manual_with_space_port",
                "[Proxy Settings]\nProxyType=1\nhttpProxy=http://proxy.lan 3128\n", 3,
                "http://proxy.lan:3128", ""},
        KioCase{"script",
                "[General]\nProxyType=1\n[Proxy Settings]\nProxy Config Script=http://p/x.pac\n"
                "ProxyType=2\n",
                5, "", "http://p/x.pac"},
        KioCase{"wpad", "[Proxy Settings]\nProxyType=3\n", 9, "", ""},
        KioCase{"none_asks_the_next_source", "[Proxy Settings]\nProxyType=0\n", std::nullopt, "",
                ""},
        KioCase{"environment_type", "[Proxy Settings]\nProxyType=4\n", std::nullopt, "", ""},
        KioCase{"other_section_only", "[General]\nProxyType=1\n", std::nullopt, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProxyDiscoveryTest, DesktopFlagsBuildTheListInOrder) {
    FakeSources fake;
    fake.desktop = DesktopProxySettings{15, "http=user:pw@proxy.lan:3128;ftp=x", "http://pac/x"};
    fake.files["http://pac/x"] = Script("PROXY scripted:1");
    fake.files["http://wpad.dept.example.org./wpad.dat"] = Script("PROXY wpad:2");
    ProxyDiscovery discovery(fake.Build());
    EXPECT_EQ(discovery.ProxyCandidates("http://www.example.com/"),
              "PROXY scripted:1; PROXY proxy.lan:3128; PROXY wpad:2; DIRECT");
}

TEST_F(ProxyDiscoveryTest, AutomaticDiscoveryIsTriedOncePerSettling) {
    FakeSources fake;
    fake.desktop = DesktopProxySettings{DesktopProxySettings::kAutoDetect, "", ""};
    ProxyDiscovery discovery(fake.Build());
    EXPECT_EQ(discovery.ProxyCandidates("http://www.example.com/"), "");
    EXPECT_EQ(fake.fetched, (std::vector<std::string>{"http://wpad.dept.example.org./wpad.dat",
                                                      "http://wpad.example.org./wpad.dat"}))
        << "the desktop's detection ran, the last resort did not run it again";
}

struct EnvironmentCase {
    const char* name;
    std::map<std::string, std::string> variables;
    std::string want;
};

void PrintTo(const EnvironmentCase& c, std::ostream* out) {
    *out << c.name;
}

class EnvironmentProxy : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(EnvironmentProxy, GivesTheProxyThenDirect) {
    FakeSources fake;
    fake.environment = GetParam().variables;
    ProxyDiscovery discovery(fake.Build());
    EXPECT_EQ(discovery.ProxyCandidates("http://www.example.com/"), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EnvironmentProxy,
    ::testing::Values(
        EnvironmentCase{"lower_case",
                        {{"http_proxy", "http://proxy.lan:3128/"}},
                        "PROXY proxy.lan:3128; DIRECT"},
        EnvironmentCase{
            "upper_case", {{"HTTP_PROXY", "proxy.lan:8080"}}, "PROXY proxy.lan:8080; DIRECT"},
        EnvironmentCase{"lower_case_first",
                        {{"http_proxy", "http://a.lan:1"}, {"HTTP_PROXY", "http://b.lan:2"}},
                        "PROXY a.lan:1; DIRECT"},
        EnvironmentCase{"empty_lower_case_is_skipped",
                        {{"http_proxy", " "}, {"HTTP_PROXY", "http://b.lan:2"}},
                        "PROXY b.lan:2; DIRECT"},
        EnvironmentCase{"login_is_dropped",
                        {{"http_proxy", "http://me:s3cret@proxy.lan:3128"}},
                        "PROXY proxy.lan:3128; DIRECT"},
        EnvironmentCase{"nothing_set", {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProxyDiscoveryTest, NoLogLineCarriesAPassword) {
    Answer silent;
    LoopbackServer origin(silent);
    FakeSources fake;
    fake.desktop = DesktopProxySettings{DesktopProxySettings::kScriptAddress, "", "http://pac/x"};
    const std::string closed = std::to_string(ClosedLoopbackPort());
    fake.files["http://pac/x"] =
        Script("PROXY me:s3cret@127.0.0.1:" + closed + "; PROXY 127.0.0.1:" + closed +
               "?password=s3cret&user=me; DIRECT");
    ProxyDiscovery discovery(fake.Build());
    discovery.SettleRoute(origin.Url("/?token=s3cret"));
    ASSERT_FALSE(fake.log.empty());
    for (const std::string& line : fake.log)
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

struct RedactCase {
    const char* name;
    std::string text;
    std::string want;
};

void PrintTo(const RedactCase& c, std::ostream* out) {
    *out << c.name;
}

class LogRedaction : public ::testing::TestWithParam<RedactCase> {};

TEST_P(LogRedaction, Redacts) {
    EXPECT_EQ(RedactForLog(GetParam().text), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LogRedaction,
    ::testing::Values(
        RedactCase{"login_in_url", "http://me:pw@proxy:80/x", "http://proxy:80/x"},
        RedactCase{"login_in_entry", "PROXY me:pw@proxy:80; DIRECT", "PROXY proxy:80; DIRECT"},
        RedactCase{"secret_query_values", "http://h/p?user=me&password=pw&api_key=k&q=1",
                   "http://h/p?user=me&password=***&api_key=***&q=1"},
        RedactCase{"at_sign_in_path_kept", "http://h/a@b", "http://h/a@b"},
        RedactCase{"plain_line", "PROXY: Trying direct connection\n",
                   "PROXY: Trying direct connection\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MozillaPreference, ValueLookup) {
    const std::string prefs = "user_pref(\"network.proxy.http\", \"a\");\r\n"
                              "user_pref(\"network.proxy.http_port\", 3128);\n"
                              "user_pref(\"network.proxy.quoted\", \"x\"y\");\n"
                              "user_pref(\"network.proxy.last\", 5);";
    EXPECT_EQ(MozillaProxyPreference(prefs, "http"), "a");
    EXPECT_EQ(MozillaProxyPreference(prefs, "http_port"), "3128");
    EXPECT_EQ(MozillaProxyPreference(prefs, "quoted"), "x\"y") << "one pair of quotes only";
    EXPECT_EQ(MozillaProxyPreference(prefs, "last"), "5") << "the file's end ends a line";
    EXPECT_EQ(MozillaProxyPreference(prefs, "missing"), "");
    EXPECT_EQ(MozillaProxyPreference(prefs, "htt"), "");
}
