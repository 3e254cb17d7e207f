// The text marks of the storage seam: what each backend is given for {nocase:X}, {fold:X}
// and {exact:X}, and the marks that are refused.

#include "catalog/sql_connection.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace kestrova {
namespace {

struct MarkCase {
    const char* name;
    const char* sql;
    const char* sqlite; // what SQLite is given
    const char* server; // the start of what the server is given (its fold tables follow)
};

class TextMarks : public ::testing::TestWithParam<MarkCase> {};

TEST_P(TextMarks, AreWrittenOutForEachBackend) {
    const MarkCase& c = GetParam();
    EXPECT_EQ(ExpandTextMarks(c.sql, SqlBackend::Sqlite), c.sqlite);
    const std::string server = ExpandTextMarks(c.sql, SqlBackend::Postgres);
    EXPECT_EQ(server.substr(0, std::string(c.server).size()), c.server) << server;
    EXPECT_EQ(server.find('{'), std::string::npos) << server;
}

INSTANTIATE_TEST_SUITE_P(
    Table, TextMarks,
    ::testing::Values(
        MarkCase{"no_mark", "SELECT 1 FROM Asset", "SELECT 1 FROM Asset", "SELECT 1 FROM Asset"},
        MarkCase{"exact_parameter", "WHERE Location = {exact:?1} AND x = 2",
                 "WHERE Location = ?1 COLLATE BINARY AND x = 2",
                 "WHERE Location = ?1 COLLATE \"C\" AND x = 2"},
        MarkCase{"exact_index_column", "ON Asset({exact:Location}, LocationType)",
                 "ON Asset(Location COLLATE BINARY, LocationType)",
                 "ON Asset(Location COLLATE \"C\", LocationType)"},
        MarkCase{"nocase_both_sides", "{nocase:String} = {nocase:?12}",
                 "String COLLATE NOCASE = ?12 COLLATE NOCASE", "translate(String, 'ABC"},
        MarkCase{"fold_qualified_column", "ORDER BY {fold:s.SortedString}, Key",
                 "ORDER BY s.SortedString COLLATE FOLDCASE, Key", "ORDER BY translate(s.Sorte"},
        MarkCase{"fold_quoted_column", "ORDER BY {fold:\"String\"}",
                 "ORDER BY \"String\" COLLATE FOLDCASE", "ORDER BY translate(\"String\", '"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextMarks, ServerFoldsWhatLowerCaseTextFoldsAndNothingElse) {
    const std::string fold = ExpandTextMarks("{fold:x}", SqlBackend::Postgres);
    const std::string nocase = ExpandTextMarks("{nocase:x}", SqlBackend::Postgres);
    // translate(x, 'FROM', 'TO') COLLATE "C": one character of FROM for each of TO.
    EXPECT_NE(fold.find("'ABCDEFGHIJKLMNOPQRSTUVWXYZ\xC3\x80"), std::string::npos); // ... À
    EXPECT_NE(fold.find("\xC3\x9E"), std::string::npos);                            // Þ is folded
    EXPECT_EQ(fold.find("\xC3\x97"), std::string::npos); // × is not a letter
    EXPECT_NE(fold.find("\xD0\x81"), std::string::npos); // Ё
    EXPECT_NE(fold.find("'abcdefghijklmnopqrstuvwxyz\xC3\xA0"), std::string::npos);
    EXPECT_EQ(nocase, "translate(x, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', "
                      "'abcdefghijklmnopqrstuvwxyz') COLLATE \"C\"");
}

TEST(TextMarks, AMarkThatIsNotAColumnOrParameterIsRefused) {
    for (const char* sql :
         {"{fold:x", "{upper:x}", "{fold:}", "{fold:lower(x)}", "{fold:x y}", "{exact:?}",
          "{exact:?1a}", "{fold:a.b.c}", "{fold:1x}", "{fold:x'; DROP TABLE Asset; --}"}) {
        EXPECT_THROW(ExpandTextMarks(sql, SqlBackend::Sqlite), std::logic_error) << sql;
        EXPECT_THROW(ExpandTextMarks(sql, SqlBackend::Postgres), std::logic_error) << sql;
    }
}

} // namespace
} // namespace kestrova
