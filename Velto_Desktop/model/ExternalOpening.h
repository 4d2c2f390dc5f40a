#pragma once

#include <string>
#include <string_view>

namespace velto {

class WorkspaceModel;

// What the student is told when the system's opener (the default application, browser or file
// manager behind the desktop host) reports that it could not open something, so that a click
// that opened nothing never passes in silence.

// "The system could not open <what>.", as "The system could not open this material."
std::string notOpenedSentence(std::string_view what);

// The same for a web address, named by its host: "The system could not open the page at
// canvas.zantic.edu."; "… the link." for an address without one.
std::string notOpenedLinkSentence(const std::string& url);

// Hands a web address to the default browser through the model's host. When the system could
// not open it, the model's alert says so in notOpenedLinkSentence(). True when it opened.
bool openLink(WorkspaceModel& model, const std::string& url);

}  // namespace velto
