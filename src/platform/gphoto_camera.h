#pragma once
// A thin layer over libgphoto2 for the cameras and phones that speak PTP or MTP (and
// libgphoto2's "Directory Browse" driver, which presents a folder as a camera): finding
// them, listing their files, reading a file or its preview, and deleting a file. What an
// import from a device does with them is decided above, in discovery/device_import.h.
//
// Every call blocks on the device (a USB transfer can take seconds). One thread at a time
// per camera. Failures throw std::runtime_error naming the camera and libgphoto2's reason;
// a camera unplugged half way fails the call in progress and every later one.

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace kestrova {

struct DetectedCamera {
    std::string model; // as libgphoto2 names it ("Canon EOS 40D", "Directory Browse")
    std::string port;  // "usb:001,004", "disk:/media/card"
};

struct CameraFileEntry {
    std::string folder; // on the camera, from "/" ("/DCIM/100CANON")
    std::string name;   // "IMG_0001.JPG"
    std::uint64_t size = 0;
    std::time_t modified = 0; // 0 when the camera does not say
    std::string mimeType;     // as the camera says, may be empty

    std::string Path() const { return folder == "/" ? "/" + name : folder + "/" + name; }
};

class GphotoCamera {
public:
    // The cameras and phones on USB (and other ports libgphoto2 probes) now.
    static std::vector<DetectedCamera> Detect();

    // Opens `model` on `port`. Throws std::runtime_error naming the camera and the reason
    // (unknown model or port, device busy or gone).
    explicit GphotoCamera(const DetectedCamera& camera);
    ~GphotoCamera();
    GphotoCamera(const GphotoCamera&) = delete;
    GphotoCamera& operator=(const GphotoCamera&) = delete;

    const DetectedCamera& Camera() const { return m_camera; }
    // "MODEL (PORT)", for messages.
    std::string Name() const;

    // Every file of the camera, folder by folder from "/", depth first, folders and files
    // in the camera's order. At most kMaxFiles.
    std::vector<CameraFileEntry> ListFiles();
    static constexpr std::size_t kMaxFiles = 200000;

    // The file's bytes (at most kMaxFileBytes, or the call throws).
    std::vector<std::uint8_t> Read(const CameraFileEntry& file);
    static constexpr std::uint64_t kMaxFileBytes = std::uint64_t{8} << 30;
    // The small picture the camera keeps of the file (an Exif thumbnail, a clip's frame);
    // empty when it has none. Never throws for a missing preview.
    std::vector<std::uint8_t> Preview(const CameraFileEntry& file);
    void Delete(const CameraFileEntry& file);

private:
    [[noreturn]] void Fail(const std::string& what, int code) const;
    struct Handles;
    DetectedCamera m_camera;
    std::unique_ptr<Handles> m_handles;
};

} // namespace kestrova
