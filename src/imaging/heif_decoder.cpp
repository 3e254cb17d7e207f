// HEIF/HEIC and AVIF through libheif (HEVC by libde265, AV1 by dav1d or libaom, as Debian
// builds it). libheif applies the file's own turn and mirror (irot, imir) to every picture
// it decodes, as the format asks; an Exif orientation tag in such a file is not applied
// again. The thumbnail item, when the file has one as large as the box, is decoded in place
// of the primary picture (grid pictures are decoded tile by tile on libheif's threads).

#include "imaging/jpeg_codec.h"
#include "imaging/pixel_view.h"
#include "imaging/still_decoder.h"

#include <libheif/heif.h>

#include <algorithm>
#include <dlfcn.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrova {
namespace {

// libheif is opened with the first HEIF or AVIF photo, not with the program: loading it runs
// its decoders' set-up (libde265's tables) and maps its codecs' libraries, milliseconds that
// every start of the program and of each command, a JPEG-only import included, would pay.
constexpr const char* kLibheif = "libheif.so.1";

#define KESTROVA_HEIF_CALLS(X)                                                                     \
    X(heif_init)                                                                                   \
    X(heif_context_alloc)                                                                          \
    X(heif_context_free)                                                                           \
    X(heif_context_set_maximum_image_size_limit)                                                   \
    X(heif_context_read_from_memory_without_copy)                                                  \
    X(heif_context_get_primary_image_handle)                                                       \
    X(heif_image_handle_release)                                                                   \
    X(heif_image_handle_get_width)                                                                 \
    X(heif_image_handle_get_height)                                                                \
    X(heif_image_handle_get_number_of_metadata_blocks)                                             \
    X(heif_image_handle_get_list_of_metadata_block_IDs)                                            \
    X(heif_image_handle_get_metadata_content_type)                                                 \
    X(heif_image_handle_get_metadata_size)                                                         \
    X(heif_image_handle_get_metadata)                                                              \
    X(heif_image_handle_get_number_of_thumbnails)                                                  \
    X(heif_image_handle_get_list_of_thumbnail_IDs)                                                 \
    X(heif_image_handle_get_thumbnail)                                                             \
    X(heif_decoding_options_alloc)                                                                 \
    X(heif_decoding_options_free)                                                                  \
    X(heif_decode_image)                                                                           \
    X(heif_image_release)                                                                          \
    X(heif_image_get_plane_readonly)                                                               \
    X(heif_image_get_width)                                                                        \
    X(heif_image_get_height)

// The calls this decoder makes, found in the library once it is opened.
struct HeifCalls {
#define KESTROVA_HEIF_POINTER(name) decltype(&::name) name = nullptr;
    KESTROVA_HEIF_CALLS(KESTROVA_HEIF_POINTER)
#undef KESTROVA_HEIF_POINTER
    std::string failure; // why the library could not be used; empty when it can
};

HeifCalls LoadHeif() {
    HeifCalls calls;
    // Never closed: its decoders stay set up for the program's life, as a linked one's do.
    void* library = ::dlopen(kLibheif, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = ::dlerror();
        calls.failure =
            std::string(kLibheif) + " cannot be loaded" + (why ? std::string(": ") + why : "");
        return calls;
    }
#define KESTROVA_HEIF_LOAD(name)                                                                   \
    calls.name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name));                     \
    if (calls.name == nullptr) {                                                                   \
        calls.failure = std::string(kLibheif) + " lacks " #name;                                   \
        return calls;                                                                              \
    }
    KESTROVA_HEIF_CALLS(KESTROVA_HEIF_LOAD)
#undef KESTROVA_HEIF_LOAD
    calls.heif_init(nullptr);
    return calls;
}

// The library's calls, opened on first use (thread-safe); throws, naming the photo's format,
// when the library cannot be used.
const HeifCalls& HeifLibrary(PhotoFormat format) {
    static const HeifCalls calls = LoadHeif();
    if (!calls.failure.empty())
        throw std::runtime_error(BadStillFileText(format, calls.failure));
    return calls;
}

// No side of a picture libheif is allowed to allocate for: 2^15 = 32768 (a 1-gigapixel
// grid at most, beyond which AllocatePicture would refuse anyway).
constexpr int kMaxHeifSide = 1 << 15;

