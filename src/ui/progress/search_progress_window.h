#pragma once
// SearchProgressWindow ("SearchProgressWindow"): the borderless pop-up that an import
// reports to. It shows how far the import is (a bar and the number of photos found), the
// last five thumbnails made, and a "Stop Searching" button; Escape stops the search too
// and any other key takes the stop back. In its splash form it is also the picture shown
// while the program starts.
//
// Threading: Qt paints and reads input on the GUI thread only, so the window cannot have
// a thread of its own. It lives on the GUI thread, and the import runs on the same thread
// in short steps: every SetTotal, Step and IsCancelled lets Qt process pending events (at
// most every kPumpInterval, and at once with a repaint when what the window shows has
// changed), so that the window repaints and Stop and Escape take effect while the import
// works. Meanwhile an application event filter drops the user's input to every other
// window (the import is not re-entered from a menu or a key of the main window); the
// window's own input and a question asked during the import (a modal box) pass. The wait
// cursor shows meanwhile, the arrow over this window.
//
// GUI thread only, except that the cancellation flag may be read anywhere.

#include "discovery/program_startup.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

class QPushButton;

namespace kestrova {

class QtMessageDialog;
class ThumbnailCache;

class SearchProgressWindow final : public QWidget, public StartupProgressWindow {
    Q_OBJECT
public:
    enum class Form {
        Plain,  // 400 x 160, for an import the user started
        Splash, // 400 x 330, with the product's name and version, at start-up
    };

    // Events are processed at most this often while nothing on the window changes.
    static constexpr std::chrono::milliseconds kPumpInterval{30};

    // A hidden window centred on `owner` (on the screen's work area without one). It is
    // shown by ShowNow(), or by the first SetTotal or Step. Starts filtering the input of
    // the other windows at once.
    SearchProgressWindow(Form form, QWidget* owner);
    ~SearchProgressWindow() override;

    // Where Step finds the thumbnails it shows (none: no thumbnails are shown). The cache
    // must outlive the window or be replaced first.
    void UseThumbnailCache(ThumbnailCache* cache) override { m_cache = cache; }

    bool SetTotal(std::int32_t count) override;
    bool Step(std::int32_t index, bool withThumbnail, const AssetRef& photo) override;
    bool IsCancelled() const override;
    // A message box over this window (or over its owner while it is hidden).
    MessageDialog* Owner() override;

    bool IsVisible() const override { return isVisible(); }
    void ShowNow() override;
    // Hides the window and stops filtering input; the window reports nothing more.
    void Stop() override;

    // Whether a search progress window is working (made and not stopped): the import it
    // reports is under way, and a new import must wait for it to end.
    static bool IsAnyWorking() { return s_working > 0; }

    Form WindowForm() const { return m_form; }
    std::int32_t Total() const { return m_total; }
    std::int32_t Index() const { return m_index; }

    // Where things are, in the window's own pixels. The bar's rectangle includes its
    // 1-pixel frame.
    static int Top(Form form) { return form == Form::Splash ? 170 : 0; }
    static QSize WindowSize(Form form);
    static QRect BarRect(Form form);
    static QRect SlotRect(Form form, int slot);
    // The rounded outline: corner rows inset by 7, 5, 4, 3, 2 and 1 pixels.
    static QRegion Outline(QSize size);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Lets Qt process pending events when kPumpInterval has passed (or `now`).
    void Pump(bool now);
    void ShowIfHidden();
    // Stops filtering and gives the cursors back; once.
    void EndWork();
    void Centre();
    bool IsOwnInput(QObject* receiver) const;
    void PaintBar(class QPainter& painter) const;
    QPixmap Background() const;

    Form m_form;
    QPointer<QWidget> m_owner;
    QPushButton* m_stop = nullptr;
    ThumbnailCache* m_cache = nullptr;
    std::unique_ptr<QtMessageDialog> m_messages;
    std::atomic<bool> m_cancelled{false};
    bool m_working = false;
    bool m_arrowCursor = false; // the arrow over this window, above the wait cursor
    bool m_stopped = false;
    std::int32_t m_total = -1;
    std::int32_t m_index = -1;
    std::array<QImage, 5> m_thumbnails;
    int m_nextSlot = 0;
    QElapsedTimer m_sincePump;
    mutable QPixmap m_background;
    static inline int s_working = 0;
};

// The splash form for start-up, hidden.
std::unique_ptr<StartupProgressWindow> MakeStartupProgressWindow();
// The plain form for an import started after start-up, over `owner`; with `showAtOnce`
// it is shown before the first report.
std::unique_ptr<SearchProgressWindow> MakeSearchProgressWindow(QWidget* owner, bool showAtOnce,
                                                               ThumbnailCache* cache = nullptr);

} // namespace kestrova
