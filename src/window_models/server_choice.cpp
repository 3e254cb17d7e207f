#include "window_models/server_choice.h"

#include "app/preference_store.h"
#include "catalog/photo_catalog.h"
#include "catalog/postgres_database.h"
#include "catalog/sql_connection.h"

#include <exception>
#include <stdexcept>

namespace kestrova {
namespace {

constexpr int kTestWaitMs = 2000;
constexpr const char* kPasswordFile = "~/.pgpass (or the file PGPASSFILE names)";

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string PhotosText(std::int64_t count) {
    return count == 1 ? "1 photo" : std::to_string(count) + " photos";
}

// What the address is, or why it is none: a server address that libpq can read.
ServerChoiceAnswer Refusal(const std::string& address) {
    if (address.empty())
        return {false, "Give the server's address, for example postgresql://anna@nas/photos."};
    if (!IsServerLocation(address))
        return {false, "A server's address begins with postgresql://, for example "
                       "postgresql://anna@nas/photos."};
    try {
        (void)PostgresDatabase::AddressWithoutPassword(address);
    } catch (const std::exception&) {
        return {false, "This is not an address of a PostgreSQL server that can be read "
                       "(postgresql://USER@HOST:PORT/DATABASE?sslmode=...)."};
    }
    return {true, {}};
}

} // namespace

std::string ServerChoice::KeptAddress() {
    Preferences preferences;
    const std::string kept = preferences.ReadString(kCatalogServerPreference);
    return IsServerLocation(kept) ? kept : std::string();
}

ServerChoiceAnswer ServerChoice::Test(const std::string& given) {
    const std::string address = Trimmed(given);
    if (ServerChoiceAnswer refused = Refusal(address); !refused.ok)
        return refused;
    const std::string server = PostgresDatabase::DisplayLocation(address);
    try {
        PostgresDatabase db(address, SqlOpenMode::ReadOnly, kTestWaitMs);
        std::string text = "Connected to " + server + ": ";
        if (!db.TableExists("Asset")) {
            text += "no library there yet; switching to it makes one.";
        } else {
            const auto count = db.Prepare("SELECT count(*) FROM Asset");
            count->Step();
            text += "a library of " + PhotosText(count->ColumnInt64(0)) + ".";
            const auto writable = db.Prepare(
                "SELECT CASE WHEN has_table_privilege('asset', 'UPDATE') THEN 1 ELSE 0 END");
            if (writable->Step() && writable->ColumnInt64(0) == 0)
                text += " This role may only read: edits will be refused.";
        }
        if (PostgresDatabase::AddressHasPassword(address))
            text += std::string(" The password is not kept: put it in ") + kPasswordFile + ".";
        return {true, text};
    } catch (const ServerPasswordNeeded&) {
        return {false, server + ": the server asks for a password. Put it in " +
                           std::string(kPasswordFile) + " and test again."};
    } catch (const std::exception& e) {
        return {false, e.what()};
    }
}

ServerChoiceAnswer ServerChoice::Switch(const std::string& given) {
    const std::string address = Trimmed(given);
    if (ServerChoiceAnswer refused = Refusal(address); !refused.ok)
        return refused;
    // What the next start will have: the address without a password, and ~/.pgpass.
    const std::string kept = PostgresDatabase::AddressWithoutPassword(address);
    ServerChoiceAnswer tested = Test(kept);
    if (!tested.ok)
        return tested;
    Preferences preferences;
    if (!preferences.WriteString(kCatalogServerPreference, kept))
        return {false, "The server's address could not be kept in the preferences."};
    return {true, "The library on " + PostgresDatabase::DisplayLocation(kept) +
                      " opens at the next start."};
}

ServerChoiceAnswer ServerChoice::UseThisComputer() {
    Preferences preferences;
    if (!preferences.WriteString(kCatalogServerPreference, ""))
        return {false, "The choice could not be kept in the preferences."};
    return {true, "The catalog on this computer opens at the next start."};
}

} // namespace kestrova
