// kestrova-cli resave FILE OUT.jpg [--quality Q]: decodes FILE at full size and writes it
// to OUT.jpg the way the editor saves a photo: encoded at quality Q (default 90) with
// FILE's Exif, other APP1, APP13 and comment segments carried over.

#include "cli/commands.h"
#include "cli/photo_argument.h"
#include "imaging/jpeg_image.h"
#include "imaging/jpeg_segment_index.h"

#include <charconv>
#include <stdexcept>

namespace kestrova::cli {
namespace {

std::string OneLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

} // namespace

int RunResave(CliArgs& args) {
    int quality = 90;
    if (auto text = args.TakeOption("--quality")) {
        const auto [end, error] =
            std::from_chars(text->data(), text->data() + text->size(), quality);
        if (error != std::errc() || end != text->data() + text->size() || quality < 1 ||
            quality > 100)
            throw UsageError("--quality needs a number from 1 to 100");
    }
    const auto files = args.ExactPositionals(2);
    const std::string& path = files[0];
    RequireFileToRead(path);
    const std::string& out = files[1];
    JpegImage photo;
    try {
        photo.Load(path, 0, 0);
    } catch (const std::exception& e) {
        throw std::runtime_error(path + ": " + OneLine(e.what()));
    }
    try {
        photo.SaveJpeg(out, path, quality);
    } catch (const std::exception& e) {
        // A source that decodes may still have segments the index refuses.
        const bool sourceFault = std::string(e.what()) == LoadString(kJpegIndexError);
        throw std::runtime_error((sourceFault ? path : out) + ": " + OneLine(e.what()));
    }
    return kExitOk;
}

} // namespace kestrova::cli
