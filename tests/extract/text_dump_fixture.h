#pragma once
// Helpers for the text and dump tests: the translation tables a case runs with, and
// extracts that hand back the whole output file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "codepage/code_page.h"
#include "codepage/translation_build.h"
#include "codepage/active_code_pages.h"
#include "extract_fixture.h"

namespace opl::textdumptest {

using fixture::Bytes;

inline Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline std::string stringOf(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The pair that the code page set-up builds when no code page is chosen.
inline TranslationTables defaultCodePages() {
    const std::optional<CodePage> ascii = openCodePage(819);
    const std::optional<CodePage> ebcdic = openCodePage(1047);
    if (!ascii || !ebcdic) {
        ADD_FAILURE() << "code pages 819 and 1047 are missing";
        return defaultTranslationTables();
    }
    return buildTranslationTables(*ascii, *ebcdic);
}

// The code pages handed to the extracts that runExtract below runs while an ActiveTables
// lives (none otherwise: the extract takes those the file was opened with).
inline const ActiveCodePages*& testCodePages() {
    static const ActiveCodePages* pages = nullptr;
    return pages;
}

// Hands `tables` to the extracts run here for the lifetime of the object.
class ActiveTables {
public:
    explicit ActiveTables(const TranslationTables& tables) : saved_(testCodePages()) {
        pages_.tables = tables;
        testCodePages() = &pages_;
    }
    ~ActiveTables() { testCodePages() = saved_; }
    ActiveTables(const ActiveTables&) = delete;
    ActiveTables& operator=(const ActiveTables&) = delete;

private:
    ActiveCodePages pages_;
    const ActiveCodePages* saved_;
};

// A test fixture whose cases run with the 819/1047 pair.
class DefaultCodePages : public ::testing::Test {
protected:
    DefaultCodePages() : tables_(defaultCodePages()) {}

private:
    ActiveTables tables_;
};

// What one extract left behind.
struct Extracted {
    std::vector<extracttest::Event> events;
    extracttest::Event last;           // the finishing event
    std::map<std::string, Bytes> files;  // output files by member name ("" for a sequential data set)
    std::vector<std::string> directory;  // names in the output folder
};

// Runs the request (dataSetNumber 1, output path set here) to its end, proceeding on
// every target, and reads the files it wrote into `dir`.
inline Extracted runExtract(const fixture::TempDir& dir, XmitFile& file, ExtractRequest& request,
                            bool partitioned) {
    const std::string out = partitioned ? dir.file("out/&M") : dir.file("out/seq");
    ::mkdir(dir.file("out").c_str(), 0755);
    request.dataSetNumber = 1;
    request.outputPath = out.c_str();
    if (request.codePages == nullptr) request.codePages = testCodePages();
    Extracted x;
    x.events = extracttest::driveExtract(file, request);
    x.last = x.events.back();
    for (const std::string& name : fixture::listDirectory(dir.file("out"))) {
        x.directory.push_back(name);
        x.files[name == "seq" ? "" : name] = extracttest::readBytes(dir.file("out/" + name));
    }
    request.outputPath = nullptr;
    return x;
}

inline Extracted extractSequential(const fixture::TempDir& dir, const fixture::XmitSpec& spec,
                                   ExtractRequest& request) {
    auto file = extracttest::openSpec(dir, spec);
    return runExtract(dir, *file, request, false);
}

inline Extracted extractPds(const fixture::TempDir& dir, const fixture::PdsSpec& spec, ExtractRequest& request) {
    auto file = extracttest::openPds(dir, spec);
    return runExtract(dir, *file, request, true);
}

inline ExtractRequest textRequest(std::uint8_t options = 0, std::uint8_t tabWidth = 0,
                                  std::uint32_t lineEnd = LINE_END_UNIX, std::uint32_t recordLength = 0) {
    ExtractRequest r;
    r.extractType = EXTRACT_TEXT;
    r.options = options;
    r.tabWidth = tabWidth;
    r.lineEnd = lineEnd;
    r.recordLength = recordLength;
    return r;
}

inline ExtractRequest dumpRequest(std::uint32_t recordLength, std::uint32_t lineEnd = LINE_END_UNIX) {
    ExtractRequest r;
    r.extractType = EXTRACT_DUMP;
    r.recordLength = recordLength;
    r.lineEnd = lineEnd;
    return r;
}

}  // namespace opl::textdumptest
