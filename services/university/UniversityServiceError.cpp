/*
 * Builds the two kinds of service error, fixing the description at construction so that what()
 * needs no further lookup.
 */
#include "services/university/UniversityServiceError.h"

namespace velto {

UniversityServiceError UniversityServiceError::message(std::string sentence) {
    // Copied before the move: the order in which arguments are evaluated is unspecified, so
    // reading the sentence beside its own move could give an empty description.
    std::string description = sentence;
    return UniversityServiceError(Kind::message, std::move(sentence), 0, description);
}

UniversityServiceError UniversityServiceError::http(std::int64_t statusCode) {
    return UniversityServiceError(Kind::http, "", statusCode, describeStatus(statusCode));
}

std::string UniversityServiceError::describeStatus(std::int64_t statusCode) {
    switch (statusCode) {
        case 401:
            return "Your sign-in has expired or the access token is invalid. Reconnect this "
                   "service.";
        case 403:
            return "The service denied access. Check the connected account, API access, and "
                   "permissions for this item.";
        case 404:
            return "This item could not be found. Refresh the list and try again.";
        case 429:
            return "The service is receiving too many requests. Please try again later.";
        default:
            // Any status without its own sentence shows its number, so 503 reads "The service
            // returned HTTP 503."
            return "The service returned HTTP " + std::to_string(statusCode) +
                   ". Try again or open the item on its website.";
    }
}

}  // namespace velto
