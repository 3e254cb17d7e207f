// The main of the window tests: one QApplication for the whole program, on Qt's offscreen
// platform unless a display is asked for explicitly (QT_QPA_PLATFORM=xcb to watch them).
#include "ui/photo_view/clip_player.h"
#include "ui/program_fonts.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Pixel checks assume one device pixel per logical pixel, unless the run is one of the
    // screens of a higher pixel ratio (KESTROVA_TEST_SCALE, for the *AtEveryPixelRatio* tests).
    const QByteArray scale = qgetenv("KESTROVA_TEST_SCALE");
    qputenv("QT_SCALE_FACTOR", scale.isEmpty() ? QByteArray("1") : scale);
    kestrova::PrepareClipFrames();
    QApplication app(argc, argv);
    kestrova::InstallProgramFonts();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
