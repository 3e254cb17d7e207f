// The dialog that puts the desktop program's library on a server: the address typed, Test's
// answer drawn under it, a switch kept for the next start and undone again. On the test
// program's own server (test_server.h).

#include "ui/dialogs/server_catalog_dialog.h"

#include "app/preference_store.h"
#include "app/registry_preference_store.h"
#include "catalog/postgres_database.h"
#include "support/test_server.h"
#include "support/test_support.h"
#include "window_models/server_choice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <memory>

namespace kestrova {
namespace {

using ::testing::HasSubstr;

// Drives the dialog twice over one preference store. The first dialog is given a file path, which
// it refuses, and then a real database address, which it tests and switches to. The second must
// start from the address that was kept, and its local button takes that address away again. What
// passes between the two goes through ServerChoice, so the store is put in place before the first
// dialog and removed at the very end.
TEST(ServerCatalogDialog, TestsTheTypedAddressAndSwitchesToIt) {
    test::TempDir temp;
    test::ScopedUserEnvironment environment(temp.Path());
    SetProcessPreferenceStore(
        std::make_unique<RegistryPreferenceStore>(RegistryPreferenceStore::Root::CurrentUser));
    const std::string address = test::TestServer::Get().NewDatabase();
    {
        ServerCatalogDialog dialog;
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ(dialog.windowTitle(), "Library on a Server");
        EXPECT_TRUE(dialog.Address()->text().isEmpty()) << "no server kept yet";

        QTest::keyClicks(dialog.Address(), "/home/anna/tarnwell.db");
        QTest::mouseClick(dialog.TestButton(), Qt::LeftButton);
        EXPECT_THAT(dialog.Answer()->text().toStdString(), HasSubstr("begins with postgresql://"));
        EXPECT_FALSE(dialog.Answer()->property("ok").toBool());

        // Typed keys are added to the text already there, so without this the path would stand in
        // front of the address.
        dialog.Address()->clear();
        QTest::keyClicks(dialog.Address(), QString::fromStdString(address));
        QTest::mouseClick(dialog.TestButton(), Qt::LeftButton);
        EXPECT_THAT(dialog.Answer()->text().toStdString(), HasSubstr("no library there yet"));
        EXPECT_TRUE(dialog.Answer()->property("ok").toBool());
        QTest::mouseClick(dialog.SwitchButton(), Qt::LeftButton);
        EXPECT_THAT(dialog.Answer()->text().toStdString(), HasSubstr("opens at the next start"));
        // The picture is only written out; no check reads it.
        const std::filesystem::path shots = test::BinaryDir() / "screenshots";
        std::filesystem::create_directories(shots);
        dialog.grab().save(QString::fromStdString((shots / "server-catalog-dialog.png").string()));
    }
    // What is kept is the address with its password taken out, so the typed string itself is not
    // the value to compare with.
    const std::string kept = PostgresDatabase::AddressWithoutPassword(address);
    EXPECT_EQ(ServerChoice::KeptAddress(), kept);
    {
        // Opened again, it shows the kept address; the computer's own catalog comes back.
        ServerCatalogDialog dialog;
        EXPECT_EQ(dialog.Address()->text().toStdString(), kept);
        QTest::mouseClick(dialog.LocalButton(), Qt::LeftButton);
        EXPECT_THAT(dialog.Answer()->text().toStdString(), HasSubstr("this computer"));
    }
    // The local button has to undo the switch in the store as well, not just change the answer's
    // text.
    EXPECT_EQ(ServerChoice::KeptAddress(), "");
    SetProcessPreferenceStore(nullptr);
}

} // namespace
} // namespace kestrova
