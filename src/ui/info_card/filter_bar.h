#pragma once
// FilterBar ("FilterBar"): the Show, Find, Rated and Sort by controls that sit with the
// information card. It draws FilterChoices and FolderChooser and forwards the user's picks to
// them; every pick that changes what the filmstrip shows ends in PartsHost::FiltersChanged.
// Show, Rated and Sort by take the keyboard by Tab only: a pick with the mouse leaves it
// where it was.
//
// The folder choice imports on the GUI thread under the wait cursor, with the host's search
// progress window; its dialogs (the folder browser, the folder list dialog and the session's
// MessageDialog) block until answered. Tests put scripted dialogs in their place.
//
// GUI thread only.

#include "ui/window_parts.h"
#include "window_models/filter_choices.h"
#include "window_models/folder_chooser.h"

#include <QWidget>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;

namespace kestrova {

class ProgramSession;

class FilterBar final : public QWidget,
                        public FilterPart,
                        public FolderChoiceView,
                        private FolderBrowser,
                        private FolderPicker {
    Q_OBJECT
public:
    // Starts with "My Pictures" chosen ("Active Disk Photos" in removable-media mode) and
    // the order FilterChoices::Reset picks; SetStartFolder names the folder the start-up
    // import chose.
    FilterBar(ProgramSession& session, PartsHost& host, QWidget* parent = nullptr);
    ~FilterBar() override;

    // The folder the start-up import shows first ("" = all folders): its entry is selected
    // and it becomes the folder filter, without importing anything.
    void SetStartFolder(const std::string& folder);

    // Replace the folder browser and the folder list dialog (tests); nullptr puts the
    // system's own back. Not owned.
    void SetFolderBrowser(FolderBrowser* browser);
    void SetFolderPicker(FolderPicker* picker);
    // What happens to an error that ends a choice (a damaged catalog): by default it is
    // logged, shown with the program's problem message and the program ends.
    void SetErrorHandler(std::function<void(const std::exception&)> handler);

    FilterChoices& Choices() { return m_choices; }
    const std::vector<FolderChoiceItem>& ShowItems() const { return m_items; }

    // FilterPart
    QWidget* Widget() override { return this; }
    void ApplyTo(PhotoSet& set) const override;
    void ImportRequest(const std::string& text) override;
    std::string CurrentFolderText() const override;
    bool CloseOpenList() override;
    bool IsListOpen() const override;

    // FolderChoiceView (called by FolderChooser)
    void SelectEntry(Entry entry, const std::string& folder) override;
    void SetFolderFilter(const std::string& folder) override;
    void RefreshFilmstrip(bool showNewestRoll) override;
    ImportProgress* BeginSearchProgress(bool showAtOnce) override;
    void EndSearchProgress() override;
    std::string CurrentFolderText() override;
    void ShowPhoto(const std::string& path) override;
    void ShowDuplicates() override;

private:
    std::optional<std::string> BrowseForFolder(const std::string& title) override;
    std::optional<std::string> PickFolder(const std::vector<std::string>& folders,
                                          const std::string& title,
                                          const std::string& buttonText) override;

    void BuildShowList();
    void BuildFindList();
    void ShowChosen(int index);
    void FindConfirmed(const QString& text);
    void RatedChosen(int index);
    void SortChosen(int index);
    void SelectSortEntry();
    // Tells the host that a filter or the order changed.
    void FiltersChanged();
    // Runs `work`, handing what it throws to the error handler: nothing may leave a slot.
    void Guarded(const std::function<void()>& work);
    // Runs a folder choice: one at a time, errors to the error handler; then the import
    // requests that came meanwhile.
    void RunChoice(const std::function<void()>& choice);
    void RunPendingRequests();

    ProgramSession& m_session;
    PartsHost& m_host;
    FilterChoices m_choices;
    std::unique_ptr<FolderBrowser> m_systemBrowser;
    std::unique_ptr<FolderPicker> m_systemPicker;
    FolderBrowser* m_browser = nullptr;
    FolderPicker* m_picker = nullptr;
    FolderChooser m_chooser;
    std::function<void(const std::exception&)> m_errorHandler;

    // The folder of the entry selected now ("" = all folders).
    std::string m_shownFolder;
    // The text of an import or view request while it is handled, and the requests that
    // wait for the choice in progress.
    std::optional<std::string> m_requestText;
    std::deque<std::string> m_pendingRequests;
    std::vector<FolderChoiceItem> m_items;
    bool m_choosing = false;
    int m_waitCursors = 0;

    // The Show list's entry of the folder shown (or of Duplicates), -1 for none.
    int IndexOfShownEntry() const;
    QComboBox* m_show = nullptr;
    QComboBox* m_find = nullptr;
    QComboBox* m_rated = nullptr;
    QComboBox* m_sort = nullptr;
};

} // namespace kestrova
