// The PAC engine's own rules: the library script, the limits on downloaded code, settings
// files, WPAD discovery, the resolution rule, and downloads over a real loopback socket.

#include "loopback_server.h"
#include "qt_application.h"

#include "net/dhcp_wpad.h"
#include "net/host_address.h"
#include "net/pac_engine.h"
#include "net/process_route.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <set>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// A PAC world with a fixed clock and resolver, and downloads served from a table.
struct FakeWorld {
    // Four labels, so that discovery has two enclosing domains to ask before the top-level one.
    std::string hostName = "pc.dept.example.org";
    std::map<std::string, std::string> files; // url -> body
    // Requested URLs in order, failed ones included. Tests compare this list to prove which
    // downloads were tried and which were not.
    std::vector<std::string> fetched;
    std::vector<std::string> dhcp;
    // Milliseconds since 1970 in UTC, while offset below is in seconds east of UTC.
    double now = 0;
    int offset = 0;

    // The lambdas keep a pointer to this object, so it must outlive the engine and stay where it
    // is. In return, changes made after the engine was built are seen by it. No route address is
    // set here, so the own address comes from looking up the host name.
    PacEnvironment Environment() {
        PacEnvironment environment;
        environment.hostName = [this] { return hostName; };
        environment.lookup = [this](const std::string& name) -> std::uint32_t {
            // The host name may be written with a closing dot. Both spellings must resolve, or the
            // engine would not learn its own address in the "trailing_dot_dropped" case. The empty
            // test protects back().
            std::string bare = hostName;
            if (!bare.empty() && bare.back() == '.')
                bare.pop_back();
            if (name == hostName || name == bare)
                return 0xC000020A; // 192.0.2.10
            // Zero means that the name does not resolve; names other than the own one and
            // localhost end up here.
            return name == "localhost" ? 0x7F000001 : 0;
        };
        environment.now = [this] { return now; };
        environment.localOffset = [this](double) { return offset; };
        environment.fetch = [this](const std::string& url, std::string& text) {
            // Recorded before the table is searched, so that a download that fails leaves a trace
            // too.
            fetched.push_back(url);
            auto found = files.find(url);
            if (found == files.end())
                return false;
            text = found->second;
            return true;
        };
        environment.dhcpWpadAddresses = [this] { return dhcp; };
        return environment;
    }
};

// The expression is pasted in unchanged, so it has to be valid JavaScript with its own quotes: a
// string result needs "'DIRECT'", not "DIRECT".
std::string Returning(const std::string& expression) {
    return "function FindProxyForURL(url, host) { return " + expression + "; }";
}

// Turns a wall-clock time on 3 March 2009 in a zone offset seconds east of UTC into UTC
// milliseconds. Local time is ahead of UTC by the offset, so it is subtracted: 22:00 at 7200 is
// 20:00 UTC, and 00:00 falls on 22:00 UTC of the day before.
double LocalMs(int hour, int minute, int second, int offset) {
    std::tm t{};
    t.tm_year = 2009 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 3;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return (static_cast<double>(timegm(&t)) - offset) * 1000.0;
}

} // namespace

// The script defines a shExpMatch that returns 'mine', yet the answer has to be "true", which the
// library's version gives. A PAC file thus cannot change how the standard functions behave.
TEST(PacLibrary, ReplacesTheScriptsOwnDefinitions) {
    FakeWorld world;
    PacEngine engine(world.Environment());
    engine.SetScript("function shExpMatch(a, b) { return 'mine'; }\n" +
                     Returning("String(shExpMatch('www.example.com', '*.example.com'))"));
    EXPECT_EQ(engine.FindProxy("http://www.example.com/"), "true");
}

struct ShExpCase {
    // Used as the test name as it stands, so it may hold letters, digits and underscores and must
    // be unique within the table.
    const char* name;
    const char* text;
    const char* pattern;
    bool want;
};

class ShExpMatch : public ::testing::TestWithParam<ShExpCase> {};

