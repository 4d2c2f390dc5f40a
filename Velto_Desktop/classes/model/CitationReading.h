#pragma once

#include <QObject>
#include <QString>
#include <optional>
#include <string>

#include "core/model/Citations.h"
#include "core/model/Materials.h"
#include "platform/WebAddress.h"
#include "services/retrieval/PassageResolution.h"

namespace velto {

class WorkspaceModel;

// What the reader offers for the material a citation names, besides copying and retaining.
struct CitationMaterialActions {
    enum class Kind {
        none,      // not a material, or its revision or material is no longer in the class
        website,   // a saved web link: "Open Website", once the passage is resolved
        original,  // any other material: "Open Original", and maybe "Open Service Page"
    };
    // The service page a material was imported from, when it is an https address that passes
    // the saved-link address rule.
    struct ServicePage {
        WebAddress address;
        Text title;  // the item's title at its service

        bool operator==(const ServicePage&) const = default;
    };

    Kind kind = Kind::none;
    std::optional<MaterialRevision> revision;  // the cited revision, for website and original
    Text websiteTitle;                         // the resolved passage's title, for website
    std::optional<ServicePage> servicePage;    // only for original

    bool operator==(const CitationMaterialActions&) const = default;
};

// The exact-source reader of one citation: resolves its passage once, from the exact cited
// revision, and never redirects it to a newer one. The header, the material actions and the
// newer-transcript notice follow the library as the model publishes it; the passage stays what
// was resolved when the sheet appeared.
class CitationReading : public QObject {
    Q_OBJECT

  public:
    static constexpr std::int64_t kPassageBytes = 65'536;

    CitationReading(WorkspaceModel& model, SourceCitation citation, QObject* parent = nullptr);

    const SourceCitation& citation() const { return citation_; }
    const std::optional<ResolvedPassage>& passage() const { return passage_; }
    // The description of a failed resolution; none while resolving and after success.
    const std::optional<std::string>& failure() const { return failure_; }

    // The passage's title once resolved, else the citation's own label, as the header shows
    // it. What an agent or the lecture feed may have written shows its invisible characters as
    // marks: a citation's label (as every citation link shows it), the title of a history entry
    // an agent wrote, and a lecture's file name.
    QString title() const;
    // The resolved passage as the body shows it (empty while there is none): that of a history
    // entry an agent wrote, or of a transcript, with its invisible characters as marks.
    QString shownPassage() const;
    // "Exact <kind> revision · <first 16 digits of the cited payload's digest>".
    std::string subtitle() const;
    // The failure as the body shows it, with the assurance that nothing was redirected.
    std::optional<std::string> unavailableDescription() const;
    // A transcript citation whose lecture, still in the citation's class, has another current
    // transcript than the cited one.
    bool hasNewerTranscript() const;
    CitationMaterialActions materialActions() const;

    // Resolves the passage, the first time only: a later call does nothing, and without an
    // open library the reader stays resolving for good.
    void resolve();

    // The citation link on the clipboard.
    void copyCitationLink();
    // Keeps the cited passage in the library's retained citations, which portable backups
    // carry; reports success in the model's notice and a failure in its errorMessage.
    void retain();
    // The actions the material actions offer (each does nothing when not offered).
    void openOriginal();
    void openServicePage();
    void openWebsite();

  signals:
    // Something shown changed: the passage or failure, or the library the actions follow.
    void changed();

  private:
    WorkspaceModel& model_;
    const SourceCitation citation_;
    bool resolutionStarted_ = false;
    std::optional<ResolvedPassage> passage_;
    std::optional<std::string> failure_;
};

}  // namespace velto
