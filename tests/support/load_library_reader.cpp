/*
 * Walks the member data of the first load library found in a transmitted file and turns each
 * member into a LoadModule. The count field at the head of a member's data gives its disk address,
 * which is matched with the directory to find the member's entry; the member's records then go one
 * by one to a LoadModuleReader. The first failure ends the walk with `error` set, and the modules
 * finished before it are still returned.
 */
#include "load_library_reader.h"

#include <cstring>

#include "codepage/translation_tables.h"
#include "loadmod/load_module_reader.h"
#include "xmit/member_record_reader.h"
#include "xmit/pds_directory.h"
#include "xmit/xmit_file.h"

namespace opl::fixture {

std::vector<ReadModule> readLoadLibrary(const std::string& path, std::string& error) {
    std::vector<ReadModule> modules;
    error.clear();
    Result<std::unique_ptr<XmitFile>> opened = XmitFile::open(path);
    if (opened.failed()) {
        error = opened.message();
        return modules;
    }
    const std::unique_ptr<XmitFile> file = std::move(opened).value();
    const DataSetEntry* dataSet = nullptr;
    for (std::uint32_t n = 1; n <= file->dataSetCount() && dataSet == nullptr; ++n) {
        const Result<const DataSetEntry*> d = file->directory(n);
        if (d.ok() && d.value()->loadLibrary) dataSet = d.value();
    }
    if (dataSet == nullptr) {
        error = "no load library in " + path;
        return modules;
    }
    if (file->seek(dataSet->dataOffset, 0).failed()) error = "seek failed";
    while (error.empty()) {
        if (Status read = file->readRecord(); read.failed()) {
            error = "read failed: " + read.message();
            break;
        }
        if (file->isControlRecord()) break;
        const ByteView field(file->data(), file->recordLength());
        if (!isValidCountField(field, *dataSet)) {
            error = "invalid count field";
            break;
        }
        const std::uint32_t ttr = blockTtr(field, *dataSet);
        const MemberEntry* entry = nullptr;
        // Directory addresses are three bytes, high byte first: 00 01 05 is 0x000105. Aliases are
        // passed over because they carry the address of their main member.
        for (const MemberEntry& e : dataSet->directory)
            if (!e.isAlias() && ((std::uint32_t{e.ttr()[0]} << 16) | (e.ttr()[1] << 8) | e.ttr()[2]) == ttr) entry = &e;
        // Data that no main entry points at is passed over; a failed skip sets `error`, which ends
        // the loop at its next test.
        if (entry == nullptr) {
            if (skipMemberData(*file, *dataSet).failed()) error = "skip failed";
            continue;
        }
        Result<LoadModuleReader> reader = LoadModuleReader::start(*entry, dataSet->dsn);
        if (reader.failed()) {
            error = reader.message();
            break;
        }
        MemberRecordReader records(*file, *dataSet);
        for (;;) {
            Result<MemberRecord> r = records.next();
            if (r.failed()) {
                error = r.message();
                break;
            }
            if (r.value().endOfMember) break;
            if (Status s = reader.value().addRecord(r.value().data); s.failed()) {
                error = s.message();
                break;
            }
        }
        // The breaks above leave only the inner loop, so a failure there has to be caught before
        // finish() is called on a partial module.
        if (!error.empty()) break;
        Result<LoadModule> module = reader.value().finish(dataSet->directory);
        if (module.failed()) {
            error = module.message();
            break;
        }
        std::string name;
        for (int i = 0; i < 8; ++i) name.push_back(static_cast<char>(defaultTranslationTables().ebcdicToAscii[entry->bytes[i]]));
        while (!name.empty() && name.back() == ' ') name.pop_back();
        modules.push_back(ReadModule{name, std::move(module).value()});
    }
    return modules;
}

}  // namespace opl::fixture
