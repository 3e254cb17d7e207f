#pragma once
// An import coordinator over the test catalog, with the removable-disk and drive-root tests
// answered from two sets the test fills.

#include "discovery/import_coordinator.h"
#include "discovery/photo_folders.h"
#include "discovery_fixture.h"

#include <filesystem>
#include <set>
#include <string>

namespace kestrova::test {

class CoordinatorTest : public ImportTest {
protected:
    CoordinatorTest() : coordinator(catalog, cache, dialog) {
        ResetMyPicturesFolderForTesting();
        coordinator.SetProgress(&progress);
        coordinator.SetRemovableTest([this](const std::string& folder) {
            return removable.count(WithoutTrailingSlash(folder)) > 0;
        });
        coordinator.SetDriveRootTest([this](const std::string& folder) {
            return driveRoots.count(WithoutTrailingSlash(folder)) > 0;
        });
    }
    ~CoordinatorTest() override { ResetMyPicturesFolderForTesting(); }

    // Hard links: many photo files for the price of one.
    void ManyPhotos(const std::string& folder, int count) {
        const std::string first = Photo(folder, "p0.jpg");
        for (int i = 1; i < count; ++i)
            fs::create_hard_link(first, fs::path(folder) / ("p" + std::to_string(i) + ".jpg"));
    }

    ImportCoordinator coordinator;
    std::set<std::string> removable;
    std::set<std::string> driveRoots;
};

} // namespace kestrova::test
