// SlideVue: drawing the picture, its shadow, the crop mask and the notes over it, whole or
// looked at closely.

#include "ui/photo_view/slide_vue.h"

#include "app/diagnostic_log.h"
#include "app/string_table.h"
#include "output/borrowed_image.h"
#include "ui/label_text.h"
#include "ui/photo_view/view_buttons.h"
#include "ui/program_palette.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kestrova {

namespace {

QColor NormalBackground() {
    return QColor(221, 222, 225);
}

} // namespace

// --- Drawing

QRect SlideVue::ShownMaskRect() const {
    const PictureLayout layout = Layout();
    if (layout.empty || m_mask.IsEmpty())
        return {};
    const double s = layout.fileScale;
    const int left = layout.x + static_cast<int>(std::lround(m_mask.left * s));
    const int top = layout.y + static_cast<int>(std::lround(m_mask.top * s));
    const int right = layout.x + static_cast<int>(std::lround(m_mask.right * s));
    const int bottom = layout.y + static_cast<int>(std::lround(m_mask.bottom * s));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

void SlideVue::DrawShadow(QPainter& painter, const PictureLayout& l) {
    if (m_shadow.devicePixelRatio() != PixelRatio())
        m_shadow = MakeShadowPieces(PixelRatio());
    const int n = kShadowSize;
    // Pieces in device pixels of the shadow picture.
    const qreal r = m_shadow.devicePixelRatio();
    auto piece = [&](int index) { return QRectF(index * n * r, 0, n * r, n * r); };
    painter.drawImage(QRect(l.x, l.y + l.height, n, n), m_shadow, piece(0));
    if (l.width > n)
        painter.drawImage(QRect(l.x + n, l.y + l.height, l.width - n, n), m_shadow, piece(1));
    painter.drawImage(QRect(l.x + l.width, l.y + l.height, n, n), m_shadow, piece(2));
    if (l.height > n)
        painter.drawImage(QRect(l.x + l.width, l.y + n, n, l.height - n), m_shadow, piece(3));
    painter.drawImage(QRect(l.x + l.width, l.y, n, n), m_shadow, piece(4));
}

void SlideVue::DrawMask(QPainter& painter, const PictureLayout& l) const {
    const QRect inside = ShownMaskRect();
    if (inside.isEmpty())
        return;
    const QRect picture(l.x, l.y, l.width, l.height);
    QRegion outside(picture);
    outside -= QRegion(inside);
    painter.save();
    painter.setClipRegion(outside);
    painter.fillRect(picture, QColor(0, 0, 0, 128));
    painter.restore();
    painter.setPen(QPen(ProgramPalette::Accent(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(inside);
    painter.setBrush(ProgramPalette::Light());
    painter.setPen(QPen(ProgramPalette::Slate(), 1));
    const int cx = inside.center().x();
    const int cy = inside.center().y();
    const QPoint handles[] = {inside.topLeft(),      {cx, inside.top()},   inside.topRight(),
                              {inside.left(), cy},   {inside.right(), cy}, inside.bottomLeft(),
                              {cx, inside.bottom()}, inside.bottomRight()};
    for (const QPoint& h : handles)
        painter.drawRect(QRect(h.x() - 3, h.y() - 3, 6, 6));
}

void SlideVue::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor background = m_fullScreen ? QColor(Qt::black) : NormalBackground();
    const PictureLayout layout = Layout();
    const PhotoImage* image = m_session.State().image.get();
    if (layout.empty || (image == nullptr && m_thumbnailPicture.isNull())) {
        painter.fillRect(rect(), background);
        const bool decoding = m_photo.IsValid() && m_decode.Running();
        if (decoding)
            return;
        painter.setPen(m_fullScreen ? NormalBackground() : QColor(Qt::black));
        const int text = m_photo.IsValid() ? 236 : 5078;
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, Text(LoadString(text)));
        return;
    }
    if (m_zoom.on) {
        PaintZoomed(painter, layout, background);
    } else {
        // Made with a device pixel for each of the screen's, drawn one to one.
        const QSize device = DeviceSize(layout);
        if (m_scaled.isNull() || m_scaled.size() != device) {
            m_scaled = image != nullptr ? ScaledForScreen(*image, device.width(), device.height())
                                        : m_thumbnailPicture.scaled(device, Qt::IgnoreAspectRatio,
                                                                    Qt::SmoothTransformation);
            m_scaled.setDevicePixelRatio(PixelRatio());
        }
        // The picture is opaque and covers its rectangle: only the rest is filled, which
        // halves what the first paint of a large picture writes.
        const QRect picture(layout.x, layout.y, layout.width, layout.height);
        QRegion around(rect());
        if (!m_scaled.isNull())
            around -= picture;
        for (const QRect& part : around)
            painter.fillRect(part, background);
        if (!m_fullScreen)
            DrawShadow(painter, layout);
        painter.drawImage(QRectF(picture), m_scaled);
    }
    if (!m_notice.isEmpty()) {
        // One line in a box at the top of the picture, clear of the button bar below it
        // (of the whole picture's place, however closely it is looked at).
        const PictureLayout place = m_zoom.on ? FittedLayout() : layout;
        const QFontMetrics metrics(font());
        const int width = std::min(metrics.horizontalAdvance(m_notice) + 16, place.width);
        const QRect box(place.x + (place.width - width) / 2, place.y + 6, width,
                        metrics.height() + 8);
        painter.fillRect(box, QColor(255, 255, 255, 230));
        painter.setPen(QColor(Qt::black));
        painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine,
                         metrics.elidedText(m_notice, Qt::ElideMiddle, box.width() - 8));
    }
    if (m_session.State().maskMode)
        DrawMask(painter, layout);
    if (image != nullptr && !m_shownLogged) {
        m_shownLogged = true;
        const QSize device = DeviceSize(layout);
        WriteLog("Photo shown: %s (%dx%d device pixels)\n", m_photo.FullPath().c_str(),
                 device.width(), device.height());
    }
    if (m_zoom.on && image != nullptr && m_session.State().fullResolution && !m_fullShownLogged) {
        m_fullShownLogged = true;
        WriteLog("Photo shown at full size: %s\n", m_photo.FullPath().c_str());
    }
    if (m_prefetchWaiting && image != nullptr) {
        // The shown photo had the machine to itself until it was drawn; now the next one
        // is decoded ahead.
        m_prefetchWaiting = false;
        QMetaObject::invokeMethod(
            this, [this] { Prefetch(m_cameFrom, m_photo); }, Qt::QueuedConnection);
    }
}

void SlideVue::PaintZoomed(QPainter& painter, const PictureLayout& layout,
                           const QColor& background) {
    const PictureArea area = AreaOf(width(), height(), m_fullScreen);
    const QRect picture(layout.x, layout.y, layout.width, layout.height);
    const QRect visible = picture & QRect(area.x, area.y, area.width, area.height);
    QRegion around(rect());
    around -= visible;
    for (const QRect& part : around)
        painter.fillRect(part, background);
    if (visible.isEmpty())
        return;
    const PhotoImage* image = m_session.State().image.get();
    const double ratio = PixelRatio();
    // Device pixels per pixel of the picture held (the full-size one, or what is held
    // until it comes).
    const double held = layout.scale * ratio;
    painter.save();
    painter.setClipRect(visible);
    if (image != nullptr && held < 1 - 1e-6) {
        // Smaller than the picture held: the whole picture averaged down once for this
        // scale, then shown in parts as it is dragged.
        if (m_zoomScaled.isNull() || m_zoomScaledFrom != image || m_zoomScaledScale != held) {
            const QSize device = DeviceSizeOf(layout.width, layout.height, ratio);
            m_zoomScaled = ScaledForScreen(*image, device.width(), device.height());
            m_zoomScaled.setDevicePixelRatio(ratio);
            m_zoomScaledFrom = image;
            m_zoomScaledScale = held;
        }
        painter.drawImage(QRectF(picture), m_zoomScaled);
    } else {
        // Only the visible pixels are taken from the picture held: at 100 % one device
        // pixel each; larger, each pixel a square (smoothed while a smaller picture stands
        // in for the full-size one).
        const double s = layout.scale;
        const QRect source = QRectF((visible.x() - layout.x) / s, (visible.y() - layout.y) / s,
                                    visible.width() / s, visible.height() / s)
                                 .toAlignedRect();
        const QRectF target(layout.x + source.x() * s, layout.y + source.y() * s,
                            source.width() * s, source.height() * s);
        QImage part;
        if (image != nullptr) {
            part = BorrowedImage(image->View()).copy(source);
            if (!m_session.State().fullResolution) {
                // Enlarged smoothly, from the screen's own format (the cheaper way).
                part = part.convertToFormat(QImage::Format_RGB32);
                painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            }
        } else {
            // The thumbnail, until the picture comes: its pixels are larger still.
            const double t = static_cast<double>(m_thumbnailPicture.width()) / m_fileSize.width;
            const QRect thumb =
                QRectF(source.x() * t, source.y() * t, source.width() * t, source.height() * t)
                    .toAlignedRect();
            part = m_thumbnailPicture.copy(thumb);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter.drawImage(QRectF(layout.x + thumb.x() / t * s, layout.y + thumb.y() / t * s,
                                     thumb.width() / t * s, thumb.height() / t * s),
                              part);
            part = QImage();
        }
        if (!part.isNull())
            painter.drawImage(target, part);
    }
    painter.restore();
}

} // namespace kestrova
