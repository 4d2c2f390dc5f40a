#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace velto::fixtures {

// Writes small, valid PDF files by hand, so tests and benchmarks need no PDF files on disk
// and no PDF writer. Each page shows its text in Helvetica, one line per "\n"; an empty text
// gives a page with an empty content stream (a page without text, as a scanned page reads).
// Texts are ASCII. Byte offsets in the cross-reference table are exact.
class PdfBuilder {
  public:
    // One page per text, in order.
    static std::string pages(const std::vector<std::string>& pageTexts) {
        std::vector<std::size_t> contentOfPage;
        for (std::size_t i = 0; i < pageTexts.size(); ++i) contentOfPage.push_back(i);
        return build(pageTexts, contentOfPage);
    }

    // `pageCount` pages that all draw one shared content stream, so a document of many
    // thousand pages stays small.
    static std::string repeatedPage(std::size_t pageCount, const std::string& text) {
        return build({text}, std::vector<std::size_t>(pageCount, 0));
    }

  private:
    static std::string escape(std::string_view text) {
        std::string out;
        for (char c : text) {
            if (c == '(' || c == ')' || c == '\\') out.push_back('\\');
            out.push_back(c);
        }
        return out;
    }

    static std::string contentStream(const std::string& text) {
        if (text.empty()) return {};
        std::string stream = "BT /F1 12 Tf 14 TL 72 720 Td ";
        std::size_t start = 0;
        while (true) {
            std::size_t end = text.find('\n', start);
            std::string_view line = std::string_view(text).substr(
                start, end == std::string::npos ? std::string::npos : end - start);
            stream += "(" + escape(line) + ") Tj T* ";
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return stream + "ET";
    }

    static std::string build(const std::vector<std::string>& contents,
                             const std::vector<std::size_t>& contentOfPage) {
        // Objects: 1 catalog, 2 page tree, 3 font, then the content streams, then the pages.
        const std::size_t firstContent = 4;
        const std::size_t firstPage = firstContent + contents.size();
        const std::size_t objectCount = firstPage + contentOfPage.size();
        std::vector<std::size_t> offsets(objectCount, 0);
        std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
        auto object = [&](std::size_t number, const std::string& body) {
            offsets[number] = pdf.size();
            pdf += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
        };
        object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        std::string kids;
        for (std::size_t page = 0; page < contentOfPage.size(); ++page)
            kids += (page ? " " : "") + std::to_string(firstPage + page) + " 0 R";
        object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " +
                      std::to_string(contentOfPage.size()) + " >>");
        object(3,
               "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
        for (std::size_t i = 0; i < contents.size(); ++i) {
            std::string stream = contentStream(contents[i]);
            object(firstContent + i, "<< /Length " + std::to_string(stream.size()) +
                                         " >>\nstream\n" + stream + "\nendstream");
        }
        for (std::size_t page = 0; page < contentOfPage.size(); ++page)
            object(firstPage + page,
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font "
                   "<< /F1 3 0 R >> >> /Contents " +
                       std::to_string(firstContent + contentOfPage[page]) + " 0 R >>");
        const std::size_t xrefOffset = pdf.size();
        pdf += "xref\n0 " + std::to_string(objectCount) + "\n0000000000 65535 f \n";
        char entry[21];
        for (std::size_t number = 1; number < objectCount; ++number) {
            std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offsets[number]);
            pdf += entry;
        }
        pdf += "trailer\n<< /Size " + std::to_string(objectCount) + " /Root 1 0 R >>\nstartxref\n" +
               std::to_string(xrefOffset) + "\n%%EOF\n";
        return pdf;
    }
};

}  // namespace velto::fixtures
