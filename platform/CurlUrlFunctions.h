#pragma once

#include <curl/curl.h>

#include <string>

#include "platform/Error.h"

namespace velto {

// The system's URL library could not be loaded: a broken installation, not a refused address.
class UrlParserUnavailableError : public Error {
  public:
    explicit UrlParserUnavailableError(const std::string& reason);
};

// libcurl's URL functions, loaded the first time an address is handled. Linking libcurl would
// load it and the twenty-odd libraries it depends on (TLS, Kerberos, LDAP, SSH, ...) at every
// start of every program, while the agent bridge handles an address only for a few requests.
// Programs that make transfers link libcurl themselves; loading it by the same name then
// returns that very library, so a parse handed to a transfer stays libcurl's own.
struct CurlUrlFunctions {
    decltype(&curl_url) create = nullptr;
    decltype(&curl_url_dup) duplicate = nullptr;
    decltype(&curl_url_cleanup) cleanup = nullptr;
    decltype(&curl_url_set) set = nullptr;
    decltype(&curl_url_get) get = nullptr;
    decltype(&curl_free) release = nullptr;
};

// Loads them on the first call; throws UrlParserUnavailableError when that fails.
const CurlUrlFunctions& curlUrl();

}  // namespace velto
