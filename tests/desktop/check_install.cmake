# cmake -DBUILD=DIR -DPREFIX=DIR -P check_install.cmake
# Installs the build into an empty PREFIX and checks that every file a desktop needs is
# where it looks for it.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0)
    message(FATAL_ERROR "cmake --install failed (${code}):\n${out}${err}")
endif()
set(expected
    bin/kestrova bin/kestrova-cli bin/kestrova-cli-output bin/kestrova-setup
    share/applications/kestrova.desktop share/metainfo/kestrova.metainfo.xml
    share/icons/hicolor/scalable/apps/kestrova.svg)
foreach(size 16 24 32 48 64 128 256)
    list(APPEND expected "share/icons/hicolor/${size}x${size}/apps/kestrova.png")
endforeach()
if(EXISTS "${SOURCE}/resources/QuickStart.htm")
    list(APPEND expected share/kestrova/QuickStart.htm)
endif()
foreach(file IN LISTS expected)
    if(NOT EXISTS "${PREFIX}/${file}")
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()
# The installed program runs from its new place.
execute_process(COMMAND "${PREFIX}/bin/kestrova-cli" --version RESULT_VARIABLE code
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0 OR NOT out MATCHES "Kestrova")
    message(FATAL_ERROR "installed kestrova-cli --version failed (${code}): ${out}${err}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