// libheif decodes into planes of its own and converts them into an interleaved copy before
// this decoder copies that into the stored picture: about three times the stored picture's
// bytes at once. So a HEIF or AVIF picture may take half of what a decoded picture of
// another format may (kMaxDecodedBytes), checked from the size the file declares before
// libheif allocates anything for it.
void CheckDecodableSize(int width, int height, PhotoFormat format) {
    if (width < 1 || height < 1)
        throw std::domain_error(BadStillFileText(format, "the picture has no size"));
    if (RowStride(width, 3) > kMaxDecodedBytes / 2 / static_cast<std::size_t>(height))
        throw std::domain_error(BadStillFileText(format, "the picture is too large"));
}

void Check(heif_error error, PhotoFormat format) {
    if (error.code == heif_error_Ok)
        return;
    std::string reason = error.message ? error.message : "";
    if (error.code == heif_error_Unsupported_feature &&
        error.subcode == heif_suberror_Unsupported_codec)
        reason = "its picture is compressed with a codec that cannot be decoded here";
    throw std::domain_error(BadStillFileText(format, reason));
}

// What holds a libheif object was made through the loaded library, which is there for good.
const HeifCalls& Loaded() {
    return HeifLibrary(PhotoFormat::Heif);
}

struct ContextFree {
    void operator()(heif_context* c) const { Loaded().heif_context_free(c); }
};
struct HandleFree {
    void operator()(heif_image_handle* h) const { Loaded().heif_image_handle_release(h); }
};
struct ImageFree {
    void operator()(heif_image* i) const { Loaded().heif_image_release(i); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* o) const { Loaded().heif_decoding_options_free(o); }
};
using Context = std::unique_ptr<heif_context, ContextFree>;
using Handle = std::unique_ptr<heif_image_handle, HandleFree>;

struct Opened {
    Context context;
    Handle primary;
};

Opened Open(std::span<const std::uint8_t> file, PhotoFormat format) {
    const HeifCalls& heif = HeifLibrary(format);
    Opened opened;
    opened.context.reset(heif.heif_context_alloc());
    if (!opened.context)
        throw std::runtime_error(BadStillFileText(format, "the decoder cannot start"));
    heif.heif_context_set_maximum_image_size_limit(opened.context.get(), kMaxHeifSide);
    Check(heif.heif_context_read_from_memory_without_copy(opened.context.get(), file.data(),
                                                          file.size(), nullptr),
          format);
    heif_image_handle* primary = nullptr;
    Check(heif.heif_context_get_primary_image_handle(opened.context.get(), &primary), format);
    opened.primary.reset(primary);
    return opened;
}

// The metadata block of `type` ("Exif", "mime"), with `contentType` for "mime".
std::vector<std::uint8_t> Metadata(heif_image_handle* handle, const char* type,
                                   std::string_view contentType = {}) {
    const HeifCalls& heif = Loaded();
    const int count = heif.heif_image_handle_get_number_of_metadata_blocks(handle, type);
    if (count <= 0)
        return {};
    std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
    heif.heif_image_handle_get_list_of_metadata_block_IDs(handle, type, ids.data(), count);
    for (const heif_item_id id : ids) {
        if (!contentType.empty()) {
            const char* content = heif.heif_image_handle_get_metadata_content_type(handle, id);
            if (!content || contentType != content)
                continue;
        }
        const std::size_t size = heif.heif_image_handle_get_metadata_size(handle, id);
        if (size == 0 || size > (std::size_t{64} << 20))
            continue;
        std::vector<std::uint8_t> data(size);
        if (heif.heif_image_handle_get_metadata(handle, id, data.data()).code == heif_error_Ok)
            return data;
    }
    return {};
}

class Heif final : public StillDecoder {
public:
    // Named after the format the file's name gives, HEIF or AVIF.
    explicit Heif(PhotoFormat format) : m_format(format) {}

