// The load-module report written through the output writer. Where the writer's text
// lines are the records as they are, the report builds its lines in the writer's stage;
// the file must be the one the general line path makes of the same lines, record by
// record, for every setting: line ends, record lengths, stripping, tab stops, a trace
// that shows each write, files held in memory, spilled or logged.
#include <gtest/gtest.h>

#include "codepage/translation_tables.h"

#include <string>

#include "io/io_trace.h"
#include "line_collector.h"
#include "load_module_builder.h"
#include "loadmod/load_module_dump.h"
#include "output/output_writer.h"
#include "program_runner.h"

namespace opl {
namespace {

using namespace fixture;

// Hands every record to the writer one at a time: the report cannot see the writer
// behind it, so each line takes the general text path.
class Forwarder : public RecordSink {
public:
    explicit Forwarder(OutputWriter& writer) : writer_(writer) {}
    Status writeRecord(ByteView record) override { return writer_.writeRecord(record); }

private:
    OutputWriter& writer_;
};

constexpr std::uint32_t TEXT_RECORD = 4096;
constexpr std::uint32_t TEXT_RECORDS = 40;            // 160 KiB of text: some 5,000 lines, past the stage
constexpr std::uint32_t SECTION = TEXT_RECORD * TEXT_RECORDS - 5;  // its last line short

// A module whose report is larger than the writer's stage: every byte value in its text,
// blank runs (for stripping and tab stops), entries whose lines end in blanks, and RLD
// items of every kind of description, more than one room of them at a time.
LoadModule largeModule() {
    LoadModuleSpec m;
    m.cesdFlags = 0x80;
    m.cesd = {sdEntry("PROG", 0, SECTION, 0x0A), lrEntry("PROGE", 0x10, 1), erEntry("SUB"), wxEntry("WEAK", true),
              sdEntry("TAIL", TEXT_RECORD * TEXT_RECORDS, 0x40, 0x01)};
    m.identifyIdr = identifyItem(1, "V1   ");
    const RldEntry kinds[] = {
        {1, 1, 0x0C, 0}, {1, 1, 0x08, 0}, {3, 1, 0x1C, 0}, {3, 1, 0x9C, 0}, {9, 1, 0x0C, 0},
        {4, 1, 0x0E, 0}, {1, 1, 0x78, 0}, {1, 1, 0x70, 0}, {1, 1, 0x2C, 0}, {3, 1, 0xFA, 0}, {0, 1, 0x30, 0},
    };
    for (std::uint32_t r = 0; r < TEXT_RECORDS + 1; ++r) {
        const std::uint32_t length = r < TEXT_RECORDS ? TEXT_RECORD : 0x40;
        Bytes text(length);
        for (std::uint32_t i = 0; i < length; ++i)
            text[i] = (i / 64) % 3 == 0 ? 0x40 : static_cast<std::uint8_t>(i * 7 + r);
        std::vector<RldEntry> items;
        if (r < 2) {
            for (std::uint32_t k = 0; k < 75; ++k) {
                RldEntry item = kinds[k % std::size(kinds)];
                item.address = r * TEXT_RECORD + 8 * k;
                items.push_back(item);
            }
        }
        m.text.emplace_back(r * TEXT_RECORD, std::move(text), std::move(items));
    }
    return readBuiltModule(m);
}

enum class Held { file, memory, spilled, logged };

struct Written {
    Status status = Status::success();
    std::string bytes;  // the file, or the image of a file held in memory
    std::uint32_t records = 0;
    std::size_t writes = 0;  // the writes the I/O trace shows
};

Written writeReport(const LoadModule& module, const OutputSettings& settings, Held held, bool forwarded,
                    bool& asIs) {
    Written out;
    OutputWriter writer;
    std::vector<std::uint8_t> image;
    Status opened = held == Held::file ? writer.open(settings)
                                       : writer.openInMemory(settings, image, held == Held::spilled ? 65536 : 1u << 26,
                                                             held == Held::logged);
    if (opened.failed()) {
        out.status = opened;
        return out;
    }
    asIs = writer.takesTextLinesAsIs();
    Forwarder forwarder(writer);
    out.status = forwarded ? dumpLoadModule(defaultTranslationTables(), module, "PROG", forwarder) : dumpLoadModule(defaultTranslationTables(), module, "PROG", writer);
    out.records = writer.recordsWritten();
    if (out.status.failed()) {
        writer.discard();
        return out;
    }
    if (Status closed = writer.close(); closed.failed()) {
        out.status = closed;
        return out;
    }
    if (held == Held::logged) {
        OutputWriter imageWriter;
        ImageStep failedStep = ImageStep::none;
        out.status = imageWriter.writeImage(settings, ByteView(image.data(), image.size()), failedStep, true);
        if (out.status.ok()) out.status = imageWriter.commit();
        out.records = imageWriter.recordsWritten();
    } else if (held == Held::memory) {
        out.bytes.assign(image.begin(), image.end());
        return out;
    } else if (Status committed = writer.commit(); committed.failed()) {
        out.status = committed;
    }
    if (out.status.ok()) out.bytes = readFileText(settings.path);
    return out;
}

struct Case {
    const char* name;
    std::uint32_t lineEnd;
    std::uint32_t recordLength;
    std::uint8_t options;
    std::uint8_t tabWidth;
    Held held;
    bool asIs;              // the writer takes text lines as they are
    const char* ending;     // the line end, where the file is the report's lines as they are
};

TEST(LoadModuleReportOutput, LinesInTheStageAsTheGeneralLinePathWritesThem) {
    const LoadModule module = largeModule();
    LineCollector collected;
    ASSERT_TRUE(dumpLoadModule(defaultTranslationTables(), module, "PROG", collected).ok());
    ASSERT_GT(collected.lines.size(), 5000u);

    const Case cases[] = {
        {"unix", LINE_END_UNIX, 120, 0, 0, Held::file, true, "\n"},
        {"dos", LINE_END_DOS, 120, 0, 0, Held::file, true, "\r\n"},
        {"carriageReturn", LINE_END_CR, 120, 0, 0, Held::file, true, "\r"},
        {"defaultLineEnd", LINE_END_DEFAULT, 120, 0, 0, Held::file, true, "\n"},
        {"wider", LINE_END_DOS, 300, 0, 0, Held::file, true, "\r\n"},
        {"truncateAllowed", LINE_END_UNIX, 120, OPT_TRUNCATE, 0, Held::file, true, "\n"},
        {"inMemory", LINE_END_DOS, 120, 0, 0, Held::memory, true, "\r\n"},
        {"spilled", LINE_END_UNIX, 120, 0, 0, Held::spilled, true, "\n"},
        // The general path changes these lines, or refuses them.
        {"logged", LINE_END_UNIX, 120, 0, 0, Held::logged, false, "\n"},
        {"stripped", LINE_END_UNIX, 120, OPT_STRIP, 0, Held::file, false, nullptr},
        {"tabs8", LINE_END_UNIX, 120, 0, 8, Held::file, false, nullptr},
        {"strippedTabs4", LINE_END_DOS, 120, OPT_STRIP, 4, Held::file, false, nullptr},
        {"translated", LINE_END_UNIX, 120, OPT_ASCII, 0, Held::file, false, nullptr},
        // Too narrow for a whole hexadecimal line: the report leaves every line to the
        // general path, which cuts or refuses them.
        {"narrowCut", LINE_END_UNIX, 60, OPT_TRUNCATE, 0, Held::file, true, nullptr},
        {"narrowRefused", LINE_END_UNIX, 60, 0, 0, Held::file, true, nullptr},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutputSettings settings;
        settings.form = OutputForm::text;
        settings.lineEnd = c.lineEnd;
        settings.recordLength = c.recordLength;
        settings.options = c.options;
        settings.padChar = 0x20;
        settings.tabWidth = c.tabWidth;
        settings.path = dir.file(std::string(c.name) + ".direct");
        bool asIs = false, forwardedAsIs = false;
        const Written direct = writeReport(module, settings, c.held, false, asIs);
        settings.path = dir.file(std::string(c.name) + ".general");
        const Written general = writeReport(module, settings, c.held, true, forwardedAsIs);
        EXPECT_EQ(asIs, c.asIs);
        ASSERT_EQ(direct.status.failed(), general.status.failed());
        EXPECT_EQ(direct.status.message(), general.status.message());
        EXPECT_EQ(direct.records, general.records);
        EXPECT_TRUE(direct.bytes == general.bytes) << direct.bytes.size() << " bytes against " << general.bytes.size();
        if (c.ending != nullptr) {
            std::string expected;
            for (const std::string& line : collected.lines) expected += line + c.ending;
            EXPECT_TRUE(direct.bytes == expected);
            EXPECT_EQ(direct.records, collected.lines.size());
        }
    }
}

// Where the trace shows every write, each line is written on its own, as the general
// path writes it.
TEST(LoadModuleReportOutput, EachLineItsOwnWriteUnderTheTrace) {
    const LoadModule module = largeModule();
    TempDir dir;
    OutputSettings settings;
    settings.form = OutputForm::text;
    settings.lineEnd = LINE_END_UNIX;
    settings.recordLength = 120;
    Written written[2];
    for (int forwarded = 0; forwarded < 2; ++forwarded) {
        settings.path = dir.file(forwarded ? "general" : "direct");
        settings.traceLevel = TRACE_EVERY_CALL;
        ::testing::internal::CaptureStderr();
        bool asIs = false;
        written[forwarded] = writeReport(module, settings, Held::file, forwarded != 0, asIs);
        const std::string trace = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(asIs);
        for (std::size_t at = 0; (at = trace.find("fwrite(", at)) != std::string::npos; ++at) ++written[forwarded].writes;
    }
    ASSERT_TRUE(written[0].status.ok()) << written[0].status.message();
    EXPECT_TRUE(written[0].bytes == written[1].bytes);
    EXPECT_EQ(written[0].writes, written[1].writes);
    EXPECT_EQ(written[0].writes, written[0].records);
}

}  // namespace
}  // namespace opl
