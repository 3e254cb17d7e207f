#pragma once
// A catalog in a fresh folder with real JPEG photos in it, a scripted message box and a
// host that records what the editing session asked of it.

#include "app/message_dialog.h"
#include "catalog/photo_catalog.h"
#include "imaging/photo_files.h"
#include "photo/edit_session.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <turbojpeg.h>
#include <vector>

namespace kestrova::test {

class ScriptedDialog : public MessageDialog {
public:
    bool Show(const std::string& text, bool withCancel) override {
        shown.push_back(text);
        if (!withCancel)
            return true;
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << text;
            return false;
        }
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::vector<std::string> shown;
    std::deque<bool> answers;
};

class RecordingHost : public EditSessionHost {
public:
    void SetWaitCursor(bool on) override { waitDepth += on ? 1 : -1; }
    void StoreThumbnail(std::int32_t assetId, const PhotoImage& thumbnail) override {
        ++thumbnails;
        lastThumbnailAsset = assetId;
        lastThumbnailSize = thumbnail.Size();
        lastThumbnail = ImageFromView(thumbnail.Kind(), thumbnail.View());
    }
    void TouchThumbnail(std::int32_t assetId) override { touched.push_back(assetId); }
    void WriteInformation(const AssetRef& photo) override { informed.push_back(photo.AssetID()); }
    std::vector<std::uint8_t> StoredThumbnail(std::int32_t) override { return stored; }

    int waitDepth = 0;
    int thumbnails = 0;
    std::int32_t lastThumbnailAsset = -1;
    ImageSize lastThumbnailSize;
    std::unique_ptr<PhotoImage> lastThumbnail;
    std::vector<std::uint8_t> stored; // what the cache holds for every photo
    std::vector<std::int32_t> touched;
    std::vector<std::int32_t> informed;
};

// A smooth, colourful picture (so that edits show) encoded as a baseline JPEG whose sides
// are multiples of 16, so that lossless turns keep every pixel.
inline std::string EncodeTestPhoto(int width, int height, int quality = 90, bool noisy = false) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    unsigned state = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            state = state * 1103515245u + 12345u;
            const int noise = noisy ? static_cast<int>(state >> 25) : 0;
            p[0] = static_cast<unsigned char>((x * 255 / width + noise) & 255);
            p[1] = static_cast<unsigned char>((y * 255 / height + noise) & 255);
            p[2] = static_cast<unsigned char>(((x + y) * 2 + noise) & 255);
        }
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_420, quality,
                0);
    std::string bytes(reinterpret_cast<char*>(jpeg), size);
    tjFree(jpeg);
    tjDestroy(handle);
    return bytes;
}

class EditSessionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(catalog.Open(dir.File("tarnwell.db"))); }

    // Writes `bytes` as a photo in `folder` (default: the test folder) and catalogues it.
    AssetRef AddPhoto(const std::string& name, const std::string& bytes,
                      const std::string& folder = {}) {
        const std::string path = (folder.empty() ? dir.Path().string() : folder) + "/" + name;
        WriteFileBytes(path, bytes);
        return catalog.AddAsset(path, false);
    }

    std::string Bytes(const AssetRef& photo) { return ReadFileBytes(photo.FullPath()); }
    bool Exists(const std::string& path) { return std::filesystem::exists(path); }

    TempDir dir;
    PhotoCatalog catalog;
    ScriptedDialog dialog;
    RecordingHost host;
    EditSession session{catalog, dialog, host};
};

} // namespace kestrova::test
