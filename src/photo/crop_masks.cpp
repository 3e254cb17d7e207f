/*
 * Keeps a photo's crop rectangles and its current proportion in one list of stamps; each change
 * reads the whole list, alters it in memory and writes it back. The current-proportion record
 * carries its two sides in rect.left and rect.top, so code that handles rectangles has to tell it
 * from real masks first. ShowCurrent joins the two: it looks up the mask for the current sides and
 * stores a default when there is none to use.
 */
#include "photo/crop_masks.h"

#include "catalog/stamp_list.h"
#include "imaging/exif_orientation.h"

#include <algorithm>

namespace kestrova {

CropMasks::CropMasks(PhotoCatalog& catalog, const AssetRef& photo)
    : m_catalog(catalog), m_photo(photo) {}

std::vector<CropMask> CropMasks::ReadAll() const {
    StampList stamps(m_catalog, m_photo, kStampMask);
    std::vector<CropMask> masks;
    const std::int32_t count = stamps.Count();
    for (std::int32_t i = 0; i < count; ++i)
        if (auto mask = ParseCropMask(stamps.Value(i).SortedString()))
            masks.push_back(*mask);
    return masks;
}

void CropMasks::WriteAll(const std::vector<CropMask>& masks) {
    std::vector<std::string> texts;
    texts.reserve(masks.size());
    for (const CropMask& mask : masks)
        texts.push_back(FormatCropMask(mask));
    StampList stamps(m_catalog, m_photo, kStampMask);
    stamps.SetTexts(texts);
}

std::pair<int, int> CropMasks::CurrentProportion() const {
    for (const CropMask& mask : ReadAll())
        if (mask.IsCurrentProportion())
            return {mask.rect.left, mask.rect.top};
    return {kDefaultProportionA, kDefaultProportionB};
}

void CropMasks::SetCurrentProportion(int a, int b) {
    std::vector<CropMask> masks = ReadAll();
    // CurrentProportion returns the first record it meets, so an old one left in front would win
    // over the new one at the end.
    std::erase_if(masks, [](const CropMask& m) { return m.IsCurrentProportion(); });
    masks.push_back(CropMask::CurrentProportion(a, b));
    WriteAll(masks);
}

// The sides of the result can be in the other order than asked: 7, 5 also finds a mask stored as
// 5, 7.
std::optional<CropMask> CropMasks::FindMask(int a, int b) const {
    for (const CropMask& mask : ReadAll())
        if (!mask.IsCurrentProportion() && SameSides(mask.a, mask.b, a, b))
            return mask;
    return std::nullopt;
}

void CropMasks::StoreMask(const CropMask& stored) {
    std::vector<CropMask> masks = ReadAll();
    std::erase_if(masks, [&](const CropMask& m) {
        return !m.IsCurrentProportion() && SameSides(m.a, m.b, stored.a, stored.b);
    });
    masks.push_back(stored);
    WriteAll(masks);
}

std::vector<CropMask> CropMasks::Masks() const {
    std::vector<CropMask> masks = ReadAll();
    std::erase_if(masks, [](const CropMask& m) { return m.IsCurrentProportion(); });
    return masks;
}

CropRect CropMasks::ShowCurrent(int width, int height) {
    auto [a, b] = CurrentProportion();
    // An empty stored rectangle counts as none; the default made below replaces it.
    if (auto mask = FindMask(a, b); mask && !mask->rect.IsEmpty()) {
        // A stored portrait rectangle turns a landscape current proportion (and back).
        const long long shape = static_cast<long long>(mask->rect.Height()) - mask->rect.Width();
        // Side a goes with the height. A rectangle 500 wide and 700 high has shape 200; with sides
        // 5, 7 the product is 200 × −2 = −400, so they become 7, 5. A square gives 0 and turns
        // nothing.
        if (shape * (static_cast<long long>(a) - b) < 0)
            SetCurrentProportion(b, a);
        return mask->rect;
    }
    const CropRect rect = DefaultMaskRect(width, height, a, b);
    // Stored with its sides as the rectangle was made: turned like the photo.
    if ((static_cast<long long>(height) - width) * (static_cast<long long>(a) - b) < 0)
        std::swap(a, b);
    // Only the mask gets the exchanged sides. The current proportion is left alone here; the next
    // call finds this mask in either order and turns the proportion to match.
    StoreMask({a, b, rect});
    return rect;
}

void CropMasks::Clear() {
    // Read before the list is replaced. A photo without a record gets the default sides written
    // out.
    const auto [a, b] = CurrentProportion();
    WriteAll({CropMask::CurrentProportion(a, b)});
}

void CropMasks::Turn(bool clockwise, int width, int height) {
    std::vector<CropMask> masks = ReadAll();
    for (CropMask& mask : masks) {
        if (mask.IsCurrentProportion()) {
            // These two fields are sides, not pixels, so they are exchanged and not mapped as a
            // rectangle.
            std::swap(mask.rect.left, mask.rect.top);
            continue;
        }
        std::swap(mask.a, mask.b);
        mask.rect = clockwise ? TurnRectClockwise(mask.rect, width, height)
                              : TurnRectCounterClockwise(mask.rect, width, height);
    }
    // A photo that never had a current proportion still has 5, 7; it turns too.
    if (std::none_of(masks.begin(), masks.end(),
                     [](const CropMask& m) { return m.IsCurrentProportion(); }))
        masks.push_back(CropMask::CurrentProportion(kDefaultProportionB, kDefaultProportionA));
    WriteAll(masks);
}

bool CropMasks::Orient(int orientation, int storedWidth, int storedHeight) {
    std::vector<CropMask> masks = ReadAll();
    if (masks.empty() || orientation == kUpright)
        return false;
    const bool swaps = OrientationSwapsSides(orientation);
    for (CropMask& mask : masks) {
        if (mask.IsCurrentProportion()) {
            if (swaps)
                std::swap(mask.rect.left, mask.rect.top);
            continue;
        }
        // Mapping an empty rectangle would make it non-empty: with left and right both 10, columns
        // 10 and 9 would come out two pixels wide.
        if (mask.rect.IsEmpty())
            continue;
        // The two corner pixels (right and bottom are exclusive) land on two corners of
        // the upright rectangle.
        const StoredPoint first =
            StoredToUpright(orientation, storedWidth, storedHeight, mask.rect.left, mask.rect.top);
        const StoredPoint last = StoredToUpright(orientation, storedWidth, storedHeight,
                                                 mask.rect.right - 1, mask.rect.bottom - 1);
        // The transform can reverse an axis, so minimum and maximum are taken anew. For a half
        // turn of a picture 100 wide, columns 10 to 30 (exclusive) map through pixels 10 and 29 to
        // 89 and 70, giving 70 to 90: still 20 wide.
        mask.rect = {std::min(first.x, last.x), std::min(first.y, last.y),
                     std::max(first.x, last.x) + 1, std::max(first.y, last.y) + 1};
        if (swaps)
            std::swap(mask.a, mask.b);
    }
    WriteAll(masks);
    return true;
}

} // namespace kestrova
