# What `cmake --install` puts where: the programs in bin, the desktop entry, icons and
# AppStream metadata where desktops look for them, and the quick start page in
# share/kestrova (the program looks beside itself first, then there).
include(GNUInstallDirs)

install(TARGETS kestrova kestrova-cli kestrova-cli-output kestrova-setup
        RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

set(KESTROVA_DESKTOP_DIR "${CMAKE_SOURCE_DIR}/resources/desktop")
set(KESTROVA_ICON_SIZES 16 24 32 48 64 128 256)
install(FILES "${KESTROVA_DESKTOP_DIR}/kestrova.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${KESTROVA_DESKTOP_DIR}/kestrova.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${KESTROVA_DESKTOP_DIR}/kestrova.svg"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
# The PNGs were rendered once from kestrova.svg (rsvg-convert -w N -h N).
foreach(size IN LISTS KESTROVA_ICON_SIZES)
    install(FILES "${KESTROVA_DESKTOP_DIR}/icons/${size}x${size}/kestrova.png"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
endforeach()
install(FILES "${CMAKE_SOURCE_DIR}/resources/QuickStart.htm"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/kestrova" OPTIONAL)
