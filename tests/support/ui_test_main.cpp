// The main of the window tests: one QApplication for the whole program, on Qt's offscreen
// platform unless a display is asked for explicitly (QT_QPA_PLATFORM=xcb to watch them).
#include "ui/program_fonts.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Pixel checks assume one device pixel per logical pixel.
    qputenv("QT_SCALE_FACTOR", "1");
    QApplication app(argc, argv);
    kestrova::InstallProgramFonts();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
