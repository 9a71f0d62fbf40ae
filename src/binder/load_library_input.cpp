#include "binder/load_library_input.h"

#include "common/engine_context.h"
#include "loadmod/load_module_reader.h"
#include "xmit/member_index.h"
#include "xmit/member_record_reader.h"
#include "xmit/pds_directory.h"
#include "xmit/xmit_file.h"

namespace opl::obr {

namespace {

std::string memberName(const MemberEntry& e) {
    std::string name;
    for (int i = 0; i < 8; ++i) name.push_back(static_cast<char>(ebcdicToAscii(e.bytes[i])));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

// Closes the file however the reading ends.
struct OpenedFile {
    std::unique_ptr<XmitFile> file;
    ~OpenedFile() { closeXmitFile(file); }
};

Result<LoadLibraryContents> readOpened(XmitFile& file, const std::string& path) {
    const auto refuse = [&](const std::string& why) {
        return Result<LoadLibraryContents>::failure(RC_REFUSED, path + ": " + why);
    };
    DataSetEntry* dataSet = nullptr;
    for (std::uint32_t n = 1; n <= file.dataSetCount && dataSet == nullptr; ++n) {
        DataSetEntry* d = getDirectory(&file, n);
        if (d == nullptr) return refuse(file.message.empty() ? "the directory cannot be read" : file.message);
        if (d->loadLibrary) dataSet = d;
    }
    if (dataSet == nullptr) return refuse("no load library in the file");
    LoadLibraryContents contents;
    contents.dsn = dataSet->dsn;
    contents.blksize = dataSet->blksize > 0 ? static_cast<std::uint32_t>(dataSet->blksize) : 0;
    const MemberIndex index(dataSet->directory);
    if (seekXmitFile(file, dataSet->dataOffset, 0).failed()) return refuse(file.message);
    for (;;) {
        if (readLogicalRecord(file) != 0) return refuse(file.message);
        if (file.isControlRecord()) break;
        const ByteView field(file.data(), file.recordLength);
        if (!isValidCountField(field, *dataSet)) return refuse("a member's data is damaged (count field)");
        const std::uint32_t ttr = blockTtr(field, *dataSet);
        const auto mains = index.mainEntries(ttr);
        if (mains.empty()) {
            // Data that no member names (a member deleted in place) is passed over.
            if (Status s = skipMemberData(file, *dataSet); s.failed()) return refuse(s.message());
            continue;
        }
        const MemberEntry* entry = &dataSet->directory[mains.front()];
        const std::string name = memberName(*entry);
        MemberRecordReader records(file, *dataSet);
        std::uint32_t recordCount = 0;
        Result<LoadModule> module = readLoadModule(records, *dataSet, *entry, index, recordCount);
        if (module.failed()) return refuse("member " + name + " is not a usable load module: " + module.message());
        contents.modules.push_back(LibraryModule{name, std::move(module).value()});
    }
    return contents;
}

}  // namespace

Result<LoadLibraryContents> readLoadLibraryFile(const std::string& path) {
    OpenedFile opened{openXmitFile(path)};
    if (opened.file == nullptr) return Result<LoadLibraryContents>::failure(RC_REFUSED, path + ": cannot be opened");
    if (!opened.file->message.empty())
        return Result<LoadLibraryContents>::failure(RC_REFUSED, path + ": " + opened.file->message);
    return readOpened(*opened.file, path);
}

}  // namespace opl::obr
