/*
 * Turns changes of the mount table and the USB bus into import offers. The notifiers call Look,
 * which takes the new arrivals from the watch and passes them to Offer one at a time. Offer
 * carries one device from the question to the closing message, and its boxes, dialog and progress
 * windows keep events running inside it, so a notifier can call Look again before Offer has
 * returned. m_offering and m_lookAgain handle that case: the inner Look only leaves a mark, and
 * the outer loop acts on it.
 */
#include "ui/main_window/device_import_driver.h"

#include "app/brand_text.h"
#include "app/preference_store.h"
#include "app/string_table.h"
#include "catalog/photo_catalog.h"
#include "discovery/device_import.h"
#include "discovery/photo_folders.h"
#include "discovery/program_startup.h"
#include "ui/dialogs/device_import_dialog.h"
#include "ui/dialogs/transfer_progress_window.h"
#include "ui/label_text.h"
#include "ui/main_window/program_window.h"

#include <QMessageBox>
#include <QSocketNotifier>

namespace kestrova {

namespace {

constexpr int kOfferText = 23103;
constexpr int kCaptionText = 23111;
constexpr int kCopyingText = 23112;
constexpr int kCountText = 23113;
constexpr int kCopyingPhotoText = 23114;
constexpr int kReadingText = 23115;
constexpr int kReadCountText = 23116;
constexpr int kReadingPhotoText = 23117;
constexpr int kDoneText = 23118;
constexpr int kEndedText = 23119;
constexpr int kOverallText = 21536;
constexpr int kStopText = 21437;

// The three numbers are string table ids; they and the device's name are all that differs between
// the reading window and the copying window.
TransferTexts Texts(int explanation, int count, int photo, const std::string& device) {
    TransferTexts texts;
    texts.caption = LoadString(kCaptionText);
    texts.explanation = FillMessage(LoadString(explanation), {device});
    texts.stopLabel = LoadString(kStopText);
    texts.countFormat = LoadString(count);
    texts.photoBarLabel = LoadString(photo);
    texts.overallBarLabel = LoadString(kOverallText);
    return texts;
}

// Returns only when the user has closed the box. Offer ends with this call, so the next device's
// question waits until the message is dismissed.
void Tell(QWidget* parent, const std::string& text) {
    QMessageBox box(QMessageBox::Information, Text(ExpandBrandText("%1")), Text(text),
                    QMessageBox::Ok, parent);
    box.setObjectName("DeviceImportMessage");
    box.exec();
}

} // namespace

DeviceImportDriver::DeviceImportDriver(ProgramSession& session, MainWindow& window,
                                       std::unique_ptr<DeviceWatch> watch)
    : QObject(&window), m_session(session), m_window(window), m_watch(std::move(watch)) {
    setObjectName("DeviceImport");
    if (!m_watch)
        m_watch = std::make_unique<DeviceWatch>();
    // The kernel signals a changed mount table as an exceptional condition, not as new data to
    // read, hence the Exception type here and Read for the USB descriptor.
    auto* mounts =
        new QSocketNotifier(m_watch->MountDescriptor(), QSocketNotifier::Exception, this);
    connect(mounts, &QSocketNotifier::activated, this, [this] { Look(); });
    // A negative descriptor means there is no USB bus to listen to; mounts are then the only
    // trigger.
    if (m_watch->UsbDescriptor() >= 0) {
        auto* usb = new QSocketNotifier(m_watch->UsbDescriptor(), QSocketNotifier::Read, this);
        connect(usb, &QSocketNotifier::activated, this, [this] { Look(); });
    }
}

DeviceImportDriver::~DeviceImportDriver() = default;

void DeviceImportDriver::Look() {
    // The kernel's mark is gone once a poll has seen it: a device that comes while an offer
    // is open is looked for again when that offer is done, or it would wait for the next
    // change of the mount table or the USB bus.
    if (m_offering) {
        m_lookAgain = true;
        return;
    }
    do {
        // Cleared before Take, so that a mark set during one of the offers below survives until
        // the loop's test. If a second card arrives while the first is being offered, the loop
        // runs twice and the second pass takes it.
        m_lookAgain = false;
        for (const DeviceArrival& device : m_watch->Take())
            Offer(device);
    } while (m_lookAgain);
}

void DeviceImportDriver::Offer(const DeviceArrival& device) {
    m_offering = true;
    // Clears the flag on every way out: the two early returns, the normal end and an error. It
    // stands outside the try block, so the flag still holds while the error message is open.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_offering};
    try {
        const std::unique_ptr<DeviceSource> source =
            device.card.empty() ? MakeCameraSource(device.camera) : MakeCardSource(device.card);
        const std::string name = source->Name();
        QMessageBox ask(QMessageBox::Question, Text(ExpandBrandText("%1")),
                        Text(FillMessage(LoadString(kOfferText), {name})),
                        QMessageBox::Yes | QMessageBox::No, &m_window);
        ask.setObjectName("DeviceImportOffer");
        if (ask.exec() != QMessageBox::Yes)
            return;

        DeviceImport import(*source, m_session.Catalog(), m_session.Cache());
        std::vector<DeviceItem> items;
        {
            // The inner block closes the reading window before the import dialog opens.
            TransferProgressWindow reading(
                &m_window, Texts(kReadingText, kReadCountText, kReadingPhotoText, name), nullptr);
            items = import.List(&reading);
        }
        DeviceImportOptions defaults;
        defaults.removableMedia = m_session.RemovableMedia();
        defaults.destination = Preferences().ReadString(kDeviceImportFolderPreference);
        // A destination that was not stored, or was stored empty, becomes the pictures folder; an
        // empty pattern leaves the one DeviceImportOptions starts with.
        if (defaults.destination.empty())
            defaults.destination = MyPicturesFolder();
        if (const std::string pattern = Preferences().ReadString(kDeviceImportPatternPreference);
            !pattern.empty())
            defaults.pattern = pattern;
        DeviceImportDialog dialog(name, items, defaults, &m_window);
        if (dialog.exec() != QDialog::Accepted)
            return;
        const DeviceImportOptions options = dialog.Options();
        // Stored before the copying starts, so the choice is kept even when the import fails.
        Preferences().WriteString(kDeviceImportFolderPreference, options.destination);
        Preferences().WriteString(kDeviceImportPatternPreference, options.pattern);
        const std::vector<DeviceItem> chosen = dialog.Items();
        // Counts the ticked items for the final message, each bool adding 0 or 1: with 12 listed,
        // 5 ticked and 4 copied, the text receives 4 and 5.
        int ticked = 0;
        for (const DeviceItem& item : chosen)
            ticked += item.ticked;

        DeviceImportResult result;
        // While the window is busy, LiveLibraryDriver::Run puts its own work off.
        m_window.SetBusy(true);
        {
            TransferProgressWindow copying(
                &m_window, Texts(kCopyingText, kCountText, kCopyingPhotoText, name), nullptr);
            result = import.Import(chosen, options, &copying);
        }
        m_window.SetBusy(false);
        // Runs before the failure is looked at, so photos that came in before an import broke off
        // are passed on too.
        m_window.FiltersChanged(result.newPhotos > 0);
        Tell(&m_window,
             result.failure.empty()
                 ? FillMessage(LoadString(kDoneText),
                               {std::to_string(result.copied.size()), std::to_string(ticked), name})
                 : FillMessage(LoadString(kEndedText), {name, result.failure}));
    } catch (const std::exception& e) {
        // An error thrown by Import skips the call above, and the window would stay busy without
        // this one.
        m_window.SetBusy(false);
        Tell(&m_window, e.what());
    }
}

} // namespace kestrova
