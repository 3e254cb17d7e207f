// The PAC corpus of outside projects (tests/data/corpus/pac): every FindProxyForURL case
// and every helper-function call, with the clock, the time zone and the resolver fixed as
// each case needs. Where this program's own rules give another answer than the outside
// project expected, the case carries the answer of our rules and the reason.

#include "net/host_address.h"
#include "net/pac_engine.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// Drops the header line and returns the others as lists of tab-separated fields, in table order.
// Splitting with getline stores an empty field between two tabs but not after the last one:
// "a\tb\t" gives two fields. Callers therefore check the row size before they index. A file that
// cannot be opened gives an empty table, not an error.
std::vector<std::vector<std::string>> ReadTable(const std::string& name) {
    std::ifstream in(CorpusDir() / "pac" / name);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    std::getline(in, line); // column names
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        std::string field;
        while (std::getline(split, field, '\t'))
            fields.push_back(field);
        rows.push_back(fields);
    }
    return rows;
}

// timegm reads the fields as UTC whatever zone the machine is in; mktime would shift the result by
// the local offset. tm counts years from 1900 and months from 0, hence the two subtractions.
// UtcMs(2009, 3, 3, 12) gives 1236081600000, the millisecond count a JavaScript Date works with.
double UtcMs(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return static_cast<double>(timegm(&t)) * 1000.0;
}

// The resolver every case sees: a few public names answer, everything else fails.
std::uint32_t FakeLookup(const std::string& name) {
    static const std::map<std::string, std::string> known = {
        {"localhost", "127.0.0.1"},         {"www.google.com", "142.250.74.4"},
        {"google.com", "142.250.74.14"},    {"www.kde.org", "130.239.18.173"},
        {"www.netscape.com", "64.12.1.10"}, {"testhost", "192.0.2.10"},
    };
    // Zero is the failure answer of a lookup. The dereference relies on each address in the table
    // being a valid IPv4 literal, so a new entry must be one too.
    auto found = known.find(name);
    return found == known.end() ? 0 : *ParseIpv4Literal(found->second);
}

// The surroundings one case runs in. The defaults serve cases that state no needs of their own:
// noon UTC on a Tuesday, with local time equal to UTC.
struct World {
    std::string ownAddress = "192.0.2.10";
    bool everyNameIsLoopback = false;
    double now = UtcMs(2009, 3, 3, 12, 0, 0);
    int offset = 0; // seconds east of UTC
};

PacEngine MakeEngine(const World& world) {
    PacEnvironment environment;
    environment.hostName = [] { return std::string("testhost"); };
    // The lambdas hold copies of the world, so the engine may outlive the caller's object, and
    // changes made to that object afterwards do not reach it. Set all fields before calling
    // MakeEngine.
    environment.lookup = [world](const std::string& name) -> std::uint32_t {
        if (name == "testhost")
            return ParseIpv4Literal(world.ownAddress).value_or(0);
        if (world.everyNameIsLoopback)
            return 0x7F000001;
        return FakeLookup(name);
    };
    environment.now = [world] { return world.now; };
    environment.localOffset = [world](double) { return world.offset; };
    // Downloads fail, since the tests hand over the script text through SetScript and nothing here
    // may depend on a network.
    environment.fetch = [](const std::string&, std::string&) { return false; };
    environment.limits.timeMs = 5000;
    return PacEngine(environment);
}

// --- FindProxyForURL cases (cases.tsv).

struct Expected {
    // The value is written exactly as the test compares it: in Describe's form for the script
    // cases, as JSON or plain text for the helper calls. The reason is for readers and does not
    // appear in failure messages.
    std::string value;
    std::string reason;
};

