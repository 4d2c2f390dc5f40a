/*
 * Builds the shell command and the client configuration of a grant from the same bridge path,
 * library folder and grant id. The command quotes both paths and passes them unchanged; the
 * configuration comes from its own builder, and a value that it would trim or refuse gives no text
 * at all.
 */
#include "Velto_Desktop/agents/model/GrantCommands.h"

#include <QString>

#include "Velto_Desktop/model/DisplayText.h"
#include "platform/Text.h"
#include "services/AgentBridgeConfiguration.h"

namespace velto {

std::string shellQuoted(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            // A single quote cannot be escaped inside single quotes, so the word is closed, an
            // escaped quote added and the word opened again: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

std::string launchCommand(std::string_view bridgeExecutable, std::string_view libraryRoot,
                          const Uuid& grantID) {
    // The id needs no quotes, as hexadecimal digits and hyphens mean nothing special to the shell.
    return shellQuoted(bridgeExecutable) + " --root " + shellQuoted(libraryRoot) + " --grant " +
           grantID.string();
}

std::optional<std::string> configurationText(std::string_view connectionName,
                                             std::string_view bridgeExecutable,
                                             std::string_view libraryRoot, const Uuid& grantID) {
    if (trimWhitespace(bridgeExecutable) != bridgeExecutable ||
        trimWhitespace(libraryRoot) != libraryRoot)
        return std::nullopt;
    std::string encoded;
    try {
        encoded =
            AgentBridgeConfiguration::make(connectionName, bridgeExecutable, libraryRoot, grantID)
                .encoded();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Read as UTF-8 with ill-formed sequences replaced, as the text is shown and copied.
    return qt(encoded).toStdString();
}

}  // namespace velto
