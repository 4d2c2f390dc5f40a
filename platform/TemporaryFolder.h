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

// The private folder `name` inside `parent` (which may be reached through a symbolic link),
// for a folder the app keeps at a fixed name in a shared place such as the temporary folder:
// created with permissions exactly 0700 when missing; an existing one is used only when it is
// a real folder (not a symbolic link) owned by this user that neither group nor others may
// write to. Anything else fails with UnsafeFileError (symbolicLink, wrongKind or notPrivate),
// so a folder someone else prepared at that name is never adopted.
Folder openPrivateFolder(const std::filesystem::path& parent, const std::string& name);

}  // namespace velto
