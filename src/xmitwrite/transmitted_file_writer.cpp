/*
 * Writes a transmitted file front to back in one pass. The data sets present are counted first,
 * because the opening control record states their number; then come the descriptions of all of
 * them, and then their data in the same order. Control records and data share one segment writer,
 * whose output goes straight to the replacing file. The first failure ends the run and is
 * returned, leaving the file for the caller to discard or commit.
 */
#include "xmitwrite/transmitted_file_writer.h"

#include <ctime>
#include <vector>

#include "xmitwrite/control_record_writer.h"
#include "xmitwrite/segment_writer.h"
#include "xmitwrite/transmitted_library_writer.h"

namespace opl {

namespace {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint16_t INMTERM = 0x0028;

// Lets a data set's source write to the segment writer as to any record sink, with its records
// marked as data and not as control records.
class LogicalRecordSink final : public RecordSink {
public:
    explicit LogicalRecordSink(SegmentWriter& segments) : segments_(segments) {}
    Status writeRecord(ByteView record) override { return segments_.writeRecord(record, false); }

private:
    SegmentWriter& segments_;
};

class FileWriter {
public:
    // The contents and the file are held by reference, so both must outlive the writer.
    FileWriter(ReplacingFile& file, const TransmittedFileContents& c)
        : c_(c), segments_([&file](ByteView bytes) { return file.write(bytes); }) {}

    Status run() {
        std::vector<const SequentialDataSet*> sequential;
        if (c_.message != nullptr) sequential.push_back(c_.message);
        if (c_.sequential != nullptr) sequential.push_back(c_.sequential);
        // A library counts as one data set although its group has two INMR02 records, which carry
        // the same file number.
        const std::uint32_t count = static_cast<std::uint32_t>(sequential.size()) + (c_.library != nullptr ? 1 : 0);
        if (count == 0) return Status::failure(RC_REFUSED, "A transmitted file needs at least one data set");
        if (Status s = inmr01(count); s.failed()) return s;
        std::uint32_t number = 0;
        for (const SequentialDataSet* d : sequential)
            if (Status s = sequentialInmr02(*d, ++number); s.failed()) return s;
        if (c_.library != nullptr)
            if (Status s = c_.library->writeInmr02Group(segments_, ++number); s.failed()) return s;
        // The data must follow in the order in which the file numbers were given out above.
        for (const SequentialDataSet* d : sequential)
            if (Status s = sequentialData(*d); s.failed()) return s;
        if (c_.library != nullptr)
            if (Status s = c_.library->writeData(segments_); s.failed()) return s;
        if (Status s = control(controlRecordStart("INMR06")); s.failed()) return s;
        // This comes after INMR06 because it pads the last card; a record written later would
        // start behind the padding.
        return segments_.finish();
    }

private:
    const TransmittedFileContents& c_;
    SegmentWriter segments_;

    Status control(const Bytes& record) { return segments_.writeRecord(ByteView(record.data(), record.size()), true); }

    Status inmr01(std::uint32_t count) {
        const TransmissionOrigin& o = c_.origin;
        Bytes r = controlRecordStart("INMR01");
        appendTextUnit(r, INMLRECL, {numberValue(80, 1)});
        // Node and user names are cut to 8 characters, not refused.
        appendTextUnit(r, INMFNODE, {ebcdicValue(o.fromNode.substr(0, 8))});
        appendTextUnit(r, INMFUID, {ebcdicValue(o.fromUser.substr(0, 8))});
        appendTextUnit(r, INMTNODE, {ebcdicValue(o.toNode.substr(0, 8))});
        appendTextUnit(r, INMTUID, {ebcdicValue(o.toUser.substr(0, 8))});
        appendTextUnit(r, INMFTIME, {ebcdicValue(o.timeStamp.empty() ? currentTimeStamp() : o.timeStamp)});
        appendTextUnit(r, INMNUMF, {numberValue(count, 1)});
        return control(r);
    }

    Status sequentialInmr02(const SequentialDataSet& d, std::uint32_t number) {
        Bytes r = controlRecordStart("INMR02");
        const Bytes fileNumber = numberValue(number, 4);
        r.insert(r.end(), fileNumber.begin(), fileNumber.end());
        appendTextUnit(r, INMUTILN, {ebcdicValue("INMCOPY")});
        if (d.messages) appendTextUnit(r, INMTERM, {});
        // A size beyond four bytes is capped: 5,000,000,000 is written as 4,294,967,295.
        appendTextUnit(r, INMSIZE, {numberValue(static_cast<std::uint32_t>(d.size > 0xFFFFFFFFu ? 0xFFFFFFFFu : d.size), 4)});
        appendTextUnit(r, INMDSORG, {numberValue(0x4000, 2)});
        appendTextUnit(r, INMLRECL, {numberValue(d.lrecl, 4)});
        appendTextUnit(r, INMBLKSZ, {numberValue(d.blksize, 4)});
        appendTextUnit(r, INMRECFM, {{d.recfm, d.recfmFlags}});
        if (!d.dsn.empty()) appendTextUnit(r, INMDSNAM, dataSetNameValues(d.dsn));
        return control(r);
    }

    Status sequentialData(const SequentialDataSet& d) {
        Bytes r = controlRecordStart("INMR03");
        appendTextUnit(r, INMSIZE, {numberValue(static_cast<std::uint32_t>(d.size > 0xFFFFFFFFu ? 0xFFFFFFFFu : d.size), 4)});
        appendTextUnit(r, INMDSORG, {numberValue(0x4000, 2)});
        appendTextUnit(r, INMLRECL, {numberValue(d.lrecl, 4)});
        appendTextUnit(r, INMRECFM, {{0x00, 0x01}});
        if (Status s = control(r); s.failed()) return s;
        // Without a source the data set is empty, and its INMR03 is followed directly by the next
        // control record or data set.
        if (!d.source) return Status::success();
        LogicalRecordSink sink(segments_);
        return d.source(sink);
    }
};

}  // namespace

std::string currentTimeStamp() {
    // Both the clock and the time zone are those of the machine that writes the file.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    return text;
}

Status writeTransmittedFile(ReplacingFile& file, const TransmittedFileContents& contents) {
    return FileWriter(file, contents).run();
}

}  // namespace opl