    StillFacts ReadFacts(std::span<const std::uint8_t> file) const override {
        const PhotoFormat format = m_format;
        const Opened opened = Open(file, format);
        const HeifCalls& heif = HeifLibrary(format);
        StillFacts facts;
        facts.width = heif.heif_image_handle_get_width(opened.primary.get());
        facts.height = heif.heif_image_handle_get_height(opened.primary.get());
        if (facts.width < 1 || facts.height < 1)
            throw std::domain_error(BadStillFileText(format, "the picture has no size"));
        // The Exif item begins with the offset of its TIFF header from the item's fifth byte.
        const std::vector<std::uint8_t> exif = Metadata(opened.primary.get(), "Exif");
        if (exif.size() > 4) {
            const std::uint32_t skip = std::uint32_t{exif[0]} << 24 | std::uint32_t{exif[1]} << 16 |
                                       std::uint32_t{exif[2]} << 8 | exif[3];
            if (skip < exif.size() - 4)
                ReadExifFacts(std::span(exif).subspan(4 + skip), facts);
        }
        facts.orientation = 1; // applied by libheif already
        const std::vector<std::uint8_t> xmp =
            Metadata(opened.primary.get(), "mime", "application/rdf+xml");
        facts.packet.assign(xmp.begin(), xmp.end());
        return facts;
    }

    StoredPicture Decode(std::span<const std::uint8_t> file, int coverWidth,
                         int coverHeight) const override {
        const PhotoFormat format = m_format;
        const Opened opened = Open(file, format);
        const HeifCalls& heif = HeifLibrary(format);
        Handle chosen;
        if (coverWidth > 0 && coverHeight > 0) {
            // The smallest thumbnail item that covers the box.
            const int count = heif.heif_image_handle_get_number_of_thumbnails(opened.primary.get());
            std::vector<heif_item_id> ids(static_cast<std::size_t>(std::max(count, 0)));
            if (count > 0)
                heif.heif_image_handle_get_list_of_thumbnail_IDs(opened.primary.get(), ids.data(),
                                                                 count);
            long long best = 0;
            for (const heif_item_id id : ids) {
                heif_image_handle* thumb = nullptr;
                if (heif.heif_image_handle_get_thumbnail(opened.primary.get(), id, &thumb).code !=
                    heif_error_Ok)
                    continue;
                Handle owned(thumb);
                const int w = heif.heif_image_handle_get_width(thumb);
                const int h = heif.heif_image_handle_get_height(thumb);
                const long long area = static_cast<long long>(w) * h;
                if (w >= coverWidth && h >= coverHeight && (best == 0 || area < best)) {
                    best = area;
                    chosen = std::move(owned);
                }
            }
        }
        heif_image_handle* handle = chosen ? chosen.get() : opened.primary.get();
        const int declaredWidth = heif.heif_image_handle_get_width(handle);
        const int declaredHeight = heif.heif_image_handle_get_height(handle);
        CheckDecodableSize(declaredWidth, declaredHeight, format);
        // The coded picture may claim a size other than the item's, and libheif allocates its
        // planes for what the codec reports: a thousand bytes made it allocate gigabytes. A
        // coded picture may be larger than its item by a cropped margin, never twice as wide.
        const int side = std::min(kMaxHeifSide, 2 * std::max({declaredWidth, declaredHeight, 256}));
        heif.heif_context_set_maximum_image_size_limit(opened.context.get(), side);
        std::unique_ptr<heif_decoding_options, OptionsFree> options(
            heif.heif_decoding_options_alloc());
        options->convert_hdr_to_8bit = 1;
        heif_image* decoded = nullptr;
        Check(heif.heif_decode_image(handle, &decoded, heif_colorspace_RGB,
                                     heif_chroma_interleaved_RGB, options.get()),
              format);
        const std::unique_ptr<heif_image, ImageFree> image(decoded);
        int stride = 0;
        const std::uint8_t* plane =
            heif.heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
        const int width = heif.heif_image_get_width(decoded, heif_channel_interleaved);
        const int height = heif.heif_image_get_height(decoded, heif_channel_interleaved);
        if (!plane || width < 1 || height < 1 || stride < width * 3)
            throw std::domain_error(BadStillFileText(format, "the picture could not be decoded"));
        StoredPicture picture = AllocatePicture(format, width, height);
        const std::size_t to = RowStride(width, 3);
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* from = plane + static_cast<std::size_t>(stride) * y;
            std::uint8_t* row = picture.pixels.get() + to * y;
            for (int x = 0; x < width; ++x, from += 3, row += 3) {
                row[0] = from[2];
                row[1] = from[1];
                row[2] = from[0];
            }
        }
        return picture;
    }

private:
    PhotoFormat m_format;
};

} // namespace

const StillDecoder& HeifDecoder(PhotoFormat format) {
    static const Heif heif(PhotoFormat::Heif);
    static const Heif avif(PhotoFormat::Avif);
    return format == PhotoFormat::Avif ? avif : heif;
}

} // namespace kestrova