// Cases where this program's rules answer differently from the outside project.
const std::map<std::pair<std::string, std::string>, Expected>& Overrides() {
    // The key is the script's path in the corpus and the URL of the row. "#ipv6" is no part of the
    // URL: the test appends it for rows with an IPv6 own address, so that the same URL can have
    // one answer with and another without it.
    static const std::map<std::pair<std::string, std::string>, Expected> overrides = {
        {{"pacparser/proxy.pac", "http://www.somehost.com#ipv6"},
         {"END-OF-SCRIPT", "no Microsoft IPv6 extensions; the case's notes give this answer"}},
        {{"chromium-libpac/b_132073833.js", "https://www.google.com/"},
         {"<error>", "`let` declarations are ES2015; the interpreter does not have them"}},
        {{"chromium-libpac/b_147664838.js", "https://www.google.com/"},
         {"<error>", "`let` declarations are ES2015; the interpreter does not have them"}},
        {{"chromium-libpac/change_element_kind.js", "https://www.google.com/"},
         {"<error>", "`let` declarations are ES2015; the interpreter does not have them"}},
        {{"chromium-libpac/bindings.js", "https://www.google.com/"},
         {"<error>", "arguments of any type are taken as strings, where the script wants "
                     "undefined for non-strings"}},
        {{"chromium-libpac/dns_fail.js", "https://www.google.com/"},
         {"PROXY failed:80", "unresolvable names come back unchanged, not null; no Microsoft "
                             "IPv6 extensions"}},
        {{"chromium-libpac/international_domain_names.js", "https://www.google.com/"},
         {"<error>", "no Microsoft IPv6 extensions (dnsResolveEx)"}},
        {{"chromium-libpac/pac_library_unittest.js", "https://www.google.com/"},
         {"<error>", "no Microsoft IPv6 extensions (sortIpAddressList); its checks of the "
                     "standard functions are in functions.tsv"}},
        {{"chromium/pac_library_unittest.js", "http://example.com/"},
         {"<error>", "no Microsoft IPv6 extensions (sortIpAddressList); its checks of the "
                     "standard functions are in functions.tsv"}},
        {{"kio/kpactest.pac", "http://blah/"},
         {"PROXY http://192.0.2.10/localordomain1=failed/shexp2=failed/weekday2=failed",
          "localHostOrDomainIs(\"foo\", \"bar\") is false (the domain must begin with the "
          "host); shExpMatch ignores case; weekdayRange(\"sat\", \"sun\") wraps over the "
          "week's end, so it is false on a Tuesday"}},
    };
    return overrides;
}

// Folds an outcome into one comparable string. The error text is left out, so a case can ask for a
// failure without fixing its wording; the test prints that text beside a mismatch instead. An
// empty string gets a visible marker.
std::string Describe(const PacOutcome& outcome) {
    switch (outcome.kind) {
    case PacOutcome::Kind::kString:
        return outcome.text.empty() ? "<empty string>" : outcome.text;
    case PacOutcome::Kind::kNotString:
        return "<" + outcome.text + ">";
    case PacOutcome::Kind::kError:
        return "<error>";
    }
    return {};
}

// The corpus notation of an expected value, in the form Describe gives.
std::string Normalise(std::string expected, const World& world) {
    // rfind with position 0 is a prefix test, so an error notation that carries details after
    // "<error" still equals the bare "<error>" of Describe.
    if (expected.rfind("<error", 0) == 0)
        return "<error>";
    if (expected.rfind("<object", 0) == 0)
        return "<object>";
    expected = std::regex_replace(expected, std::regex("\\\\u200B"), "\xE2\x80\x8B");
    expected = std::regex_replace(expected, std::regex("<myIpAddress\\(\\)>"), world.ownAddress);
    return expected;
}

World WorldFor(const std::string& script, const std::string& depends) {
    World world;
    std::smatch match;
    // The closing ";" or end of text makes the pattern take whole IPv4 values. For
    // "myIpAddress=3ffe:..." the digit 3 is followed by "f", nothing matches, and the default
    // address stays; the test deals with that case itself.
    if (std::regex_search(depends, match, std::regex("myIpAddress=([0-9.]+)(;|$)")))
        world.ownAddress = match[1];
    if (depends.find("resolver answers 127.0.0.1 for every name") != std::string::npos)
        world.everyNameIsLoopback = true;
    if (script == "kio/kpactest.pac") {
        // Local time must differ from UTC for its last two checks.
        world.now = UtcMs(2009, 3, 3, 13, 30, 0);
        world.offset = 3600;
    }
    return world;
}

struct ScriptCases {
    std::string script;
    int part = 0;
    std::vector<std::vector<std::string>> rows;
};

// One group per script; a script with many cases is cut into parts that run in well
// under a second each (every case compiles the script in a fresh interpreter).
std::vector<ScriptCases> CasesByScript() {
    // Rows of one script must stand together in the table. If a script came back after another
    // one, its group would start again at part 0 and produce a second test of the same name, which
    // GoogleTest refuses.
    constexpr std::size_t kRowsPerPart = 30;
    std::vector<ScriptCases> groups;
    for (auto& row : ReadTable("cases.tsv")) {
        // The test reads up to row[5], so shorter rows are left out here.
        if (row.size() < 6)
            continue;
        // A change of script is checked first and restarts the part number at 0. A full group then
        // opens the next part: 65 rows of one script become parts 0, 1 and 2 with 30, 30 and 5
        // rows.
        if (groups.empty() || groups.back().script != row[0])
            groups.push_back({row[0], 0, {}});
        else if (groups.back().rows.size() == kRowsPerPart)
            groups.push_back({row[0], groups.back().part + 1, {}});
        groups.back().rows.push_back(row);
    }
    return groups;
}

class PacCorpusCases : public ::testing::TestWithParam<ScriptCases> {};

