# Layers: one library per folder under src/, dependencies pointing one way only.
#
# Headers are included as "layer/name.h". A layer's sources do not see src/ itself: each
# layer gets an include folder of its own in the build tree that holds links to its own
# folder and to the folders of the layers it may use, and nothing else. Including a header
# of a layer above therefore fails to compile ("No such file or directory"), so the build
# itself refuses an upward dependency instead of a review having to catch it.

# Warnings are errors in the project's own builds (scripts/test turns KESTROVA_WERROR on),
# never in a user's or a packager's: another compiler's or optimiser's new false alarms must
# not stop a plain Release build.
set(KESTROVA_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(KESTROVA_WERROR)
    list(APPEND KESTROVA_WARNINGS -Werror)
endif()
# GCC 12 warns of overlapping copies inside the standard library's string concatenation
# once it inlines it at -O3 ("text" + std::string; GCC bug 105651, mended in GCC 13): a
# false alarm at every such line of ours.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    list(APPEND KESTROVA_WARNINGS -Wno-restrict)
endif()

# kestrova_layer(NAME [USES layer...] [LIBS target...] [QT])
#   NAME  folder under src/ and library target kestrova_NAME
#   USES  the lower layers this one may include and link
#   LIBS  outside libraries (public)
#   PRIVATE_LIBS  outside libraries only the layer's own sources use (their include folders
#         are not handed on to the layers above)
function(kestrova_layer name)
    cmake_parse_arguments(ARG "" "" "USES;LIBS;PRIVATE_LIBS;EXTRA_SOURCES" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
         "${CMAKE_SOURCE_DIR}/src/${name}/*.cpp" "${CMAKE_SOURCE_DIR}/src/${name}/*.h")
    list(FILTER sources EXCLUDE REGEX "/main_[^/]*\\.cpp$")
    set(view "${CMAKE_BINARY_DIR}/layer-include/${name}")
    file(MAKE_DIRECTORY "${view}")
    foreach(allowed IN LISTS name ARG_USES)
        if(NOT EXISTS "${view}/${allowed}")
            file(CREATE_LINK "${CMAKE_SOURCE_DIR}/src/${allowed}" "${view}/${allowed}" SYMBOLIC)
        endif()
    endforeach()
    set(deps "")
    foreach(used IN LISTS ARG_USES)
        list(APPEND deps kestrova_${used})
    endforeach()
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    if(sources OR ARG_EXTRA_SOURCES)
        add_library(kestrova_${name} STATIC ${sources} ${ARG_EXTRA_SOURCES})
        target_include_directories(kestrova_${name} PRIVATE "${view}")
        target_compile_options(kestrova_${name} PRIVATE ${KESTROVA_WARNINGS})
        target_link_libraries(kestrova_${name} PUBLIC ${deps} ${ARG_LIBS})
        if(ARG_PRIVATE_LIBS)
            target_link_libraries(kestrova_${name} PRIVATE ${ARG_PRIVATE_LIBS})
        endif()
    else()
        # A layer that has only headers so far.
        add_library(kestrova_${name} INTERFACE)
        target_link_libraries(kestrova_${name} INTERFACE ${deps} ${ARG_LIBS})
    endif()
    set_property(GLOBAL PROPERTY KESTROVA_USES_${name} "${ARG_USES}")
    set_property(TARGET kestrova_${name} PROPERTY KESTROVA_LAYER_VIEW "${view}")
    # A layer may only use layers it can reach: every layer a used layer uses must be
    # named here too, so that the allowed set is closed and upward paths cannot hide.
    foreach(used IN LISTS ARG_USES)
        get_property(below GLOBAL PROPERTY KESTROVA_USES_${used})
        foreach(b IN LISTS below)
            if(NOT b IN_LIST ARG_USES)
                message(FATAL_ERROR "layer ${name} uses ${used}, which uses ${b}: name ${b} too")
            endif()
        endforeach()
    endforeach()
endfunction()

# kestrova_program(TARGET SOURCE... LAYER name): an executable compiled with the include
# view of one layer (a program belongs to the layer of its folder).
function(kestrova_program target)
    cmake_parse_arguments(ARG "" "LAYER" "SOURCES;LIBS" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    get_property(view TARGET kestrova_${ARG_LAYER} PROPERTY KESTROVA_LAYER_VIEW)
    target_include_directories(${target} PRIVATE "${view}")
    target_compile_options(${target} PRIVATE ${KESTROVA_WARNINGS})
    target_link_libraries(${target} PRIVATE kestrova_${ARG_LAYER} ${ARG_LIBS})
endfunction()

# kestrova_layer_view(TARGET LAYER): let a test, benchmark or fuzz target include what the
# given layer may include.
function(kestrova_layer_view target layer)
    get_property(view TARGET kestrova_${layer} PROPERTY KESTROVA_LAYER_VIEW)
    target_include_directories(${target} PRIVATE "${view}")
    target_link_libraries(${target} PRIVATE kestrova_${layer})
endfunction()
