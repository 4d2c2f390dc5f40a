#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <poppler/cpp/poppler-document.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "services/university/GradescopeResource.h"
#include "services/university/UniversityServiceError.h"

namespace velto {
namespace gradescope_resource_test {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Addresses

struct AddressCase {
    const char* pasted;
    const char* normalised;  // null when refused
    bool isAssignment;
};

// Names the case by its input in test listings (the default prints the struct's raw bytes).
void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << c.pasted;
}

class GradescopeAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(GradescopeAddressTest, ValidatesAndRebuildsOnTheWwwHost) {
    const AddressCase& c = GetParam();
    if (c.normalised) {
        GradescopeResource resource(c.pasted);
        EXPECT_EQ(resource.url.absoluteString, c.normalised) << c.pasted;
        EXPECT_EQ(resource.isAssignment, c.isAssignment) << c.pasted;
        return;
    }
    try {
        GradescopeResource resource(c.pasted);
        ADD_FAILURE() << c.pasted << " was accepted as " << resource.url.absoluteString;
    } catch (const UniversityServiceError& error) {
        EXPECT_STREQ(error.what(),
                     "Paste the HTTPS address of a Gradescope course, assignment, or submission.")
            << c.pasted;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, GradescopeAddressTest,
    ::testing::Values(
        AddressCase{"https://gradescope.com/courses/12/", "https://www.gradescope.com/courses/12",
                    false},
        AddressCase{"https://www.gradescope.com/courses/12",
                    "https://www.gradescope.com/courses/12", false},
        AddressCase{"https://www.gradescope.com/courses/12/assignments/34",
                    "https://www.gradescope.com/courses/12/assignments/34", true},
        AddressCase{"https://www.gradescope.com/courses/12/assignments/34/submissions/56",
                    "https://www.gradescope.com/courses/12/assignments/34/submissions/56", true},
        AddressCase{"https://gradescope.com/assignments/34",
                    "https://www.gradescope.com/assignments/34", true},
        AddressCase{" https://WWW.GradeScope.com:443/assignments/34/submissions/56/?page=2#top\n",
                    "https://www.gradescope.com/assignments/34/submissions/56", true},
        AddressCase{"https://www.gradescope.com/courses/1/assignments/2/review", nullptr, false},
        AddressCase{"https://www.gradescope.com/courses/1/submissions/2", nullptr, false},
        AddressCase{"https://www.gradescope.com/courses/12//", nullptr, false},
        AddressCase{"https://www.gradescope.com/courses/", nullptr, false},
        AddressCase{"https://www.gradescope.com/courses/abc", nullptr, false},
        AddressCase{"https://www.gradescope.com/", nullptr, false},
        AddressCase{"https://www.gradescope.com/Courses/12", nullptr, false},
        AddressCase{"http://www.gradescope.com/courses/12", nullptr, false},
        AddressCase{"https://www.gradescope.com:8443/courses/12", nullptr, false},
        AddressCase{"https://me@www.gradescope.com/courses/12", nullptr, false},
        AddressCase{"https://gradescope.org/courses/12", nullptr, false},
        AddressCase{"https://www.gradescope.com.evil.org/courses/12", nullptr, false},
        AddressCase{"www.gradescope.com/courses/12", nullptr, false},
        AddressCase{"", nullptr, false}));

// ---------------------------------------------------------------------------------------------
// Graded PDFs: fixtures

// A PDF of the given object bodies (object i is numbered i + 1, object 1 is the catalog),
// with correct cross-reference offsets. `prefix` goes before the header; `comment` is a
// comment line after it, used to give the file an exact size.
std::string buildPDF(const std::vector<std::string>& objects, const std::string& trailerExtra = "",
                     const std::string& prefix = "", const std::string& comment = "") {
    std::string out = prefix + "%PDF-1.4\n";
    if (!comment.empty()) out += "%" + comment + "\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R " +
           trailerExtra + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

const std::vector<std::string> kOnePage = {
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
};

std::string onePagePDF(const std::string& prefix = "") {
    return buildPDF(kOnePage, "", prefix);
}

// A valid one-page PDF of exactly `size` bytes, padded by a comment line.
std::string onePagePDFOfSize(std::size_t size) {
    std::string comment;
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::string pdf = buildPDF(kOnePage, "", "", comment);
        if (pdf.size() == size) return pdf;
        std::size_t missing = size - pdf.size() + comment.size();
        comment.assign(missing == 0 ? 1 : missing, 'p');
    }
    throw std::runtime_error("could not size the PDF");
}

std::string md5(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<char*>(digest), length);
}

std::string rc4(std::string_view key, std::string_view data) {
    unsigned char state[256];
    for (int i = 0; i < 256; ++i) state[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + state[i] + static_cast<unsigned char>(key[i % key.size()])) & 0xFF;
        std::swap(state[i], state[j]);
    }
    std::string out(data);
    for (std::size_t n = 0, i = 0, j = 0; n < out.size(); ++n) {
        i = (i + 1) & 0xFF;
        j = (j + state[i]) & 0xFF;
        std::swap(state[i], state[j]);
        out[n] = static_cast<char>(out[n] ^ state[(state[i] + state[j]) & 0xFF]);
    }
    return out;
}

