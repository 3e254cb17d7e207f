/*
 * Builds a complete new PNG, WebP or TIFF in memory from an edited picture and the bytes of the
 * photo it came from. EncodeStillLike turns down an empty picture and picks the encoder by format.
 * PNG and WebP read the source's chunks, encode the packed pixels and then put the old Exif block
 * and XMP packet into the fresh file. TIFF is written by libtiff into a Sink, after which Exiv2
 * carries the source's information across.
 */
#include "imaging/still_encoder.h"

#include "imaging/exif_orientation.h"
#include "imaging/png_chunks.h"
#include "imaging/still_decoder.h"
#include "imaging/webp_chunks.h"

#include <exiv2/exiv2.hpp>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace kestrova {
namespace {

// Being noreturn, it may end a branch or a catch block of a function that returns a value, as at
// the end of EncodeTiff.
[[noreturn]] void Bad(PhotoFormat format, std::string_view reason) {
    throw std::domain_error(BadStillFileText(format, reason));
}

// The picture as tightly packed 24-bit rows (what the encoders take), blue first.
std::vector<std::uint8_t> Packed(const PixelView& picture) {
    // The cast comes first so that the whole product is computed in size_t and not in int.
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(picture.width) * 3 * picture.height);
    // Copied pixel by pixel because the view's rows may be padded and its pixels wider than 3
    // bytes. With width 5 and 4 bytes per pixel, pixel 2 of row 1 is read at byte 8 of that row
    // and lands at (1 * 5 + 2) * 3 = 21.
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            std::memcpy(&rows[(static_cast<std::size_t>(y) * picture.width + x) * 3],
                        picture.Row(y) + static_cast<std::ptrdiff_t>(x) * picture.bytesPerPixel, 3);
    return rows;
}

// Works on a copy, as the source is read-only. A photo without Exif gives an empty block, which is
// passed on empty and not patched.
std::vector<std::uint8_t> UprightExif(std::span<const std::uint8_t> exif) {
    std::vector<std::uint8_t> block(exif.begin(), exif.end());
    if (!block.empty())
        SetExifBlockOrientation(block, kUpright);
    return block;
}

std::vector<std::uint8_t> EncodePng(std::span<const std::uint8_t> source,
                                    const PixelView& picture) {
    const PngChunkFacts facts = ReadPngChunks(source);
    const std::vector<std::uint8_t> rows = Packed(picture);
    // libpng's simplified API wants the struct zeroed and its version set before the first call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    // Matches the blue-first order Packed leaves. The row stride of 0 in the calls below tells
    // libpng that the rows have no padding.
    image.format = PNG_FORMAT_BGR;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only reports the size needed. The second call does the writing and
    // updates size, to which the buffer is then trimmed.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rows.data(), 0, nullptr))
        Bad(PhotoFormat::Png, image.message);
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rows.data(), 0, nullptr))
        Bad(PhotoFormat::Png, image.message);
    out.resize(size);
    return AddPngMetadata(out, UprightExif(facts.exif), facts.packet);
}

std::vector<std::uint8_t> EncodeWebP(std::span<const std::uint8_t> source,
                                     const PixelView& picture) {
    const WebPChunkFacts facts = ReadWebPChunks(source);
    const StillFacts still = DecoderFor(PhotoFormat::WebP).ReadFacts(source);
    const std::vector<std::uint8_t> rows = Packed(picture);
    std::uint8_t* encoded = nullptr;
    // Follows the source's own compression, so an edit doesn't make a lossless photo lossy. Both
    // encoders return 0 on failure.
    const size_t size = still.lossless
                            ? WebPEncodeLosslessBGR(rows.data(), picture.width, picture.height,
                                                    picture.width * 3, &encoded)
                            : WebPEncodeBGR(rows.data(), picture.width, picture.height,
                                            picture.width * 3, kEditedWebPQuality, &encoded);
    if (size == 0 || !encoded)
        Bad(PhotoFormat::WebP, "the picture cannot be encoded");
    // The buffer was allocated by libwebp, so it is copied into a vector and given back with
    // WebPFree.
    const std::vector<std::uint8_t> out(encoded, encoded + size);
    WebPFree(encoded);
    return AddWebPMetadata(out, UprightExif(facts.exif), facts.packet);
}

