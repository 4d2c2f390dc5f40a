/*
 * Renders a manifest as Markdown, front to back into one string: heading and policy, scope and
 * time window, the class list, one section per source, and the omissions. Each helper appends to
 * that string and brings its own blank lines, so the order of the calls is the layout of the
 * document. Nothing is read besides the manifest.
 */
#include "services/bundles/ContextBundleMarkdown.h"

#include "platform/Text.h"
#include "services/retrieval/CitationLink.h"

namespace velto {

namespace {

std::string className(const BundleClass& bundleClass) {
    // Course code "CS101" with title "Algorithms" gives "CS101: Algorithms". A code that equals
    // the title apart from case would only repeat it, so "algorithms" with "Algorithms" gives
    // "Algorithms".
    if (!bundleClass.courseCode.empty() &&
        !equalIgnoringCase(bundleClass.courseCode, bundleClass.title)) {
        return bundleClass.courseCode.str() + ": " + bundleClass.title.str();
    }
    return bundleClass.title.str();
}

void appendScope(std::string& out, const ContextBundleManifest& manifest) {
    // A list that is present but empty still counts as a selection and reports 0 materials. The
    // sentence matches the gatherer, which stops after the materials when a list is given.
    if (manifest.materialIDs) {
        out += "Source scope: " + std::to_string(manifest.materialIDs->size()) +
               " selected material(s) only; notes and lecture transcripts excluded.\n\n";
    } else {
        out += "Source scope: all class source types within the stated time range.\n\n";
    }
}

void appendTimeWindow(std::string& out, const ContextBundleManifest& manifest) {
    // With one bound set, the missing side is spelled out as "unbounded start" or "unbounded end".
    if (!manifest.eventFrom && !manifest.eventUntil) {
        out += "Source time: unbounded.\n\n";
        return;
    }
    out += "Inclusive source time: ";
    out += manifest.eventFrom ? bundleTime(*manifest.eventFrom) : "unbounded start";
    out += " through ";
    out += manifest.eventUntil ? bundleTime(*manifest.eventUntil) : "unbounded end";
    out += ".\n";
    out +=
        "Time means material import time, activity event time, or known lecture capture time. "
        "Lectures with unknown capture instants are excluded.\n\n";
}

// The text as a block quote: every line, the empty ones and a last empty one included,
// prefixed with "> ".
void appendQuote(std::string& out, std::string_view text) {
    // "a\n" becomes "> a", a line break and "> ". No line break follows the last line; the caller
    // adds it.
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        out += "> ";
        out.append(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        out += '\n';
        start = end + 1;
    }
}

void appendSource(std::string& out, const ContextBundleSource& source) {
    // The leading line break separates the heading from the class list, which ends with a single
    // one.
    out += "\n## " + source.title.str() + "\n\n" + source.provenance.str() + "\n\n";
    // This happens, for example, to a material without a readable extraction.
    if (source.passages.empty()) {
        out += "No inline text. See immutable payload references in manifest.json.\n\n";
        return;
    }
    for (const ResolvedPassage& passage : source.passages) {
        out += "[" + passage.citation.label.str() + "](" + CitationLink::url(passage.citation) +
               ")\n\n";
        appendQuote(out, passage.text);
        out += "\n\n";
        if (passage.isTruncated)
            out += "Excerpt truncated; exact payload and locator retained.\n\n";
    }
}

}  // namespace

std::string markdown(const ContextBundleManifest& manifest) {
    std::string out = "# Velto class context\n\n";
    out += "Mode: snapshot. Generated " + bundleTime(manifest.generatedAt) + ".\n\n";
    out += manifest.contentPolicy.str() + "\n\n";
    appendScope(out, manifest);
    appendTimeWindow(out, manifest);
    for (const BundleClass& bundleClass : manifest.classes) {
        out += "- " + className(bundleClass) + " (class " + bundleClass.id.string();
        if (bundleClass.termID) out += ", term " + bundleClass.termID->string();
        out += ")\n";
    }
    for (const ContextBundleSource& source : manifest.sources) appendSource(out, source);
    out += "\n## Omissions and limits\n\n";
    for (const Text& omission : manifest.omissions) out += "- " + omission.str() + "\n";
    return out;
}

}  // namespace velto