TEST_P(PacCorpusCases, AnswerAsExpected) {
    const ScriptCases& group = GetParam();
    const std::string text = ReadFileBytes(CorpusDir() / "pac" / group.script);
    // Stops the group when there is no script text, before a case that wants "<error>" could count
    // the absence as its expected failure.
    ASSERT_FALSE(text.empty()) << group.script;
    for (const auto& row : group.rows) {
        const std::string& url = row[1];
        const std::string& host = row[2];
        const std::string& depends = row[5];
        World world = WorldFor(group.script, depends);
        std::string key = url;
        // WorldFor left the default IPv4 address in place for these rows. It is replaced before
        // the engine is made and before Normalise runs, so both see the same value.
        if (depends.find("myIpAddress=3ffe") != std::string::npos) {
            world.ownAddress = "0.0.0.0"; // an IPv6 own address cannot be had here
            key += "#ipv6";
        }
        PacEngine engine = MakeEngine(world);
        engine.SetScript(text);
        std::string want = Normalise(row[3], world);
        // An entry in Overrides wins over the answer in the table. Rows without one keep the
        // normalised corpus value.
        auto override = Overrides().find({group.script, key});
        if (override != Overrides().end())
            want = override->second.value;
        const PacOutcome outcome = engine.Evaluate(url, host);
        EXPECT_EQ(Describe(outcome), want)
            << group.script << " " << url << ": " << outcome.text << " (" << row[4] << ")";
    }
}

