#pragma once
// Whether a file counts as read-only for the program: its owner may not write it (the
// permission bit, which also holds for root, who could write it anyway), or this process
// may not. A missing file or an empty path is not read-only. One stat and one access call.

#include <string>

namespace kestrova {

bool IsReadOnlyFile(const std::string& path);

} // namespace kestrova
