/*
 * Picks per-user folders from the environment on every call, with fixed fallbacks.
 */
#include "platform/UserFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace velto {

std::filesystem::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) return user->pw_dir;
    return "/";
}

std::filesystem::path userDataFolder() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && *dataHome && std::filesystem::path(dataHome).is_absolute()) return dataHome;
    // With HOME=/home/u and no usable XDG_DATA_HOME this gives /home/u/.local/share; the folder is
    // not created here.
    return homeFolder() / ".local" / "share";
}

}  // namespace velto
