#pragma once

#include <filesystem>
#include <string>

#include "platform/Files.h"

namespace velto {

// The user's temporary folder: $TMPDIR when it is set and not empty, else /tmp.
std::filesystem::path userTemporaryFolder();

// Creates the folder `name` inside `parent` (which may be reached through a symbolic link)
// with permissions exactly 0700, creating no missing parents, and returns it opened without
// following links. Fails with FileExistsError when something already has that name, so a
// folder prepared by someone else is never adopted.
Folder createPrivateFolder(const std::filesystem::path& parent, const std::string& name);

}  // namespace velto
