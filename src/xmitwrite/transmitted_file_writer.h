#pragma once
// A whole transmitted file of one or more data sets, as TSO TRANSMIT writes it:
//
//   INMR01        origin and target node and user, time stamp, the number of data sets
//   INMR02 ...    every data set's group: a sequential one (or the message data set sent
//                 first) one record with utility INMCOPY, a library its two (IEBCOPY, INMCOPY)
//   INMR03 data   for each data set in turn: a sequential one's records, one logical
//                 record each; a library's IEBCOPY unload
//   INMR06, and the last card padded with X'40'
#include <cstdint>
#include <functional>
#include <string>

#include "common/replacing_file.h"
#include "common/result.h"
#include "output/record_sink.h"

namespace opl {

class PreparedLibrary;

struct TransmissionOrigin {
    std::string fromNode = "PELMOR", fromUser = "OBR";
    std::string toNode = "PELMOR", toUser = "OBR";
    std::string timeStamp;  // yyyymmddhhmmss; empty: the current local time
};

struct SequentialDataSet {
    std::string dsn;  // empty leaves INMDSNAM out
    std::uint8_t recfm = 0x90;
    std::uint8_t recfmFlags = 0;  // INMRECFM's second byte
    std::uint32_t lrecl = 80;
    std::uint32_t blksize = 27920;
    std::uint64_t size = 0;  // INMSIZE: the bytes the data set will take, as far as known
    bool messages = false;   // the message data set: INMTERM, shown by RECEIVE before the rest
    // Hands every record to the sink in order (each becomes one logical record, which
    // cannot be empty).
    std::function<Status(RecordSink&)> source;
};

struct TransmittedFileContents {
    TransmissionOrigin origin;
    const SequentialDataSet* message = nullptr;     // sent first when present
    const SequentialDataSet* sequential = nullptr;  // or
    const PreparedLibrary* library = nullptr;
};

// The current local time as yyyymmddhhmmss.
std::string currentTimeStamp();

// Writes the file into `file`, which is open; the caller places or discards it. Fails
// with severity 12 and the message of the first failure (a record the format cannot
// carry, a source's own failure, a write).
[[nodiscard]] Status writeTransmittedFile(ReplacingFile& file, const TransmittedFileContents& contents);

}  // namespace opl
