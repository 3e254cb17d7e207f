#pragma once
// TransferProgressWindow ("TransferProgressWindow"): the 308 x 193 pop-up of a long
// transfer, an upload to the print service or a copy run. It shows the explanation, the
// count line ("%d photos to upload" / "%d photos to copy") until the first photo, then
// "Photo %d of %d" with the photo's thumbnail and name, a bar for the photo in hand and
// one for the whole run, each with its label, and the stop button when the mode has one.
// The stop button or Escape ask to stop; any other key withdraws an Escape request (not a
// click on the button).
//
// While the window exists its owner's window is disabled (so the photos being sent cannot
// change) and the arrow cursor shows over the caller's wait cursor; afterwards the owner's
// keyboard focus is where it was before. The caller's thread is the GUI thread: each call
// repaints what changed and lets Qt run pending events, so that the window repaints and
// its button works between the caller's steps.
//
// GUI thread only.

#include "app/transfer_progress.h"

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <string>

class QPushButton;

namespace kestrova {

class ThumbnailCache;

// The texts of one mode.
struct TransferTexts {
    std::string caption;         // the window's title
    std::string explanation;     // shown at the top
    std::string stopLabel;       // the stop button's label; empty: no stop button
    std::string countFormat;     // "%d photos to upload"
    std::string photoBarLabel;   // "Uploading photo..."
    std::string overallBarLabel; // "Overall progress..."

    // An upload: the three parts of string 5106 as the upload job splits them.
    static TransferTexts Upload(std::string caption, std::string explanation,
                                std::string stopLabel);
    // A copy run: "Copying photos", "Copying photos, please wait...", no stop button.
    static TransferTexts Copy();
};

class TransferProgressWindow final : public QWidget, public TransferProgress {
    Q_OBJECT
public:
    static constexpr int kWidth = 308;
    static constexpr int kHeight = 193;

    // Shown at once, centred on `owner`'s window, which is disabled until the window is
    // destroyed. `cache` (may be null: no thumbnails) must outlive the window.
    TransferProgressWindow(QWidget* owner, TransferTexts texts, ThumbnailCache* cache);
    ~TransferProgressWindow() override;

    // TransferProgress
    bool SetPhotoCount(int count) override;
    bool BeginPhoto(int index, const TransferPhoto& photo) override;
    bool SetPhotoPercent(int percent) override;
    bool IsCancelled() override;

    const TransferTexts& Texts() const { return m_texts; }
    QPushButton* StopButton() const { return m_stop; }
    // What the window shows, for tests and tools.
    std::string StatusLine() const;
    const std::string& PhotoName() const { return m_name; }
    int PhotoPercent() const { return m_photoPercent; }
    int OverallPercent() const { return m_overallPercent; }

    // The bars' rectangles (frame included), in the window's pixels.
    static QRect PhotoBarRect();
    static QRect OverallBarRect();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Pump();

    TransferTexts m_texts;
    ThumbnailCache* m_cache;
    QPointer<QWidget> m_ownerWindow;
    bool m_ownerWasEnabled = false;
    QPointer<QWidget> m_ownerFocus; // where the owner's keys went before it was disabled
    QPushButton* m_stop = nullptr;
    bool m_stopClicked = false;
    bool m_escape = false;
    int m_count = 0;
    int m_index = -1; // -1: no photo in hand yet
    std::string m_name;
    QImage m_thumbnail;
    QPixmap m_panel;
    int m_photoPercent = 0;
    int m_overallPercent = 0;
};

} // namespace kestrova
