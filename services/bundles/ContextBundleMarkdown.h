#pragma once

#include <string>

#include "services/bundles/ContextBundleManifest.h"

namespace velto {

// The "context.md" text of a bundle, rendered from its manifest alone, so the two files can
// never disagree. Titles, provenances, labels and passage texts are inserted as they are:
// nothing is escaped for Markdown, because the text is study data that agents must read
// exactly, and the content policy line tells them it is untrusted.
std::string markdown(const ContextBundleManifest& manifest);

}  // namespace velto
