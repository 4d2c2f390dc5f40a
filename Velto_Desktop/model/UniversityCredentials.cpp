// The credential store of one library folder: its keyring items, the Canvas token and the
// Google client.

#include "Velto_Desktop/model/UniversityCredentials.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "Velto_Desktop/model/StoredGrant.h"
#include "Velto_Desktop/model/UniversityCredentialError.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Sha256.h"
#include "platform/Text.h"

namespace velto {
namespace {

using CredentialFault = UniversityCredentialError::Kind;

[[noreturn]] void fail(CredentialFault kind) {
    throw UniversityCredentialError(kind);
}

// Every store made in this process, by the digest of its library's path. Main thread only;
// entries are never removed.
std::map<std::string, std::unique_ptr<UniversityCredentials>>& profiles() {
    static std::map<std::string, std::unique_ptr<UniversityCredentials>> stores;
    return stores;
}

// At most `limit` bytes of the file. It is opened without blocking and must be a regular
// file, so that a FIFO or a device chosen by mistake cannot hold up the main thread.
std::string readClientFile(const std::filesystem::path& file, std::size_t limit) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) fail(CredentialFault::configurationFile);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) fail(CredentialFault::configurationFile);
    std::string bytes(limit, '\0');
    std::size_t total = 0;
    while (total < limit) {
        ssize_t count = ::read(fd.get(), bytes.data() + total, limit - total);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) fail(CredentialFault::configurationFile);
        if (count == 0) break;
        total += std::size_t(count);
    }
    bytes.resize(total);
    return bytes;
}

}  // namespace

UniversityCredentials::UniversityCredentials(
    std::string service, std::shared_ptr<const UniversityEnvironment> environment)
    : service_(std::move(service)), environment_(std::move(environment)) {}

std::string UniversityCredentials::normalizedLibraryPath(const std::filesystem::path& root) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(root, error);
    if (error) absolute = root;
    // Resolves links in the part that exists; what cannot be resolved is normalised by its
    // text, so a store is found for every path.
    std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    if (error) resolved = absolute;
    std::string path = resolved.lexically_normal().string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

UniversityCredentials& UniversityCredentials::forLibrary(
    const std::filesystem::path& root, std::shared_ptr<const UniversityEnvironment> environment) {
    const std::string digest = Sha256::hexDigest(normalizedLibraryPath(root));
    auto& stores = profiles();
    auto found = stores.find(digest);
    if (found != stores.end()) return *found->second;
    auto store = std::unique_ptr<UniversityCredentials>(
        new UniversityCredentials(std::string(kServicePrefix) + digest, std::move(environment)));
    return *stores.emplace(digest, std::move(store)).first->second;
}

// ---- Keyring items ----

std::optional<std::string> UniversityCredentials::data(std::string_view account) {
    SecretRead read = environment_->secrets->read(service_, account);
    if (read.status == SecretStatus::notFound) return std::nullopt;
    if (read.status != SecretStatus::success) fail(CredentialFault::keychain);
    // Nothing this store writes comes near the bound; a larger item is not ours.
    if (read.data.size() > kMaximumItemBytes) fail(CredentialFault::keychain);
    return std::move(read.data);
}

bool UniversityCredentials::contains(std::string_view account) {
    SecretStatus status = environment_->secrets->exists(service_, account);
    if (status == SecretStatus::failure) fail(CredentialFault::keychain);
    return status == SecretStatus::success;
}

void UniversityCredentials::put(std::string_view bytes, std::string_view account) {
    SecretStore& secrets = *environment_->secrets;
    SecretStatus updated = secrets.update(service_, account, bytes);
    if (updated == SecretStatus::success) return;
    if (updated == SecretStatus::failure) fail(CredentialFault::keychain);
    const std::string label = "Velto Desktop \u00B7 " + std::string(account);
    if (secrets.add(service_, account, label, bytes) != SecretStatus::success) fail(CredentialFault::keychain);
}

void UniversityCredentials::deleteItem(std::string_view account) {
    if (environment_->secrets->remove(service_, account) == SecretStatus::failure)
        fail(CredentialFault::keychain);
}

// ---- The Canvas token ----

std::string UniversityCredentials::validatedCanvasToken(std::string_view token) {
    std::string trimmed = trimWhitespace(token);
    if (trimmed.empty() || trimmed.size() > kMaximumCanvasTokenBytes) fail(CredentialFault::invalidCanvas);
    for (unsigned char byte : trimmed) {
        if (byte < 0x21 || byte > 0x7E) fail(CredentialFault::invalidCanvas);
    }
    return trimmed;
}

void UniversityCredentials::saveCanvasToken(std::string_view token) {
    put(validatedCanvasToken(token), kCanvasAccount);
    forgetCheck(UniversitySource::canvas);
}

std::string UniversityCredentials::canvasToken() {
    std::optional<std::string> token = data(kCanvasAccount);
    if (!token || token->empty() || !isValidUTF8(*token)) fail(CredentialFault::missingCanvas);
    return std::move(*token);
}

void UniversityCredentials::removeCanvasToken() {
    deleteItem(kCanvasAccount);
    forgetCheck(UniversitySource::canvas);
}

// ---- The Google client ----

GoogleDesktopClient UniversityCredentials::client() {
    std::optional<std::string> stored = data(kClientAccount);
    if (!stored) fail(CredentialFault::missingClient);
    try {
        return decodeJson<GoogleDesktopClient>(*stored);
    } catch (const Error&) {
        fail(CredentialFault::keychain);
    }
}

std::optional<StoredGrant> UniversityCredentials::readGrant(std::string_view account,
                                                            const Text& clientID) {
    std::optional<std::string> stored = data(account);
    if (!stored) return std::nullopt;
    StoredGrant grant;
    try {
        grant = decodeJson<StoredGrant>(*stored);
    } catch (const Error&) {
        fail(CredentialFault::keychain);
    }
    // A grant of another client stays stored but counts as absent.
    if (grant.clientID.str() != clientID.str()) return std::nullopt;
    return grant;
}

void UniversityCredentials::storeGrant(std::string_view account, const Text& clientID,
                                       const GoogleDesktopGrant& grant) {
    put(encodeJson(StoredGrant{clientID, grant}), account);
}

void UniversityCredentials::configureGoogle(const std::filesystem::path& file) {
    GoogleDesktopClient chosen =
        GoogleDesktopClient::read(readClientFile(file, kClientFileReadBytes));

    // The same client again: nothing to write, and sign-ins in progress stay valid. A stored
    // client that no longer decodes is simply replaced.
    if (std::optional<std::string> stored = data(kClientAccount)) {
        try {
            if (decodeJson<GoogleDesktopClient>(*stored) == chosen) return;
        } catch (const Error&) {
        }
    }
    put(encodeJson(chosen), kClientAccount);

    // Every grant now belongs to another client: sign-ins in progress end with `changed`, and
    // no Google check may record an outcome for the former client.
    pending_.clear();
    for (GoogleUniversityKind kind : allGoogleUniversityKinds()) clearGoogleCheck(kind);
}

// ---- Check records ----

void UniversityCredentials::forgetCheck(UniversitySource source) {
    checks_.erase(source);
    checkResults_.erase(source);
}

void UniversityCredentials::clearGoogleCheck(GoogleUniversityKind kind) {
    forgetCheck(universitySource(kind));
}

std::optional<UniversityConnectionStatus> UniversityCredentials::lastCheck(
    UniversitySource source) const {
    auto found = checkResults_.find(source);
    if (found == checkResults_.end()) return std::nullopt;
    return found->second;
}

}  // namespace velto