TEST_P(ShExpMatch, Matches) {
    FakeWorld world;
    PacEngine engine(world.Environment());
    // Text and pattern land between single quotes in the script, so neither may contain a quote or
    // a backslash. String() turns the boolean into text that FindProxy can hand back.
    engine.SetScript(Returning(std::string("String(shExpMatch('") + GetParam().text + "', '" +
                               GetParam().pattern + "'))"));
    EXPECT_EQ(engine.FindProxy("http://x/"), GetParam().want ? "true" : "false");
}

// The pattern must cover the whole text: "*.example.com" needs the dot, so "example.com" is
// outside, and characters left over after the match rule it out. "?" stands for one or more
// characters, so "?.com" takes "abc.com". The broken pattern "[" has to give a plain false; an
// exception would make FindProxy return an empty string and fail the case.
INSTANTIATE_TEST_SUITE_P(
    Table, ShExpMatch,
    ::testing::Values(ShExpCase{"host_inside_domain", "www.example.com", "*.example.com", true},
                      ShExpCase{"bare_domain_is_outside", "example.com", "*.example.com", false},
                      ShExpCase{"question_mark_takes_several", "abc.com", "?.com", true},
                      ShExpCase{"dot_is_literal", "wwwxexample", "www.example", false},
                      ShExpCase{"case_ignored", "WWW.Example.COM", "*.example.com", true},
                      ShExpCase{"whole_text_must_match", "a.example.com.evil", "*.example.com",
                                false},
                      ShExpCase{"bad_pattern_is_no_match", "abc", "[", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct TimeCase {
    const char* name;
    // Local wall-clock time in the test's zone, not UTC.
    int hour, minute, second;
    bool want;
};

class TimeRangeWrap : public ::testing::TestWithParam<TimeCase> {};

// timeRange(22, 6) holds from 22:00 until 05:59 local time; the zone here is +02:00.
TEST_P(TimeRangeWrap, FromTenPmToSixAm) {
    FakeWorld world;
    // Set first, because the next line needs the offset to find the UTC instant of the local time.
    world.offset = 7200;
    world.now = LocalMs(GetParam().hour, GetParam().minute, GetParam().second, world.offset);
    PacEngine engine(world.Environment());
    engine.SetScript(Returning("String(timeRange(22, 6))"));
    EXPECT_EQ(engine.FindProxy("http://x/"), GetParam().want ? "true" : "false");
}

// The cases on the edges also catch a range tested against UTC. The start, 22:00 local, is 20:00
// UTC and would be outside; the excluded end, 06:00 local, is 04:00 UTC and would be inside.
// Midnight and 05:59:59 show that a range whose start is later than its end runs over into the
// next day.
INSTANTIATE_TEST_SUITE_P(
    Table, TimeRangeWrap,
    ::testing::Values(TimeCase{"before", 21, 59, 59, false}, TimeCase{"start", 22, 0, 0, true},
                      TimeCase{"midnight", 0, 0, 0, true}, TimeCase{"last_second", 5, 59, 59, true},
                      TimeCase{"end_excluded", 6, 0, 0, false}, TimeCase{"noon", 12, 0, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Limits on downloaded code.

struct HostileCase {
    const char* name;
    std::string script;
};

class HostileScript : public ::testing::TestWithParam<HostileCase> {};

// Runs a script that must end in an error, however it tries to go on. Which limit stops it is not
// checked, since a script that eats memory may reach either one first.
TEST_P(HostileScript, FailsWithinTheLimits) {
    FakeWorld world;
    PacEnvironment environment = world.Environment();
    // Small limits keep the table quick. They are set on the environment before the engine is
    // built from it.
    environment.limits.timeMs = 200;
    environment.limits.memoryBytes = 16u * 1024 * 1024;
    PacEngine engine(environment);
    engine.SetScript(GetParam().script);
    // A steady clock, because a change of the system time during the run would falsify the
    // measured duration.
    const auto start = std::chrono::steady_clock::now();
    const PacOutcome outcome = engine.Evaluate("http://x/", "x");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(outcome.kind, PacOutcome::Kind::kError) << outcome.text;
    // The bound is 200 ms plus one second. The extra second leaves room for a single built-in call
    // that has to finish or be broken off before the limit can take effect.
    EXPECT_LT(elapsed,
              std::chrono::milliseconds(environment.limits.timeMs) + std::chrono::seconds(1))
        << "the time limit holds to within a second";
    // Evaluates the script a second time: the engine must still be usable after a failure, and
    // FindProxy reports the error as an empty string.
    EXPECT_EQ(engine.FindProxy("http://x/"), "");
}

// Several scripts catch the error that should stop them and carry on, so the limit must hold
// against try and catch as well. Others put the time into one built-in call: new
// Array(1000000).join('x') builds 999,999 characters, and /(a+)+b/ on 39 letters "a" without a "b"
// backtracks through a vast number of splits. The last three fail without reaching a limit: two
// name objects that do not exist, and one lacks its closing brace.
INSTANTIATE_TEST_SUITE_P(
    Table, HostileScript,
    ::testing::Values(
        HostileCase{"endless_loop_in_the_call", "function FindProxyForURL(u, h) { for (;;) {} }"},
        HostileCase{"endless_loop_at_load", "while (true) {}\nfunction FindProxyForURL() {}"},
        HostileCase{"loop_that_swallows_errors",
                    "function FindProxyForURL(u, h) { for (;;) { try { for (;;) {} } "
                    "catch (e) {} } }"},
        HostileCase{"endless_recursion", "function f() { return f() + 1; }\n"
                                         "function FindProxyForURL(u, h) { return f(); }"},
        HostileCase{"memory_hog",
                    "function FindProxyForURL(u, h) { var a = []; "
                    "for (var i = 0; ; i++) a.push('x' + i + new Array(100).join('y')); }"},
        // Single built-in calls that each run longer than the whole limit, caught or not.
        HostileCase{"large_joins",
                    "function FindProxyForURL(u, h) { for (;;) new Array(1000000).join('x'); }"},
        HostileCase{"large_joins_whose_failures_are_caught",
                    "function FindProxyForURL(u, h) { for (;;) { try { "
                    "new Array(1000000).join('x'); } catch (e) {} } }"},
        HostileCase{"large_string_concatenation",
                    "function FindProxyForURL(u, h) { var s = new Array(1000).join('x'); "
                    "for (;;) { try { s = s + s.substring(0, 1000); } catch (e) {} } }"},
        HostileCase{"deep_recursion_again_and_again",
                    "function f(n) { try { return f(n + 1); } catch (e) { return n; } }\n"
                    "function FindProxyForURL(u, h) { for (;;) f(0); }"},
        HostileCase{"huge_regular_expression",
                    "function FindProxyForURL(u, h) { var s = new Array(40).join('a'); "
                    "for (;;) { try { /(a+)+b/.test(s); } catch (e) {} } }"},
        HostileCase{"host_objects_are_not_there",
                    "function FindProxyForURL(u, h) { return java.lang.Runtime.getRuntime(); }"},
        HostileCase{"interpreter_internals_are_not_there",
                    "function FindProxyForURL(u, h) { return Duktape.version + ''; }"},
        HostileCase{"syntax_error", "function FindProxyForURL(u, h) { return 'x';"}),
    [](const auto& info) { return std::string(info.param.name); });

// The counter is raised during the first call. If globals survived, the second answer would be
// "PROXY n1:80"; both must be n0, so one URL's evaluation cannot influence the next.
TEST(PacEngine, EachEvaluationStartsFromAFreshInterpreter) {
    FakeWorld world;
    PacEngine engine(world.Environment());
    engine.SetScript("var calls = 0;\n" + Returning("'PROXY n' + (calls++) + ':80'"));
    EXPECT_EQ(engine.FindProxy("http://x/"), "PROXY n0:80");
    EXPECT_EQ(engine.FindProxy("http://x/"), "PROXY n0:80");
}

// --- Natives and the resolution rule.

TEST(PacEngine, OwnAddressIsTheDefaultRoutesInterfaceNotTheHostNames) {
    FakeWorld world;
    PacEnvironment environment = world.Environment();
    // Gives the host name a loopback address, so that the two possible sources of the own address
    // differ and the result shows which one was used.
    environment.lookup = [](const std::string& name) -> std::uint32_t {
        return name == "pc.dept.example.org" ? 0x7F000101 : 0; // 127.0.1.1, as on Debian
    };
    environment.routeAddress = [] { return 0x0A010203u; };
    const std::string script = Returning(
        "myIpAddress() + (isInNet(myIpAddress(), '10.1.0.0', '255.255.0.0') ? ' office' : '')");
    PacEngine office(environment);
    office.SetScript(script);
    EXPECT_EQ(office.FindProxy("http://x/"), "10.1.2.3 office");

    environment.routeAddress = [] { return 0u; }; // no default route: the host name's
    PacEngine offline(environment);
    offline.SetScript(script);
    EXPECT_EQ(offline.FindProxy("http://x/"), "127.0.1.1");
}

TEST(PacEngine, DefaultRouteAddressBelongsToAnInterfaceOfThisComputer) {
    // Uses the real network state of the machine, so the test cannot expect a fixed address; it
    // checks that the result agrees with the interface list.
    const std::uint32_t address = DefaultRouteIpv4();
    if (address == 0)
        return; // no default route here: nothing to compare
    EXPECT_NE(address >> 24, 127u) << "a loopback address never carries the default route";
    std::set<std::uint32_t> own;
    ifaddrs* list = nullptr;
    ASSERT_EQ(getifaddrs(&list), 0);
    for (ifaddrs* at = list; at != nullptr; at = at->ifa_next) {
        if (at->ifa_addr != nullptr && at->ifa_addr->sa_family == AF_INET)
            own.insert(ntohl(reinterpret_cast<sockaddr_in*>(at->ifa_addr)->sin_addr.s_addr));
    }
    freeifaddrs(list);
    EXPECT_TRUE(own.count(address)) << FormatIpv4(address);
    // The real environment must prefer the route's address over what the host name resolves to.
    EXPECT_EQ(PacEngine(PacEnvironment::System()).OwnAddress(), address);
}

struct LiteralCase {
    const char* name;
    const char* text;
    // nullopt means the text is no IPv4 literal. The optional keeps that apart from the number 0,
    // which is the valid address 0.0.0.0.
    std::optional<std::uint32_t> want;
};

class Ipv4Literal : public ::testing::TestWithParam<LiteralCase> {};

TEST_P(Ipv4Literal, Parses) {
    EXPECT_EQ(ParseIpv4Literal(GetParam().text), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Table, Ipv4Literal,
                         ::testing::Values(LiteralCase{"four_decimal", "192.168.1.2", 0xC0A80102},
                                           LiteralCase{"hex_and_short", "0x7f.1", 0x7F000001},
                                           LiteralCase{"octal_part", "017.1.2.3", 0x0F010203},
                                           LiteralCase{"three_parts", "1.2.3", 0x01020003},
                                           LiteralCase{"one_number", "4294967295", 0xFFFFFFFF},
                                           LiteralCase{"byte_too_big", "1.2.3.256", std::nullopt},
                                           LiteralCase{"eight_is_not_octal", "08.1.1.1",
                                                       std::nullopt},
                                           LiteralCase{"trailing_space", "1.2.3.4 ", std::nullopt},
                                           LiteralCase{"empty_part", "1..2", std::nullopt},
                                           LiteralCase{"five_parts", "1.2.3.4.5", std::nullopt},
                                           LiteralCase{"bare_hex_prefix", "0x", std::nullopt},
                                           LiteralCase{"a_name", "example.com", std::nullopt},
                                           LiteralCase{"empty", "", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

struct NativeCase {
    const char* name;
    // Pasted into String(...), so it must be one JavaScript expression. Two results are joined
    // with ',' to check a true and a false answer in one case.
    const char* expression;
    const char* want;
};

class PacNativeFunctions : public ::testing::TestWithParam<NativeCase> {};

TEST_P(PacNativeFunctions, Answer) {
    FakeWorld world;
    PacEngine engine(world.Environment());
    // String() makes booleans, numbers and undefined into text, so one comparison serves functions
    // of any return type.
    engine.SetScript(Returning(std::string("String(") + GetParam().expression + ")"));
    EXPECT_EQ(engine.FindProxy("http://x/"), GetParam().want);
}

// The fake resolver knows "localhost" but not "localhost:8080", so that case passes only if the
// port is cut first. With a zero mask both sides of isInNet would be 0 and compare equal, yet the
// answer has to be false. A domain longer than the host must not match either. typeof binds
// tighter than "+", so the levels case reads "number" followed by 2, the count of dots in "a.b.c".
INSTANTIATE_TEST_SUITE_P(
    Table, PacNativeFunctions,
    ::testing::Values(
        NativeCase{"own_address", "myIpAddress()", "192.0.2.10"},
        NativeCase{"resolve_cuts_the_port", "dnsResolve('localhost:8080')", "127.0.0.1"},
        NativeCase{"resolve_classic_literal", "dnsResolve('127.1')", "127.0.0.1"},
        NativeCase{"unresolvable_comes_back", "dnsResolve('nowhere.invalid')", "nowhere.invalid"},
        NativeCase{"resolvable", "isResolvable('localhost') + ',' + isResolvable('no.where')",
                   "true,false"},
        NativeCase{"in_net", "isInNet('localhost', '127.0.0.0', '255.0.0.0')", "true"},
        NativeCase{"zero_mask_is_never_in_net", "isInNet('10.1.1.1', '10.0.0.0', '0.0.0.0')",
                   "false"},
        NativeCase{"unresolvable_host_is_not_in_net", "isInNet('no.where', '0.0.0.1', '0.0.0.1')",
                   "false"},
        NativeCase{"domain_is_any_case", "dnsDomainIs('WWW.Example.com', '.example.COM')", "true"},
        NativeCase{"domain_longer_than_host", "dnsDomainIs('a.com', 'xx.a.com')", "false"},
        NativeCase{"local_host_prefix",
                   "localHostOrDomainIs('www', 'WWW.example.com') + ',' + "
                   "localHostOrDomainIs('www.other.com', 'www.example.com')",
                   "true,false"},
        NativeCase{"levels_is_a_number",
                   "typeof dnsDomainLevels('a.b.c') + dnsDomainLevels('a.b.c')", "number2"},
        NativeCase{"plain_host", "isPlainHostName('intranet') + ',' + isPlainHostName('a.b')",
                   "true,false"},
        NativeCase{"alert_is_silent", "alert('hello')", "undefined"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Loading scripts.

TEST(PacEngine, UnknownOwnAddressFailsWithoutFetching) {
    FakeWorld world;
    world.hostName = "unknown-host";
    PacEnvironment environment = world.Environment();
    // No name resolves, not even the computer's own, so the own address stays unknown. LoadScript
    // must then give up before its first download, which the empty list of fetched URLs proves.
    environment.lookup = [](const std::string&) { return 0u; };
    PacEngine engine(environment);
    EXPECT_FALSE(engine.LoadScript("http://pac.example/proxy.pac"));
    EXPECT_TRUE(world.fetched.empty());
}

TEST(PacEngine, SettingsFileNamesTheScriptInItsUrlSection) {
    FakeWorld world;
    // The same key also stands in a section before [URL] and in one after it, each with a wrong
    // address. A plain search for the key would find the first of them.
    world.files["http://cfg.example/settings.ins"] =
        "[Other]\r\nAutoConfigJSURL=http://wrong.example/a.pac\r\n[URL]\r\n"
        "Home_Page=http://home.example/\r\nAutoConfigJSURL=http://pac.example/b.pac\r\n"
        "Other=1\r\n[Next]\r\nAutoConfigJSURL=http://wrong.example/c.pac\r\n";
    world.files["http://pac.example/b.pac"] = Returning("'PROXY b:80'");
    PacEngine engine(world.Environment());
    ASSERT_TRUE(engine.LoadScript("http://cfg.example/settings.ins"));
    // Both downloads are checked in order: the settings file first, then the script it names, and
    // neither of the wrong addresses.
    EXPECT_EQ(world.fetched, (std::vector<std::string>{"http://cfg.example/settings.ins",
                                                       "http://pac.example/b.pac"}));
    EXPECT_EQ(engine.FindProxy("http://www.example.com/"), "PROXY b:80");
}

TEST(PacEngine, SettingsFileWithoutScriptAddressFails) {
    FakeWorld world;
    // The [URL] section exists but lacks the key, and the key of the next section must not be
    // borrowed. After the failed load the engine has no script, so FindProxy answers with an empty
    // string.
    world.files["http://cfg.example/a"] = "[URL]\nHome_Page=x\n[Other]\nAutoConfigJSURL=y\n";
    PacEngine engine(world.Environment());
    EXPECT_FALSE(engine.LoadScript("http://cfg.example/a"));
    EXPECT_EQ(engine.FindProxy("http://x/"), "");
}

struct SettingsCase {
    const char* name;
    std::string text;
    // Empty when the text names no script address in its [URL] section.
    std::string want;
};

class SettingsFile : public ::testing::TestWithParam<SettingsCase> {};

// Tests the text search by itself, without an engine or a download.
TEST_P(SettingsFile, NamesTheScriptOfItsUrlSection) {
    EXPECT_EQ(PacEngine::SettingsScriptAddress(GetParam().text), GetParam().want);
}

// The section ends at the next "[", which may follow the heading directly or be the last character
// of the text; the search must neither run past it nor past the end. A value stops at its line
// end, or at the end of the text if there is none, and must not keep the carriage return of a
// Windows line.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsFile,
    ::testing::Values(
        SettingsCase{"value_to_the_end_of_its_line",
                     "[URL]\nAutoConfigJSURL=http://pac/a.pac\nOther=1\n", "http://pac/a.pac"},
        SettingsCase{"carriage_returns_removed", "[URL]\r\nAutoConfigJSURL=http://pac/b\r\n",
                     "http://pac/b"},
        SettingsCase{"value_at_the_end_of_the_text", "[URL]\nAutoConfigJSURL=http://pac/c",
                     "http://pac/c"},
        SettingsCase{"next_section_directly_after_the_heading",
                     "[URL]\n[Other]\nAutoConfigJSURL=http://wrong/d\n", ""},
        SettingsCase{"next_section_directly_after_at_the_end", "[URL]\n[", ""},
        SettingsCase{"heading_at_the_very_end", "[Other]\nAutoConfigJSURL=x\n[URL]\n", ""},
        SettingsCase{"key_only_in_a_later_section",
                     "[URL]\nHome_Page=x\n[Next]\nAutoConfigJSURL=http://wrong/e\n", ""},
        SettingsCase{"no_url_section", "[Other]\nAutoConfigJSURL=http://wrong/f\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PacEngine, ChainOfSettingsFilesEndsAfterFiveReferences) {
    // Each settings file points to the next number, and the last address holds the script. Five
    // references mean six downloads, the sixth being the script. With six references the script
    // would be the seventh download, so loading fails after the sixth.
    for (int references : {5, 6}) {
        FakeWorld world;
        for (int i = 0; i < references; ++i)
            world.files["http://cfg/" + std::to_string(i)] =
                "[URL]\nAutoConfigJSURL=http://cfg/" + std::to_string(i + 1) + "\n";
        world.files["http://cfg/" + std::to_string(references)] = Returning("'DIRECT'");
        PacEngine engine(world.Environment());
        EXPECT_EQ(engine.LoadScript("http://cfg/0"), references <= 5) << references;
        EXPECT_LE(world.fetched.size(), 6u);
    }
    FakeWorld loop;
    // A file that names itself ends by the same count: one first download and five references make
    // six. Repeated addresses are not noticed earlier, as the exact number shows.
    loop.files["http://cfg/self"] = "[URL]\nAutoConfigJSURL=http://cfg/self\n";
    PacEngine engine(loop.Environment());
    EXPECT_FALSE(engine.LoadScript("http://cfg/self"));
    EXPECT_EQ(loop.fetched.size(), 6u);
}

struct DiscoveryCase {
    const char* name;
    std::string hostName;
    std::vector<std::string> dhcp;
    // The addresses expected to be tried, in this order. Nothing is served, so each attempt fails
    // and the search goes on to its end.
    std::vector<std::string> fetched;
};

class WpadDiscovery : public ::testing::TestWithParam<DiscoveryCase> {};

// An empty address makes LoadScript search for a script. The world has no files, so the load must
// fail, and the recorded URLs show the complete search.
TEST_P(WpadDiscovery, TriesTheEnclosingDomainsThenDhcp) {
    FakeWorld world;
    world.hostName = GetParam().hostName;
    world.dhcp = GetParam().dhcp;
    PacEngine engine(world.Environment());
    EXPECT_FALSE(engine.LoadScript(""));
    EXPECT_EQ(world.fetched, GetParam().fetched);
}

// The first label is removed, then one more each time, and the search stops before the top-level
// domain: "pc.dept.example.org" gives dept.example.org and example.org but not org, and "pc.org"
// gives nothing. The dot after the name marks it as complete, so a resolver adds no search domain.
// A name without dots asks for plain "wpad". DHCP addresses come last, and the empty one is
// skipped.
INSTANTIATE_TEST_SUITE_P(
    Table, WpadDiscovery,
    ::testing::Values(
        DiscoveryCase{"four_labels",
                      "pc.dept.example.org",
                      {"http://dhcp.example/wpad.dat"},
                      {"http://wpad.dept.example.org./wpad.dat",
                       "http://wpad.example.org./wpad.dat", "http://dhcp.example/wpad.dat"}},
        DiscoveryCase{"no_dot_is_one_dns_name",
                      "pc",
                      {"", "http://dhcp.example/a"},
                      {"http://wpad/wpad.dat", "http://dhcp.example/a"}},
        DiscoveryCase{
            "trailing_dot_dropped", "pc.example.org.", {}, {"http://wpad.example.org./wpad.dat"}},
        DiscoveryCase{"top_level_never_tried", "pc.org", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The closer domain, wpad.dept.example.org, has no file and is passed over. The last recorded URL
// is the one that answered, so nothing was asked for after the success.
TEST(PacEngine, DiscoveryStopsAtTheFirstScriptFound) {
    FakeWorld world;
    world.files["http://wpad.example.org./wpad.dat"] = Returning("'PROXY wpad:3128'");
    PacEngine engine(world.Environment());
    ASSERT_TRUE(engine.LoadScript(""));
    EXPECT_EQ(world.fetched.back(), "http://wpad.example.org./wpad.dat");
    EXPECT_EQ(engine.FindProxy("http://www.example.com/"), "PROXY wpad:3128");
}

// The host ends at the port or the path, whichever comes first, so a colon within the path does no
// harm. The scheme may be missing. A URL without a host gives an empty string, not an error.
TEST(PacEngine, HostOfUrl) {
    EXPECT_EQ(PacEngine::HostOfUrl("http://www.example.com:8080/a:b"), "www.example.com");
    EXPECT_EQ(PacEngine::HostOfUrl("www.example.com/x"), "www.example.com");
    EXPECT_EQ(PacEngine::HostOfUrl("ftp://h/"), "h");
    EXPECT_EQ(PacEngine::HostOfUrl("http:///x"), "");
    FakeWorld world;
    PacEngine engine(world.Environment());
    engine.SetScript(Returning("'DIRECT'"));
    // The script would answer "DIRECT" to any call, so the empty result shows that it was not run.
    EXPECT_EQ(engine.FindProxy("http:///nothing"), "") << "no host, no call";
}

TEST(PacEngine, DownloadsOverTheHttpClient) {
    ProcessRoute::ResetForTesting();
    // The route is shared by the whole process. It is set to direct before the first download, so
    // that no proxy setting of the machine comes between the client and the loopback servers, and
    // is reset at the end for the tests that follow.
    ProcessRoute::SetForTesting(ProxyRoute::Direct());
    LoopbackServer scripts(
        std::vector<Answer>{
            LoopbackServer::Writes({"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n"
                                    "\r\n"}),
        },
        true);
    // The servers are made from the end of the chain backwards: the script's text is needed for
    // its server, and that server's port for the settings file. The Content-Length values are
    // computed from the bodies, so a changed text cannot leave them wrong.
    const std::string script = Returning("'PROXY fetched:8080'");
    const std::string settings = "[URL]\nAutoConfigJSURL=http://127.0.0.1:";
    LoopbackServer pac(std::vector<Answer>{LoopbackServer::Writes(
                           {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(script.size()) +
                            "\r\n\r\n" + script})},
                       true);
    const std::string settingsBody = settings + std::to_string(pac.Port()) + "/proxy.pac\n";
    LoopbackServer cfg(std::vector<Answer>{LoopbackServer::Writes(
                           {"HTTP/1.1 200 OK\r\nContent-Length: " +
                            std::to_string(settingsBody.size()) + "\r\n\r\n" + settingsBody})},
                       true);
    FakeWorld world;
    PacEnvironment environment = world.Environment();
    // Takes only the download function from the real system. Host name, clock and resolver stay
    // fake, which also gives LoadScript the own address it needs before it downloads.
    environment.fetch = PacEnvironment::System().fetch;
    PacEngine engine(environment);
    ASSERT_TRUE(engine.LoadScript(cfg.Url("/settings.ins")));
    EXPECT_EQ(engine.FindProxy("http://www.example.com/"), "PROXY fetched:8080");
    EXPECT_FALSE(engine.LoadScript(scripts.Url("/empty.pac").substr(0, 7) + "127.0.0.1:" +
                                   std::to_string(ClosedLoopbackPort()) + "/none.pac"));
    ProcessRoute::ResetForTesting();
}

// --- DHCP option 252 from lease files.

TEST(DhcpWpad, ReadsTheLeaseFilesOfBothClients) {
    // A temporary folder stands in for the lease folders of the system, so the result does not
    // depend on the machine's own network.
    TempDir dir;
    std::filesystem::create_directories(dir.Path() / "nm");
    std::filesystem::create_directories(dir.Path() / "dhcp");
    WriteFileBytes(dir.Path() / "nm" / "internal-eth0.lease",
                   "ADDRESS=192.168.1.20\nWPAD=http://wpad.lan/wpad.dat\n");
    WriteFileBytes(dir.Path() / "dhcp" / "dhclient.eth1.leases",
                   "lease {\n  interface \"eth1\";\n  option unknown-252 "
                   "68:74:74:70:3a:2f:2f:70:2f:78:00;\n  option wpad \"http://quoted/w.dat\";\n}\n"
                   "lease {\n  option wpad \"http://quoted/w.dat\";\n}\n");
    // A file without any address must add nothing and must not end the reading of its folder.
    WriteFileBytes(dir.Path() / "dhcp" / "other", "nothing here\n");
    const auto now = std::filesystem::file_time_type::clock::now();
    // Both times are set by hand, because files written moments apart could carry nearly equal
    // ones. The first lease is an hour newer than the other, and its address stands first in the
    // expected list.
    std::filesystem::last_write_time(dir.Path() / "nm" / "internal-eth0.lease", now);
    std::filesystem::last_write_time(dir.Path() / "dhcp" / "dhclient.eth1.leases",
                                     now - std::chrono::hours(1));
    // The last folder does not exist. It must be passed over quietly, since a computer need not
    // have the folders of both clients.
    const auto found = ReadDhcpWpadAddresses(
        {(dir.Path() / "nm").string(), (dir.Path() / "dhcp").string(), "/nonexistent/folder"});
    EXPECT_EQ(found, (std::vector<std::string>{"http://wpad.lan/wpad.dat", "http://p/x",
                                               "http://quoted/w.dat"}));
}
