/*
 * Checks an address typed for the catalog server, tries it out and stores it for the next start,
 * answering each time with a flag and a line of text. Test() and Switch() trim the address and
 * pass it through Refusal() before anything connects. Switch() then drops the password, runs
 * Test() on what is left and writes the preference last, so a failed test leaves the former choice
 * in place. The class has no state of its own; what its calls share is the preference
 * kCatalogServerPreference.
 */
#include "window_models/server_choice.h"

#include "app/preference_store.h"
#include "app/string_table.h"
#include "catalog/photo_catalog.h"
#include "catalog/postgres_database.h"
#include "catalog/sql_connection.h"
#include "discovery/photo_folders.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <stdexcept>

namespace kestrova {
namespace {

constexpr int kTestWaitMs = 2000;

constexpr int kNoAddressText = 23410;
constexpr int kNotServerAddressText = 23411;
constexpr int kUnreadableAddressText = 23412;
constexpr int kEmptyServerText = 23413;
constexpr int kServerLibraryText = 23414;
constexpr int kPhotosCountLabel = 23415;
constexpr int kReadOnlyRoleText = 23416;
constexpr int kPasswordNotKeptText = 23417;
constexpr int kPasswordAskedText = 23418;
constexpr int kAddressNotKeptText = 23419;
constexpr int kServerNextStartText = 23420;
constexpr int kChoiceNotKeptText = 23421;
constexpr int kThisComputerNextStartText = 23422;

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    // Text of nothing but blanks has no first character to keep, and substr() would throw on npos;
    // the empty result gets its own answer from Refusal().
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// What the address is, or why it is none: a server address that libpq can read.
ServerChoiceAnswer Refusal(const std::string& address) {
    if (address.empty())
        return {false, LoadString(kNoAddressText)};
    if (!IsServerLocation(address))
        return {false, LoadString(kNotServerAddressText)};
    // Called for its exception alone: it throws on an address it cannot read, and the result is
    // dropped.
    try {
        (void)PostgresDatabase::AddressWithoutPassword(address);
    } catch (const std::exception&) {
        return {false, LoadString(kUnreadableAddressText)};
    }
    return {true, {}};
}

} // namespace

std::string ServerChoice::KeptAddress() {
    Preferences preferences;
    const std::string kept = preferences.ReadString(kCatalogServerPreference);
    // A stored value that is not a server address counts as no server.
    return IsServerLocation(kept) ? kept : std::string();
}

ServerChoiceAnswer ServerChoice::Test(const std::string& given) {
    const std::string address = Trimmed(given);
    if (ServerChoiceAnswer refused = Refusal(address); !refused.ok)
        return refused;
    // The texts name the server in this form, since the address itself may hold a password.
    const std::string server = PostgresDatabase::DisplayLocation(address);
    try {
        PostgresDatabase db(address, SqlOpenMode::ReadOnly, kTestWaitMs);
        std::string text;
        // A missing table still ends in ok = true, so Switch() accepts an empty database.
        if (!db.TableExists("Asset")) {
            text = FillMessage(LoadString(kEmptyServerText), {server});
        } else {
            const auto count = db.Prepare("SELECT count(*) FROM Asset");
            count->Step();
            // CountLabel() gets an int, so the 64-bit count is capped: 3,000,000,000 photos would
            // show as 2,147,483,647.
            const auto photos = static_cast<int>(
                std::min<std::int64_t>(count->ColumnInt64(0), std::numeric_limits<int>::max()));
            text = FillMessage(LoadString(kServerLibraryText),
                               {server, CountLabel(kPhotosCountLabel, photos)});
            // CASE turns the boolean into a number for ColumnInt64(). A role without UPDATE adds a
            // sentence but does not fail the test.
            const auto writable = db.Prepare(
                "SELECT CASE WHEN has_table_privilege('asset', 'UPDATE') THEN 1 ELSE 0 END");
            if (writable->Step() && writable->ColumnInt64(0) == 0)
                text += " " + LoadString(kReadOnlyRoleText);
        }
        if (PostgresDatabase::AddressHasPassword(address))
            text += " " + LoadString(kPasswordNotKeptText);
        return {true, text};
    } catch (const ServerPasswordNeeded&) {
        // This handler stands before the general one so that a missing password gets its own text.
        return {false, FillMessage(LoadString(kPasswordAskedText), {server})};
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
        return {false, LoadString(kAddressNotKeptText)};
    return {true, FillMessage(LoadString(kServerNextStartText),
                              {PostgresDatabase::DisplayLocation(kept)})};
}

ServerChoiceAnswer ServerChoice::UseThisComputer() {
    Preferences preferences;
    if (!preferences.WriteString(kCatalogServerPreference, ""))
        return {false, LoadString(kChoiceNotKeptText)};
    return {true, LoadString(kThisComputerNextStartText)};
}

} // namespace kestrova
