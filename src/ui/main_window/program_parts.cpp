/*
 * Supplies the factories that create the main window's real children and the search progress
 * window. Each child factory gets a PartContext with the session, host, parent and start-up
 * folder, and returns an owning pointer, so the caller decides when a part is made and when it
 * goes. The set tabs also need the strip from the context, so the strip has to be made before
 * them.
 */
#include "ui/main_window/program_parts.h"

#include "ui/filmstrip/filmstrip.h"
#include "ui/info_card/filter_bar.h"
#include "ui/info_card/versonote_card.h"
#include "ui/main_window/program_window.h"
#include "ui/photo_view/slide_vue.h"
#include "ui/progress/search_progress_window.h"
#include "ui/set_tabs/set_tab.h"

#include <QApplication>

namespace kestrova {

MainWindowParts ProgramParts() {
    MainWindowParts parts;
    parts.strip = [](const PartContext& context) -> std::unique_ptr<StripPart> {
        return std::make_unique<Filmstrip>(context.host, context.session.Catalog(),
                                           &context.session.Cache(), context.parent);
    };
    parts.card = [](const PartContext& context) -> std::unique_ptr<CardPart> {
        auto filters = std::make_unique<FilterBar>(context.session, context.host);
        // The start folder must be set before the card is built, because the filter bar is moved
        // into the card and the local pointer is empty afterwards.
        filters->SetStartFolder(context.startupFolder);
        auto card = std::make_unique<VersonoteCard>(context.session.Catalog(), std::move(filters),
                                                    context.host, context.parent);
        card->SetMessageDialog(&context.session.Messages());
        return card;
    };
    parts.setTab = [](const PartContext& context, int tabNumber) -> std::unique_ptr<SetTabPart> {
        auto tab = std::make_unique<SetTab>(context.session, context.host, context.strip, tabNumber,
                                            context.parent);
        // Only a MainWindow has Links(), so under another parent the tab keeps the ways it was
        // built with. The lambda holds a bare window pointer, which holds good because the
        // window's destructor releases the tabs first.
        if (auto* window = dynamic_cast<MainWindow*>(context.parent)) {
            SetTab::Ways ways;
            ways.openLink = [window](const std::string& address) {
                return window->Links().OpenLink(address, true);
            };
            tab->SetWays(std::move(ways));
        }
        return tab;
    };
    parts.photoView = [](const PartContext& context) -> std::unique_ptr<PhotoViewPart> {
        return std::make_unique<SlideVue>(context.session.Catalog(), &context.session.Cache(),
                                          context.session.Messages(), context.host, context.parent);
    };
    return parts;
}

std::function<std::unique_ptr<ImportProgress>(bool showAtOnce)>
ProgramSearchProgress(ProgramSession& session) {
    // The session is captured by reference and must outlive the returned function. The active
    // window is looked up at each call, not when the function is made.
    return [&session](bool showAtOnce) -> std::unique_ptr<ImportProgress> {
        return MakeSearchProgressWindow(QApplication::activeWindow(), showAtOnce, &session.Cache());
    };
}

} // namespace kestrova
