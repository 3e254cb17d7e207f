#include "ui/dialogs/information_dialog.h"

#include "app/brand_text.h"
#include "app/version_info.h"
#include "ui/label_text.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrova {
namespace {

QString Brand(int number) {
    return QString::fromStdString(LoadBrandText(number));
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
    const std::pair<int, int> texts[] = {{21402, 21403}, {21404, 21405}, {21406, 21407},
                                         {21408, 21409}, {21410, 21411}, {21412, 21413}};
    for (int i = 0; i < 6; ++i) {
        auto* button = new QPushButton(LabelText(Brand(texts[i].first)), this);
        button->setAutoDefault(false);
        m_buttons[i] = button;
        grid->addWidget(button, i, 0);
        grid->addWidget(new QLabel(Brand(texts[i].second), this), i, 1);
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
    return m_buttons[static_cast<int>(entry)];
}

} // namespace kestrova
