#pragma once

#include <cstdint>
#include <string>

namespace velto {

class DesktopHost;
class WorkspaceModel;
struct MaterialRevision;
struct WebAddress;

// Hands an address to the default browser. Only an http or https address that passes the
// saved-link address rule exactly as it is written gets there, and the host receives that very
// text: nothing is re-encoded between the check and the open, so what was checked is what
// opens. False when the address is refused or the browser did not open it.
bool openWebAddress(DesktopHost& host, const WebAddress& address);

// What "Open Website" does for one web-link revision: reads its saved address and opens it.
// Without a library it does nothing; every failure is a sentence in the model's errorMessage.
void openSavedWebsite(WorkspaceModel& model, const MaterialRevision& revision);

// The name a screen reader says for that button: "Open website for <title>, revision <n>".
std::string websiteButtonAccessibleName(const std::string& title, std::uint64_t sequence);

}  // namespace velto
