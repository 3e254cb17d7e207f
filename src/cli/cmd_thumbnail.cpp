// kestrova-cli thumbnail FILE OUT.jpg [--box WxH]: writes the thumbnail the cache would
// store for FILE (loaded upright for the box, default 140x105, scaled to fit without
// enlarging, quality 50) and prints its size as "WIDTHxHEIGHT".

#include "cli/commands.h"
#include "cli/photo_argument.h"
#include "imaging/jpeg_codec.h"
#include "imaging/jpeg_image.h"
#include "imaging/photo_files.h"
#include "imaging/thumbnail_picture.h"
#include "platform/durable_file.h"

#include <charconv>
#include <iostream>
#include <stdexcept>

namespace kestrova::cli {
namespace {

// Takes a side only when from_chars consumed the whole text and the value is in range. With
// "140x105x2" the caller splits at the first x, so this gets "105x2", stops at the second x and
// throws; an empty side, as in "140x", throws too.
int Positive(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > 65500)
        throw UsageError("--box needs WIDTHxHEIGHT with sides from 1 to 65500");
    return value;
}

// Strips line ends from the back only, so a library's message can end an error line without
// leaving a blank one after it.
std::string OneLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

} // namespace

int RunThumbnail(CliArgs& args) {
    int width = kThumbnailWidth, height = kThumbnailHeight;
    if (auto box = args.TakeOption("--box")) {
        const auto x = box->find('x');
        if (x == std::string::npos)
            throw UsageError("--box needs WIDTHxHEIGHT, for example 140x105");
        width = Positive(std::string_view(*box).substr(0, x));
        height = Positive(std::string_view(*box).substr(x + 1));
    }
    const auto files = args.ExactPositionals(2);
    const std::string& path = files[0];
    RequireFileToRead(path);
    const std::string& out = files[1];

    // By its name's format; a file of any other name is read as a JPEG.
    std::unique_ptr<PhotoImage> photo = CreatePhotoForFile(path);
    if (!photo)
        photo = std::make_unique<JpegImage>();
    try {
        photo->Load(path, width, height);
    } catch (const std::exception& e) {
        throw std::runtime_error(path + ": " + OneLine(e.what()));
    }
    const auto thumbnail = photo->ScaledCopy(width, height);
    if (!thumbnail)
        throw std::runtime_error(path + ": the picture is too thin to scale into " +
                                 std::to_string(width) + "x" + std::to_string(height));
    std::vector<std::uint8_t> jpeg;
    try {
        jpeg = thumbnail->EncodeJpegToMemory(kThumbnailQuality);
        DurableFile file(out);
        file.Write(jpeg);
        file.Commit();
    } catch (const std::exception& e) {
        throw std::runtime_error(out + ": " + OneLine(e.what()));
    }
    std::cout << thumbnail->Size().width << "x" << thumbnail->Size().height << "\n";
    return kExitOk;
}

} // namespace kestrova::cli
