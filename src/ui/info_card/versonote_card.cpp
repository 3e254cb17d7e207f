/*
 * Shows one photo's catalog fields as rows of labels, edit boxes, rating stars and pick buttons,
 * and stores what the user changes. ShowPhoto picks the photo, Reload reads its fields into
 * m_fields, and ShowValues copies them to the rows. m_editing holds the id of the field whose box
 * is being edited, or -1; the event filter sets it when a box gains the focus, and a box's text is
 * stored only if the box is marked modified. After a store the card reloads, so the rows show what
 * the catalog holds, and catalog events lead to the same Reload through a queued call.
 */
#include "ui/info_card/versonote_card.h"

#include "app/brand_text.h"
#include "app/message_dialog.h"
#include "catalog/photo_catalog.h"
#include "catalog/photo_fields.h"
#include "catalog/stamp_list.h"
#include "platform/read_only_file.h"
#include "ui/info_card/card_buttons.h"
#include "ui/label_text.h"
#include "ui/program_palette.h"
#include "ui/wait_cursor.h"
#include "window_models/card_rules.h"

#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <ctime>

namespace kestrova {

namespace {

// The card's messages until the main window gives it the program's own dialog.
class CardMessageBox final : public MessageDialog {
public:
    explicit CardMessageBox(QWidget* owner) : m_owner(owner) {}
    // Blocks until answered. With OK alone, closing the box or pressing Escape counts as OK, so
    // false can come back only when withCancel is set.
    bool Show(const std::string& text, bool withCancel) override {
        QMessageBox box(QMessageBox::Information, QString::fromStdString(ExpandBrandText("%1")),
                        QString::fromStdString(text),
                        withCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok,
                        m_owner);
        return box.exec() == QMessageBox::Ok;
    }

private:
    // Becomes null if the owner is deleted first; the box then opens without a parent.
    QPointer<QWidget> m_owner;
};

// Whether the stamp type behind a field is shown with a pick menu: dates and lists.
bool TypeHasPickMenu(PhotoCatalog& catalog, std::int32_t fieldId) {
    // Title and folder are answered before the stamp type lookup and get no pick menu.
    if (fieldId == kFieldTitle || fieldId == kFieldFolder)
        return false;
    const StampTypeInfo type = LookupStampType(catalog, fieldId);
    const bool date = type.format == kFormatDate || type.format == kFormatDateWithSource;
    // The sign is tested first because a negative style would pass the bit test too: -1 has every
    // bit set, so -1 & 2 gives 2.
    const bool list = type.style >= 0 && (type.style & 2) != 0;
    return date || list;
}

// A key that types a character (no Ctrl or Alt: those are commands).
bool IsTypedCharacter(const QKeyEvent& key) {
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = key.text();
    // Enter, Tab and Escape carry control characters or no text, so they do not count as typed and
    // stay available as keys.
    return !text.isEmpty() && text.at(0).isPrint();
}

// The binary search relies on the event's asset ids being in ascending order; in an unsorted list
// an id could be missed.
bool Concerns(const CatalogEvent& event, std::int32_t assetId) {
    return std::binary_search(event.assets.begin(), event.assets.end(), assetId);
}

} // namespace

VersonoteCard::VersonoteCard(PhotoCatalog& catalog, std::unique_ptr<FilterPart> filters,
                             PartsHost& host, QWidget* parent)
    : QWidget(parent), m_catalog(catalog), m_filters(std::move(filters)), m_host(host),
      m_locale(DateLocale::FromEnvironment()) {
    setObjectName(QStringLiteral("Versonote"));
    // Created before anything that could report an error, so m_dialog has a target from the start.
    m_ownDialog = std::make_unique<CardMessageBox>(this);
    m_dialog = m_ownDialog.get();

    QPalette colours = palette();
    colours.setColor(QPalette::Window, ProgramPalette::Light());
    colours.setColor(QPalette::WindowText, ProgramPalette::Text());
    setPalette(colours);
    setAutoFillBackground(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->setSpacing(8);
    if (m_filters) {
        if (QWidget* bar = m_filters->Widget()) {
            // The bar becomes a child of the card while m_filters still owns the part. Members are
            // destroyed before the QWidget base, so a part that is its own widget, as FilterBar
            // is, leaves the child list before Qt deletes the children.
            bar->setParent(this);
            outer->addWidget(bar);
        }
    }

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    int line = 0;
    // The rows are added only in this constructor. Afterwards m_rows keeps its size, so the
    // pointers RowOf and RowOfEdit return stay valid as long as the card does.
    m_rows.reserve(std::size(kPhotoFieldOrder));
    for (const std::int32_t id : kPhotoFieldOrder) {
        const int control = CardControl(id);
        Row row;
        row.fieldId = id;
        row.label = new QLabel(QString::fromStdString(CardFieldLabel(id)), this);
        row.label->setObjectName(QStringLiteral("Label%1").arg(control));
        row.label->setToolTip(QString::fromStdString(CardFieldTooltip(id)));
        grid->addWidget(row.label, line, 0);
        // The rating row has stars in place of a text box. Its edit stays null, which is why code
        // that walks the rows tests edit first. ShowValues uses m_stars without a test, so
        // kPhotoFieldOrder has to contain kFieldRating.
        if (id == kFieldRating) {
            m_stars = new RatingStars(this);
            m_stars->setObjectName(QStringLiteral("Field%1").arg(control));
            m_stars->setProperty("control", control);
            m_stars->setToolTip(row.label->toolTip());
            connect(m_stars, &RatingStars::StarClicked, this, &VersonoteCard::OnStarClicked);
            grid->addWidget(m_stars, line, 1, Qt::AlignLeft | Qt::AlignVCenter);
        } else {
            row.edit = new QLineEdit(this);
            row.edit->setObjectName(QStringLiteral("Field%1").arg(control));
            row.edit->setProperty("control", control);
            row.edit->setToolTip(row.label->toolTip());
            row.edit->setMaxLength(CardFieldLimit(id));
            // Focus changes and keys of the box pass through eventFilter, which is how m_editing
            // follows the focus.
            row.edit->installEventFilter(this);
            row.label->setBuddy(row.edit);
            grid->addWidget(row.edit, line, 1);
        }
        if (TypeHasPickMenu(catalog, id)) {
            row.pick = new PickButton(this);
            row.pick->setObjectName(QStringLiteral("Pick%1").arg(control));
            row.pick->installEventFilter(this);
            // The menu opens on the press, not on the release. The lambda keeps the field id
            // because row is a local copy that ends with this loop pass; the lasting one is found
            // again in m_rows.
            connect(row.pick, &QAbstractButton::pressed, this, [this, id] {
                if (Row* pressed = RowOf(id))
                    OpenPickMenu(*pressed);
            });
            grid->addWidget(row.pick, line, 2);
        }
        m_rows.push_back(row);
        ++line;
    }
    grid->setColumnStretch(1, 1);
    outer->addLayout(grid);

    m_sizeLine = new QLabel(this);
    m_sizeLine->setObjectName(QStringLiteral("SizeLine"));
    outer->addWidget(m_sizeLine);
    outer->addStretch(1);

    m_subscription = m_catalog.Events().Subscribe(
        [this](const CatalogChangeSet& changes) { OnCatalogChanged(changes); });
    Reload();
}

VersonoteCard::~VersonoteCard() {
    // Cancelled first, so that no catalog change can call into a card that is being taken apart.
    m_subscription.Cancel();
    // An open menu is closed before the members its signals touch are gone.
    if (m_menu != nullptr) {
        m_menu->removeEventFilter(this);
        m_menu->disconnect(this);
        delete m_menu;
        m_menu = nullptr;
    }
    // The rows' edits go with the widget; their focus changes must no longer reach us.
    for (Row& row : m_rows) {
        if (row.edit)
            row.edit->removeEventFilter(this);
        if (row.pick)
            row.pick->removeEventFilter(this);
    }
}

// The caller keeps ownership of the dialog, which must outlive its use here; nullptr brings back
// the card's own message box.
void VersonoteCard::SetMessageDialog(MessageDialog* dialog) {
    m_dialog = dialog ? dialog : m_ownDialog.get();
}

// Returns the menu only while it is on screen, so callers can take a null result as nothing to
// close.
QMenu* VersonoteCard::OpenMenu() const {
    return m_menu && m_menu->isVisible() ? m_menu : nullptr;
}

VersonoteCard::Row* VersonoteCard::RowOf(std::int32_t fieldId) {
    for (Row& row : m_rows) {
        if (row.fieldId == fieldId)
            return &row;
    }
    return nullptr;
}

VersonoteCard::Row* VersonoteCard::RowOfEdit(const QObject* edit) {
    for (Row& row : m_rows) {
        if (row.edit != nullptr && row.edit == edit)
            return &row;
    }
    return nullptr;
}

// The pointer leads into m_fields, which Reload clears and refills. It must not be used after a
// Reload; look the field up again instead.
PhotoField* VersonoteCard::FieldOf(std::int32_t fieldId) {
    for (PhotoField& field : m_fields) {
        if (field.FieldId() == fieldId)
            return &field;
    }
    return nullptr;
}

// ---- showing ----

void VersonoteCard::ShowPhoto(const AssetRef& photo) {
    // The order matters here: the pending edit is stored while m_photo and m_fields still describe
    // the old photo. Were m_photo replaced first, the Reload inside CommitEdit would already read
    // the new one.
    CloseOpenList();
    // An edit in progress belongs to the photo shown so far.
    if (m_editing != -1)
        CommitEdit(m_editing);
    // Showing the same photo again keeps the picture size already reported; another photo starts
    // at 0 by 0 until SetPictureSize is called.
    if (!(photo == m_photo)) {
        m_pictureWidth = 0;
        m_pictureHeight = 0;
    }
    m_photo = photo;
    m_assetId = -1;
    try {
        if (m_photo.IsValid())
            m_assetId = m_photo.AssetID();
    } catch (const std::exception&) {
        // A photo whose id cannot be read is treated as no photo, and Reload then empties the
        // card.
        m_photo = AssetRef();
    }
    // The field that keeps the focus shows the new photo's text.
    if (Row* row = RowOf(m_editing))
        row->edit->setModified(false);
    Reload();
}

void VersonoteCard::SetPictureSize(int width, int height) {
    m_pictureWidth = width;
    m_pictureHeight = height;
    UpdateSizeLine();
}

// Rebuilds the card from the catalog and the file's read-only state. With no valid photo, or when
// either read throws, m_fields ends empty, which the rest of the class takes to mean that nothing
// can be edited.
void VersonoteCard::Reload() {
    m_fields.clear();
    m_readOnly = false;
    if (m_photo.IsValid()) {
        try {
            m_fields = PhotoFields(m_photo);
            m_readOnly = IsReadOnlyFile(m_photo.FullPath());
        } catch (const std::exception&) {
            // The catalog cannot be read now: the card stays empty until the next change.
            m_fields.clear();
        }
    }
    ShowValues();
    UpdateSizeLine();
}

void VersonoteCard::ShowValues() {
    const bool valid = !m_fields.empty();
    if (!valid) {
        // A focused box that is about to be disabled would push the focus around the card.
        m_editing = -1;
        QWidget* focus = QApplication::focusWidget();
        if (focus != nullptr && RowOfEdit(focus) != nullptr)
            GiveFocusBack();
    }
    for (Row& row : m_rows) {
        if (row.edit == nullptr)
            continue;
        // Text the user has changed survives a refresh. If a catalog event arrives while a subject
        // is half typed, the other rows take their new values and that box keeps its text; a
        // focused box without changes is refreshed like the rest.
        const bool typing = m_editing == row.fieldId && row.edit->isModified();
        if (!typing) {
            const PhotoField* field = FieldOf(row.fieldId);
            SetEditText(row.edit, field ? CardFieldText(*field) : std::string());
        }
        // Disabled means there is no photo to show; read-only means the text can be selected and
        // copied but not typed over.
        row.edit->setEnabled(valid);
        const bool takesTyping = CardFieldTakesTyping(row.fieldId, m_readOnly);
        row.edit->setReadOnly(!takesTyping);
        // A box that takes no typing shows the card's colour, not the white of one that does.
        QPalette colours = palette();
        if (!takesTyping)
            colours.setColor(QPalette::Base, colours.color(QPalette::Window));
        row.edit->setPalette(colours);
        if (row.pick)
            row.pick->setEnabled(valid);
    }
    const PhotoField* rating = FieldOf(kFieldRating);
    m_stars->SetRating(rating ? rating->Number() : 0);
    m_stars->setEnabled(valid);
}

void VersonoteCard::UpdateSizeLine() {
    std::string line;
    // The path is asked for only when the fields were read; otherwise the line is blank.
    if (!m_fields.empty())
        line = CardSizeLine(m_photo.FullPath(), m_pictureWidth, m_pictureHeight);
    m_sizeLine->setText(QString::fromStdString(line));
}

// Sets text from code, not from the user: setText clears the modified flag, so CommitEdit will
// ignore it unless the caller sets the flag again.
void VersonoteCard::SetEditText(QLineEdit* edit, const std::string& text) {
    const QString shown = QString::fromStdString(text);
    const Row* row = RowOfEdit(edit);
    const int limit = row ? CardFieldLimit(row->fieldId) : 2000;
    // A stored text longer than the limit (from a photo's embedded information) is shown
    // whole: cutting it here would lose its end at the next store.
    edit->setMaxLength(std::max(limit, static_cast<int>(shown.size())));
    edit->setText(shown);
    // Keeps the beginning of a long text in view instead of its end.
    edit->setCursorPosition(0);
}

// Merges a burst of changes into one Reload: the first call queues it and later ones return until
// it has run.
void VersonoteCard::ScheduleReload() {
    if (m_reloadQueued)
        return;
    m_reloadQueued = true;
    // Not at once: the change may come from a store that one of our fields is still in.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before Reload, so a change reported during the reload queues another one.
            m_reloadQueued = false;
            Reload();
        },
        Qt::QueuedConnection);
}

