#pragma once
// ServerChoice: the rules of the dialog that puts the desktop program's catalog on a
// PostgreSQL server (or back on this computer): what an address may be, what a test of it
// says, and what switching keeps. The dialog (ui/dialogs/server_catalog_dialog.h) only draws
// the address, the buttons and the line this returns.
//
// The password is never kept: an address that holds one is tried with it, but what is kept
// (the preference kCatalogServerPreference) is the address without it, and the line tells
// the user to put the password in ~/.pgpass (or the file PGPASSFILE names), where libpq
// finds it at every start. sslmode and libpq's other parameters are kept as given.
//
// Main thread; Test() blocks on the server for at most its connect time-out (libpq's
// connect_timeout when the address gives one, else a few seconds). Switch() and
// UseThisComputer() write the process-wide preference store.

#include <string>

namespace kestrova {

struct ServerChoiceAnswer {
    bool ok = false;
    std::string text; // one line for the dialog; names the server, never a password
};

class ServerChoice {
public:
    // The server address the next start opens, or empty for this computer's catalog file.
    static std::string KeptAddress();

    // Connects to `address` (only reading) and says what is there: the library's photos,
    // an empty database that a switch would make a library of, or why it failed (the
    // server's reason, a password the server asks for, a role that may only read).
    static ServerChoiceAnswer Test(const std::string& address);

    // Keeps `address` without any password for the next start, after Test() succeeds on
    // just that (so a password the server needs must be in ~/.pgpass); the answer says so,
    // or why not.
    static ServerChoiceAnswer Switch(const std::string& address);

    // The next start opens this computer's catalog file again.
    static ServerChoiceAnswer UseThisComputer();
};

} // namespace kestrova
