#pragma once
// Helpers shared by the extract tests: build a transmitted file, open it in-process
// and drive the engine's call protocol.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "extract/extract_request.h"
#include "pds_builder.h"
#include "program_runner.h"
#include "xmit/xmit_file.h"
#include "xmit_builder.h"

namespace opl::extracttest {

using fixture::Bytes;

inline Bytes slice(const Bytes& b, std::size_t from, std::size_t n) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + n));
}
// A descriptor word: 2-byte length, the segment code, X'00'.
inline Bytes dw(std::uint32_t length, std::uint8_t code = 0) {
    return {static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), code, 0};
}

inline Bytes readBytes(const std::string& path) {
    Bytes out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    std::uint8_t chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) out.insert(out.end(), chunk, chunk + n);
    std::fclose(f);
    return out;
}

// Writes the bytes as a transmitted file in the directory and opens it.
inline std::unique_ptr<XmitFile> openBytes(const fixture::TempDir& dir, const Bytes& bytes,
                                           const std::string& name = "in.xmi") {
    const std::string path = dir.file(name);
    EXPECT_TRUE(fixture::writeFile(path, bytes));
    Result<std::unique_ptr<XmitFile>> opened = XmitFile::open(path);
    EXPECT_TRUE(opened.ok()) << opened.message();
    return opened.ok() ? std::move(opened).value() : nullptr;
}

inline std::unique_ptr<XmitFile> openSpec(const fixture::TempDir& dir, const fixture::XmitSpec& spec,
                                          const std::string& name = "in.xmi") {
    return openBytes(dir, fixture::buildXmit(spec), name);
}

inline std::unique_ptr<XmitFile> openPds(const fixture::TempDir& dir, const fixture::PdsSpec& spec,
                                         const std::string& name = "in.xmi") {
    return openBytes(dir, fixture::buildPdsXmit(spec), name);
}
inline std::unique_ptr<XmitFile> openPds(const fixture::TempDir& dir, const fixture::PdsSpec& spec,
                                         const fixture::PdsImage& image, const std::string& name = "in.xmi") {
    return openBytes(dir, fixture::buildPdsXmit(spec, image), name);
}

// A sequential data set of raw records.
inline fixture::DataSetSpec rawSequential(std::uint8_t recfm, std::int32_t lrecl, std::int32_t blksize,
                                          const std::vector<Bytes>& records) {
    fixture::DataSetSpec d;
    d.dsn = "USER1.SEQ";
    d.recfm = recfm;
    d.lrecl = lrecl;
    d.blksize = blksize;
    for (const Bytes& r : records) d.data.push_back(fixture::dataRecord(r));
    return d;
}

inline fixture::XmitSpec oneDataSet(fixture::DataSetSpec d) {
    fixture::XmitSpec spec;
    spec.dataSets.push_back(std::move(d));
    return spec;
}

inline std::string text(const char* s) { return s == nullptr ? std::string("(null)") : std::string(s); }

// One event of a driven extract.
struct Event {
    ExtractStatus status = finished;
    std::string fileName;
    std::string memberName;
    std::string message;
    std::uint32_t recordCount = 0;
    ReturnCode returnCode = 0;
};

inline Event eventOf(ExtractStatus status, const ExtractRequest& r) {
    return {status, text(r.fileName), r.memberName, text(r.message), r.recordCount, r.returnCode};
}

// Drives an extract to its end: every announced target is answered with `answer`,
// everything else with proceed; finishes with stop. Returns the events in order
// (the last is the finishing one, before the stop).
inline std::vector<Event> driveExtract(XmitFile& file, ExtractRequest& request,
                                       ExtractAction answer = proceed, std::size_t maxCalls = 100000) {
    std::vector<Event> events;
    // Answers known in advance let the engine write ahead through its writer pool (unless
    // OPL_THREADS=1): the events must come out the same either way.
    if (answer == proceed && request.answerPolicy == 0) request.answerPolicy = ANSWER_NEW_PROCEED | ANSWER_EXISTS_REPLACE;
    ExtractStatus status = extractDataSet(proceed, &file, &request);
    events.push_back(eventOf(status, request));
    while (status != finished && events.size() < maxCalls) {
        const ExtractAction next = status == targetNew || status == targetExists ? answer : proceed;
        status = extractDataSet(next, nullptr, &request);
        events.push_back(eventOf(status, request));
    }
    extractDataSet(stop, nullptr, &request);
    return events;
}

}  // namespace opl::extracttest
