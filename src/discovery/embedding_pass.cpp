#include "discovery/embedding_pass.h"

#include "app/brand_text.h"
#include "app/diagnostic_log.h"
#include "app/message_dialog.h"
#include "app/preference_store.h"
#include "catalog/photo_catalog.h"
#include "catalog/photo_set.h"
#include "catalog/shared_strings.h"
#include "catalog/stamp_list.h"
#include "discovery/import_progress.h"
#include "photo/embedded_information.h"

#include <exception>

namespace kestrova {
namespace {

constexpr int kEmbedQuestion = 123;
constexpr const char* kSyncPreference = "Sync";
// On a server the pass is the library's, not the machine's: its mark is a text of the
// catalog's own that every machine sharing the library reads.
constexpr const char* kLibraryPassMark = "OneTimePass:Sync";

bool LibraryPassDone(PhotoCatalog& catalog) {
    return catalog.OnServer() && SharedStrings(catalog).FindExactString(0, kLibraryPassMark) >= 0;
}

void MarkLibraryPassDone(PhotoCatalog& catalog) {
    // A role that may only read, or a server gone since, keeps the mark on this machine
    // alone: the preference below still stops the pass from coming back here.
    if (!catalog.OnServer() || !catalog.ReadOnlyReason().empty())
        return;
    try {
        SharedStrings(catalog).AddStringRef(0, kLibraryPassMark, true);
    } catch (const std::exception& e) {
        WriteLog("The library's one-time pass is marked on this machine only: %s\n", e.what());
    }
}

} // namespace

EmbeddingPassResult RunEmbeddingPass(PhotoCatalog& catalog, MessageDialog& messages,
                                     ImportProgress* progress) {
    EmbeddingPassResult result;
    if (progress && progress->IsCancelled())
        return result;
    catalog.CheckIntegrity();
    PhotoSet available(&catalog, kSetAvailable);
    const std::int32_t count = available.Count();
    result.photos = count;
    if (count == 0) {
        result.completed = true;
        return result;
    }
    // The question goes to the progress object's own dialog when it has one, else to the caller's.
    MessageDialog& owner = progress && progress->Owner() ? *progress->Owner() : messages;
    if (!owner.Show(LoadBrandText(kEmbedQuestion), true))
        return result;
    if (progress)
        progress->SetTotal(count);
    // Nothing here changes the catalog: one read transaction for the whole pass, so that
    // each photo costs one query instead of a lock of the catalog file for every read.
    CatalogReading reading(catalog);
    for (std::int32_t i = 0; i < count; ++i) {
        // Cancellation is polled before each photo, so a file in progress is finished and a cancel
        // during the last photo still counts as completed.
        if (progress && progress->IsCancelled())
            return result;
        const AssetRef photo = available.AssetAt(i);
        const PhotoStamps stamps(catalog, photo);
        if (HasInformationToEmbed(stamps)) {
            std::string failure;
            // A failed write is recorded and the walk goes on; failures do not keep completed from
            // becoming true.
            if (WriteInformation(catalog, stamps, &failure))
                ++result.written;
            else
                result.failures.push_back(failure);
        }
        if (progress)
            progress->Step(i, true, photo);
    }
    result.completed = true;
    return result;
}

EmbeddingPassResult RunEmbeddingPassIfNeeded(PhotoCatalog& catalog, MessageDialog& messages,
                                             ImportProgress* progress) {
    Preferences preferences;
    if (preferences.ReadBool(kSyncPreference) || LibraryPassDone(catalog)) {
        EmbeddingPassResult done;
        done.completed = true;
        return done;
    }
    EmbeddingPassResult result = RunEmbeddingPass(catalog, messages, progress);
    if (result.completed) {
        MarkLibraryPassDone(catalog);
        preferences.WriteIntValue(kSyncPreference, 1);
    }
    return result;
}

} // namespace kestrova
