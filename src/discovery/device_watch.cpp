/*
 * Reports cards and cameras that have appeared, by comparing what is present now with the sets
 * remembered from the last look. A mount table change leads to a search for cards, and a USB event
 * to a camera detection. The constructor makes the first look, which does both and only fills the
 * sets.
 */
#include "discovery/device_watch.h"

#include "discovery/device_import.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>

namespace kestrova {

DeviceWatch::DeviceWatch(std::string usbFolder)
    : m_usbFolder(std::move(usbFolder)), m_cards([] { return MountedCards(true); }),
      m_detect([] { return GphotoCamera::Detect(); }) {
    try {
        m_usb = std::make_unique<InotifyWatch>();
        // Watching starts before the first look, so a device plugged in during that look still
        // leaves an event for the next call.
        WatchUsb();
    } catch (const std::exception&) {
        m_usb.reset(); // no inotify left: cards are still seen
    }
    Take(); // what is there now is known, not new
}

DeviceWatch::~DeviceWatch() = default;

// Fills the known set at once with the new finder's results; otherwise cards only it can see would
// be reported as arrivals at the next mount change.
void DeviceWatch::SetCardFinder(std::function<std::vector<std::string>()> finder) {
    m_cards = std::move(finder);
    m_knownCards.clear();
    for (const std::string& card : m_cards())
        m_knownCards.insert(card);
}

void DeviceWatch::SetCameraDetector(std::function<std::vector<DetectedCamera>()> detector) {
    m_detect = std::move(detector);
    m_knownCameras.clear();
    for (const DetectedCamera& camera : m_detect())
        m_knownCameras.insert(camera.model + "\n" + camera.port);
}

void DeviceWatch::WatchUsb() {
    // The bus folders (001, 002, ...) get the device nodes; a new bus is a new folder.
    m_usb->AddFolder(m_usbFolder);
    if (DIR* dir = ::opendir(m_usbFolder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.')
                m_usb->AddFolder(m_usbFolder + "/" + entry->d_name);
        ::closedir(dir);
    }
}

std::vector<DeviceArrival> DeviceWatch::Take() {
    std::vector<DeviceArrival> arrived;
    const bool mountsChanged = m_mounts.Changed();
    bool usbChanged = false;
    if (m_usb) {
        std::vector<InotifyEvent> events;
        usbChanged = m_usb->Read(events);
        // A new folder is a new bus, which needs its own watch before device nodes in it can be
        // noticed.
        for (const InotifyEvent& event : events)
            if ((event.mask & IN_ISDIR) && !event.name.empty())
                WatchUsb();
    }
    if (mountsChanged || m_firstLook) {
        std::set<std::string> now;
        for (const std::string& card : m_cards()) {
            now.insert(card);
            if (!m_firstLook && !m_knownCards.contains(card))
                arrived.push_back({card, {}});
        }
        // Replaced, not added to, so a card that was removed is forgotten and is reported again
        // when it returns.
        m_knownCards = std::move(now);
    }
    if (usbChanged || m_firstLook) {
        std::set<std::string> now;
        for (const DetectedCamera& camera : m_detect()) {
            // The port tells two cameras of one model apart; the same camera on another port
            // counts as new.
            const std::string key = camera.model + "\n" + camera.port;
            now.insert(key);
            if (!m_firstLook && !m_knownCameras.contains(key))
                arrived.push_back({{}, camera});
        }
        m_knownCameras = std::move(now);
    }
    m_firstLook = false;
    return arrived;
}

} // namespace kestrova
