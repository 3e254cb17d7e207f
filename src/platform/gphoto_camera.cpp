/*
 * Finds the cameras libgphoto2 can see and, for one of them, opens a session to list, download,
 * preview and delete its files. Detection is separate from a session: it uses a context of its own
 * and yields the model and port pairs from which a session is built. The constructor binds model,
 * then port, then connects, and the file operations share the resulting camera and context. Paths
 * go from the listing back into the other calls as folder plus name. Library error codes become
 * exceptions through one helper, except in detection and previews, which return nothing instead.
 */
#include "platform/gphoto_camera.h"

#include "platform/library_leaks.h"

#include <gphoto2/gphoto2.h>

#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <mutex>
#include <stdexcept>
#include <string>

namespace kestrova {

// The session's two library objects. They are held in a member that is complete before the
// constructor body runs, so a constructor that throws half-way still releases whatever was made;
// the null checks cover the rest.
struct GphotoCamera::Handles {
    GPContext* context = nullptr;
    ::Camera* camera = nullptr;
    ~Handles() {
        // The camera goes before the context, because gp_camera_exit still needs it.
        if (camera) {
            gp_camera_exit(camera, context);
            gp_camera_unref(camera);
        }
        if (context)
            gp_context_unref(context);
    }
};

namespace {

// A CameraList that frees itself.
struct List {
    CameraList* list = nullptr;
    List() { gp_list_new(&list); }
    ~List() { gp_list_free(list); }
    List(const List&) = delete;
    List& operator=(const List&) = delete;
};

// A CameraFile that frees itself.
struct File {
    // The file object owns the bytes it hands out, so callers must copy them before this goes out
    // of scope.
    CameraFile* file = nullptr;
    File() { gp_file_new(&file); }
    ~File() { gp_file_unref(file); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
};

// libgphoto2 opens its drivers (a library per camera family and per port kind) for every
// detection and every camera, and closes them again, which costs a tenth of a second each
// time and leaves memory of theirs behind (the USB driver's device lists). Opened once here
// and kept for the life of the process, they are found loaded by every later open.
void KeepDriversLoaded() {
    // Threads arriving together wait here until the first has finished loading.
    static std::once_flag once;
    std::call_once(once, [] {
        // libgphoto2 reads the same two variables, so an override loads the drivers the library
        // itself will use.
        const char* camlibs = std::getenv("CAMLIBS");
        const char* iolibs = std::getenv("IOLIBS");
        for (const char* folder : {camlibs ? camlibs : KESTROVA_GPHOTO2_CAMLIBS,
                                   iolibs ? iolibs : KESTROVA_GPHOTO2_IOLIBS}) {
            DIR* dir = ::opendir(folder);
            if (!dir)
                continue;
            while (const dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                // For "usb1.so" (7 characters) the comparison starts at 4 and matches; "usb1.so.1"
                // does not. RTLD_NODELETE keeps the library mapped, so its handle need not be
                // stored.
                if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0)
                    ::dlopen((std::string(folder) + "/" + name).c_str(), RTLD_LAZY | RTLD_NODELETE);
            }
            ::closedir(dir);
        }
    });
}

} // namespace

std::vector<DetectedCamera> GphotoCamera::Detect() {
    KeepDriversLoaded();
    std::vector<DetectedCamera> found;
    GPContext* context = gp_context_new();
    List list;
    int detected = GP_OK;
    {
        // libgphoto2 2.5.30 keeps a few bytes for every camera model it knows once it has
        // looked for cameras on the ports (about 22 KB, never freed, in port libraries it has
        // unloaded by the time the leak check runs, so no suppression can name them).
        LibraryLeaksIgnored library;
        detected = gp_camera_autodetect(list.list, context);
    }
    // A failed detection gives an empty list, just as when no camera is connected.
    if (detected >= GP_OK) {
        for (int i = 0, count = gp_list_count(list.list); i < count; ++i) {
            const char* model = nullptr;
            const char* port = nullptr;
            gp_list_get_name(list.list, i, &model);
            gp_list_get_value(list.list, i, &port);
            if (model && port)
                found.push_back({model, port});
        }
    }
    gp_context_unref(context);
    return found;
}

GphotoCamera::GphotoCamera(const DetectedCamera& camera)
    : m_camera(camera), m_handles(std::make_unique<Handles>()) {
    KeepDriversLoaded();
    m_handles->context = gp_context_new();
    int rc = gp_camera_new(&m_handles->camera);
    if (rc < GP_OK)
        Fail("cannot be opened", rc);

    CameraAbilitiesList* abilitiesList = nullptr;
    gp_abilities_list_new(&abilitiesList);
    gp_abilities_list_load(abilitiesList, m_handles->context);
    const int model = gp_abilities_list_lookup_model(abilitiesList, camera.model.c_str());
    CameraAbilities abilities{};
    if (model >= GP_OK)
        gp_abilities_list_get_abilities(abilitiesList, model, &abilities);
    // Freed before the result is checked, since Fail throws and would skip it. The abilities were
    // copied out by value and stay usable.
    gp_abilities_list_free(abilitiesList);
    if (model < GP_OK)
        Fail("is a model libgphoto2 does not know", model);
    gp_camera_set_abilities(m_handles->camera, abilities);

    GPPortInfoList* ports = nullptr;
    gp_port_info_list_new(&ports);
    {
        LibraryLeaksIgnored library; // as when cameras are detected
        gp_port_info_list_load(ports);
    }
    const int port = gp_port_info_list_lookup_path(ports, camera.port.c_str());
    GPPortInfo info{};
    if (port >= GP_OK)
        gp_port_info_list_get_info(ports, port, &info);
    // The port info belongs to the list, so it must be handed to the camera before the list is
    // freed.
    if (port >= GP_OK)
        rc = gp_camera_set_port_info(m_handles->camera, info);
    gp_port_info_list_free(ports);
    // The port is tested first: when it is unknown, rc still holds the success of gp_camera_new.
    if (port < GP_OK)
        Fail("is on a port libgphoto2 does not know", port);
    if (rc < GP_OK)
        Fail("cannot be opened", rc);
    {
        LibraryLeaksIgnored library;
        rc = gp_camera_init(m_handles->camera, m_handles->context);
    }
    if (rc < GP_OK)
        Fail("cannot be opened", rc);
}

// Defined here, where Handles is a complete type, as the unique_ptr's deleter requires.
GphotoCamera::~GphotoCamera() = default;

std::string GphotoCamera::Name() const {
    return m_camera.model + " (" + m_camera.port + ")";
}

// Never returns, and callers rely on that to stop. The text reads like "Model (usb:001,004) cannot
// be opened: " followed by the library's reason.
void GphotoCamera::Fail(const std::string& what, int code) const {
    throw std::runtime_error(Name() + " " + what + ": " + gp_result_as_string(code));
}

// Walks the folders with an explicit stack instead of recursion. If "/" holds A and B, B is pushed
// before A, so A and everything below it are listed before B. One folder that cannot be listed
// fails the whole walk.
std::vector<CameraFileEntry> GphotoCamera::ListFiles() {
    std::vector<CameraFileEntry> files;
    std::vector<std::string> folders{"/"};
    while (!folders.empty()) {
        const std::string folder = std::move(folders.back());
        folders.pop_back();
        {
            List names;
            const int rc = gp_camera_folder_list_files(m_handles->camera, folder.c_str(),
                                                       names.list, m_handles->context);
            if (rc < GP_OK)
                Fail("could not list " + folder, rc);
            for (int i = 0, count = gp_list_count(names.list); i < count; ++i) {
                const char* name = nullptr;
                gp_list_get_name(names.list, i, &name);
                if (!name)
                    continue;
                CameraFileEntry entry{folder, name};
                CameraFileInfo info{};
                // A file whose details cannot be read is still listed, with its entry's defaults.
                if (gp_camera_file_get_info(m_handles->camera, folder.c_str(), name, &info,
                                            m_handles->context) >= GP_OK) {
                    // The field bits tell which details the camera really supplied; the others
                    // keep their defaults.
                    if (info.file.fields & GP_FILE_INFO_SIZE)
                        entry.size = info.file.size;
                    if (info.file.fields & GP_FILE_INFO_MTIME)
                        entry.modified = info.file.mtime;
                    if (info.file.fields & GP_FILE_INFO_TYPE)
                        entry.mimeType = info.file.type;
                }
                files.push_back(std::move(entry));
                // Reaching the limit ends the whole walk, not just this folder, and returns what
                // was gathered without an error.
                if (files.size() >= kMaxFiles)
                    return files;
            }
        }
        List subfolders;
        const int rc = gp_camera_folder_list_folders(m_handles->camera, folder.c_str(),
                                                     subfolders.list, m_handles->context);
        if (rc < GP_OK)
            Fail("could not list " + folder, rc);
        // Depth first in the camera's order: pushed last first.
        for (int i = gp_list_count(subfolders.list) - 1; i >= 0; --i) {
            const char* name = nullptr;
            gp_list_get_name(subfolders.list, i, &name);
            // The root already ends in a slash: "/" and "DCIM" give "/DCIM", while "/DCIM" and
            // "100" give "/DCIM/100".
            if (name)
                folders.push_back(folder == "/" ? "/" + std::string(name) : folder + "/" + name);
        }
    }
    return files;
}

std::vector<std::uint8_t> GphotoCamera::Read(const CameraFileEntry& entry) {
    File file;
    const int rc = gp_camera_file_get(m_handles->camera, entry.folder.c_str(), entry.name.c_str(),
                                      GP_FILE_TYPE_NORMAL, file.file, m_handles->context);
    if (rc < GP_OK)
        Fail("could not read " + entry.Path(), rc);
    const char* data = nullptr;
    unsigned long size = 0;
    gp_file_get_data_and_size(file.file, &data, &size);
    // The size is known only after the transfer, so this limit bounds the copy made below.
    if (size > kMaxFileBytes)
        throw std::runtime_error(Name() + ": " + entry.Path() + " is too large");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

// Unlike Read, a preview that is missing, unreadable or over the size limit gives an empty vector,
// so callers must test for empty.
std::vector<std::uint8_t> GphotoCamera::Preview(const CameraFileEntry& entry) {
    File file;
    if (gp_camera_file_get(m_handles->camera, entry.folder.c_str(), entry.name.c_str(),
                           GP_FILE_TYPE_PREVIEW, file.file, m_handles->context) < GP_OK)
        return {};
    const char* data = nullptr;
    unsigned long size = 0;
    gp_file_get_data_and_size(file.file, &data, &size);
    if (size > kMaxFileBytes)
        return {};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

// Acts on the camera at once; entries from an earlier ListFiles are not updated.
void GphotoCamera::Delete(const CameraFileEntry& entry) {
    const int rc = gp_camera_file_delete(m_handles->camera, entry.folder.c_str(),
                                         entry.name.c_str(), m_handles->context);
    if (rc < GP_OK)
        Fail("could not delete " + entry.Path(), rc);
}

} // namespace kestrova
