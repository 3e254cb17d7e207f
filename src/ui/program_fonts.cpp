/*
 * Registers family substitutions with Qt, which turns to them when a named family is missing.
 */
#include "ui/program_fonts.h"

#include <QFont>
#include <QStringList>

namespace kestrova {

void InstallProgramFonts() {
    QFont::insertSubstitution("Arial", "Liberation Sans");
    QFont::insertSubstitutions("SmallFonts", QStringList{"Liberation Sans", "DejaVu Sans"});
}

} // namespace kestrova
