/*
 * Builds the four filter lists and turns a choice in one of them into a changed filter and a call
 * to the host's FiltersChanged. Text, rating and order go straight to m_choices; a folder choice
 * runs through m_chooser, which is given this object to call back for dialogs, progress and the
 * result. RunChoice lets one folder choice run at a time, and import requests that come meanwhile
 * wait in m_pendingRequests. Folder choices and the host calls after the other choices run inside
 * Guarded, which hands exceptions to m_errorHandler.
 */
#include "ui/info_card/filter_bar.h"

#include "app/brand_text.h"
#include "app/diagnostic_log.h"
#include "app/message_dialog.h"
#include "app/string_table.h"
#include "discovery/photo_folders.h"
#include "discovery/program_startup.h"
#include "ui/dialogs/folder_list_dialog.h"
#include "ui/info_card/filter_art.h"
#include "ui/label_text.h"
#include "ui/wait_cursor.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <stdexcept>
#include <utility>

namespace kestrova {
namespace {

enum : int {
    kShowLabel = 260,
    kRatedLabel = 261,
    kSortLabel = 262,
    kFindLabel = 263,
    kProblemMessage = 134,
};

// The icon code an entry's text starts with (1 to 5), or 0.
int IconCode(const std::string& text) {
    if (text.empty())
        return 0;
    const auto code = static_cast<unsigned char>(text[0]);
    return code >= 1 && code <= 5 ? code : 0;
}

// The entry's text without its icon code and the blank after it, as well as its bytes allow.
QString EntryText(const std::string& text) {
    // The byte 2, a blank and "My Pictures" give icon code 2 and the text "My Pictures". For a
    // text of blanks alone find_first_not_of gives npos, and erase then empties the string.
    std::string shown = IconCode(text) != 0 ? text.substr(1) : text;
    shown.erase(0, shown.find_first_not_of(' '));
    return DisplayName(shown);
}

// Counts the bytes of value 1 at the start of a rating label. Two of them before " and up" give 2;
// the constructor then draws two stars as the icon and keeps "and up" as the text.
int LeadingStars(const std::string& label) {
    int stars = 0;
    while (stars < static_cast<int>(label.size()) &&
           label[static_cast<std::size_t>(stars)] == '\x01')
        ++stars;
    return stars;
}

void DefaultErrorHandler(ProgramSession& session, const std::exception& error) {
    WriteLogText("Exception caught.\n");
    session.Messages().Show(FillMessage(LoadBrandText(kProblemMessage), {error.what()}), false);
    // exit() tells the event loop to end and then returns, so the code after a guarded call still
    // runs.
    QCoreApplication::exit(0);
}

// The Show list: a long path keeps both its ends ("/home/anna/…/2026/Trip") in the
// closed list and in the open one, where its start tells the disk and its end the folder.
class MiddleElidingComboBox final : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                    QStyle::SC_ComboBoxEditField, this);
        // The icon shares the edit field with the text, so its width and a gap of 4 pixels come
        // off the room for the path.
        const int iconRoom = option.currentIcon.isNull() ? 0 : option.iconSize.width() + 4;
        option.currentText =
            fontMetrics().elidedText(option.currentText, Qt::ElideMiddle, field.width() - iconRoom);
        // Leaves the text as drawn readable on the widget, since currentText() goes on giving the
        // whole path.
        setProperty("shownText", option.currentText);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

QComboBox* AddRow(QGridLayout* grid, QWidget* parent, int row, int labelText, const char* name,
                  QComboBox* combo = nullptr) {
    if (combo == nullptr)
        combo = new QComboBox(parent);
    combo->setObjectName(name);
    auto* label = new QLabel(Text(LoadString(labelText)), parent);
    label->setBuddy(combo);
    grid->addWidget(label, row, 0);
    grid->addWidget(combo, row, 1);
    return combo;
}

} // namespace

