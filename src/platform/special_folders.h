#pragma once
// The places where the program keeps and finds things on Linux. Every place can be
// pointed elsewhere through the environment (KESTROVA_HOME and the XDG variables), which
// is how tests and scripts keep away from the real user's folders. Reads the environment
// and, for the XDG user folders, $XDG_CONFIG_HOME/user-dirs.dirs; never creates anything.

#include <string>

namespace kestrova {

// The folder holding the running program's executable, without a trailing "/".
std::string ProgramFolder();

// $HOME, or the password database's home folder when HOME is unset.
std::string HomeFolder();

// $XDG_CONFIG_HOME, else ~/.config.
std::string ConfigHomeFolder();

// $XDG_DATA_HOME, else ~/.local/share.
std::string DataHomeFolder();

// The per-user data folder of the program: $KESTROVA_HOME when set, else
// DataHomeFolder() + "/Kestrova".
std::string UserDataFolder();

// The XDG user folders: $XDG_PICTURES_DIR (and the like) when set, else the entry of
// user-dirs.dirs with $HOME expanded, else ~/Pictures, ~/Documents, ~/Desktop.
std::string PicturesFolder();
std::string DocumentsFolder();
std::string DesktopFolder();

// The pictures folder the user's settings name ($XDG_PICTURES_DIR, else the user-dirs.dirs
// entry); empty when neither does, and PicturesFolder() falls back to ~/Pictures.
std::string NamedPicturesFolder();

} // namespace kestrova
