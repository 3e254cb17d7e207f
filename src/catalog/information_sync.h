#pragma once
// Whether a photo's information and its file's are in step, for a library that two programs
// (or two catalogs) work on. Per photo the catalog keeps, in the view InformationSync:
//
//   - a digest of what the file said when the two last met (the import read it, a re-scan
//     read it again, the catalog wrote it), so that a re-scan of a file whose time changed
//     tells a file another program described anew from one merely touched;
//   - when the user last changed the photo's information while it has not reached the file
//     (the card's store marks it, a write into the file or a reading of the file clears
//     it), so that a re-scan that finds the file changed by another program knows whether
//     both sides changed and which one did last;
//   - the last conflict found: both sides changed, and the newer change won; the check-up
//     lists it until the photo's information is next changed or read in step.
//
// A photo has a row once its file and the catalog have met. Blocks on the catalog file; main thread
// (as every change of the catalog); each call commits under the catalog's policy.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

class PhotoCatalog;

inline constexpr std::string_view kInformationSyncDescription =
    "InformationSync[AssetID:I,FileDigest:S,CatalogChanged:I,Conflict:S,ConflictAt:I]";

// The user changed the photo's information at `when` (seconds since 1970).
void MarkInformationChanged(PhotoCatalog& catalog, std::int32_t assetId, std::int64_t when);
// The photo's information and its file's are the same now (written, or read), and the file
// says what `fileDigest` stands for (a digest of the caller's choosing, as hex text): the
// change mark goes; a conflict stays when `keepConflict`.
void MarkInformationInStep(PhotoCatalog& catalog, std::int32_t assetId,
                           const std::string& fileDigest, bool keepConflict = false);
// The digest of what the file said when the two last met; empty when they never did here.
std::string FileInformationDigest(PhotoCatalog& catalog, std::int32_t assetId);
// When the user changed the photo's information last without it reaching the file; 0 when
// the two are in step.
std::int64_t InformationChangedAt(PhotoCatalog& catalog, std::int32_t assetId);

struct InformationConflict {
    std::int32_t assetId = -1;
    std::string text; // which side won, with both sides' times
    std::int64_t at = 0;
};
// Records a conflict of the photo (replacing an earlier one).
void RecordInformationConflict(PhotoCatalog& catalog, std::int32_t assetId, const std::string& text,
                               std::int64_t at);
// Every recorded conflict, by AssetID.
std::vector<InformationConflict> InformationConflicts(PhotoCatalog& catalog);

} // namespace kestrova
