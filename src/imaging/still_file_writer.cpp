/*
 * Changes a photo on disk by building the whole new file in memory first and then handing it to a
 * DurableFile, with Commit as the last step. RewriteStillFile replaces only the XMP packet and the
 * orientation, through RewriteStillBytes, and reports a failure by its return value.
 * SaveEditedStill replaces the pixels through EncodeStillLike and reports by throwing.
 */
#include "imaging/still_file_writer.h"

#include "imaging/mapped_file.h"
#include "imaging/png_chunks.h"
#include "imaging/still_decoder.h"
#include "imaging/still_encoder.h"
#include "imaging/webp_chunks.h"
#include "platform/durable_file.h"

#include <exiv2/exiv2.hpp>

#include <memory>
#include <stdexcept>

namespace kestrova {
namespace {

// The two changes are independent: a nullopt leaves that part as it is, while a packet that is
// present but empty still counts as a change.
std::vector<std::uint8_t> RewriteTiff(std::span<const std::uint8_t> file,
                                      std::optional<std::string_view> packet,
                                      std::optional<int> orientation) {
    try {
        // A copy of its own: Exiv2 writes a change that fits in place into the bytes it
        // was given, and the caller's are a read-only mapping.
        std::vector<std::uint8_t> bytes(file.begin(), file.end());
        const std::unique_ptr<Exiv2::Image> image(
            Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size())).release());
        // Exiv2 tells the type from the bytes, so another kind of image under a TIFF name stops
        // here. This exception isn't an Exiv2 error and passes the catch below unchanged.
        if (!image.get() || image->imageType() != Exiv2::ImageType::tiff)
            throw std::domain_error(BadStillFileText(PhotoFormat::Tiff, "not a TIFF file"));
        image->readMetadata();
        if (packet) {
            // The packet as given, not Exiv2's re-encoding of it: other programs' properties
            // and the program's own form stay as they are.
            image->clearXmpData();
            image->setXmpPacket(std::string(*packet));
            image->writeXmpFromPacket(true);
        }
        // Set among the Exif data just read, so the other tags are written back with it.
        if (orientation)
            image->exifData()["Exif.Image.Orientation"] = static_cast<std::uint16_t>(*orientation);
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        if (io.open() != 0)
            throw std::domain_error(BadStillFileText(PhotoFormat::Tiff, "cannot be written again"));
        const Exiv2::DataBuf written = io.read(static_cast<long>(io.size()));
        io.close();
        return {written.pData_, written.pData_ + written.size_};
    } catch (const Exiv2::AnyError& e) {
        // Turned into a domain_error, so that callers need not know about Exiv2.
        throw std::domain_error(BadStillFileText(PhotoFormat::Tiff, e.what()));
    }
}

} // namespace

std::vector<std::uint8_t> RewriteStillBytes(PhotoFormat format, std::span<const std::uint8_t> file,
                                            std::optional<std::string_view> packet,
                                            std::optional<int> orientation) {
    switch (format) {
    case PhotoFormat::Png:
        return RewritePngChunks(file, packet, orientation);
    case PhotoFormat::WebP:
        return RewriteWebPChunks(file, packet, orientation);
    case PhotoFormat::Tiff:
        return RewriteTiff(file, packet, orientation);
    default:
        throw std::logic_error("the file of this format is never rewritten");
    }
}

bool RewriteStillFile(const std::string& path, PhotoFormat format,
                      std::optional<std::string_view> packet, std::optional<int> orientation,
                      std::string* failure) {
    try {
        const MappedFile file(path, BadStillFileText(format, "the file cannot be opened"));
        const std::vector<std::uint8_t> bytes =
            RewriteStillBytes(format, file.Bytes(), packet, orientation);
        // Opened only once the new bytes are complete, so a file that can't be rewritten never
        // gets as far as being written.
        DurableFile out(path);
        out.Write(bytes);
        out.KeepAttributesOf(file.Status());
        out.Commit();
        return true;
    } catch (const DurableWriteError& e) {
        // Only these two kinds of failure become a false result. Others, such as the logic_error
        // for a format that is never rewritten, go on to the caller.
        if (failure)
            *failure = path + ": " + e.Reason();
    } catch (const std::domain_error& e) {
        if (failure)
            *failure = path + ": " + e.what();
    }
    return false;
}

void SaveEditedStill(const std::string& path, PhotoFormat format, const PixelView& picture) {
    std::vector<std::uint8_t> bytes;
    struct stat status {};
    {
        // The block ends the mapping before the file is replaced. Only the encoded bytes and the
        // status are needed after it.
        const MappedFile file(path, BadStillFileText(format, "the file cannot be opened"));
        bytes = EncodeStillLike(format, file.Bytes(), picture);
        status = file.Status();
    }
    try {
        DurableFile out(path);
        out.Write(bytes);
        // The mask drops the file type and keeps the permission and special bits: 0100644 becomes
        // 0644. Unlike RewriteStillFile, this sets the mode alone.
        out.SetMode(status.st_mode & 07777);
        out.Commit();
    } catch (const DurableWriteError& e) {
        throw std::domain_error(path + ": " + e.Reason());
    }
}

} // namespace kestrova
