#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "output/output_sink.h"
#include "output/output_writer.h"

namespace opl {

// Keeps the files in memory, formatted as they would be on disk, and creates nothing:
// for the tests and the fuzzers that look at what an extract makes without the cost and
// the leftovers of files. A file larger than the limit fails as one too large for the
// file system would (EFBIG).
class MemorySink final : public OutputSink {
public:
    explicit MemorySink(std::size_t limit = std::numeric_limits<std::size_t>::max()) : limit_(limit) {}

    struct File {
        std::string path;
        std::vector<std::uint8_t> bytes;
    };

    [[nodiscard]] Status open(const OutputSettings& settings) override;
    OutputWriter& writer() override { return writer_; }
    [[nodiscard]] Result<Placement> finish(Placement announced) override;
    [[nodiscard]] Status abandon() override;

    // The files finished, in the order they were.
    const std::vector<File>& files() const { return files_; }
    // True while a file is open (neither finished nor abandoned).
    bool fileOpen() const { return writer_.isOpen(); }
    void clear() { files_.clear(); }

private:
    std::size_t limit_;
    OutputWriter writer_;
    std::vector<std::uint8_t> image_;
    std::string path_;
    std::vector<File> files_;
};

}  // namespace opl
