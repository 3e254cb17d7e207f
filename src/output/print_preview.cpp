/*
 * Records one page of the layout engine into a QPicture and replays it scaled into the preview
 * box. PreviewRenderer keeps two pictures: the one being recorded and the one shown, which is
 * replaced only by a complete recording. Start records on a thread and Finish collects the result,
 * while RenderNow does both on the calling thread.
 */
#include "output/print_preview.h"

#include <QPainter>

#include <algorithm>

namespace kestrova {

bool RecordPage(LayoutEngine& engine, int page, QPicture& picture) {
    engine.PageSettings(page > 0 ? page - 1 : 0, page);
    // Read only after PageSettings, so that the offsets and sheet size belong to this page.
    const PageMetrics& m = engine.Current().page;
    QPainter painter(&picture);
    painter.translate(m.offsetX, m.offsetY);
    engine.BeginPage(page, painter);
    const bool done = engine.DrawPage(page, painter);
    engine.EndPage(page, painter);
    // The recording is complete only once the painter has ended. The explicit frame then makes the
    // blank margins count as part of the sheet.
    painter.end();
    picture.setBoundingRect(QRect(0, 0, m.physicalWidth, m.physicalHeight));
    return done;
}

void PreviewRenderer::Start(LayoutEngine& engine, int page, std::function<void()> finished) {
    // Stop may leave a cancel request on the engine, so the request is cleared afterwards; in the
    // other order the new recording would start out cancelled.
    Stop(&engine);
    engine.ClearCancel();
    m_page = page;
    m_pending = std::make_unique<QPicture>();
    m_pendingDone = false;
    m_done.store(false);
    // The thread draws through this raw pointer while m_pending keeps ownership, so m_pending must
    // not be reset or moved before the join.
    QPicture* target = m_pending.get();
    m_thread = std::thread([this, &engine, page, target, finished = std::move(finished)] {
        const bool recorded = RecordPage(engine, page, *target);
        // A plain bool is enough here, because Finish reads it only after joining the thread.
        m_pendingDone = recorded;
        m_done.store(true);
        // Last: whoever acts on the notice may join this thread and take the picture.
        if (recorded && finished)
            finished();
    });
}

void PreviewRenderer::Stop(LayoutEngine* engine) {
    if (!m_thread.joinable())
        return;
    if (engine != nullptr)
        engine->RequestCancel();
    // Without an engine no cancel is requested, so this waits until the page is fully drawn. The
    // finished callback must not call Stop or Finish itself, since a thread cannot join itself.
    m_thread.join();
    m_pending.reset();
}

bool PreviewRenderer::Finish() {
    if (m_thread.joinable())
        m_thread.join();
    // A second call also ends here, because the first one moved m_pending away.
    if (!m_pending || !m_pendingDone) {
        m_pending.reset();
        return false;
    }
    m_shown = std::move(m_pending);
    return true;
}

bool PreviewRenderer::RenderNow(LayoutEngine& engine, int page) {
    Stop(&engine);
    engine.ClearCancel();
    auto picture = std::make_unique<QPicture>();
    if (!RecordPage(engine, page, *picture))
        return false;
    // Page and picture change together after success, so a cancel leaves both as they were.
    m_page = page;
    m_shown = std::move(picture);
    return true;
}

QRect PreviewSheetRect(const QRect& box, int sheetWidth, int sheetHeight) {
    const QRect inner = box.adjusted(10, 10, -9, -9);
    if (sheetWidth <= 0 || sheetHeight <= 0 || inner.width() <= 0 || inner.height() <= 0)
        return inner;
    // The tighter direction sets the scale: a sheet of 800 x 1000 in an inner area of 500 x 500
    // gets min(0.625, 0.5) = 0.5, so it becomes 400 x 500 with 50 spare at either side.
    const double s = std::min(static_cast<double>(inner.width()) / sheetWidth,
                              static_cast<double>(inner.height()) / sheetHeight);
    const int w = std::max(1, static_cast<int>(sheetWidth * s));
    const int h = std::max(1, static_cast<int>(sheetHeight * s));
    return QRect(inner.left() + (inner.width() - w) / 2, inner.top() + (inner.height() - h) / 2, w,
                 h);
}

void DrawPreviewBox(QPainter& painter, const QRect& box, const PreviewView& view) {
    painter.save();
    const QRect inner = box.adjusted(10, 10, -9, -9);
    if (view.rendering) {
        painter.setPen(Qt::black);
        painter.drawText(inner, Qt::AlignCenter,
                         QString::fromUtf8(LoadString(kGeneratingPreviewText)));
        painter.restore();
        return;
    }
    const QRect sheet = PreviewSheetRect(box, view.sheetWidth, view.sheetHeight);
    constexpr int kShadow = 4;
    painter.fillRect(sheet.translated(kShadow, kShadow), QColor(96, 96, 96));
    painter.fillRect(sheet, Qt::white);
    if (view.pageCount == 0) {
        painter.setPen(Qt::black);
        painter.drawText(sheet, Qt::AlignCenter | Qt::TextWordWrap,
                         QString::fromUtf8(LoadString(kPhotosDontFitText)));
    } else if (view.picture != nullptr && view.sheetWidth > 0 && view.sheetHeight > 0) {
        // The clip is set in box coordinates, so it must come before the translate and scale that
        // map printer pixels onto the sheet.
        painter.setClipRect(sheet);
        painter.translate(sheet.topLeft());
        painter.scale(static_cast<double>(sheet.width()) / view.sheetWidth,
                      static_cast<double>(sheet.height()) / view.sheetHeight);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawPicture(0, 0, *view.picture);
    }
    painter.restore();
}

} // namespace kestrova
