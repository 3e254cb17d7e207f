// Where a catalog on a server is: the connection address as shown (no password), as kept
// (every parameter but the password) and the password it may hold (postgres_database.h).

#include "catalog/postgres_database.h"

#include <libpq-fe.h>

#include <cctype>
#include <cstring>
#include <stdexcept>

namespace kestrova {

std::string PostgresDatabase::DisplayLocation(const std::string& location) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(location.c_str(), &error);
    if (options == nullptr) {
        // No throw here: the constructor calls this before Connect, which then reports the bad
        // address under this fixed text.
        PQfreemem(error);
        return "postgresql://(an address that does not read)";
    }
    std::string user, host, port, database;
    for (PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        // The parser lists every keyword it knows; the ones the address leaves out have a null
        // value.
        if (option->val == nullptr)
            continue;
        const std::string keyword = option->keyword;
        if (keyword == "user")
            user = option->val;
        else if (keyword == "host")
            host = option->val;
        else if (keyword == "port")
            port = option->val;
        else if (keyword == "dbname")
            database = option->val;
    }
    PQconninfoFree(options);
    std::string text = "postgresql://";
    // A host that begins with "/" is the folder of a local socket. Its slashes would read as the
    // start of the database name, so it goes into the query part.
    const bool socketFolder = !host.empty() && host[0] == '/';
    if (!user.empty())
        text += user + "@";
    if (!socketFolder)
        text += host;
    if (!port.empty())
        text += ":" + port;
    text += "/" + database;
    if (socketFolder)
        text += "?host=" + host;
    return text;
}

namespace {

std::string PercentEncoded(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // The cast comes first because a negative char is not allowed in isalnum and would index
        // outside kHex. A space (0x20) becomes "%20": 0x20 >> 4 is 2, 0x20 & 15 is 0.
        const auto b = static_cast<unsigned char>(c);
        if (std::isalnum(b) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

} // namespace

// Takes the address apart and puts it together again as a URI, percent-encoded so that it parses
// back to the same values. Throws invalid_argument when it does not parse.
std::string PostgresDatabase::AddressWithoutPassword(const std::string& location) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(location.c_str(), &error);
    if (options == nullptr) {
        // The parser may leave no text when memory runs out, hence the fallback.
        std::string reason = error ? error : "cannot be read";
        PQfreemem(error);
        while (!reason.empty() && reason.back() == '\n')
            reason.pop_back();
        throw std::invalid_argument("The server address cannot be read: " + reason);
    }
    std::string user, host, port, database, rest;
    for (PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        if (option->val == nullptr)
            continue;
        const std::string keyword = option->keyword;
        const std::string value = option->val;
        if (keyword == "password")
            continue;
        if (keyword == "user")
            user = value;
        else if (keyword == "host")
            host = value;
        else if (keyword == "port")
            port = value;
        else if (keyword == "dbname")
            database = value;
        else
            rest += (rest.empty() ? "?" : "&") + keyword + "=" + PercentEncoded(value);
    }
    PQconninfoFree(options);
    std::string address = "postgresql://";
    if (!user.empty())
        address += PercentEncoded(user) + "@";
    const bool socketFolder = !host.empty() && host[0] == '/';
    if (!socketFolder)
        address += PercentEncoded(host);
    if (!port.empty())
        address += ":" + PercentEncoded(port);
    address += "/" + PercentEncoded(database);
    if (socketFolder)
        rest += (rest.empty() ? "?" : "&") + std::string("host=") + PercentEncoded(host);
    return address + rest;
}

std::string PostgresDatabase::PasswordOf(const std::string& location) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(location.c_str(), &error);
    if (options == nullptr) {
        // An address that does not parse answers like one without a password;
        // AddressWithoutPassword is the one that reports it.
        PQfreemem(error);
        return {};
    }
    std::string password;
    for (PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        if (std::strcmp(option->keyword, "password") == 0 && option->val != nullptr)
            password = option->val;
    }
    PQconninfoFree(options);
    return password;
}

// An empty password counts as none.
bool PostgresDatabase::AddressHasPassword(const std::string& location) {
    return !PasswordOf(location).empty();
}

} // namespace kestrova
