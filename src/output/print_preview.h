#pragma once
// The print preview: a page of the layout engine recorded into a QPicture (on a background
// thread, or at once on the caller's) and replayed scaled into the dialog's preview box.
//
// Thread contract: one rendering at a time. Start() runs the engine on a new thread; the
// owner must not touch the engine until Stop() or Finish() has joined it. The finished
// notice is given on the rendering thread after the rendering has marked itself done, so
// an owner that passes it to its own thread and checks Done() there always finds it set;
// it then calls Finish().

#include "app/string_table.h"
#include "output/layout_engine.h"

#include <QPicture>
#include <QRect>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class QPainter;

namespace kestrova {

inline constexpr int kGeneratingPreviewText = 21528;
inline constexpr int kPhotosDontFitText = 21529;

// Records page `page` of `engine` as the printer would print it: the page's own settings
// taken first; the picture's frame is the physical sheet in printer pixels, the printable
// area at its offsets. False when a cancel stopped the drawing.
bool RecordPage(LayoutEngine& engine, int page, QPicture& picture);

class PreviewRenderer {
public:
    PreviewRenderer() = default;
    ~PreviewRenderer() { Stop(nullptr); }
    PreviewRenderer(const PreviewRenderer&) = delete;
    PreviewRenderer& operator=(const PreviewRenderer&) = delete;

    // Starts recording `page` on a new thread (after stopping any running one). The
    // engine's cancel request is cleared first. `finished` (may be empty) is called on the
    // rendering thread when the page has been recorded without a cancel, after Done()
    // has become true.
    void Start(LayoutEngine& engine, int page, std::function<void()> finished = {});
    // Requests cancel on `engine` (when given) and waits for the thread.
    void Stop(LayoutEngine* engine);
    // Waits for the thread and takes its picture as the one shown; false when it was
    // cancelled (the picture shown stays).
    bool Finish();
    // Records `page` at once on the calling thread (moving with "<" and ">").
    bool RenderNow(LayoutEngine& engine, int page);

    bool Running() const { return m_thread.joinable(); }
    // Whether the running rendering has finished drawing (its thread is about to end).
    bool Done() const { return m_done.load(); }
    // The last finished recording; null before the first.
    const QPicture* Picture() const { return m_shown.get(); }
    int Page() const { return m_page; }

private:
    std::thread m_thread;
    std::unique_ptr<QPicture> m_pending;
    std::unique_ptr<QPicture> m_shown;
    bool m_pendingDone = false;
    std::atomic<bool> m_done{false};
    int m_page = 0;
};

// What the preview box shows.
struct PreviewView {
    bool rendering = false; // "Generating preview..."
    int pageCount = 0;      // 0: "Photos don't fit on page"
    const QPicture* picture = nullptr;
    int sheetWidth = 0; // the physical sheet in printer pixels
    int sheetHeight = 0;
};

// Draws the preview box `box` (screen pixels): inset 10 at left and top, 9 at right and
// bottom; the sheet fitted keeping its proportions, centred across the spare direction,
// white with a shadow along its right and bottom edges, the recording replayed on it.
void DrawPreviewBox(QPainter& painter, const QRect& box, const PreviewView& view);

// The sheet's rectangle inside the box, as DrawPreviewBox places it.
QRect PreviewSheetRect(const QRect& box, int sheetWidth, int sheetHeight);

} // namespace kestrova
