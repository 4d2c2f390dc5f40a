/*
 * Turns each refusal kind into its one fixed sentence and builds the error from it. The
 * constructor passes the sentence to the base class as the message and keeps the kind beside it,
 * so the text and the kind cannot disagree.
 */
#include "services/ContextServiceError.h"

#include <string>

namespace velto {

std::string_view ContextServiceError::sentence(Kind kind) {
    // There is no default case, so a compiler that checks enum switches can point out a new kind
    // without a sentence. A new kind also changes kCaseCount. The returned views refer to string
    // literals and stay valid for the whole run.
    switch (kind) {
        case Kind::missingClass:
            return "The selected class no longer exists.";
        case Kind::missingSource:
            return "The source is unavailable.";
        case Kind::missingRevision:
            return "This exact source revision is unavailable.";
        case Kind::unavailablePayload:
            return "The source payload is missing or damaged. Relink its original file or "
                   "restore a verified backup.";
        case Kind::unsupportedExtraction:
            return "This file is retained, but its format does not support text extraction.";
        case Kind::invalidCitation:
            return "The citation does not identify a valid passage in this revision.";
        case Kind::outOfScope:
            return "This request is outside the connection's approved class or material scope.";
        case Kind::revokedGrant:
            return "The connection's access grant has been revoked or is unavailable.";
        case Kind::invalidQuery:
            return "Choose explicit classes and valid search limits.";
        case Kind::invalidBundleDestination:
            return "Choose a new folder outside the app's managed storage for the context "
                   "bundle.";
        case Kind::invalidFile:
            return "Choose a readable regular file.";
        case Kind::fileTooLarge:
            // The limit is plain text here, as in the next case, so changing the enforced size
            // means changing the sentence too.
            return "The file exceeds the 32 MiB material import limit.";
        case Kind::extractionTooLarge:
            return "The extracted text exceeds the 16 MiB limit. The original file is retained.";
        case Kind::invalidText:
            return "No readable text could be extracted. The original file is retained.";
        case Kind::invalidBundle:
            return "The context bundle failed integrity validation.";
        case Kind::invalidWebURL:
            return "Enter a complete http or https address with a host and without a username "
                   "or password.";
        case Kind::invalidWebTitle:
            return "Enter a single-line title for this web link, up to 1,024 UTF-8 bytes.";
        case Kind::wrongMaterialKind:
            return "Use Edit Web Link for saved links and Add Revised File for imported files.";
        case Kind::changedWebLink:
            return "This link changed after you opened it. Reopen it to review the current "
                   "address.";
    }
    // Reached only by a value that is none of the enumerators, such as one cast from an integer;
    // the message is then empty.
    return {};
}

// sentence() is static, so it can be called here before the object's own members exist. The base
// class gets its own string made from the view.
ContextServiceError::ContextServiceError(Kind kind)
    : Error(std::string(sentence(kind))), kind_(kind) {}

}  // namespace velto
