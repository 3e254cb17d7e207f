#pragma once
// The places the import cycle searches by default: the user's pictures folder and the
// roots of media. Reads the environment, the XDG user-dirs file and /proc/self/mountinfo.

#include <string>

namespace kestrova {

// The user's pictures folder ("My Pictures": the XDG pictures folder, else ~/Pictures),
// found once per run and kept. Only the ~/Pictures fallback is created when missing, and
// not in removable-media mode; a folder the user's settings name is used as it is. Throws
// std::runtime_error("Could not access My Documents folder") when no home folder is known.
std::string MyPicturesFolder();
// Forgets the kept folder, so that the next call looks again (tests simulate several runs).
void ResetMyPicturesFolderForTesting();

// True when `folder` is the root of a mounted file system (such as "/" or
// "/media/usb"), compared byte for byte after removing trailing "/".
bool IsDriveRoot(const std::string& folder);

// `folder` without trailing "/" ("/" stays "/").
std::string WithoutTrailingSlash(std::string folder);

// Replaces each "%d" and "%s" of a message template, in order, by the next value, taking
// the values as plain text (a "%" in a folder name stays as it is). Other text is copied.
std::string FillMessage(const std::string& templateText, std::initializer_list<std::string> values);

} // namespace kestrova