std::string hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 0x0F];
    }
    return out;
}

// A one-page PDF under the standard security handler (revision 2, 40-bit RC4) whose user
// password is "user": without that password it cannot be opened, only recognised as locked.
std::string lockedPDF() {
    static const unsigned char kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41,
                                               0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
                                               0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80,
                                               0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};
    const std::string padding(reinterpret_cast<const char*>(kPadding), 32);
    auto padded = [&](const std::string& password) { return (password + padding).substr(0, 32); };
    const std::string owner = rc4(md5(padded("owner")).substr(0, 5), padded("user"));
    const std::int32_t permissions = -44;
    std::string permissionBytes;
    for (int i = 0; i < 4; ++i)
        permissionBytes += static_cast<char>((std::uint32_t(permissions) >> (8 * i)) & 0xFF);
    const std::string id = "0123456789abcdef";
    const std::string key = md5(padded("user") + owner + permissionBytes + id).substr(0, 5);
    const std::string user = rc4(key, padding);
    std::vector<std::string> objects = kOnePage;
    objects.push_back("<< /Filter /Standard /V 1 /R 2 /O <" + hex(owner) + "> /U <" + hex(user) +
                      "> /P -44 >>");
    return buildPDF(objects, "/Encrypt 4 0 R /ID [<" + hex(id) + "> <" + hex(id) + ">]");
}

class GradedPDFTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/velto-gradescope-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path write(const std::string& name, const std::string& bytes) {
        fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    static std::string refusal(const GradescopeResource& resource, const fs::path& file) {
        try {
            resource.gradedPDF(file);
        } catch (const UniversityServiceError& error) {
            return error.what();
        }
        return "(accepted)";
    }

    const GradescopeResource assignment_{"https://www.gradescope.com/courses/12/assignments/34"};
    fs::path folder_;
};

const std::string kChoosePDF = "Choose a downloaded PDF up to 32 MiB.";
const std::string kUnreadable =
    "The selected file does not contain a complete, readable PDF download.";
constexpr std::size_t kLimit = 33'554'432;

// ---------------------------------------------------------------------------------------------
// Graded PDFs

TEST_F(GradedPDFTest, RealOnePagePDFBecomesTheDocument) {
    const std::string bytes = onePagePDF();
    fs::path file = write("Graded Copy.PDF", bytes);
    UniversityDocument document = assignment_.gradedPDF(file);
    EXPECT_EQ(document.filename, Text("Graded Copy.PDF"));  // the upper-case extension stays
    EXPECT_EQ(document.data, bytes);
    EXPECT_EQ(document.sourceURL.absoluteString,
              "https://www.gradescope.com/courses/12/assignments/34");
    EXPECT_FALSE(document.remoteID);
    EXPECT_FALSE(document.courseworkContext);
}

