#include "platform/CurlUrlFunctions.h"

#include <dlfcn.h>

namespace velto {

namespace {

// The name libcurl's runtime package installs, the one the programs that link it record.
constexpr const char* kCurlLibrary = "libcurl.so.4";

template <typename Function>
void loadFunction(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    if (!function) throw UrlParserUnavailableError(std::string(kCurlLibrary) + " has no " + name);
}

CurlUrlFunctions loadCurlUrlFunctions() {
    // Never closed: parses made with it live as long as the program.
    void* library = ::dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = ::dlerror();
        throw UrlParserUnavailableError(reason ? reason : kCurlLibrary);
    }
    CurlUrlFunctions functions;
    loadFunction(library, "curl_url", functions.create);
    loadFunction(library, "curl_url_dup", functions.duplicate);
    loadFunction(library, "curl_url_cleanup", functions.cleanup);
    loadFunction(library, "curl_url_set", functions.set);
    loadFunction(library, "curl_url_get", functions.get);
    loadFunction(library, "curl_free", functions.release);
    return functions;
}

}  // namespace

UrlParserUnavailableError::UrlParserUnavailableError(const std::string& reason)
    : Error("Web addresses cannot be read because the system's URL library could not be loaded (" +
            reason + ").") {}

const CurlUrlFunctions& curlUrl() {
    static const CurlUrlFunctions functions = loadCurlUrlFunctions();
    return functions;
}

}  // namespace velto
