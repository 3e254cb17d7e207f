#pragma once
// DeviceWatch: tells when a camera, a phone or a memory card appears, so that the program
// can offer to import from it. Cards are mounted volumes with a DCIM folder: the mount
// table's change mark (platform/mounts.h MountTableWatch, POLLPRI on /proc/self/mountinfo)
// says when to look. Cameras and phones are USB devices: a new node under /dev/bus/usb
// (inotify) says when to ask libgphoto2 which cameras there are. Nothing is polled: with no
// change, nothing runs.
//
// Main thread only; Take() blocks on libgphoto2's detection only after a USB change.

#include "platform/gphoto_camera.h"
#include "platform/inotify_watch.h"
#include "platform/mounts.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kestrova {

struct DeviceArrival {
    std::string card;      // a card's mount point; empty for a camera
    DetectedCamera camera; // a camera or phone; model empty for a card
};

class DeviceWatch {
public:
    // `usbFolder`: where USB device nodes appear (tests give their own folder). The devices
    // present at creation are known already and not reported.
    explicit DeviceWatch(std::string usbFolder = "/dev/bus/usb");
    ~DeviceWatch();
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;

    // Marked with POLLPRI when the mount table changes (a notifier of exceptional
    // conditions), and readable when a USB node appears.
    int MountDescriptor() const { return m_mounts.Descriptor(); }
    int UsbDescriptor() const { return m_usb ? m_usb->Descriptor() : -1; }

    // The devices that appeared since the last call (a card mounted, a camera plugged in).
    std::vector<DeviceArrival> Take();

    // Replace how cards are found (tests: any mount with DCIM, not only removable ones) and
    // how cameras are detected; what they find at once is known, not new.
    void SetCardFinder(std::function<std::vector<std::string>()> finder);
    void SetCameraDetector(std::function<std::vector<DetectedCamera>()> detector);

private:
    void WatchUsb();

    std::string m_usbFolder;
    MountTableWatch m_mounts;
    std::unique_ptr<InotifyWatch> m_usb;
    std::function<std::vector<std::string>()> m_cards;
    std::function<std::vector<DetectedCamera>()> m_detect;
    std::set<std::string> m_knownCards;
    std::set<std::string> m_knownCameras; // model and port
    bool m_firstLook = true;
};

} // namespace kestrova
