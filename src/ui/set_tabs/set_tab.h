#pragma once
// SetTab: one photo set tab of the main window ("PrintVue", "EmailVue", "CopyVue",
// "TossedVue"). It shows the photos whose selection flag is set as a grid of catalog
// thumbnails that always fits the window, the selected one framed; selects with the mouse
// and the arrow keys (every other key goes on to the main window); a double click shows
// the photo in the single-photo view. Its button bar carries the tab's commands: Clear One,
// Clear All, Add Recent, Add Strip, and the tab's actions (print and upload, send by email,
// copy; restore and empty the trash).
//
// GUI thread only. Every command blocks on the catalog (and the action on its files).

#include "catalog/catalog_events.h"
#include "ui/window_parts.h"
#include "window_models/set_tab_contents.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QPushButton;

namespace kestrova {

class StripThumbnails;

class MailSender;
class MailTransport;
class MessageDialog;
class ProgramSession;
class TransferProgress;

class SetTab final : public QWidget, public SetTabPart {
public:
    // The tab's buttons: command, and the gap before it in pixels.
    struct ButtonSpec {
        int command;
        int gap;
    };
    static std::vector<ButtonSpec> Buttons(int tabNumber);

    // What the tab's actions reach outside the program; each has the desktop's way when
    // left empty.
    struct Ways {
        // Opens an address in the browser (the email tip's "More Info").
        std::function<bool(const std::string&)> openLink;
        // Shows a folder in the file manager (the end of a copy run).
        std::function<void(const std::string&)> openFolder;
        // Asks for a folder (the copy dialog's "Browse...").
        std::function<std::string(const QString& title, const QString& start)> chooseFolder;
        // The progress window of a copy run.
        std::function<std::unique_ptr<TransferProgress>(QWidget* owner)> copyProgress;
        // Moves a file to the trash (Empty Trash).
        std::function<bool(const std::string&)> trash;
        // Finds the way to the user's mail program (Send Photos).
        std::function<std::unique_ptr<MailTransport>()> mailTransport;
    };

    // `strip` (may be null) is the filmstrip whose current photo the tab follows.
    SetTab(ProgramSession& session, PartsHost& host, StripPart* strip, int tabNumber,
           QWidget* parent = nullptr);
    ~SetTab() override;

    void SetWays(Ways ways);

    // SetTabPart
    QWidget* Widget() override { return this; }
    int TabNumber() const override { return m_contents.Kind().tabNumber; }
    int LabelText() const override { return m_contents.Kind().labelText; }
    std::int32_t Count() const override { return m_contents.Count(); }
    // Thumbnails decoded and scaled to the grid so far (for measurements).
    std::size_t ThumbnailsDrawn() const { return m_thumbnails.size(); }
    void Refresh() override;
    bool Command(int command) override;
    void Toggle(std::int32_t assetId, bool extend) override;
    QWidget* ButtonBar() override { return m_buttonBar; }

    SetTabContents& Contents() { return m_contents; }
    const SetTabGrid& Grid() const { return m_grid; }
    QPushButton* Button(int command) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void MakeButtonBar(QWidget* owner);
    void LayOutButtons();
    void Changed();
    void LayOut();
    const QImage& Thumbnail(std::int32_t assetId);
    void RestoreOne();
    void RestoreAll();
    void EmptyTrash();
    void SendPhotos();
    void CopyPhotos();

    ProgramSession& m_session;
    PartsHost& m_host;
    StripPart* m_strip;
    SetTabContents m_contents;
    SetTabGrid m_grid;
    Ways m_ways;
    QWidget* m_buttonBar = nullptr;
    std::vector<ButtonSpec> m_buttonOrder;
    std::map<int, QPushButton*> m_buttons;
    // The program's messages, with an arrow pointer while they wait for the user.
    std::unique_ptr<MessageDialog> m_messages;
    std::unique_ptr<MailSender> m_mail;
    CatalogSubscription m_thumbnailChanges;
    // Thumbnails scaled to the grid's size, by AssetID.
    std::unique_ptr<StripThumbnails> m_pictures; // decoded off the GUI thread
    std::map<std::int32_t, QImage> m_thumbnails; // scaled to the grid
    QSize m_thumbnailSize;
};

} // namespace kestrova
