/*
 * Builds the Information dialog as a heading, a version line, the legal notice and a grid with a
 * button and an explanatory line per Entry, worded from brand texts and version info. An entry's
 * enum value is also its row in the grid, its place in the text table and its index in m_buttons,
 * so these have to stay in step. A click is reported through m_act, except for Close, which ends
 * the dialog here.
 */
#include "ui/dialogs/information_dialog.h"

#include "app/brand_text.h"
#include "app/version_info.h"
#include "ui/label_text.h"
#include "window_models/program_window_model.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrova {
namespace {

constexpr int kCheckForUpdatesLabel = 23301;
constexpr int kCheckUpdateCommand = 10035;

QString Brand(int number) {
    return QString::fromStdString(LoadBrandText(number));
}

// A command's text carries a label and a tooltip; SplitCommandText parts them and only the tooltip
// is kept.
QString Tooltip(int command) {
    return QString::fromStdString(SplitCommandText(LoadBrandText(command)).tooltip);
}

} // namespace

InformationDialog::InformationDialog(std::function<void(Entry)> act, QWidget* parent)
    : QDialog(parent), m_act(std::move(act)) {
    setObjectName("InformationDialog");
    setWindowTitle(Brand(5097));
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(Brand(21400), this);
    QFont headingFont = heading->font();
    headingFont.setPixelSize(18);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    layout->addWidget(heading);
    auto* version = new QLabel(Brand(21401), this);
    version->setObjectName("VersionLine");
    layout->addWidget(version);
    auto* legal = new QLabel(QString::fromStdString(VersionInfo::Lookup("LegalCopyright")), this);
    legal->setObjectName("LegalNotice");
    layout->addWidget(legal);

    auto* grid = new QGridLayout;
    // Label and line of each entry, in the order of Entry; the check's line is the tooltip
    // of its command (10035, whose label is empty).
    const std::pair<QString, QString> texts[kEntries] = {
        {Brand(21402), Brand(21403)}, {Brand(kCheckForUpdatesLabel), Tooltip(kCheckUpdateCommand)},
        {Brand(21404), Brand(21405)}, {Brand(21406), Brand(21407)},
        {Brand(21408), Brand(21409)}, {Brand(21410), Brand(21411)},
        {Brand(23400), Brand(23401)}, {Brand(21412), Brand(21413)}};
    // For i = 1 the pair is text 23301 with the tooltip of 10035, and the cast gives
    // Entry::CheckForUpdates; a pair moved in the table without its enumerator would put the wrong
    // words on a button.
    for (int i = 0; i < kEntries; ++i) {
        auto* button = new QPushButton(LabelText(texts[i].first), this);
        // Qt makes a dialog's push buttons auto-default, which would let Enter set off an entry.
        button->setAutoDefault(false);
        m_buttons[i] = button;
        grid->addWidget(button, i, 0);
        auto* line = new QLabel(texts[i].second, this);
        if (static_cast<Entry>(i) == Entry::CheckForUpdates) {
            button->setObjectName("CheckForUpdates");
            line->setObjectName("CheckForUpdatesText");
        }
        if (static_cast<Entry>(i) == Entry::LibraryOnServer)
            button->setObjectName("LibraryOnServer");
        grid->addWidget(line, i, 1);
        // Captured by value, because the click comes long after the loop has ended.
        const Entry entry = static_cast<Entry>(i);
        connect(button, &QPushButton::clicked, this, [this, entry] {
            if (entry == Entry::Close) {
                accept();
                return;
            }
            if (m_act)
                m_act(entry);
        });
    }
    layout->addLayout(grid);
}

QPushButton* InformationDialog::EntryButton(Entry entry) const {
    // The dialog owns the button, so the pointer is good only as long as the dialog lives.
    return m_buttons[static_cast<int>(entry)];
}

} // namespace kestrova
