#pragma once
// Small helpers of the creation tests: files written from text, the lines of a file, the
// logical records of a transmitted file as the project's reader sees them.
#include <cstdint>
#include <string>
#include <vector>

namespace opl::fixture {

void writeText(const std::string& path, const std::string& text);
std::vector<std::string> fileLines(const std::string& path, bool stripTrailingBlanks);

struct ReadRecord {
    bool control = false;
    std::vector<std::uint8_t> data;
};
// Every logical record up to and with INMR06, read through the project's reader.
std::vector<ReadRecord> readLogicalRecords(const std::string& path);
// The keys of a control record's text units, in order (from `start`: 6, or 10 for INMR02).
std::vector<std::uint16_t> textUnitKeys(const ReadRecord& record);
std::string recordName(const ReadRecord& record);

}  // namespace opl::fixture
