#include "ui/main_window/program_parts.h"

#include "ui/info_card/filter_bar.h"
#include "ui/info_card/versonote_card.h"
#include "ui/photo_view/slide_vue.h"
#include "ui/progress/search_progress_window.h"

#include <QApplication>

namespace kestrova {

MainWindowParts ProgramParts() {
    MainWindowParts parts = StandInParts();
    parts.card = [](const PartContext& context) -> std::unique_ptr<CardPart> {
        auto filters = std::make_unique<FilterBar>(context.session, context.host);
        filters->SetStartFolder(context.startupFolder);
        auto card = std::make_unique<VersonoteCard>(context.session.Catalog(), std::move(filters),
                                                    context.host, context.parent);
        card->SetMessageDialog(&context.session.Messages());
        return card;
    };
    parts.photoView = [](const PartContext& context) -> std::unique_ptr<PhotoViewPart> {
        return std::make_unique<SlideVue>(context.session.Catalog(), &context.session.Cache(),
                                          context.session.Messages(), context.host, context.parent);
    };
    return parts;
}

std::function<std::unique_ptr<ImportProgress>(bool showAtOnce)>
ProgramSearchProgress(ProgramSession& session) {
    return [&session](bool showAtOnce) -> std::unique_ptr<ImportProgress> {
        return MakeSearchProgressWindow(QApplication::activeWindow(), showAtOnce, &session.Cache());
    };
}

} // namespace kestrova
