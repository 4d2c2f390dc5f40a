#pragma once

#include <QString>
#include <string_view>

#include "platform/Uuid.h"

namespace velto {

// Text from the library or the network is shown as it is, never read as markup or mnemonics.
// These helpers prepare such text for the few places where Qt would otherwise interpret it.

// Library and service text, which is UTF-8, as a QString.
QString qt(std::string_view text);
// An id as Uuid::string() spells it: lists key their rows by it, a hundred thousand at a time on
// every refresh of a large library.
QString qt(const Uuid& id);

// Text an agent or the lecture feed wrote, as the student must see it to judge it: each
// invisible character (direction overrides, embeddings and isolates, zero-width characters,
// fillers, other format and control characters) shown as a visible mark such as "⟨U+202E⟩", so
// that nothing reorders or hides what the student reads, accepts or cites. The stored text
// stays as it is. The one way such text reaches a view.
QString agentText(std::string_view text);

// For a tooltip, which Qt renders as rich text when it looks like markup: "<b>" stays "<b>".
// Text that Qt would not take for markup comes back as it is, a plain-text tooltip.
QString escapedToolTip(const QString& text);

// For the text of a button, check box, group box or menu item, where Qt reads "&" as the
// mark of a keyboard mnemonic: "Q&A" is shown as "Q&A", not "QA" with an underlined A.
QString doubledAmpersands(const QString& text);

// The first `length` characters of a long text or a little less, ending in "…": cut at a space
// when one is near, never between the halves of a surrogate pair. A text of at most `length`
// characters is returned as it is.
QString textPreview(const QString& text, qsizetype length);

// Each word with its first letter in upper case and the rest in lower case, where words are
// separated by white space only: "lecture-notes pdf" reads "Lecture-notes Pdf".
QString capitalizedWords(const QString& text);

}  // namespace velto
