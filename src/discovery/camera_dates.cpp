#include "discovery/camera_dates.h"

#include "app/diagnostic_log.h"
#include "catalog/photo_catalog.h"
#include "catalog/photo_set.h"
#include "catalog/stamp_list.h"
#include "catalog/string_list.h"
#include "discovery/upright_photos.h"
#include "imaging/file_fields.h"
#include "photo/embedded_information.h"

#include <exception>
#include <string>

namespace kestrova {

CameraDatesResult RereadCameraDatesOnce(PhotoCatalog& catalog) {
    CameraDatesResult result;
    StringList upgrades(catalog, std::string(kCatalogUpgradesList), 0, StringList::Order::ByKey);
    if (upgrades.Contains(kCameraDatesDone))
        return result;
    result.ran = true;
    {
        PhotoSet all(&catalog, kSetAll);
        CatalogChange change(catalog);
        for (std::int32_t i = 0, count = all.Count(); i < count; ++i) {
            AssetRef photo = all.AssetAt(i);
            if (!photo.IsValid() || photo.Missing() != 0)
                continue;
            std::time_t taken = 0;
            try {
                // The mapped file: only the pages of the segments before the picture data
                // are read.
                JpegSegmentIndex index;
                index.OpenFile(photo.FullPath());
                taken = DateTakenOfFile(ReadFileInformationFields(index));
            } catch (const std::exception&) {
                continue; // not a JPEG the segment reader can walk, or gone
            }
            if (!SetDateTaken(catalog, photo, taken))
                continue;
            ++result.dates;
        }
        // In the same commit as the dates, so a pass cut short runs whole next time.
        upgrades.Add(kCameraDatesDone);
        change.Done();
    }
    WriteLog("Read the dates taken of %d photos again\n", result.dates);
    return result;
}

} // namespace kestrova
