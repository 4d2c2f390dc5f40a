// Text extraction, the work every import of a PDF, RTF, Markdown or text file does once.
// Measured: a generated 300-page PDF (pages per second), 16 MiB of plain text (the largest
// text a document may hold; MB/s), an RTF document, and writing plus reading back the
// extraction document of the 16 MiB text (what storing and every later citation check cost).
//
// Reference in the same run: `iconv -f UTF-8 -t UTF-8` over the same 16 MiB, the system's
// own validating pass over UTF-8 text, run as a child process on a file (so its figure
// includes process start and file reading). Compare MB/s of PlainText16MiB with it.

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "services/extraction/ExtractionDocument.h"
#include "services/extraction/TextExtraction.h"
#include "tests/support/PdfFixture.h"

namespace velto {
namespace {

// Lecture-like prose: words, punctuation, line breaks and some non-ASCII letters.
std::string prose(std::size_t bytes, std::uint64_t seed) {
    static const char* const kWords[] = {
        "entropy", "of",    "an",   "isolated", "system", "never",   "decreases;", "see",
        "lecture", "3/14",  "and",  "the",      "proof",  "résumé",  "über",       "(ΔS ≥ 0)",
        "heat",    "flows", "from", "hot",      "to",     "cold.\n", "Carnot",     "engine"};
    std::string text;
    std::uint64_t state = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    while (text.size() < bytes) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        if (!text.empty() && text.back() != '\n') text.push_back(' ');
        text += kWords[(state >> 33) % std::size(kWords)];
    }
    text.resize(bytes);
    while (!isValidUTF8(text)) text.pop_back();
    return text;
}

// ASCII prose laid out as PDF lines (the fixture writes ASCII text).
std::string pdfPageText(std::uint64_t seed) {
    std::string page;
    std::string words = prose(2'400, seed);
    std::string line;
    for (char c : words) {
        if (static_cast<unsigned char>(c) >= 0x80) continue;
        if (c == '\n' || line.size() >= 70) {
            page += line + "\n";
            line.clear();
            if (c == '\n') continue;
        }
        line.push_back(c);
    }
    return page + line;
}

const std::string& pdf300() {
    static const std::string pdf = [] {
        std::vector<std::string> pages;
        for (std::uint64_t i = 0; i < 300; ++i) pages.push_back(pdfPageText(i + 1));
        return fixtures::PdfBuilder::pages(pages);
    }();
    return pdf;
}

const std::string& text16MiB() {
    static const std::string text = prose(kMaximumExtractedBytes, 42);
    return text;
}

void ExtractPdf300Pages(benchmark::State& state) {
    const std::string& pdf = pdf300();
    std::size_t textBytes = 0;
    for (auto _ : state) {
        ExtractionDocument document = extract(pdf, "pdf");
        textBytes = document.plainText.size();
        benchmark::DoNotOptimize(document);
    }
    state.counters["pages/s"] =
        benchmark::Counter(double(state.iterations()) * 300, benchmark::Counter::kIsRate);
    state.counters["pdf_bytes"] = double(pdf.size());
    state.counters["text_bytes"] = double(textBytes);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(pdf.size()));
}
BENCHMARK(ExtractPdf300Pages)->Unit(benchmark::kMillisecond);

void PlainText16MiB(benchmark::State& state) {
    const std::string& text = text16MiB();
    for (auto _ : state) {
        ExtractionDocument document = extract(text, "txt");
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(PlainText16MiB)->Unit(benchmark::kMillisecond);

void PlainTextPassagesOnly16MiB(benchmark::State& state) {
    const std::string& text = text16MiB();
    for (auto _ : state) benchmark::DoNotOptimize(textPassages(text));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(PlainTextPassagesOnly16MiB)->Unit(benchmark::kMillisecond);

void Rtf4MiB(benchmark::State& state) {
    static const std::string rtf = [] {
        std::string body = prose(4 << 20, 7);
        std::string out =
            "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}\\f0\\fs24 ";
        // Non-ASCII letters as a word processor writes them: \'hh for the code page, \u else.
        for (char32_t c : toCodePoints(body)) {
            if (c == '\n')
                out += "\\par\n";
            else if (c == '\\' || c == '{' || c == '}')
                out += std::string("\\") + char(c);
            else if (c < 0x80)
                out.push_back(char(c));
            else if (c < 0x100)
                out +=
                    "\\'" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
            else
                out += "\\uc0\\u" + std::to_string(int(c)) + " ";
        }
        return out + "}";
    }();
    for (auto _ : state) {
        ExtractionDocument document = extract(rtf, "rtf");
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(rtf.size()));
}
BENCHMARK(Rtf4MiB)->Unit(benchmark::kMillisecond);

void StoreAndReadDocument16MiB(benchmark::State& state) {
    const ExtractionDocument document = extract(text16MiB(), "txt");
    std::size_t storedBytes = 0;
    for (auto _ : state) {
        std::string bytes = encodeExtractionDocument(document);
        storedBytes = bytes.size();
        ExtractionDocument read = decodeExtractionDocument(bytes);
        benchmark::DoNotOptimize(read);
    }
    state.counters["stored_bytes"] = double(storedBytes);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(storedBytes));
}
BENCHMARK(StoreAndReadDocument16MiB)->Unit(benchmark::kMillisecond);

// Reference: iconv validating the same 16 MiB of UTF-8, as a child process reading a file.
void ReferenceIconv16MiB(benchmark::State& state) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("velto-extraction-bench-" + std::to_string(getpid()) + ".txt");
    {
        std::ofstream out(file, std::ios::binary);
        out << text16MiB();
    }
    const std::string command = "iconv -f UTF-8 -t UTF-8 '" + file.string() + "' > /dev/null";
    for (auto _ : state) {
        int status = std::system(command.c_str());
        if (status != 0) {
            state.SkipWithError("iconv failed");
            break;
        }
    }
    std::filesystem::remove(file);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text16MiB().size()));
}
BENCHMARK(ReferenceIconv16MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velto

BENCHMARK_MAIN();