// A growing buffer libtiff writes into.
struct Sink {
    std::vector<std::uint8_t> bytes;
    // The position of the next read or write. It may lie past the end after a seek: a read there
    // gives 0 bytes, and a write fills the gap with zeros.
    toff_t at = 0;
};
tsize_t SinkRead(thandle_t h, tdata_t buffer, tsize_t size) {
    auto* sink = static_cast<Sink*>(h);
    if (size < 0 || sink->at >= sink->bytes.size())
        return 0;
    // A read is cut short at the end: with 10 bytes held and the position at 6, a request for 8
    // returns 4.
    const auto n =
        std::min<std::size_t>(static_cast<std::size_t>(size), sink->bytes.size() - sink->at);
    std::memcpy(buffer, sink->bytes.data() + sink->at, n);
    sink->at += n;
    return static_cast<tsize_t>(n);
}
tsize_t SinkWrite(thandle_t h, tdata_t buffer, tsize_t size) {
    auto* sink = static_cast<Sink*>(h);
    if (size < 0)
        return 0;
    // Grows only when the write ends past the current end, since libtiff also seeks back to patch
    // offsets already written. With 100 bytes held, 10 bytes at 96 grow the buffer to 106, while 4
    // bytes at 4 overwrite in place.
    if (sink->bytes.size() < sink->at + static_cast<std::size_t>(size))
        sink->bytes.resize(sink->at + static_cast<std::size_t>(size));
    std::memcpy(sink->bytes.data() + sink->at, buffer, static_cast<std::size_t>(size));
    sink->at += static_cast<std::size_t>(size);
    return size;
}
toff_t SinkSeek(thandle_t h, toff_t offset, int whence) {
    auto* sink = static_cast<Sink*>(h);
    sink->at = (whence == SEEK_CUR   ? sink->at
                : whence == SEEK_END ? sink->bytes.size()
                                     : 0) +
               offset;
    return sink->at;
}
// Nothing to release: the Sink belongs to EncodeTiff, which still needs its bytes after TIFFClose.
int SinkClose(thandle_t) {
    return 0;
}
toff_t SinkSize(thandle_t h) {
    return static_cast<Sink*>(h)->bytes.size();
}
// Returning 0 says that the data can't be mapped, so libtiff goes through the read callback
// instead.
int NoMap(thandle_t, tdata_t*, toff_t*) {
    return 0;
}
void NoUnmap(thandle_t, tdata_t, toff_t) {}

std::vector<std::uint8_t> EncodeTiff(std::span<const std::uint8_t> source,
                                     const PixelView& picture) {
    Sink sink;
    TIFF* tif = TIFFClientOpen("edited", "w", &sink, SinkRead, SinkWrite, SinkSeek, SinkClose,
                               SinkSize, NoMap, NoUnmap);
    if (!tif)
        Bad(PhotoFormat::Tiff, "the picture cannot be encoded");
    // Strips of about 64 KiB before compression: a width of 4000 makes rows of 12000 bytes, so 5
    // rows a strip. A row longer than 65536 bytes still gets a strip of its own.
    const int rowsPerStrip = std::max(1, 65536 / std::max(1, picture.width * 3));
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, picture.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, picture.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // Must follow the compression tag, because libtiff knows the predictor only once a codec that
    // supports it is chosen.
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(picture.width) * 3);
    bool ok = true;
    for (int y = 0; y < picture.height && ok; ++y) {
        const std::uint8_t* from = picture.Row(y);
        for (int x = 0; x < picture.width; ++x, from += picture.bytesPerPixel) {
            // The view is blue first and TIFF's RGB is red first, so the outer two bytes change
            // places.
            row[3 * x] = from[2];
            row[3 * x + 1] = from[1];
            row[3 * x + 2] = from[0];
        }
        ok = TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) >= 0;
    }
    // Closing writes out the last strip and the directory, so the sink holds a whole file only
    // from here on. A failed row is reported after it, so that the handle is freed either way.
    TIFFClose(tif);
    if (!ok)
        Bad(PhotoFormat::Tiff, "the picture cannot be encoded");
    // The source's information, with its picture tags left behind: Exiv2 keeps the new
    // file's own structure and takes the rest.
    try {
        // Copies of their own: Exiv2 may write into the bytes it is given.
        std::vector<std::uint8_t> sourceCopy(source.begin(), source.end());
        const std::unique_ptr<Exiv2::Image> from(
            Exiv2::ImageFactory::open(sourceCopy.data(), static_cast<long>(sourceCopy.size()))
                .release());
        from->readMetadata();
        const std::unique_ptr<Exiv2::Image> to(
            Exiv2::ImageFactory::open(sink.bytes.data(), static_cast<long>(sink.bytes.size()))
                .release());
        to->readMetadata();
        to->setExifData(from->exifData());
        // Must come after setExifData, which would bring back the source's old orientation.
        to->exifData()["Exif.Image.Orientation"] = static_cast<std::uint16_t>(kUpright);
        if (!from->xmpPacket().empty()) {
            // The raw packet is written as it stands, not rebuilt from Exiv2's parsed properties.
            to->setXmpPacket(from->xmpPacket());
            to->writeXmpFromPacket(true);
        }
        to->writeMetadata();
        Exiv2::BasicIo& io = to->io();
        if (io.open() != 0)
            Bad(PhotoFormat::Tiff, "the picture cannot be encoded");
        // writeMetadata leaves the finished file in the image's own io, so the result is read back
        // from there and not from sink.bytes.
        const Exiv2::DataBuf bytes = io.read(static_cast<long>(io.size()));
        io.close();
        return {bytes.pData_, bytes.pData_ + bytes.size_};
    } catch (const Exiv2::AnyError& e) {
        Bad(PhotoFormat::Tiff, e.what());
    }
}

} // namespace

std::vector<std::uint8_t> EncodeStillLike(PhotoFormat format, std::span<const std::uint8_t> source,
                                          const PixelView& picture) {
    if (!picture.valid || picture.width < 1 || picture.height < 1)
        Bad(format, "the picture is empty");
    switch (format) {
    case PhotoFormat::Png:
        return EncodePng(source, picture);
    case PhotoFormat::WebP:
        return EncodeWebP(source, picture);
    case PhotoFormat::Tiff:
        return EncodeTiff(source, picture);
    default:
        // A plain logic_error marks a caller's mistake. Handlers for domain_error, used for
        // unreadable files, don't catch it.
        throw std::logic_error("the file of this format is never rewritten");
    }
}

} // namespace kestrova
