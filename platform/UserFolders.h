#pragma once

#include <filesystem>

namespace velto {

// The current user's home folder: $HOME when it is set and not empty, else the home folder of
// the user database, else "/".
std::filesystem::path homeFolder();

// Where programs keep the user's own data (the design's "Application Support"):
// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share. The XDG rules ignore a
// relative value.
std::filesystem::path userDataFolder();

}  // namespace velto
