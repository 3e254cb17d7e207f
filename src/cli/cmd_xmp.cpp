// kestrova-cli xmp FILE: prints the XMP packet found in a photo file, then what Read
// information would apply to the catalog, as "name<TAB>value" lines (lists as items
// separated by "; "). Exit 1 when the file has no packet or the packet cannot be parsed.

#include "catalog/catalog_guid.h"
#include "cli/commands.h"
#include "cli/import_terminal.h"
#include "cli/photo_argument.h"
#include "imaging/photo_files.h"
#include "imaging/photo_image.h"
#include "photo/xmp_packet.h"

#include <iostream>
#include <stdexcept>

namespace kestrova::cli {
namespace {

std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : "; ") + item;
    return text;
}

} // namespace

int RunXmp(CliArgs& args) {
    const std::string path = AbsolutePath(args.ExactPositionals(1)[0]);
    RequireFileToRead(path);
    std::unique_ptr<PhotoImage> image = CreatePhotoForFile(path);
    if (!image)
        throw std::runtime_error(path + ": not a photo file (.jpg or .jpeg)");
    std::string packet;
    try {
        image->ReadEmbedded(nullptr, &packet);
    } catch (const std::exception& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
    if (packet.empty()) {
        std::cerr << "kestrova-cli xmp: " << path << ": the file holds no XMP packet\n";
        return kExitFailure;
    }
    std::cout << packet << "\n";
    const std::optional<PacketInformation> info = ParseInformationPacket(packet);
    if (!info) {
        std::cerr << "kestrova-cli xmp: " << path << ": the XMP packet cannot be parsed\n";
        return kExitFailure;
    }
    const bool validId = GuidFromText(info->identifier).has_value();
    std::cout << "identifier\t" << info->identifier << (validId ? "" : " (not a photo ID)") << "\n"
              << "date\t" << (info->date ? FormatPacketDate(info->date) : std::string()) << "\n"
              << "rating\t" << info->rating << "\n"
              << "note\t" << info->note << "\n"
              << "things\t" << Joined(info->things) << "\n"
              << "events\t" << Joined(info->events) << "\n"
              << "places\t" << Joined(info->places) << "\n";
    return kExitOk;
}

} // namespace kestrova::cli
