// The main of the window tests: one QApplication for the whole program, on Qt's offscreen
// platform unless a display is asked for explicitly (QT_QPA_PLATFORM=xcb to watch them).
#include "ui/photo_view/clip_player.h"
#include "ui/program_fonts.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Pixel checks assume one device pixel per logical pixel, unless the run is one of the
    // screens of a higher pixel ratio (KESTROVA_TEST_SCALE, for the *AtEveryPixelRatio* tests).
    const QByteArray scale = qgetenv("KESTROVA_TEST_SCALE");
    qputenv("QT_SCALE_FACTOR", scale.isEmpty() ? QByteArray("1") : scale);
    // Such a screen has as many pixels as one of 1920 x 1200 at that ratio (the offscreen
    // screen is 800 x 600 device pixels otherwise, too small for a window at 2x).
    QTemporaryDir screens;
    if (!scale.isEmpty() && qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        const double ratio = scale.toDouble();
        QFile config(screens.filePath(QStringLiteral("screens.json")));
        if (config.open(QIODevice::WriteOnly)) {
            config.write(QStringLiteral("{\"screens\": [{\"name\": \"Screen\", \"x\": 0, \"y\": 0, "
                                        "\"width\": %1, \"height\": %2, \"logicalDpi\": 96, "
                                        "\"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                             .arg(static_cast<int>(1920 * ratio))
                             .arg(static_cast<int>(1200 * ratio))
                             .toUtf8());
            config.close();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toUtf8());
        }
    }
    kestrova::PrepareClipFrames();
    QApplication app(argc, argv);
    kestrova::InstallProgramFonts();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
