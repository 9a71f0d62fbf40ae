// A program ended by a signal while it writes output files leaves no half-written one:
// a new file still being written, or complete but not yet handed out (written ahead for a
// pool), is removed; a file that was complete and in place stays.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "output/output_writer.h"
#include "program_runner.h"
#include "signal_death_test.h"

namespace opl {
namespace {

using namespace fixture;

OutputSettings fixed(const std::string& path) {
    OutputSettings s;
    s.path = path;
    s.format = FORMAT_F;
    s.recordLength = 4;
    s.padChar = 0x40;
    return s;
}

const std::uint8_t RECORD[4] = {0xC1, 0xC2, 0xC3, 0xC4};

TEST(OutputWriterSignal, HalfWrittenAndUnhandedFilesAreRemoved) {
    // No handler installed before the statement.
    const SignalDeathTestFolder place("OPL_TEST_WRITER_SIGNAL_FOLDER");
    const std::string& folder = place.path();
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        EXPECT_EXIT(
            {
                std::signal(sig, SIG_DFL);  // as a program started in the foreground has it
                const ByteView record(RECORD, sizeof RECORD);
                // Complete and in place.
                OutputWriter done;
                if (done.open(fixed(folder + "/DONE")).failed() || done.writeRecord(record).failed() ||
                    done.close().failed())
                    std::_Exit(1);
                // Written ahead and committed: handed out.
                OutputWriter handed;
                ImageStep step = ImageStep::none;
                std::vector<std::uint8_t> image(RECORD, RECORD + sizeof RECORD);
                if (handed.writeImage(fixed(folder + "/HANDED"), ByteView(image.data(), image.size()), step)
                        .failed() ||
                    handed.commit().failed())
                    std::_Exit(1);
                // Written ahead, complete, not yet handed out.
                OutputWriter ahead;
                if (ahead.writeImage(fixed(folder + "/AHEAD"), ByteView(image.data(), image.size()), step).failed())
                    std::_Exit(1);
                // Still being written, with more than its stage holds already in the file.
                OutputWriter writing;
                if (writing.open(fixed(folder + "/WRITING")).failed()) std::_Exit(1);
                for (int i = 0; i < 100000; ++i)
                    if (writing.writeRecord(record).failed()) std::_Exit(1);
                std::raise(sig);
                std::_Exit(2);
            },
            ::testing::KilledBySignal(sig), "");
        if (place.inChild()) continue;  // the checks are the parent's
        EXPECT_EQ(listDirectory(folder), (std::vector<std::string>{"DONE", "HANDED"}));
        EXPECT_EQ(readFileText(folder + "/DONE"), "\xC1\xC2\xC3\xC4");
        for (const char* name : {"/DONE", "/HANDED"}) ::unlink((folder + name).c_str());
    }
}

}  // namespace
}  // namespace opl
