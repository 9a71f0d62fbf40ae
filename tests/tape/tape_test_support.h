#pragma once
// Helpers shared by the tape tests: an image written to a temporary file and opened, and
// every record of every file read back.
#include <memory>
#include <string>
#include <vector>

#include "program_runner.h"
#include "tape/tape_image.h"
#include "tape/tape_record_reader.h"
#include "tape_builder.h"

namespace opl::fixture {

inline Result<std::unique_ptr<TapeImage>> openTape(const TempDir& dir, const Bytes& image,
                                                   const std::string& name = "tape.aws") {
    const std::string path = dir.file(name);
    if (!writeFile(path, image)) return Result<std::unique_ptr<TapeImage>>::failure(RC_FATAL, "cannot write " + path);
    return TapeImage::open(path);
}

// The records of one file, or the reader's failure as the only "record" with a marker.
struct ReadBack {
    std::vector<Bytes> records;
    std::string failure;
};

inline ReadBack readTapeFile(TapeImage& image, const TapeFile& file) {
    ReadBack back;
    TapeRecordReader reader(image, file);
    for (;;) {
        Result<TapeRecord> record = reader.next();
        if (record.failed()) {
            back.failure = record.message();
            return back;
        }
        if (record.value().endOfFile) return back;
        back.records.emplace_back(record.value().data.data(), record.value().data.data() + record.value().data.size());
    }
}

}  // namespace opl::fixture