FilterBar::FilterBar(ProgramSession& session, PartsHost& host, QWidget* parent)
    : QWidget(parent), m_session(session), m_host(host), m_choices(session.Catalog()),
      m_systemBrowser(std::make_unique<SystemFolderBrowser>(this)),
      m_systemPicker(std::make_unique<FolderListPicker>(this)), m_browser(m_systemBrowser.get()),
      m_picker(m_systemPicker.get()),
      m_chooser(session.Coordinator(), session.Catalog(), session.Messages(), *this, *this, *this),
      m_errorHandler(
          [this](const std::exception& error) { DefaultErrorHandler(m_session, error); }) {
    setObjectName("FilterBar");

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(1, 1);
    m_show = AddRow(grid, this, 0, kShowLabel, "ShowChoice", new MiddleElidingComboBox(this));
    m_show->view()->setTextElideMode(Qt::ElideMiddle);
    m_find = AddRow(grid, this, 1, kFindLabel, "FindBox");
    m_rated = AddRow(grid, this, 2, kRatedLabel, "RatedChoice");
    m_sort = AddRow(grid, this, 3, kSortLabel, "SortChoice");
    // A choice made with the mouse leaves the keyboard where it was, as the card's stars
    // do: the strip's keys (End, Home, Up, Down) must not change the choice just made. Tab
    // still reaches the lists for a choice by keys.
    for (QComboBox* list : {m_show, m_rated, m_sort})
        list->setFocusPolicy(Qt::TabFocus);

    m_show->setIconSize(QSize(kFolderIconSize, kFolderIconSize));
    // With the minimum length below, this sizes the list for 16 characters and the icon whatever
    // the items hold, so a long path does not widen the bar.
    m_show->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_show->setMinimumContentsLength(16);

    m_find->setEditable(true);
    // The list holds what BuildFindList takes from the history; Qt must not add typed text by
    // itself.
    m_find->setInsertPolicy(QComboBox::NoInsert);
    m_find->lineEdit()->setPlaceholderText(Text(FilterChoices::Prompt()));
    m_find->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_find->setMinimumContentsLength(16);

    m_rated->setIconSize(QSize(kStarsWidth, kStarSize));
    for (const std::int32_t choice : FilterChoices::RatingChoices()) {
        const std::string label = FilterChoices::RatingLabel(choice);
        const int stars = LeadingStars(label);
        std::string rest = label.substr(static_cast<std::size_t>(stars));
        rest.erase(0, rest.find_first_not_of(' '));
        // The item data is the rating itself, so RatedChosen and the findData below do not depend
        // on the order of the entries.
        m_rated->addItem(StarsIcon(stars), Text(rest), choice);
    }
    m_rated->setCurrentIndex(m_rated->findData(m_choices.Rating()));

    for (const SortChoice& choice : FilterChoices::SortChoices())
        m_sort->addItem(Text(LoadString(choice.textNumber)), choice.order);
    SelectSortEntry();

    ImportCoordinator& coordinator = session.Coordinator();
    m_shownFolder =
        coordinator.RemovableMediaMode() ? coordinator.ProgramDriveRoot() : MyPicturesFolder();
    // The filter and m_shownFolder get the same folder before the list is built, because
    // BuildShowList picks the selected entry by m_shownFolder.
    m_choices.SetFolder(m_shownFolder);
    BuildShowList();
    BuildFindList();

    connect(m_show, &QComboBox::activated, this, &FilterBar::ShowChosen);
    connect(m_find->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { FindConfirmed(m_find->currentText()); });
    connect(m_find, &QComboBox::activated, this,
            [this](int index) { FindConfirmed(m_find->itemText(index)); });
    connect(m_rated, &QComboBox::activated, this, &FilterBar::RatedChosen);
    connect(m_sort, &QComboBox::activated, this, &FilterBar::SortChosen);
}

FilterBar::~FilterBar() = default;

// Changes the filter and the list but does not call the host's FiltersChanged.
void FilterBar::SetStartFolder(const std::string& folder) {
    m_shownFolder = folder;
    m_choices.SetFolder(folder);
    BuildShowList();
}

void FilterBar::SetFolderBrowser(FolderBrowser* browser) {
    // A browser given here is not owned by the bar and must stay alive until it is replaced; null
    // brings back the system one.
    m_browser = browser != nullptr ? browser : m_systemBrowser.get();
}

void FilterBar::SetFolderPicker(FolderPicker* picker) {
    m_picker = picker != nullptr ? picker : m_systemPicker.get();
}

void FilterBar::SetErrorHandler(std::function<void(const std::exception&)> handler) {
    m_errorHandler = std::move(handler);
}

// ---- FilterPart

void FilterBar::ApplyTo(PhotoSet& set) const {
    m_choices.ApplyTo(set);
}

void FilterBar::ImportRequest(const std::string& text) {
    // A request that comes while a choice waits on a dialog or an import (a second start
    // of the program, say) runs when that choice is over.
    m_pendingRequests.push_back(text);
    RunPendingRequests();
}

