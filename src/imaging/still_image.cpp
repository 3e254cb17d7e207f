/*
 * Loads a still photo upright for a requested box, and reads or changes the information kept in
 * its file. Load takes the facts, decodes, reduces if the decoder gave too much, turns the pixels
 * and only then stores the result in the object. The file name it keeps is what the
 * embedded-information methods and RotateFile work on, and the remembered box lets RotateFile load
 * the picture again at the same size.
 */
#include "imaging/still_image.h"

#include "imaging/area_resampler.h"
#include "imaging/exif_orientation.h"
#include "imaging/jpeg_codec.h"
#include "imaging/jpeg_image.h"
#include "imaging/mapped_file.h"
#include "imaging/sidecar_files.h"
#include "imaging/still_file_writer.h"

#include <algorithm>
#include <cmath>

namespace kestrova {
namespace {

StillFacts FactsOf(const std::string& path, PhotoFormat format,
                   std::span<const std::uint8_t> bytes) {
    StillFacts facts = DecoderFor(format).ReadFacts(bytes);
    // The sidecar wins only if it exists and holds an orientation. Otherwise the decoder's value
    // stays.
    if (RulesOf(format).turn == TurnMethod::SidecarOrientation)
        if (const std::optional<std::string> packet = ReadSidecarPacket(path))
            if (const std::optional<int> orientation = PacketOrientation(*packet))
                facts.orientation = *orientation;
    return facts;
}

MappedFile MapStill(const std::string& path, PhotoFormat format) {
    return MappedFile(path, BadStillFileText(format, "the file cannot be opened"));
}

} // namespace

// PhotoFormat and ImageKind must agree in their values, because Format() casts the kind back.
StillImage::StillImage(PhotoFormat format) : PhotoImage(static_cast<ImageKind>(format)) {}

StillImage::StillImage(PhotoFormat format, std::string path)
    : PhotoImage(static_cast<ImageKind>(format)) {
    m_fileName = std::move(path);
}

StillFacts ReadStillFacts(const std::string& path, PhotoFormat format) {
    const MappedFile file = MapStill(path, format);
    return FactsOf(path, format, file.Bytes());
}

void StillImage::Load(const std::string& path, int requestedWidth, int requestedHeight) {
    const MappedFile file = MapStill(path, Format());
    const StillFacts facts = FactsOf(path, Format(), file.Bytes());
    const bool swaps = OrientationSwapsSides(facts.orientation);
    // The box in the stored picture's terms, and the size the picture fitted into it takes:
    // the least a decoder must give. One side 0 asks for an eighth, as for a JPEG.
    const int boxWidth = swaps ? requestedHeight : requestedWidth;
    const int boxHeight = swaps ? requestedWidth : requestedHeight;
    int coverWidth = 0;
    int coverHeight = 0;
    if (boxWidth > 0 && boxHeight > 0) {
        const double x = kestrova::FitRatio(boxWidth, boxHeight, false, facts.width, facts.height);
        // The small addition keeps a product just under a whole number, such as 149.99999999, from
        // being cut to 149. The lower limit keeps thin pictures alive: a side of 10 at a ratio of
        // 0.05 gives 0.5, which becomes 1.
        coverWidth = std::max(1, static_cast<int>(facts.width * x + 1e-7));
        coverHeight = std::max(1, static_cast<int>(facts.height * x + 1e-7));
    } else if (boxWidth > 0 || boxHeight > 0) {
        // With both sides 0 the cover size stays 0 by 0, and the reduction below is skipped.
        coverWidth = ReducedSide(facts.width, 8);
        coverHeight = ReducedSide(facts.height, 8);
    }
    StoredPicture picture = DecoderFor(Format()).Decode(file.Bytes(), coverWidth, coverHeight);
    // Only a view: it borrows the pixels that picture owns and must not outlive them.
    PixelView stored{picture.pixels.get(),
                     static_cast<std::ptrdiff_t>(RowStride(picture.width, 3)),
                     3,
                     picture.width,
                     picture.height,
                     true};
    // Decoded larger than needed (a whole PNG, a camera preview): reduced once, to the
    // decoded picture's fit into the box (with one side 0: to the cover size).
    if (coverWidth > 0 && (picture.width > coverWidth || picture.height > coverHeight)) {
        // Worked out again from the decoded size, since a preview's proportions may differ
        // slightly from those in the facts.
        const double s =
            boxWidth > 0 && boxHeight > 0
                ? kestrova::FitRatio(boxWidth, boxHeight, false, picture.width, picture.height)
                : kestrova::FitRatio(coverWidth, coverHeight, false, picture.width, picture.height);
        const int width = std::max(1, static_cast<int>(picture.width * s + 1e-7));
        const int height = std::max(1, static_cast<int>(picture.height * s + 1e-7));
        StoredPicture reduced = AllocatePicture(Format(), width, height);
        const PixelView target{reduced.pixels.get(),
                               static_cast<std::ptrdiff_t>(RowStride(width, 3)),
                               3,
                               width,
                               height,
                               true};
        ResampleArea(stored, target);
        // The move frees the larger picture, so it has to follow the resampling. The reduced
        // buffer keeps its address when its owner moves, so target still points at valid pixels.
        picture = std::move(reduced);
        stored = target;
    }
    int width = picture.width;
    int height = picture.height;
    std::unique_ptr<std::uint8_t[]> pixels = std::move(picture.pixels);
    if (facts.orientation != kUpright) {
        // Reads through stored, whose buffer the local pixels now owns, so that buffer is replaced
        // only after the turned copy is made.
        OrientedPixels upright = OrientPixels(stored, facts.orientation);
        pixels = std::move(upright.pixels);
        width = upright.width;
        height = upright.height;
    }
    // The object is untouched up to here, so a file that can't be read or decoded leaves the
    // earlier picture in place.
    m_requested = {requestedWidth, requestedHeight};
    AdoptPixels(std::move(pixels), width, height, 24);
    // The full size as shown, not the size decoded: a photo stored as 4000 by 3000 on its side
    // counts as 3000 by 4000.
    m_fileSize =
        swaps ? ImageSize{facts.height, facts.width} : ImageSize{facts.width, facts.height};
    m_fileName = path;
}

bool StillImage::ReadEmbedded(std::time_t* cameraDate, std::string* packet) {
    const StillFacts facts = ReadStillFacts(m_fileName, Format());
    // Either pointer may be null when the caller wants just the other value. Failures come as
    // exceptions, not as a false result.
    if (cameraDate)
        *cameraDate = facts.cameraDate.when;
    if (packet)
        *packet = facts.packet;
    return true;
}

bool StillImage::WriteEmbedded(std::string_view packet, std::string* failure) {
    if (RulesOf(Format()).information != InformationPlace::File) {
        if (failure)
            *failure = m_fileName + ": a " + std::string(RulesOf(Format()).name) +
                       " file keeps its information in a sidecar";
        return false;
    }
    // The nullopt leaves the orientation tag alone.
    return RewriteStillFile(m_fileName, Format(), packet, std::nullopt, failure);
}

bool StillImage::RotateFile(int angle) {
    // Cleared first, so that LastFailure() speaks of this call only.
    m_failure.clear();
    if (RulesOf(Format()).turn != TurnMethod::FileOrientation) {
        m_failure = m_fileName + ": this format turns by its sidecar";
        return false;
    }
    int stored = kUpright;
    try {
        const MappedFile file = MapStill(m_fileName, Format());
        // The tag is read afresh from the file, without the sidecar, as formats that turn there
        // have already been refused. The mapping ends with this block, before the file is
        // replaced.
        stored = DecoderFor(Format()).ReadFacts(file.Bytes()).orientation;
    } catch (const std::exception& e) {
        m_failure = m_fileName + ": " + e.what();
        return false;
    }
    // The turn is added to the stored orientation. Writing the turn alone would lose the one the
    // photo already had.
    const int turned = CombineOrientations(stored, OrientationOfTurn(angle));
    if (!RewriteStillFile(m_fileName, Format(), std::nullopt, turned, &m_failure))
        return false;
    // An image made from a path alone has no pixels, so for it only the file changes.
    if (View().valid)
        Load(m_fileName, m_requested.width, m_requested.height);
    return true;
}

std::vector<std::uint8_t> StillImage::EncodeJpegFile(const std::optional<std::string>& source,
                                                     int quality) const {
    return EncodeJpegCarryingSegments(*this, source, quality);
}

void StillImage::SaveJpeg(const std::string& path, const std::optional<std::string>& source,
                          int quality) const {
    // The JPEG is encoded in full before WriteJpegFile is called, so a failed encoding never
    // reaches the target path.
    WriteJpegFile(path, EncodeJpegFile(source, quality));
}

} // namespace kestrova