// GoogleTest accepts letters, digits and underscores in the names of parameterised tests, so
// "kio/kpactest.pac" becomes "kio_kpactest_pac". The cast matters because isalnum is undefined for
// negative char values. Names that differ in punctuation alone would collide.
std::string NameOf(const std::string& script) {
    std::string name;
    for (char c : script)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ScriptCases. Without it, a failing parameter would be shown as raw bytes.
void PrintTo(const ScriptCases& group, std::ostream* out) {
    *out << group.script;
}

// The table is read while the tests are registered, before the first test body runs.
INSTANTIATE_TEST_SUITE_P(Corpus, PacCorpusCases, ::testing::ValuesIn(CasesByScript()),
                         [](const auto& info) {
                             return NameOf(info.param.script) +
                                    (info.param.part > 0 ? "_part" + std::to_string(info.param.part)
                                                         : std::string());
                         });

// --- Helper-function calls (functions.tsv).

// The clock column: a mocked Date text, or a described fixed time; gives UTC ms and offset.
bool ClockFor(const std::string& clock, World& world) {
    if (clock == "-")
        return true;
    static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::smatch match;
    // Groups 1 to 3 are month, day and year, and 4 to 6 the optional time. "Tue Mar 03 2009
    // 12:00:00" and "Mar 3, 2009" both fit; the second has no time and means midnight. stoi reads
    // in base 10, so "08" is eight and not a bad octal number.
    if (std::regex_search(clock, match,
                          std::regex("new Date\\(\"(?:[A-Z][a-z]{2} )?([A-Z][a-z]{2}) (\\d+),? "
                                     "(\\d{4})(?: (\\d+):(\\d+):(\\d+))?"))) {
        int month = 0;
        for (int i = 0; i < 12; ++i)
            month = match[1] == kMonths[i] ? i + 1 : month;
        const int h = match[4].matched ? std::stoi(match[4]) : 0;
        const int m = match[5].matched ? std::stoi(match[5]) : 0;
        const int sec = match[6].matched ? std::stoi(match[6]) : 0;
        // Local and GMT dates alike: the tests run in a zone at UTC.
        world.now = UtcMs(std::stoi(match[3]), month, std::stoi(match[2]), h, m, sec);
        world.offset = 0;
        return true;
    }
    if (clock.find("UTC time 19:54:30") != std::string::npos ||
        clock.find("local weekday SAT, UTC weekday FRI") != std::string::npos) {
        // Friday 19:54:30 UTC is Saturday 01:24:30 at +05:30.
        world.now = UtcMs(2009, 3, 6, 19, 54, 30);
        world.offset = 5 * 3600 + 1800;
        return true;
    }
    if (clock.rfind("1994-12-15 12:00:00 local", 0) == 0) {
        world.now = UtcMs(1994, 12, 15, 12, 0, 0);
        world.offset = 0;
        return true;
    }
    return false;
}

// Calls where this program's rules answer differently, keyed by function and arguments.
const std::map<std::string, Expected>& FunctionOverrides() {
    static const std::map<std::string, Expected> overrides = {
        {"shExpMatch (\"ab.com\", \"?.com\")", {"true", "\"?\" matches one or more characters"}},
        {"timeRange (2, 3)", {"false", "the end hour is excluded: 2 to 3 ends at 03:00"}},
        {"timeRange (1, 0, 3, 34)", {"false", "the end minute is excluded: 03:34:01 is after"}},
        {"timeRange (1, 0, 0, 3, 34, 14)", {"false", "the end second is excluded"}},
        {"dnsResolve (\"bogus.domain.foobar\")",
         {"\"bogus.domain.foobar\"", "an unresolvable name comes back unchanged"}},
        {"isPlainHostName (\"::1\")",
         {"true", "a host without \".\" is plain; IPv6 literals are not told apart"}},
        {"isPlainHostName ()", {"true", "a missing argument reads as the text \"undefined\""}},
        {"isPlainHostName (null)", {"true", "arguments are taken as strings: \"null\""}},
        {"isPlainHostName (1)", {"true", "arguments are taken as strings: \"1\""}},
        {"isPlainHostName (function() {})",
         {"true", "arguments are taken as strings: the function's text has no \".\""}},
    };
    return overrides;
}

struct FunctionGroup {
    std::string source;
    std::vector<std::vector<std::string>> rows;
};

std::vector<FunctionGroup> FunctionsBySource() {
    std::vector<FunctionGroup> groups;
    for (auto& row : ReadTable("functions.tsv")) {
        if (row.size() < 7)
            continue;
        // The group name is the last column up to its first space or slash, or the whole column if
        // it has neither. Rows of one source must be adjacent, since the name becomes the test
        // name and has to be unique.
        const std::string source = row[6].substr(0, row[6].find_first_of(" /"));
        if (groups.empty() || groups.back().source != source)
            groups.push_back({source, {}});
        groups.back().rows.push_back(row);
    }
    return groups;
}

class PacCorpusFunctions : public ::testing::TestWithParam<FunctionGroup> {};

// The value of the call as text: JSON for strings, plain for the rest; "<error>" when the
// call throws.
const char* const kCallScript =
    "function FindProxyForURL(url, host) {\n"
    "    var r;\n"
    "    try { r = %CALL%; } catch (e) { return \"<error>\"; }\n"
    "    return typeof r === \"string\" ? JSON.stringify(r) : String(r);\n"
    "}\n";

TEST_P(PacCorpusFunctions, CallsAnswerAsExpected) {
    for (const auto& row : GetParam().rows) {
        const std::string& function = row[0];
        const std::string& args = row[1];
        const std::string& clock = row[3];
        const std::string& depends = row[4];
        World world;
        // A failed ASSERT leaves the test body, so the remaining rows of this source do not run.
        // The EXPECT checks below let the loop go on.
        ASSERT_TRUE(ClockFor(clock, world)) << "unknown clock " << clock;
        PacEngine engine = MakeEngine(world);
        // The call text is used as a regex replacement format, where "$" has a special meaning, so
        // functions and arguments in the table must not contain one.
        engine.SetScript(std::regex_replace(kCallScript, std::regex("%CALL%"), function + args));
        const PacOutcome outcome = engine.Evaluate("http://example.com/", "example.com");
        // The script turns whatever the call throws into the string "<error>", including the
        // ReferenceError of a function that does not exist. An outcome of another kind therefore
        // means the script as a whole failed, for example because the arguments do not parse.
        ASSERT_EQ(outcome.kind, PacOutcome::Kind::kString) << function << args << outcome.text;

        std::string want = row[2];
        if (depends.find("MS-extensions") != std::string::npos) {
            want = "<error>"; // the Microsoft IPv6 functions are not there
        } else if (want == "<an IPv4 dotted string>" ||
                   want == "<not \"127.0.0.1\" and not empty>") {
            // The result is JSON text, so its quotes are cut off before parsing. The size test
            // comes first: an empty string arrives as two quotes and fails there, and substr never
            // gets a wrapped length.
            EXPECT_TRUE(outcome.text.size() > 2 && outcome.text != "\"127.0.0.1\"" &&
                        ParseIpv4Literal(outcome.text.substr(1, outcome.text.size() - 2)))
                << function << args << " gave " << outcome.text;
        }
        auto override = FunctionOverrides().find(function + " " + args);
        if (override != FunctionOverrides().end())
            want = override->second.value;
        // Values in angle brackets describe a result instead of spelling it, so they are not
        // compared literally; "<error>" is the exception. A new description needs its own check
        // above. The expected column must not be empty, because front() needs a character.
        if (want.front() != '<' || want == "<error>") {
            EXPECT_EQ(outcome.text, want) << function << args << " at " << clock;
        }
    }
}

// Names the source in failure output, by the same lookup as the overload for ScriptCases.
void PrintTo(const FunctionGroup& group, std::ostream* out) {
    *out << group.source;
}

INSTANTIATE_TEST_SUITE_P(Corpus, PacCorpusFunctions, ::testing::ValuesIn(FunctionsBySource()),
                         [](const auto& info) { return NameOf(info.param.source); });

} // namespace