void FilterBar::RunPendingRequests() {
    // Say request R comes while choice A runs: m_choosing is set, so the loop does not start and R
    // stays queued. When A ends, RunChoice calls this again and R runs. RunChoice sees
    // m_requestText set at the end of R and does not call back in, so this loop, not recursion,
    // takes the next request.
    while (!m_choosing && !m_pendingRequests.empty()) {
        m_requestText = m_pendingRequests.front();
        m_pendingRequests.pop_front();
        RunChoice([this] { m_chooser.ChooseFolder(kImportRequest, m_shownFolder); });
        m_requestText.reset();
    }
}

std::string FilterBar::CurrentFolderText() const {
    // While a request runs, its text stands in for the shown folder, so the chooser asking for the
    // current folder gets the request.
    return m_requestText ? *m_requestText : m_shownFolder;
}

bool FilterBar::CloseOpenList() {
    for (QComboBox* combo : {m_show, m_find, m_rated, m_sort}) {
        if (combo->view()->isVisible()) {
            combo->hidePopup();
            return true;
        }
    }
    return false;
}

bool FilterBar::IsListOpen() const {
    for (const QComboBox* combo : {m_show, m_find, m_rated, m_sort}) {
        if (combo->view()->isVisible())
            return true;
    }
    return false;
}

// ---- FolderChoiceView

void FilterBar::SelectEntry(Entry, const std::string& folder) {
    m_shownFolder = folder;
    BuildShowList();
}

void FilterBar::SetFolderFilter(const std::string& folder) {
    m_choices.SetFolder(folder);
}

void FilterBar::ShowDuplicates() {
    m_choices.ShowDuplicates();
    // Rebuilt after the choice is made, since the entry to select depends on
    // m_choices.Duplicates().
    BuildShowList();
    const WaitCursor wait;
    m_host.FiltersChanged(false);
}

void FilterBar::RefreshFilmstrip(bool showNewestRoll) {
    if (showNewestRoll) {
        m_choices.ImportAddedPhotos();
        // The order is read back from m_choices, so the sort list agrees with it whatever the call
        // above did.
        SelectSortEntry();
    }
    const WaitCursor wait;
    m_host.FiltersChanged(showNewestRoll);
}

ImportProgress* FilterBar::BeginSearchProgress(bool showAtOnce) {
    // Override cursors stack in Qt, so each one set needs its own restore. m_waitCursors counts
    // those set here: two begins and one end leave 1, which RunChoice restores when the choice is
    // over.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++m_waitCursors;
    return m_host.BeginSearchProgress(showAtOnce);
}

void FilterBar::EndSearchProgress() {
    m_host.EndSearchProgress();
    if (m_waitCursors > 0) {
        --m_waitCursors;
        QApplication::restoreOverrideCursor();
    }
}

std::string FilterBar::CurrentFolderText() {
    // as_const picks the const overload; without it this function would call itself without end.
    return std::as_const(*this).CurrentFolderText();
}

void FilterBar::ShowPhoto(const std::string& path) {
    m_host.ShowPhotoFile(path);
}

// ---- the dialogs of the folder choice

std::optional<std::string> FilterBar::BrowseForFolder(const std::string& title) {
    return m_browser->BrowseForFolder(title);
}

std::optional<std::string> FilterBar::PickFolder(const std::vector<std::string>& folders,
                                                 const std::string& title,
                                                 const std::string& buttonText) {
    return m_picker->PickFolder(folders, title, buttonText);
}

// ---- the controls

int FilterBar::IndexOfShownEntry() const {
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const FolderChoiceItem& item = m_items[i];
        // While duplicates are shown, the entry is the duplicates command, whatever m_shownFolder
        // holds. Otherwise it is a folder entry with exactly the same path; a command entry does
        // not match. A result of -1 leaves the list with nothing selected.
        if (m_choices.Duplicates() ? item.command == kShowDuplicates
                                   : item.command == kFolderEntry && item.folder == m_shownFolder)
            return static_cast<int>(i);
    }
    return -1;
}

void FilterBar::BuildShowList() {
    // m_items and the list are replaced together, because each entry's data is a position in
    // m_items. Changing one alone would make a choice open the wrong folder.
    m_items = m_chooser.Items();
    const QSignalBlocker blocker(m_show);
    m_show->clear();
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const FolderChoiceItem& item = m_items[i];
        // The item's position stands for it: a folder's bytes never go through QString.
        const QString text = EntryText(item.text);
        m_show->addItem(FolderChoiceIcon(IconCode(item.text)), text, static_cast<int>(i));
        // A long path is cut short in the list; its tooltip shows it whole.
        if (!item.folder.empty())
            m_show->setItemData(m_show->count() - 1, text, Qt::ToolTipRole);
    }
    m_show->setCurrentIndex(IndexOfShownEntry());
}

