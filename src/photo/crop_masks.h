#pragma once
// The crop masks of one catalogued photo: for each print proportion the rectangle the user
// chose, in full-size pixel coordinates, and the proportion used last. Each is one Mask
// stamp ("a,b,left,top,right,bottom"; the current proportion is "-1,-1,a,b,-1,-1"), so
// they survive restarts. Every call reads or writes the catalog at once (nothing is
// cached) and blocks on the catalog file; catalog errors pass through. Stamps whose text
// does not parse are ignored when read and dropped when the masks are rewritten.

#include "catalog/asset_ref.h"
#include "imaging/crop_geometry.h"

#include <optional>
#include <utility>
#include <vector>

namespace kestrova {

class PhotoCatalog;

class CropMasks {
public:
    CropMasks(PhotoCatalog& catalog, const AssetRef& photo);

    // The current proportion's sides as oriented on screen; 5, 7 when the photo has none.
    std::pair<int, int> CurrentProportion() const;
    void SetCurrentProportion(int a, int b);

    // The mask stored for the sides a, b (matched in either order), or none.
    std::optional<CropMask> FindMask(int a, int b) const;
    // Stores `mask`, replacing the one with the same pair of sides.
    void StoreMask(const CropMask& mask);
    // Every stored mask except the current-proportion record.
    std::vector<CropMask> Masks() const;

    // The rectangle to show for the current proportion on a width × height photo: the
    // stored one (turning the current sides to match its orientation), else a default
    // rectangle that is stored as the mask of the current proportion.
    CropRect ShowCurrent(int width, int height);

    // Deletes every mask and keeps the current proportion (after a crop, an undo of a crop
    // and a revert): the next mask shown is a default one for the new picture.
    void Clear();

    // Turns every mask with its picture by a quarter turn (width × height = the size before
    // the turn), and exchanges the current proportion's sides.
    void Turn(bool clockwise, int width, int height);

    // Turns stored masks that were made on the picture as stored in the file (width x
    // height) so that they cover the same part of the upright picture: rectangles mapped
    // by the orientation transform, sides and the current proportion exchanged where it
    // swaps the sides. False, nothing written, when the photo has no Mask stamps or the
    // orientation is 1.
    bool Orient(int orientation, int storedWidth, int storedHeight);

private:
    // All parsed stamps in stamp order, current-proportion record included.
    std::vector<CropMask> ReadAll() const;
    void WriteAll(const std::vector<CropMask>& masks);

    PhotoCatalog& m_catalog;
    AssetRef m_photo;
};

} // namespace kestrova
