#pragma once

#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "Velto_Desktop/common/FlowCitationLinks.h"
#include "core/model/Citations.h"

namespace velto {

class DisclosureGroup;

// The reviewed input context of an agent answer, in one of three forms: a note that the
// context is unknown (no manifest), a note that it was reviewed with no sources (an empty
// manifest), or a collapsed "Reviewed input context · <n> exact source(s)" group that opens
// to the citations as links, each handed to `open` when pressed.
class InputContextManifestView : public QWidget {
  public:
    InputContextManifestView(std::optional<std::vector<SourceCitation>> manifest,
                             FlowCitationLinks::OpenAction open, QWidget* parent = nullptr);

    // The group of the third form; null in the other two.
    DisclosureGroup* group() const { return group_; }

  private:
    DisclosureGroup* group_ = nullptr;
};

// The disclosure title for a manifest of `count` citations.
QString reviewedInputContextTitle(std::size_t count);

}  // namespace velto