void FilterBar::BuildFindList() {
    // clear() and the index of -1 empty the edit field, so the text in it is saved first and put
    // back at the end.
    const QString typed = m_find->currentText();
    const QSignalBlocker blocker(m_find);
    m_find->clear();
    for (const std::string& text : m_choices.History())
        m_find->addItem(Text(text));
    m_find->setCurrentIndex(-1);
    m_find->setEditText(typed);
}

void FilterBar::ShowChosen(int index) {
    if (index < 0 || m_choosing)
        return;
    const auto position = static_cast<std::size_t>(m_show->itemData(index).toInt());
    if (position >= m_items.size())
        return;
    // A copy, not a reference: during the choice SelectEntry or ShowDuplicates can call
    // BuildShowList, which replaces m_items while the lambda below still uses the item.
    const FolderChoiceItem item = m_items[position];
    // A command is no folder: while its dialog is open the list goes on showing the folder
    // shown, and the choice's end shows the folder it chose.
    if (item.command != kFolderEntry) {
        const QSignalBlocker blocker(m_show);
        m_show->setCurrentIndex(IndexOfShownEntry());
    }
    RunChoice([this, &item] {
        if (item.command == kFolderEntry) {
            m_shownFolder = item.folder;
            m_chooser.ChooseFolderEntry(item.folder);
        } else {
            m_chooser.ChooseFolder(item.command, m_shownFolder);
        }
    });
}

void FilterBar::FindConfirmed(const QString& text) {
    Guarded([this, &text] {
        const bool changed = m_choices.ConfirmText(text.toStdString());
        // Puts the confirmed text in the field before BuildFindList, which keeps whatever the
        // field holds. The history is shown anew even when the filter did not change.
        m_find->setEditText(Text(m_choices.Text()));
        BuildFindList();
        if (changed)
            FiltersChanged();
    });
}

void FilterBar::RatedChosen(int index) {
    // The host is told when SetRating returns true, so choosing an entry without effect does not
    // refresh the filmstrip.
    if (index >= 0 && m_choices.SetRating(m_rated->itemData(index).toInt()))
        FiltersChanged();
}

void FilterBar::SortChosen(int index) {
    if (index >= 0 && m_choices.SetOrder(m_sort->itemData(index).toInt()))
        FiltersChanged();
}

void FilterBar::FiltersChanged() {
    Guarded([this] {
        const WaitCursor wait;
        m_host.FiltersChanged(false);
    });
}

void FilterBar::SelectSortEntry() {
    const QSignalBlocker blocker(m_sort);
    m_sort->setCurrentIndex(m_sort->findData(m_choices.Order()));
}

void FilterBar::Guarded(const std::function<void()>& work) {
    // Qt does not support exceptions thrown through its event loop, so none from `work` may leave
    // a slot. One that is not a std::exception is replaced by a runtime_error, as the handler
    // takes just that type.
    try {
        work();
    } catch (const std::exception& error) {
        m_errorHandler(error);
    } catch (...) {
        m_errorHandler(std::runtime_error("Unknown error."));
    }
}

void FilterBar::RunChoice(const std::function<void()>& choice) {
    if (m_choosing)
        return;
    m_choosing = true;
    Guarded([this, &choice] {
        // Every way out takes the wait cursor away and lets the next choice in.
        struct Finish {
            FilterBar& bar;
            ~Finish() {
                for (; bar.m_waitCursors > 0; --bar.m_waitCursors)
                    QApplication::restoreOverrideCursor();
                bar.m_choosing = false;
            }
        };
        // Declared before the choice, so it is destroyed after BuildShowList and the list is
        // rebuilt with m_choosing still set. If the choice throws, BuildShowList is skipped and
        // Finish runs before Guarded calls the error handler, so these wait cursors are gone when
        // a message appears.
        const Finish finish{*this};
        choice();
        // The folder list may have changed, and with it the entry chosen.
        BuildShowList();
    });
    // Set means that RunPendingRequests called this function and its loop goes on with the next
    // request.
    if (!m_requestText)
        RunPendingRequests();
}

} // namespace kestrova
