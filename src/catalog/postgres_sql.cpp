/*
 * Turns the catalog's SQL into text a PostgreSQL server can parse, and tells from a statement's
 * words what it does, by scanning characters and without a real parser. ToServerSql lets
 * ExpandTextMarks write out the text marks first, then walks the result once, so quoted parts and
 * parameters inside an expanded mark are treated like the rest. WritesData and MadeIfMissing
 * compare words that UpperWord cuts out in upper case, so the case of a keyword doesn't matter. No
 * state is kept between calls.
 */
#include "catalog/postgres_sql.h"

#include "catalog/sql_connection.h"

#include <algorithm>
#include <cctype>

namespace kestrova::postgres {

namespace {

bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Gives an empty string when `at` is not on a word character, which matches no keyword.
std::string UpperWord(std::string_view sql, std::size_t at) {
    std::string word;
    while (at < sql.size() && IsWordChar(sql[at]))
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[at++])));
    return word;
}

} // namespace

// The first byte weighs most: 01 02 gives 258. No sign is extended, so a caller reading a signed
// value casts to its exact width first.
std::uint64_t ReadBigEndian(const char* bytes, int length) {
    std::uint64_t value = 0;
    for (int i = 0; i < length; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

bool WritesData(std::string_view sql) {
    std::size_t at = 0;
    while (at < sql.size() && std::isspace(static_cast<unsigned char>(sql[at])))
        ++at;
    const std::string first = UpperWord(sql, at);
    static const char* const kWrites[] = {"INSERT", "UPDATE", "DELETE",  "CREATE",
                                          "ALTER",  "DROP",   "TRUNCATE"};
    for (const char* word : kWrites) {
        if (first == word)
            return true;
    }
    // A WITH query can carry a change further in, so its whole text is searched.
    if (first != "WITH")
        return false;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        // Only the start of a word is tried, so last_update is read as LAST_UPDATE and does not
        // count as UPDATE.
        if (i > 0 && IsWordChar(sql[i - 1]))
            continue;
        const std::string word = UpperWord(sql, i);
        if (word == "INSERT" || word == "UPDATE" || word == "DELETE")
            return true;
    }
    return false;
}

std::string ToServerSql(std::string_view sql, int& parameters, std::vector<bool>& used) {
    const std::string marked = ExpandTextMarks(sql, SqlBackend::Postgres);
    std::string out;
    out.reserve(marked.size() + 8);
    parameters = 0;
    int bare = 0;
    for (std::size_t i = 0; i < marked.size(); ++i) {
        const char c = marked[i];
        // A doubled quote needs no special case: 'it''s' is copied as two neighbouring literals,
        // 'it' and 's', with the same bytes.
        if (c == '\'') {
            const std::size_t end = marked.find('\'', i + 1);
            const std::size_t stop = end == std::string::npos ? marked.size() : end + 1;
            out.append(marked, i, stop - i);
            i = stop - 1;
            continue;
        }
        if (c == '"') {
            const std::size_t end = marked.find('"', i + 1);
            const std::size_t stop = end == std::string::npos ? marked.size() : end + 1;
            // The byte-order collation keeps its name: "C" is no identifier of ours.
            const bool collation = marked.compare(i, stop - i, "\"C\"") == 0;
            for (std::size_t j = i; j < stop; ++j)
                out += collation
                           ? marked[j]
                           : static_cast<char>(std::tolower(static_cast<unsigned char>(marked[j])));
            i = stop - 1;
            continue;
        }
        if (c == '?') {
            std::size_t j = i + 1;
            int number = 0;
            // The bound stops reading digits once the number has six, so it cannot overflow.
            while (j < marked.size() && std::isdigit(static_cast<unsigned char>(marked[j])) &&
                   number < 100000)
                number = number * 10 + (marked[j++] - '0');
            if (j == i + 1)
                number = ++bare;
            parameters = std::max(parameters, number);
            // Indexed by the parameter number itself, hence one more than the number. It only
            // grows, so the caller passes an empty vector.
            if (used.size() < static_cast<std::size_t>(number) + 1)
                used.resize(static_cast<std::size_t>(number) + 1);
            used[static_cast<std::size_t>(number)] = true;
            out += '$' + std::to_string(number);
            i = j - 1;
            continue;
        }
        out += c;
    }
    return out;
}

// Seven words are enough for the longest form, CREATE UNIQUE INDEX IF NOT EXISTS name.
std::string MadeIfMissing(std::string_view sql) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (words.size() < 7 && at < sql.size()) {
        while (at < sql.size() && std::isspace(static_cast<unsigned char>(sql[at])))
            ++at;
        std::size_t end = at;
        if (end < sql.size() && sql[end] == '"') {
            end = sql.find('"', end + 1);
            end = end == std::string_view::npos ? sql.size() : end + 1;
        } else {
            while (end < sql.size() && IsWordChar(sql[end]))
                ++end;
        }
        if (end == at)
            break;
        words.emplace_back(sql.substr(at, end - at));
        at = end;
    }
    std::size_t i = 0;
    // Moves on only when the word matches, so the optional UNIQUE can be tried and its answer
    // ignored.
    auto is = [&](const char* word) {
        if (i < words.size() && UpperWord(words[i], 0) == word) {
            ++i;
            return true;
        }
        return false;
    };
    if (!is("CREATE"))
        return {};
    is("UNIQUE");
    if (!is("INDEX") && !is("TABLE"))
        return {};
    if (!is("IF") || !is("NOT") || !is("EXISTS") || i >= words.size())
        return {};
    std::string name = words[i];
    if (name.size() > 1 && name.front() == '"')
        name = name.substr(1, name.size() - 2);
    return name;
}

} // namespace kestrova::postgres
