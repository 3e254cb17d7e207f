# cmake -DINPUT=strings.tsv -DOUTPUT=string_table_data.cpp -P GenerateStringTable.cmake
# Each line of INPUT: NUMBER, a tab, and the text written as the inside of a C string
# literal (\n, \t, \", \\). Lines starting with # and empty lines are skipped.
file(STRINGS "${INPUT}" lines ENCODING UTF-8)
set(body "")
foreach(line IN LISTS lines)
    if(line MATCHES "^#" OR line STREQUAL "")
        continue()
    endif()
    if(NOT line MATCHES "^([0-9]+)\t(.*)$")
        message(FATAL_ERROR "${INPUT}: bad line: ${line}")
    endif()
    string(APPEND body "    {${CMAKE_MATCH_1}, \"${CMAKE_MATCH_2}\"},\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from resources/strings.tsv; do not edit.
#include <utility>
namespace kestrova {
extern const std::pair<int, const char*> kStringTableData[];
extern const unsigned kStringTableSize;
const std::pair<int, const char*> kStringTableData[] = {
${body}};
const unsigned kStringTableSize = sizeof(kStringTableData) / sizeof(kStringTableData[0]);
} // namespace kestrova
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
