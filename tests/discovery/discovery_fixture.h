#pragma once
// Shared pieces of the import tests: a fresh user environment with a catalog and a
// thumbnail cache, photo folders made of small corpus photos, and scripted doubles of the
// message box and the progress display.

#include "app/message_dialog.h"
#include "catalog/photo_catalog.h"
#include "catalog/stamp_list.h"
#include "catalog/thumbnail_cache.h"
#include "discovery/import_progress.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrova::test {

namespace fs = std::filesystem;

// Answers questions from a script (OK when the script runs out) and records every text.
class ScriptedDialog final : public MessageDialog {
public:
    bool Show(const std::string& text, bool withCancel) override {
        shown.push_back(text);
        if (!withCancel || answers.empty())
            return true;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<bool> answers;
    std::vector<std::string> shown;
};

// Records what the import reports; cancels once `cancelAfterSteps` steps were reported.
class ScriptedProgress final : public ImportProgress {
public:
    bool SetTotal(std::int32_t count) override {
        totals.push_back(count);
        return !cancelled;
    }
    bool Step(std::int32_t index, bool, const AssetRef& photo) override {
        steps.push_back(index);
        paths.push_back(photo.FullPath());
        if (static_cast<int>(steps.size()) >= cancelAfterSteps)
            cancelled = true;
        return !cancelled;
    }
    bool IsCancelled() const override { return cancelled; }

    int cancelAfterSteps = 1 << 30;
    std::atomic<bool> cancelled{false};
    std::vector<std::int32_t> totals;
    std::vector<std::int32_t> steps;
    std::vector<std::string> paths;
};

class ImportTest : public ::testing::Test {
protected:
    ImportTest() : m_environment(m_temp.Path()) {
        catalog.Open(m_temp.File("tarnwell.db"));
        cache.Open(m_temp.File("tarnwell.thumbs"), catalog.CatalogGuid());
    }

    // A folder below the temporary folder (made with its parents).
    std::string Folder(const std::string& name) {
        const fs::path path = m_temp.Path() / name;
        fs::create_directories(path);
        return path.string();
    }
    // A writable copy of a corpus photo.
    std::string Photo(const std::string& folder, const std::string& name,
                      const std::string& corpusName = "mozilla-jpg-size-7x7.jpg") {
        const fs::path target = fs::path(folder) / name;
        fs::copy_file(CorpusDir() / "jpeg" / corpusName, target,
                      fs::copy_options::overwrite_existing);
        fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
        return target.string();
    }
    std::string PicturesFolder() const { return (m_temp.Path() / "home" / "Pictures").string(); }
    const TempDir& Temp() const { return m_temp; }

    std::int64_t Rows() { return catalog.CountRows("Asset"); }

    TempDir m_temp;
    ScopedUserEnvironment m_environment;

public:
    PhotoCatalog catalog;
    ThumbnailCache cache;
    ScriptedDialog dialog;
    ScriptedProgress progress;
};

} // namespace kestrova::test