TEST_F(GradedPDFTest, CourseAddressIsRefusedBeforeTheFileIsLookedAt) {
    GradescopeResource course("https://www.gradescope.com/courses/12");
    EXPECT_EQ(refusal(course, folder_ / "does-not-exist.pdf"),
              "Paste the Gradescope assignment or submission address for this graded copy.");
}

TEST_F(GradedPDFTest, SizeBoundsAreExact) {
    EXPECT_EQ(refusal(assignment_, write("empty.pdf", "")), kChoosePDF);
    fs::path exact = write("exact.pdf", onePagePDFOfSize(kLimit));
    ASSERT_EQ(fs::file_size(exact), kLimit);
    EXPECT_EQ(assignment_.gradedPDF(exact).data.size(), kLimit);
    fs::path over = write("over.pdf", onePagePDFOfSize(kLimit + 1));
    ASSERT_EQ(fs::file_size(over), kLimit + 1);
    EXPECT_EQ(refusal(assignment_, over), kChoosePDF);
}

TEST_F(GradedPDFTest, OnlyARegularPDFFileIsRead) {
    fs::path real = write("real.pdf", onePagePDF());
    EXPECT_EQ(refusal(assignment_, write("graded.txt", onePagePDF())), kChoosePDF);
    EXPECT_EQ(refusal(assignment_, write("graded", onePagePDF())), kChoosePDF);
    fs::create_directory(folder_ / "folder.pdf");
    EXPECT_EQ(refusal(assignment_, folder_ / "folder.pdf"), kChoosePDF);
    fs::create_symlink(real, folder_ / "link.pdf");
    EXPECT_EQ(refusal(assignment_, folder_ / "link.pdf"), kChoosePDF);
    // A pipe would block a reader forever; it is refused without being opened.
    ASSERT_EQ(::mkfifo((folder_ / "pipe.pdf").c_str(), 0600), 0);
    EXPECT_EQ(refusal(assignment_, folder_ / "pipe.pdf"), kChoosePDF);
    // A missing file is the file system's own error.
    EXPECT_THROW(assignment_.gradedPDF(folder_ / "missing.pdf"), FileNotFoundError);
}

TEST_F(GradedPDFTest, ContentMustBeAReadablePDF) {
    struct ContentCase {
        const char* name;
        std::string bytes;
        bool accepted;
    };
    const std::vector<ContentCase> cases = {
        {"marker at byte 100", onePagePDF(std::string(99, 'j') + "\n"), true},
        {"marker only after the first 1,024 bytes", onePagePDF(std::string(1100, 'j') + "\n"),
         false},
        {"no marker at all", "just some text that is not a PDF", false},
        {"marker but damaged", "%PDF-1.4\nthis is not a document\n%%EOF\n", false},
        {"no pages",
         buildPDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}),
         false},
        {"encrypted and locked", lockedPDF(), true},
    };
    for (const ContentCase& c : cases) {
        fs::path file = write("graded.pdf", c.bytes);
        EXPECT_EQ(refusal(assignment_, file), c.accepted ? "(accepted)" : kUnreadable) << c.name;
    }
}

TEST(LockedPDFFixtureTest, OpensWithItsPasswordSoItIsLockedNotDamaged) {
    const std::string bytes = lockedPDF();
    std::unique_ptr<poppler::document> locked(
        poppler::document::load_from_raw_data(bytes.data(), int(bytes.size())));
    ASSERT_TRUE(locked);
    EXPECT_TRUE(locked->is_locked());
    std::unique_ptr<poppler::document> unlocked(
        poppler::document::load_from_raw_data(bytes.data(), int(bytes.size()), "", "user"));
    ASSERT_TRUE(unlocked);
    EXPECT_FALSE(unlocked->is_locked());
    EXPECT_EQ(unlocked->pages(), 1);
}

}  // namespace gradescope_resource_test
}  // namespace velto
