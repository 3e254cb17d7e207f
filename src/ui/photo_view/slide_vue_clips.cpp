// SlideVue: video clips. A clip shows its representative frame (decoded as any picture is)
// with the player over it; Space or a click plays it in place. A Live Photo shows its
// still, and its clip plays on request the same way. Clips take no picture edits: their
// keys do nothing and their buttons are disabled with the reason as their tooltip.

#include "ui/photo_view/slide_vue.h"

#include "app/string_table.h"
#include "ui/photo_view/clip_player.h"
#include "window_models/program_window_model.h"
#include "window_models/view_commands.h"

#include <QAbstractButton>
#include <QPushButton>

namespace kestrova {

void SlideVue::ShowClipOf(const AssetRef& photo) {
    const std::string clip = !photo.IsValid() ? std::string()
                             : photo.IsClip() ? photo.FullPath()
                                              : photo.PairedClipPath();
    if (clip.empty()) {
        m_clipPlayer->Clear();
        return;
    }
    m_clipPlayer->Load(clip, photo.Clip().durationMs);
    PlaceClipPlayer(Layout());
    // A slideshow plays the clips it comes to (a Live Photo's still is a photo: not played).
    if (m_slideshow && photo.IsClip())
        m_clipPlayer->Toggle();
}

void SlideVue::PlaceClipPlayer(const PictureLayout& layout) {
    if (!m_clipPlayer->Playback().Active())
        return;
    QRect area;
    if (!layout.empty)
        area = QRect(layout.x, layout.y, layout.width, layout.height);
    else if (m_clipPlayer->Playback().ShowsFrames())
        area = rect(); // playing before the still came: the whole view
    if (area.isEmpty()) {
        m_clipPlayer->hide();
        return;
    }
    // In full screen the tab and edit buttons sit at the foot of the view, over the picture
    // when it reaches that far, as they do over a photo: they stay above the player, and the
    // player's bar above them.
    QWidget* const buttons[] = {m_tabButtons[0], m_tabButtons[1], m_tabButtons[2], m_undoButton,
                                m_revertButton};
    int lift = 0;
    for (const QWidget* button : buttons)
        if (m_fullScreen && !button->isHidden() && button->geometry().intersects(area))
            lift = std::max(lift, area.bottom() - button->y() + 3);
    m_clipPlayer->setGeometry(area);
    m_clipPlayer->SetBarLift(lift);
    m_clipPlayer->show();
    m_clipPlayer->raise();
    for (QWidget* button : buttons)
        button->raise();
}

bool SlideVue::TogglePlayback() {
    if (!isVisible() || !m_clipPlayer->Playback().Active())
        return false;
    return m_clipPlayer->Toggle();
}

void SlideVue::SetSlideshow(bool on) {
    m_slideshow = on;
    if (on && m_photo.IsValid() && m_photo.IsClip() &&
        m_clipPlayer->Playback().State() == ClipState::Still)
        m_clipPlayer->Toggle();
}

bool SlideVue::HoldsSlide() const {
    return m_slideshow && isVisible() && m_photo.IsValid() && m_photo.IsClip() &&
           m_clipPlayer->Playback().HoldsSlideshow();
}

bool SlideVue::RefusesPictureEdit(int command) const {
    return IsPictureEdit(command) &&
           !PictureEditsOffered(m_photo.IsValid() && m_photo.IsClip()).offered;
}

void SlideVue::OfferPictureEdits() {
    const EditOffer offer = PictureEditsOffered(m_photo.IsValid() && m_photo.IsClip());
    for (QPushButton* button :
         {m_undoButton, m_revertButton, m_cropButton, m_proportionButton, m_rotateMaskButton}) {
        button->setEnabled(offer.offered);
        if (!offer.offered)
            button->setToolTip(QString::fromStdString(LoadString(offer.reasonText)));
    }
}

void SlideVue::hideEvent(QHideEvent* event) {
    // Another tab, or the window minimised: the clip stops where it is.
    m_clipPlayer->Pause();
    QWidget::hideEvent(event);
}

} // namespace kestrova
