/*
 * Turns an optional list of citations into a single child widget, chosen once in the constructor:
 * a muted note or a disclosure group of links. Nothing changes it afterwards, so showing another
 * manifest takes a new view.
 */
#include "Velto_Desktop/classes/InputContextManifestView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "Velto_Desktop/common/DisclosureGroup.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/WorkspacePalette.h"

namespace velto {

namespace {

QLabel* secondaryNote(const QString& text, QWidget* parent) {
    QLabel* note = plainTextLabel(text, parent);
    note->setWordWrap(true);
    // The app's palette gives placeholder text its muted colour, in light and dark alike.
    note->setForegroundRole(QPalette::PlaceholderText);
    return note;
}

}  // namespace

// A count of 3 reads "Reviewed input context · 3 exact source(s)"; the wording is the same for
// one.
QString reviewedInputContextTitle(std::size_t count) {
    return QStringLiteral("Reviewed input context \u00B7 %1 exact source(s)").arg(count);
}

InputContextManifestView::InputContextManifestView(
    std::optional<std::vector<SourceCitation>> manifest, FlowCitationLinks::OpenAction open,
    QWidget* parent)
    : QWidget(parent) {
    // Set on the view, so children without a font of their own inherit it.
    setFont(pixelFont(11));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Must be tested before empty(): no manifest means unknown, which is a different statement
    // from a reviewed list without entries.
    if (!manifest) {
        column->addWidget(secondaryNote(
            QStringLiteral("Agent input context unknown. Answer citations do not establish "
                           "every source the agent used."),
            this));
    } else if (manifest->empty()) {
        column->addWidget(secondaryNote(
            QStringLiteral("Input context reviewed: no source citations recorded."), this));
    } else {
        // Read before the next line moves the vector away, after which its size no longer tells
        // the number of citations.
        const std::size_t count = manifest->size();
        auto* links = new FlowCitationLinks(std::move(*manifest), std::move(open));
        group_ = new DisclosureGroup(reviewedInputContextTitle(count), links, this);
        column->addWidget(group_);
    }
}

}  // namespace velto
