/*
 * Turns a path pattern and a finished module into an output file. outputPath puts the member name
 * into the pattern; writeModuleLibrary prepares the module's records, makes them the single member
 * and passes them to the library writer with the description from moduleLibraryDescription. A
 * failed preparation is returned before the writer is called.
 */
#include "binder/module_output.h"

#include <algorithm>
#include <cctype>

#include "loadmod/load_module_writer.h"
#include "xmitwrite/transmitted_library_writer.h"

namespace opl::obr {

Result<std::string> outputPath(const std::string& pattern, const std::string& memberName) {
    // The cast to unsigned keeps bytes from X'80' up from passing as control characters where char
    // is signed.
    if (memberName.empty() || memberName == "." || memberName == ".." ||
        memberName.find_first_of("/\\") != std::string::npos ||
        std::any_of(memberName.begin(), memberName.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        return Result<std::string>::failure(RC_REFUSED, "module name \"" + memberName + "\" cannot name a file");
    std::string lower = memberName;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string path;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Pattern "out/&m.xmi" with name PAY gives "out/pay.xmi". An & at the end or before
        // another character is copied as it is, and the inserted name is not scanned again.
        if (pattern[i] == '&' && i + 1 < pattern.size() && (pattern[i + 1] == 'M' || pattern[i + 1] == 'm')) {
            path += pattern[i + 1] == 'M' ? memberName : lower;
            ++i;
        } else {
            path.push_back(pattern[i]);
        }
    }
    return path;
}

bool namesOneLibrary(const std::string& pattern) {
    return pattern.find("&M") == std::string::npos && pattern.find("&m") == std::string::npos;
}

LibraryDescription moduleLibraryDescription(const LibraryFormat& format, std::time_t when) {
    LibraryDescription description = loadLibraryDescription(format.dsn, format.blksize);
    std::tm local{};
    // The stamp is in local time, 14 digits from year to second for a four-digit year.
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
    description.timeStamp = stamp;
    return description;
}

Status writeModuleLibrary(const LoadModule& module, const std::string& path, std::time_t when, const LibraryFormat& format) {
    // The records are made as the file is written, the text records straight from the
    // module's text: memory holds the text once.
    Result<LoadModuleRecords> records = LoadModuleRecords::prepare(module, format.blksize);
    if (records.failed()) return records.status();
    std::vector<LibraryMember> members;
    members.push_back(records.value().libraryMember());
    return writeTransmittedLibrary(path, moduleLibraryDescription(format, when), members);
}

}  // namespace opl::obr
