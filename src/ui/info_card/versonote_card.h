#pragma once
// The information card "Versonote": the filter bar at the top, then the current photo's
// eight fields (date, rating, caption, title, folder, subjects, event, place), then the
// size line. Each field's control carries the number 220 + field id as its "control"
// property and in its object name ("Field222" is the caption); the rating is four stars
// ("Star316" to "Star319"), the date and the lists have a drop-down button ("Pick226")
// that opens their pick menu.
//
// Editing: a field being edited stores its text when the edit ends (Enter, Tab, the focus
// moving elsewhere, another photo shown) and only when the user changed it; Esc puts the
// stored text back. The information of a photo whose file is marked read-only is stored in
// the catalog like any other (the file is never written; photo/sidecar_information.h); only
// its title, the file's name, shows read-only, and what is typed into it stays there. The
// card redraws itself whenever the catalog reports a change to its photo, from wherever it
// comes.
//
// Storing blocks on the catalog (and, for the title, on renaming the photo file) under the
// wait cursor; failures are shown through the MessageDialog, never thrown. GUI thread only.

#include "catalog/asset_ref.h"
#include "catalog/catalog_events.h"
#include "catalog/date_parser.h"
#include "catalog/photo_field.h"
#include "ui/window_parts.h"

#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QMenu;

namespace kestrova {

class MessageDialog;
class PhotoCatalog;
class PickButton;
class RatingStars;

class VersonoteCard final : public QWidget, public CardPart {
    Q_OBJECT
public:
    VersonoteCard(PhotoCatalog& catalog, std::unique_ptr<FilterPart> filters, PartsHost& host,
                  QWidget* parent = nullptr);
    ~VersonoteCard() override;

    // CardPart
    QWidget* Widget() override { return this; }
    // Ends an edit in progress (storing it on the photo it belongs to) and shows `photo`;
    // the picture size given before is forgotten when the photo changes.
    void ShowPhoto(const AssetRef& photo) override;
    void SetPictureSize(int width, int height) override;
    bool CloseOpenList() override;
    bool CancelEditing() override;
    bool IsEditingOrListOpen() const override;
    void FinishEditing() override;
    void FocusField(int control) override;
    void FocusNextField(bool backwards) override;
    void EditTitle() override;
    void SetRating(int stars) override;
    FilterPart& Filters() override { return *m_filters; }

    // Where the card's messages go; until it is set (or after nullptr) the card shows them
    // in a message box of its own. The dialog must outlive the card or be replaced first.
    void SetMessageDialog(MessageDialog* dialog);
    // How typed dates are read; the user's locale unless set.
    void SetDateLocale(DateLocale locale) { m_locale = std::move(locale); }

    const AssetRef& Photo() const { return m_photo; }
    // The photo's file is marked read-only (its title is read-only).
    bool IsReadOnly() const { return m_readOnly; }
    // The open pick menu, or nullptr.
    QMenu* OpenMenu() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    struct Row {
        std::int32_t fieldId = 0;
        QLabel* label = nullptr;
        QLineEdit* edit = nullptr;  // every field but the rating
        PickButton* pick = nullptr; // the date and the lists
    };

    Row* RowOf(std::int32_t fieldId);
    Row* RowOfEdit(const QObject* edit);
    PhotoField* FieldOf(std::int32_t fieldId);

    // Reads the photo's fields, read-only state and size line again and shows them; the
    // text of a field the user is typing in stays as typed.
    void Reload();
    void ShowValues();
    void UpdateSizeLine();
    void ScheduleReload();
    void OnCatalogChanged(const CatalogChangeSet& changes);

    // The edit of the field ends: its text is stored when the user changed it.
    void CommitEdit(std::int32_t fieldId);
    void PutBackText(Row& row);
    void SetEditText(QLineEdit* edit, const std::string& text);
    void GiveFocusBack();

    void OnStarClicked(int star);
    void StoreRating(int rating);
    void OpenPickMenu(Row& row);
    // Chooses entry `index` of the date's pick menu: stored at once.
    void ChooseDateSource(std::int32_t fieldId, std::size_t index);

    // Refuses a new title (a rename) of a read-only photo with message 600; true when refused.
    bool RefuseReadOnly();
    void ShowMessage(const std::string& text);

    PhotoCatalog& m_catalog;
    std::unique_ptr<FilterPart> m_filters;
    PartsHost& m_host;
    MessageDialog* m_dialog = nullptr;
    std::unique_ptr<MessageDialog> m_ownDialog;
    DateLocale m_locale;

    AssetRef m_photo;
    std::int32_t m_assetId = -1; // the photo's AssetID, -1 for none
    std::vector<PhotoField> m_fields;
    bool m_readOnly = false;
    int m_pictureWidth = 0;
    int m_pictureHeight = 0;

    std::vector<Row> m_rows;
    RatingStars* m_stars = nullptr;
    QLabel* m_sizeLine = nullptr;

    // The field the user is editing (it has, or had until a popup took it, the focus).
    std::int32_t m_editing = -1;
    QMenu* m_menu = nullptr;
    PickButton* m_menuButton = nullptr; // the button of the open menu
    // The button of the menu that the last press outside it closed, and that press's time
    // stamp: the same press delivered again to the button is dropped.
    PickButton* m_pressClosedMenu = nullptr;
    std::uint64_t m_closingPressTime = 0;

    CatalogSubscription m_subscription;
    bool m_reloadQueued = false;
};

} // namespace kestrova
