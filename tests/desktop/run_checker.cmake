# cmake -DTOOL=NAME -DINPUT=FILE [-DARGS=a;b] [-DQUIET=ON] -P run_checker.cmake
# Runs a validator of the desktop files. A validator that is not installed is a failure
# (scripts/packages.txt names its package); with QUIET, any message it prints is one too.
find_program(tool "${TOOL}")
if(NOT tool)
    message(FATAL_ERROR "${TOOL} is not installed; scripts/install-deps installs it")
endif()
execute_process(COMMAND "${tool}" ${ARGS} "${INPUT}" RESULT_VARIABLE code
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT code EQUAL 0)
    message(FATAL_ERROR "${TOOL} refused ${INPUT} (exit ${code})")
endif()
if(QUIET AND NOT "${out}${err}" STREQUAL "")
    message(FATAL_ERROR "${TOOL} had something to say about ${INPUT}")
endif()
