#pragma once
// Opening a file that is to be read as a regular file: a photo, its sidecar or its
// original copy, a file named on the command line. The open never waits on something that
// is no regular file, whatever its name says (a named pipe "photo.jpg" without a writer
// would hold a plain open for ever): it is made without blocking, the kind of what was
// opened is checked on the descriptor, and only a regular file is handed on, blocking
// again for its reads. Links are followed.
//
// Blocks only as long as the file system takes to open the file.

#include <string>
#include <sys/stat.h>

namespace kestrova {

// The descriptor of the regular file at `path` (the caller closes it), or -1 with `why`
// (when given) saying why in words, as WhyFileCannotBeRead does. `status` (when given)
// receives the file's status.
int OpenFileToRead(const std::string& path, std::string* why = nullptr,
                   struct stat* status = nullptr);

// Why `path` cannot be read as a file, in words: a link that points to nothing, a link
// loop, a folder, a named pipe, a socket or a device say so; anything else is the
// system's text for `error`, the errno of the failed open (0: the path names something
// that is no regular file). Looks at the path again (lstat, stat).
inline constexpr int kDanglingLinkText = 23302;
inline constexpr int kLinkLoopText = 23303;
inline constexpr int kFolderNotFileText = 23304;
inline constexpr int kPipeNotFileText = 23305;
inline constexpr int kSocketNotFileText = 23306;
inline constexpr int kDeviceNotFileText = 23307;
std::string WhyFileCannotBeRead(const std::string& path, int error);

} // namespace kestrova
