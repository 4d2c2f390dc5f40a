#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "core/model/Citations.h"

namespace velto {

// What a citation is called in a list of links: its label as stored (invisible characters
// shown as marks, agentText()), or, when the label is empty, "Exact <kind> Source" with the
// kind as stored ("Exact transcript Source").
QString citationLinkText(const SourceCitation& citation);

// A column of link buttons, one per citation in the given order, each under the one before
// (no wrapping). Pressing one hands its citation to `open`, which normally opens it in the
// exact-source reader; the view opens nothing itself. The texts are plain: a label
// "<b>Q&A</b>" reads exactly so.
class FlowCitationLinks : public QWidget {
  public:
    using OpenAction = std::function<void(const SourceCitation&)>;

    FlowCitationLinks(std::vector<SourceCitation> citations, OpenAction open,
                      QWidget* parent = nullptr);

  private:
    std::vector<SourceCitation> citations_;
    OpenAction open_;
};

}  // namespace velto
