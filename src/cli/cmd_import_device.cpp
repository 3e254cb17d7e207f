// kestrova-cli import-device [DEVICE] [--to DIR] [--pattern P] [--delete] [--model NAME]:
// imports the photos and clips of a camera, a phone or a memory card as the program's
// import dialog does, without asking: every item the library does not have yet is copied
// into DIR (the preference DeviceImportFolder, else the pictures folder) under the date
// pattern (--pattern, else the preference DeviceImportPattern, else YYYY/MM-DD), checked,
// and recorded as one new roll; --delete then deletes each checked copy's item from the
// device. DEVICE is a mounted card's folder (it holds DCIM) or a camera's libgphoto2 port
// ("usb:001,004"; "disk:/folder" for the Directory Browse driver), with --model when the
// port alone does not say; without one, the first camera found, else the first removable
// card. Prints ITEM<TAB>COPY for each copy, ITEM<TAB>(in the library: PATH) for each item
// the library had, "deleted<TAB>ITEM", then the counts and the roll. Ctrl-C stops after the
// item in hand; a failure (the device pulled out, a full disk) is named on stderr, exit 1.

#include "app/preference_store.h"
#include "cli/commands.h"
#include "cli/import_terminal.h"
#include "cli/interrupt_request.h"
#include "discovery/device_import.h"
#include "discovery/photo_folders.h"

#include <iostream>
#include <stdexcept>

namespace kestrova::cli {

namespace {

class InterruptProgress final : public TransferProgress {
public:
    explicit InterruptProgress(const InterruptRequest& interrupt) : m_interrupt(interrupt) {}
    bool SetPhotoCount(int) override { return !IsCancelled(); }
    bool BeginPhoto(int, const TransferPhoto&) override { return !IsCancelled(); }
    bool SetPhotoPercent(int) override { return !IsCancelled(); }
    bool IsCancelled() override { return m_interrupt.Requested(); }

private:
    const InterruptRequest& m_interrupt;
};

std::unique_ptr<DeviceSource> OpenDevice(const std::optional<std::string>& device,
                                         const std::optional<std::string>& model) {
    if (device && !device->empty() && device->front() != '/' &&
        device->find(':') != std::string::npos) {
        DetectedCamera camera{model.value_or(""), *device};
        if (camera.model.empty()) {
            for (const DetectedCamera& found : GphotoCamera::Detect())
                if (found.port == camera.port)
                    camera.model = found.model;
            if (camera.model.empty() && camera.port.rfind("disk:", 0) == 0)
                camera.model = "Directory Browse";
            if (camera.model.empty())
                throw std::runtime_error("no camera found on " + camera.port +
                                         " (give its --model)");
        }
        return MakeCameraSource(camera);
    }
    if (device) {
        const std::string folder = AbsolutePath(*device);
        if (!HasCameraFolder(folder))
            throw std::runtime_error(folder + ": no DCIM folder (not a camera's card)");
        return MakeCardSource(folder);
    }
    const std::vector<DetectedCamera> cameras = GphotoCamera::Detect();
    if (!cameras.empty())
        return MakeCameraSource(cameras.front());
    const std::vector<std::string> cards = MountedCards();
    if (!cards.empty())
        return MakeCardSource(cards.front());
    throw std::runtime_error("no camera, phone or memory card was found");
}

} // namespace

int RunImportDevice(CliArgs& args) {
    const auto to = args.TakeOption("--to");
    const auto pattern = args.TakeOption("--pattern");
    const auto model = args.TakeOption("--model");
    const bool deleteAfter = args.TakeFlag("--delete");
    const std::vector<std::string> positionals = args.Positionals();
    if (positionals.size() > 1)
        throw UsageError("import-device takes one device at most");
    const std::optional<std::string> device =
        positionals.empty() ? std::nullopt : std::optional<std::string>(positionals.front());

    OpenedCatalog opened;
    DeviceImportOptions options;
    options.removableMedia = opened.removableMedia;
    options.deleteAfter = deleteAfter;
    if (to)
        options.destination = AbsolutePath(*to);
    else if (const std::string folder = Preferences().ReadString(kDeviceImportFolderPreference);
             !folder.empty())
        options.destination = folder;
    else
        options.destination = MyPicturesFolder();
    if (pattern)
        options.pattern = *pattern;
    else if (const std::string saved = Preferences().ReadString(kDeviceImportPatternPreference);
             !saved.empty())
        options.pattern = saved;

    const std::unique_ptr<DeviceSource> source = OpenDevice(device, model);
    InterruptRequest interrupt;
    InterruptProgress progress(interrupt);
    DeviceImport import(*source, opened.catalog, opened.cache);
    std::vector<DeviceItem> items = import.List(&progress);
    for (DeviceItem& item : items)
        item.ticked = item.inLibrary.empty();
    const DeviceImportResult result = import.Import(items, options, &progress);

    for (const DeviceImportResult::Copy& copy : result.copied)
        std::cout << TabField(copy.item) << '\t' << TabField(copy.copy) << '\n';
    for (const DeviceItem& item : items)
        if (!item.inLibrary.empty())
            std::cout << TabField(item.path) << "\t(in the library: " << TabField(item.inLibrary)
                      << ")\n";
    for (const DeviceImportResult::Copy& copy : result.alreadyThere)
        std::cout << TabField(copy.item) << "\t(in the library: " << TabField(copy.copy) << ")\n";
    for (const std::string& item : result.deleted)
        std::cout << "deleted\t" << TabField(item) << '\n';
    std::cout << "device\t" << source->Name() << '\n'
              << "copied\t" << result.copied.size() << '\n'
              << "new photos\t" << result.newPhotos << '\n'
              << "deleted\t" << result.deleted.size() << '\n'
              << "roll\t" << opened.catalog.CurrentRollID() + 1 << '\n';
    if (!result.failure.empty()) {
        std::cerr << "kestrova-cli import-device: " << result.failure << '\n';
        return kExitFailure;
    }
    if (result.stopped || interrupt.Requested()) {
        std::cerr << "kestrova-cli import-device: stopped; the photos copied so far are in the "
                     "library\n";
        return kExitFailure;
    }
    return kExitOk;
}

} // namespace kestrova::cli