void VersonoteCard::OnCatalogChanged(const CatalogChangeSet& changes) {
    // Without a photo there is nothing on the card that a change could affect.
    if (m_assetId < 0)
        return;
    for (const CatalogEvent& event : changes) {
        switch (event.kind) {
        case CatalogEventKind::PhotosRemoved:
            if (Concerns(event, m_assetId)) {
                // The reference is dropped at once, so the queued Reload finds no valid photo and
                // empties the card. The remaining events no longer matter to it.
                m_photo = AssetRef();
                m_assetId = -1;
                ScheduleReload();
                return;
            }
            break;
        case CatalogEventKind::InformationChanged:
        case CatalogEventKind::PhotosMoved:
        case CatalogEventKind::MissingChanged:
            if (Concerns(event, m_assetId))
                ScheduleReload();
            break;
        case CatalogEventKind::TextsChanged:
            // A shared subject, event or place may have a new letter case.
            if (event.detail == kStampThing || event.detail == kStampEvent ||
                event.detail == kStampPersonalPlace)
                ScheduleReload();
            break;
        default:
            break;
        }
    }
}

// ---- editing ----

bool VersonoteCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_menu && m_menu != nullptr && event->type() == QEvent::MouseButtonPress) {
        // A press outside the open menu closes it, and Qt then delivers the same press
        // (with its time stamp) again to what lies under the pointer. On the menu's own
        // button that would open the menu once more.
        const auto* press = static_cast<QMouseEvent*>(event);
        if (!m_menu->rect().contains(press->position().toPoint())) {
            m_pressClosedMenu = m_menuButton;
            m_closingPressTime = press->timestamp();
        }
        // The press is only noted here; it goes on to the menu, which closes itself.
        return QWidget::eventFilter(watched, event);
    }
    if (auto* pick = qobject_cast<PickButton*>(watched)) {
        if (event->type() == QEvent::MouseButtonPress) {
            // Both the button and the time stamp must match, so a real second click, which has a
            // later time, opens the menu again. The note is cleared at the first press on any pick
            // button.
            const bool replayed =
                pick == m_pressClosedMenu &&
                static_cast<QMouseEvent*>(event)->timestamp() == m_closingPressTime;
            m_pressClosedMenu = nullptr;
            if (replayed)
                return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    Row* row = RowOfEdit(watched);
    if (row == nullptr)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn:
        m_editing = row->fieldId;
        break;
    case QEvent::FocusOut: {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // A pick menu or another window took the focus for a while: the edit goes on.
        if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason)
            break;
        // FinishEditing and CancelEditing set m_editing to -1 before they move the focus, so the
        // focus-out they cause does not commit a second time.
        if (m_editing == row->fieldId) {
            m_editing = -1;
            CommitEdit(row->fieldId);
        }
        break;
    }
    case QEvent::KeyPress: {
        const auto* press = static_cast<QKeyEvent*>(event);
        const int key = press->key();
        // A character typed into a box that takes no typing stays there: it must never
        // reach the window's keys (Space moving on, R turning the photo).
        if (row->edit->isReadOnly() && IsTypedCharacter(*press))
            return true;
        // Return stores the text and Escape restores the old one. Both are consumed, so they do
        // not travel on to the parent widgets.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            FinishEditing();
            return true;
        }
        if (key == Qt::Key_Escape) {
            CancelEditing();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// Tab and Shift+Tab follow the card's own field order instead of Qt's. Returning true tells Qt
// that the move is done, even when the focus stayed where it was.
bool VersonoteCard::focusNextPrevChild(bool next) {
    FocusNextField(!next);
    return true;
}

// Stores the box's text if the user changed it, and returns without touching the catalog
// otherwise.
void VersonoteCard::CommitEdit(std::int32_t fieldId) {
    Row* row = RowOf(fieldId);
    if (row == nullptr || row->edit == nullptr || !row->edit->isModified())
        return;
    // Cleared before anything else can run: a nested call then finds nothing to store, and the
    // Reload below may overwrite the box even if m_editing still names this field.
    row->edit->setModified(false);
    PhotoField* field = FieldOf(fieldId);
    if (field == nullptr)
        return;
    // Only the title depends on the file being writable; the other fields go on to EditText for a
    // read-only photo too.
    if (fieldId == kFieldTitle && RefuseReadOnly()) {
        PutBackText(*row);
        return;
    }
    const std::string text = row->edit->text().toStdString();
    std::string message;
    try {
        // The wait cursor ends with this block, before any message is shown. A refusal and an
        // exception both end up in message.
        WaitCursor wait;
        std::string refusal;
        if (field->EditText(text, m_locale, std::time(nullptr), &refusal) == EditOutcome::Refused)
            message = refusal;
    } catch (const std::exception& error) {
        message = error.what();
    }
    // The field shows what the catalog holds now: the stored text, or the old one when the
    // text was refused, could not be stored or cannot be stored (the folder).
    Reload();
    // Shown last, when the card is already up to date, because the dialog blocks until it is
    // answered.
    if (!message.empty())
        ShowMessage(message);
}

void VersonoteCard::PutBackText(Row& row) {
    row.edit->setModified(false);
    const PhotoField* field = FieldOf(row.fieldId);
    SetEditText(row.edit, field ? CardFieldText(*field) : std::string());
}

void VersonoteCard::GiveFocusBack() {
    // The card itself takes the focus, so no box is left with a cursor in it.
    setFocus(Qt::OtherFocusReason);
}

void VersonoteCard::FinishEditing() {
    CloseOpenList();
    if (m_editing == -1)
        return;
    const std::int32_t fieldId = m_editing;
    // Cleared first, so the Reload in CommitEdit does not take the box for one still being typed
    // in, and the focus-out from GiveFocusBack stores nothing.
    m_editing = -1;
    CommitEdit(fieldId);
    GiveFocusBack();
}

// Puts back the text from m_fields without storing. Returns false when no field was being edited,
// so the caller can tell that nothing was cancelled.
bool VersonoteCard::CancelEditing() {
    if (m_editing == -1)
        return false;
    Row* row = RowOf(m_editing);
    m_editing = -1;
    if (row != nullptr)
        PutBackText(*row);
    GiveFocusBack();
    return true;
}

bool VersonoteCard::IsEditingOrListOpen() const {
    return m_editing != -1 || OpenMenu() != nullptr;
}

// Takes the control number that CardControl gives for a field. The rating has no box and is passed
// over, and an unknown number does nothing.
void VersonoteCard::FocusField(int control) {
    for (Row& row : m_rows) {
        if (CardControl(row.fieldId) != control || row.edit == nullptr)
            continue;
        if (!row.edit->isEnabled())
            return;
        CloseOpenList();
        // Moving the focus makes the box that had it commit its text, and the Reload that follows
        // rewrites the boxes. The selection comes after, or that rewrite would drop it.
        row.edit->setFocus(Qt::ShortcutFocusReason);
        row.edit->selectAll();
        return;
    }
}

void VersonoteCard::FocusNextField(bool backwards) {
    CloseOpenList();
    if (m_fields.empty()) {
        GiveFocusBack();
        return;
    }
    // Starts from the field being edited, or from -1 when there is none; a result of -1 leaves the
    // focus alone.
    const std::int32_t next = NextCardField(m_editing, backwards);
    if (next != -1)
        FocusField(CardControl(next));
}

void VersonoteCard::EditTitle() {
    if (!m_photo.IsValid() || m_fields.empty())
        return;
    // A read-only photo keeps its name: the box shows it and takes the keys typed after
    // F2, which would otherwise run the window's commands.
    m_readOnly = IsReadOnlyFile(m_photo.FullPath());
    ShowValues();
    FocusField(CardControl(kFieldTitle));
}

// ---- rating ----

void VersonoteCard::SetRating(int stars) {
    // Accepts 0 to 4; other values, and a card without a photo, are ignored.
    if (stars < 0 || stars > 4 || m_fields.empty())
        return;
    StoreRating(stars);
}

void VersonoteCard::OnStarClicked(int star) {
    const PhotoField* rating = FieldOf(kFieldRating);
    if (rating == nullptr)
        return;
    // The click is combined with the present rating, so the result need not equal the star's
    // number.
    StoreRating(StarClickRating(rating->Number(), star));
}

void VersonoteCard::StoreRating(int stars) {
    PhotoField* rating = FieldOf(kFieldRating);
    // An unchanged rating costs no store and no reload.
    if (rating == nullptr || rating->Number() == stars)
        return;
    std::string message;
    try {
        WaitCursor wait;
        rating->SetNumber(stars);
        rating->Store();
    } catch (const std::exception& error) {
        message = error.what();
    }
    // Needed after a failure too: SetNumber has already changed the field in memory, and reading
    // it again brings the stars back to the stored rating.
    Reload();
    if (!message.empty())
        ShowMessage(message);
}

// ---- pick menus ----

bool VersonoteCard::CloseOpenList() {
    QMenu* menu = OpenMenu();
    if (menu == nullptr)
        return false;
    // Hiding emits aboutToHide, whose handler resets m_menu at once and leaves the deletion for
    // later. OpenMenu therefore returns null as soon as this call is done.
    menu->hide();
    return true;
}

void VersonoteCard::OpenPickMenu(Row& row) {
    if (OpenMenu() != nullptr) {
        // A second press on the open menu's own button closes it.
        CloseOpenList();
        return;
    }
    PhotoField* field = FieldOf(row.fieldId);
    if (field == nullptr || row.pick == nullptr)
        return;

    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("PickMenu%1").arg(CardControl(row.fieldId)));
    const std::int32_t fieldId = row.fieldId;
    // Reading the choices can throw. The menu is not yet in m_menu and not on screen here, so the
    // handler below can simply delete it.
    try {
        if (field->Kind() == FieldKind::Date) {
            const std::vector<PhotoField::PickItem> items = field->PickMenu();
            for (std::size_t i = 0; i < items.size(); ++i) {
                QAction* action = menu->addAction(LabelText(items[i].text));
                action->setCheckable(true);
                action->setChecked(items[i].checked);
                action->setEnabled(items[i].enabled);
                // The position in the list identifies the pick, so ChooseDateSource must receive
                // it in the order PickMenu returned. The id is captured instead of the field
                // pointer, which a Reload would leave dangling.
                connect(action, &QAction::triggered, this,
                        [this, fieldId, i] { ChooseDateSource(fieldId, i); });
            }
        } else {
            // While the user types in the field, the menu looks at the typed text.
            const std::string text =
                m_editing == fieldId ? row.edit->text().toStdString() : field->Text();
            const std::vector<std::string> choices =
                StampList(m_catalog, m_photo, fieldId).Choices();
            const std::vector<ListPick> entries = ListPickMenu(choices, text);
            for (std::size_t i = 0; i < entries.size(); ++i) {
                QAction* action = menu->addAction(LabelText(entries[i].text));
                action->setCheckable(true);
                action->setChecked(entries[i].checked);
                // The entry is copied into the lambda because the entries vector is gone by the
                // time the user picks.
                connect(action, &QAction::triggered, this, [this, fieldId, entry = entries[i]] {
                    CloseOpenList();
                    Row* target = RowOf(fieldId);
                    PhotoField* list = FieldOf(fieldId);
                    if (target == nullptr || list == nullptr)
                        return;
                    if (m_editing == fieldId) {
                        // Nothing is stored before the edit ends.
                        const std::string typed = target->edit->text().toStdString();
                        SetEditText(target->edit, ToggleListItem(typed, entry));
                        // SetEditText has cleared the flag. Without setting it again, the end of
                        // the edit would store nothing and the pick would be lost.
                        target->edit->setModified(true);
                        target->edit->end(false);
                        return;
                    }
                    std::string message;
                    try {
                        WaitCursor wait;
                        // With no edit in progress the pick goes straight to the catalog, based on
                        // the field's own text and not on the box.
                        list->EditText(ToggleListItem(list->Text(), entry), m_locale,
                                       std::time(nullptr));
                    } catch (const std::exception& error) {
                        message = error.what();
                    }
                    Reload();
                    if (!message.empty())
                        ShowMessage(message);
                });
            }
        }
    } catch (const std::exception& error) {
        delete menu;
        ShowMessage(error.what());
        return;
    }
    // A field with nothing to offer opens no menu.
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    PickButton* pick = row.pick;
    connect(menu, &QMenu::aboutToHide, this, [this, menu] {
        // Deleted later because the menu is still running its own code when it emits this signal.
        // The comparison below keeps an old menu from clearing the members of a newer one.
        menu->deleteLater();
        if (m_menu == menu) {
            m_menu = nullptr;
            m_menuButton = nullptr;
        }
    });
    menu->installEventFilter(this);
    m_menu = menu;
    m_menuButton = pick;
    // A press remembered from an earlier menu must not swallow a click on the button now.
    m_pressClosedMenu = nullptr;
    // Opens at the button's lower left corner and returns at once; the picks arrive later through
    // the connected signals.
    menu->popup(pick->mapToGlobal(QPoint(0, pick->height())));
}

// Stores the date source at this position of the field's pick menu and reloads the card.
void VersonoteCard::ChooseDateSource(std::int32_t fieldId, std::size_t index) {
    CloseOpenList();
    PhotoField* field = FieldOf(fieldId);
    Row* row = RowOf(fieldId);
    if (field == nullptr || row == nullptr)
        return;
    std::string message;
    try {
        WaitCursor wait;
        field->ChoosePick(index, false, m_locale, std::time(nullptr));
    } catch (const std::exception& error) {
        message = error.what();
    }
    // The chosen date replaces whatever was being typed into the field.
    row->edit->setModified(false);
    Reload();
    if (!message.empty())
        ShowMessage(message);
}

// ---- messages ----

bool VersonoteCard::RefuseReadOnly() {
    // The title is the file's name: a read-only photo keeps it.
    if (!m_photo.IsValid())
        return true;
    // Checked at the moment of storing, since the attribute may have changed after the card was
    // loaded.
    m_readOnly = IsReadOnlyFile(m_photo.FullPath());
    if (!m_readOnly)
        return false;
    // Makes the title box read-only and gives it the card's colour before the message appears.
    ShowValues();
    ShowMessage(LoadBrandText(600));
    return true;
}

// Messages here only inform: there is no Cancel button and the answer is not used.
void VersonoteCard::ShowMessage(const std::string& text) {
    if (m_dialog != nullptr)
        m_dialog->Show(text, false);
}

} // namespace kestrova
