#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Uuid.h"

namespace velto {

// The two set-up texts of a grant that the student pastes into an agent client. Neither is
// run by the app: the client starts the bridge with them.

// `text` as one POSIX shell word: in single quotes, each single quote inside written as '\''.
// Nothing in it is expanded by the shell, whatever it holds (blanks, "$", "\", line breaks).
std::string shellQuoted(std::string_view text);

// The shell command that starts the bridge for the grant: the quoted bridge path, " --root ",
// the quoted library folder, " --grant " and the grant's upper-case id. Nothing is trimmed,
// so the command names exactly the folder the app has open.
std::string launchCommand(std::string_view bridgeExecutable, std::string_view libraryRoot,
                          const Uuid& grantID);

// The MCP client configuration for the grant, as the JSON text to paste: one server named
// after the connection, started with the bridge path and the arguments of the launch command.
// None when it cannot be built (a name of 0 or more than 128 bytes after trimming, a path that
// is not absolute or too long), and none when trimming would change either path: the
// configuration trims its texts, and a trimmed library path names another folder than the
// one the app has open.
std::optional<std::string> configurationText(std::string_view connectionName,
                                             std::string_view bridgeExecutable,
                                             std::string_view libraryRoot, const Uuid& grantID);

}  // namespace velto
