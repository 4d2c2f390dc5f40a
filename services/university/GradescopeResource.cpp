#include "services/university/GradescopeResource.h"

#include <fcntl.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/Url.h"
#include "services/extraction/PdfText.h"
#include "services/university/ProviderHosts.h"
#include "services/university/UniversityRequestRules.h"
#include "services/university/UniversityServiceError.h"
#include "services/university/UniversityText.h"

namespace velto {

namespace {

constexpr std::int64_t kLargestPDF = 33'554'432;  // 32 MiB
constexpr std::size_t kReadPieceBytes = 65'536;
constexpr std::size_t kMarkerWindow = 1'024;

UniversityServiceError invalidAddress() {
    return UniversityServiceError::message(
        "Paste the HTTPS address of a Gradescope course, assignment, or submission.");
}

UniversityServiceError notAPDFChoice() {
    return UniversityServiceError::message("Choose a downloaded PDF up to 32 MiB.");
}

UniversityServiceError unreadablePDF() {
    return UniversityServiceError::message(
        "The selected file does not contain a complete, readable PDF download.");
}

// By the path's extension: a name that is only ".pdf" has none.
bool isPDFExtension(const std::filesystem::path& file) {
    return hasPdfExtension(file.extension().string());
}

bool isAcceptableSize(std::int64_t size) {
    return size >= 1 && size <= kLargestPDF;
}

// A readable document has at least one page; an encrypted document whose password we do not
// have cannot be counted, and is accepted as the student's own download.
bool opensAsPagedOrLockedPDF(const std::string& bytes) {
    silencePoppler();
    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(bytes.data(), int(bytes.size())));
    if (!document) return false;
    if (document->is_locked()) return true;
    return document->pages() >= 1;
}

// Reads at most 32 MiB + 1 bytes in pieces of 64 KiB: one byte past the limit is enough to
// know that the file grew.
std::string readBounded(int fd, const std::filesystem::path& file) {
    std::string bytes;
    const std::size_t ceiling = std::size_t(kLargestPDF) + 1;
    while (bytes.size() < ceiling) {
        std::size_t piece = std::min(kReadPieceBytes, ceiling - bytes.size());
        std::size_t start = bytes.size();
        bytes.resize(start + piece);
        ssize_t count = ::read(fd, bytes.data() + start, piece);
        if (count < 0) {
            bytes.resize(start);
            if (errno == EINTR) continue;
            throwFileSystemError("read", file, errno);
        }
        bytes.resize(start + std::size_t(count));
        if (count == 0) break;
    }
    return bytes;
}

}  // namespace

GradescopeResource::GradescopeResource(std::string_view address) {
    auto parsed = Url::parse(trimWhitespace(address));
    if (!parsed || parsed->scheme() != "https") throw invalidAddress();
    auto host = lowercasedHost(*parsed);
    if (!host || (*host != ProviderHosts::kGradescope && *host != ProviderHosts::kGradescopeWww))
        throw invalidAddress();
    if (auto port = parsed->port(); port && *port != kHTTPSPort) throw invalidAddress();
    if (parsed->user() || parsed->password()) throw invalidAddress();
    std::string path = parsed->path();
    if (!regexFinds("^/(courses/[0-9]+(/assignments/[0-9]+(/submissions/[0-9]+)?)?|"
                    "assignments/[0-9]+(/submissions/[0-9]+)?)/?\\z",
                    path))
        throw invalidAddress();

    if (path.ends_with('/')) path.pop_back();
    auto rebuilt = Url::parse("https://" + std::string(ProviderHosts::kGradescopeWww) + path);
    if (!rebuilt) throw UniversityServiceError::message("The Gradescope address is invalid.");
    url = rebuilt->webAddress();
    isAssignment = path.find("/assignments/") != std::string::npos;
}

UniversityDocument GradescopeResource::gradedPDF(const std::filesystem::path& file) const {
    if (!isAssignment)
        throw UniversityServiceError::message(
            "Paste the Gradescope assignment or submission address for this graded copy.");

    // The attributes come first and without following a link, so that nothing that is not a
    // regular file (a device, a pipe) is ever opened.
    struct stat chosen {};
    if (::lstat(file.c_str(), &chosen) != 0)
        throwFileSystemError("read the attributes of", file, errno);
    if (!isPDFExtension(file) || !S_ISREG(chosen.st_mode) || !isAcceptableSize(chosen.st_size))
        throw notAPDFChoice();

    int raw = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (raw < 0) {
        if (errno == ELOOP) throw notAPDFChoice();  // replaced by a link after the check
        throwFileSystemError("open", file, errno);
    }
    FileDescriptor descriptor(raw);  // closed on every way out; a failed close is ignored

    // What is read is what was checked: the open file must be the file that was looked at.
    struct stat opened {};
    if (::fstat(descriptor.get(), &opened) != 0)
        throwFileSystemError("read the attributes of", file, errno);
    if (!S_ISREG(opened.st_mode) || !isAcceptableSize(opened.st_size)) throw notAPDFChoice();
    if (opened.st_dev != chosen.st_dev || opened.st_ino != chosen.st_ino) throw unreadablePDF();

    std::string bytes = readBounded(descriptor.get(), file);
    if (std::int64_t(bytes.size()) != std::int64_t(opened.st_size)) throw unreadablePDF();
    if (std::string_view(bytes).substr(0, kMarkerWindow).find("%PDF-") == std::string_view::npos)
        throw unreadablePDF();
    if (!opensAsPagedOrLockedPDF(bytes)) throw unreadablePDF();

    return UniversityDocument{
        .filename = file.filename().string(),
        .data = std::move(bytes),
        .sourceURL = url,
        .remoteID = std::nullopt,
        .courseworkContext = std::nullopt,
    };
}

}  // namespace velto
