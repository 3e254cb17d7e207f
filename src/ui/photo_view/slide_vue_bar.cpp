// SlideVue: the single-photo tab's bar of commands, under the view or with the other
// controls in full screen; its buttons say what each command would do now and why not.

#include "ui/photo_view/slide_vue.h"

#include "app/string_table.h"
#include "ui/label_text.h"
#include "ui/program_palette.h"
#include "window_models/program_window_model.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPushButton>

#include <algorithm>

namespace kestrova {

// --- The single-photo tab's bar

void SlideVue::MakeButtonBar(QWidget* owner) {
    m_buttonBar = new QWidget(owner);
    m_buttonBar->setObjectName(QStringLiteral("SlideVueButtons"));
    m_buttonBar->setAutoFillBackground(true);
    QPalette colours = m_buttonBar->palette();
    colours.setColor(QPalette::Window, ProgramPalette::TabIdle());
    m_buttonBar->setPalette(colours);
    for (const ViewBarButton& spec : ViewBarButtons()) {
        auto* button = new QPushButton(m_buttonBar);
        button->setObjectName("Button" + QString::number(spec.command));
        button->setFocusPolicy(Qt::NoFocus);
        button->setCheckable(spec.toggles);
        const int command = spec.command;
        // A switch shows the view's mode (RefreshBar), not its own idea of it.
        connect(button, &QPushButton::clicked, this,
                [this, command] { Command(ViewBarCommand(command, CommandState())); });
        m_barButtons.emplace_back(spec.command, button);
    }
    m_buttonBar->installEventFilter(this);
    m_buttonBar->hide();
}

ViewCommandState SlideVue::CommandState() const {
    ViewCommandState state;
    state.photo = m_photo.IsValid();
    state.picture = state.photo && !m_decodeFailed;
    state.edits = PictureEditsOffered(state.photo && m_photo.IsClip());
    state.redEyeMode = m_session.State().redEyeMode;
    state.maskMode = m_session.State().maskMode;
    state.zoomed = m_zoom.on;
    return state;
}

void SlideVue::RefreshBar() {
    if (m_buttonBar == nullptr)
        return;
    const ViewCommandState state = CommandState();
    bool textsChanged = false;
    for (const auto& [command, button] : m_barButtons) {
        const CommandTexts texts = SplitCommandText(LoadString(ViewBarText(command, state)));
        const QString label = LabelText(texts.label);
        if (button->text() != label) {
            button->setText(label);
            textsChanged = true;
        }
        const bool enabled = ViewCommandEnabled(ViewBarCommand(command, state), state);
        // An edit a clip does not take says why.
        const bool refused = !enabled && state.photo && !state.edits.offered;
        button->setToolTip(Text(refused ? LoadString(state.edits.reasonText) : texts.tooltip));
        button->setEnabled(enabled);
        if (command == kCmdRedEye)
            button->setChecked(state.redEyeMode);
        if (command == kCmdMaskMode)
            button->setChecked(state.maskMode);
    }
    if (textsChanged)
        LayOutBar();
}

void SlideVue::LayOutBar() {
    // As the set tabs' bars: fixed gaps, and the room around each label gives way when the
    // bar is narrower than the buttons want, down to 8 pixels.
    constexpr int kWidest = 24;
    constexpr int kNarrowest = 8;
    constexpr int kBarHeight = 32;
    const std::vector<ViewBarButton>& specs = ViewBarButtons();
    const auto labelWidth = [](const QPushButton* button) {
        QString shown = button->text();
        shown.replace(QLatin1String("&&"), QLatin1String("&"));
        return QFontMetrics(button->font()).horizontalAdvance(shown);
    };
    int labels = 0;
    int gaps = 0;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        labels += labelWidth(m_barButtons[i].second);
        gaps += specs[i].gap;
    }
    const int count = static_cast<int>(specs.size());
    const int room = m_buttonBar->width() - 8 - labels - gaps;
    const int padding = std::clamp(room / count, kNarrowest, kWidest);
    int x = 4;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        QPushButton* button = m_barButtons[i].second;
        const int w = labelWidth(button) + padding;
        x += specs[i].gap;
        button->setGeometry(x, 3, w, kBarHeight - 6);
        x += w;
    }
    m_buttonBar->setMinimumSize(4 + labels + gaps + count * kNarrowest + 4, kBarHeight);
}

bool SlideVue::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_buttonBar && event->type() == QEvent::Resize)
        LayOutBar();
    return QWidget::eventFilter(watched, event);
}

} // namespace kestrova
