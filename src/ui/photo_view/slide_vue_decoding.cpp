// SlideVue: the picture's decoding. The thumbnail shows at once; the view's decode (at the
// screen's pixels) replaces it, and a full-size one follows for a closer look. Each runs on
// a thread of its own and answers by serial, so a late answer for a photo left is dropped.

#include "ui/photo_view/slide_vue.h"

#include "catalog/photo_set.h"
#include "catalog/thumbnail_cache.h"

#include <cmath>

namespace kestrova {

QSize SlideVue::DecodeBox() const {
    int w = m_fullScreen ? width() : width() - kAreaInsetLeft - kAreaInsetRight;
    int h = m_fullScreen ? height() : height() - kAreaInsetTop - kAreaInsetBottom;
    if (w < 64 || h < 64) {
        // Not laid out yet: decode for the window the view will most likely fill.
        w = 1920;
        h = 1080;
    }
    // The eighth that covers the fitted picture in device pixels.
    const double ratio = PixelRatio();
    return {static_cast<int>(std::ceil(w * ratio)), static_cast<int>(std::ceil(h * ratio))};
}

void SlideVue::Retire(Decode& job) {
    if (job.Running())
        m_retired.push_back(std::move(job.result));
    job = Decode{};
}

void SlideVue::StartDecode(Decode& job, const std::string& path) {
    Retire(job);
    const QSize box = DecodeBox();
    m_session.SetViewSize(box.width(), box.height());
    job.path = path;
    job.width = box.width();
    job.height = box.height();
    job.serial = ++m_serial;
    const int serial = job.serial;
    job.result = DecodeForView(
        {path, box.width(), box.height(), width(), height(), m_fullScreen, PixelRatio()},
        [this, serial] {
            QMetaObject::invokeMethod(
                this, [this, serial] { TakeDecoded(serial); }, Qt::QueuedConnection);
        });
}

void SlideVue::StartFullDecode() {
    if (m_fullDecode.Running() || !m_photo.IsValid() || m_decodeFailed ||
        m_session.State().fullResolution)
        return;
    const std::string path = m_photo.FullPath();
    m_fullDecode.path = path;
    m_fullDecode.serial = ++m_serial;
    const int serial = m_fullDecode.serial;
    ViewDecodeRequest request{path, 0, 0, width(), height(), m_fullScreen, PixelRatio()};
    request.scaleForView = false; // shown in parts, as large as it is
    m_fullDecode.result = DecodeForView(std::move(request), [this, serial] {
        QMetaObject::invokeMethod(
            this, [this, serial] { TakeFullDecoded(serial); }, Qt::QueuedConnection);
    });
}

void SlideVue::TakeFullDecoded(int serial) {
    if (!m_fullDecode.Running() || m_fullDecode.serial != serial)
        return;
    if (m_fullDecode.result.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready)
        return;
    ViewPicture decoded = m_fullDecode.result.get();
    m_fullDecode = Decode{};
    if (!decoded.image)
        return; // the picture held stays; edits load the full size as they always do
    // Kept by the session, which would load it for an edit anyway; a picture that has not
    // arrived yet is then not needed.
    const bool taken = m_session.State().image ? m_session.AdoptFullSize(std::move(decoded.image))
                                               : m_session.AdoptPicture(std::move(decoded.image));
    if (!taken)
        return;
    m_fileSize = m_session.FullSize();
    m_thumbnailPicture = QImage();
    m_zoomScaled = QImage();
    m_zoomScaledFrom = nullptr;
    const ImageSize full = m_session.FullSize();
    m_host.PictureLoaded(full.width, full.height);
    RefreshButtons();
    update();
}

bool SlideVue::WaitForFullSize() {
    if (m_fullDecode.Running()) {
        const int serial = m_fullDecode.serial;
        m_fullDecode.result.wait();
        TakeFullDecoded(serial);
    }
    return m_session.State().fullResolution;
}

void SlideVue::TakeDecoded(int serial) {
    std::erase_if(m_retired, [](std::future<ViewPicture>& f) {
        return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    if (!m_decode.Running() || m_decode.serial != serial)
        return;
    if (m_decode.result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        // The thread has posted its report and is returning: wait for the picture unless
        // this report came ahead of a decode that is still working.
        if (m_decode.result.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready)
            return;
    }
    ViewPicture decoded = m_decode.result.get();
    m_decode = Decode{};
    if (m_session.State().fullResolution && m_session.State().image) {
        // The full-size picture a zoom asked for came first: nothing smaller is needed.
        m_decodeFailed = false;
        return;
    }
    if (decoded.image && m_session.AdoptPicture(std::move(decoded.image))) {
        const ImageSize full = m_session.FullSize();
        m_fileSize = full;
        PictureChanged(std::move(decoded.scaled));
        m_host.PictureLoaded(full.width, full.height);
    } else if (!m_session.State().image) {
        m_decodeFailed = true;
        m_thumbnailPicture = QImage();
        Relayout();
        update();
    }
}

bool SlideVue::WaitForPicture() {
    if (m_decode.Running()) {
        const int serial = m_decode.serial;
        m_decode.result.wait();
        TakeDecoded(serial);
    }
    return m_session.State().image != nullptr;
}

void SlideVue::Prefetch(const AssetRef& previous, const AssetRef& shown) {
    const PhotoSet& set = m_host.StripSet();
    if (!set.IsValid() || !shown.IsValid())
        return;
    const std::int32_t at = set.IndexOf(shown.AssetID());
    if (at < 0)
        return;
    const std::int32_t from = previous.IsValid() ? set.IndexOf(previous.AssetID()) : -1;
    const int direction = (from >= 0 && from > at) ? -1 : 1;
    const std::int32_t next = at + direction;
    if (next < 0 || next >= set.Count())
        return;
    const AssetRef ahead = set.AssetAt(next);
    if (!ahead.IsValid())
        return;
    const std::string path = ahead.FullPath();
    if (m_prefetch.Running() && m_prefetch.path == path)
        return;
    StartDecode(m_prefetch, path);
}

void SlideVue::LoadThumbnailPicture() {
    m_thumbnailPicture = QImage();
    if (m_thumbnails == nullptr || !m_thumbnails->IsOpen() || !m_photo.IsValid())
        return;
    try {
        const std::vector<std::uint8_t> bytes = m_thumbnails->GetEncoded(m_photo.AssetID());
        if (!bytes.empty())
            m_thumbnailPicture.loadFromData(bytes.data(), static_cast<int>(bytes.size()), "JPEG");
    } catch (const std::exception&) {
        // Nothing stands in; the picture comes when it is decoded.
    }
}

void SlideVue::PictureChanged(QImage scaled) {
    const PhotoImage* image = m_session.State().image.get();
    m_scaled = std::move(scaled);
    if (image != nullptr) {
        m_thumbnailPicture = QImage();
        m_fileSize = m_session.FullSize();
    }
    Relayout();
    update();
}

} // namespace kestrova
