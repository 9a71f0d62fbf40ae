/*
 * Opens a transmitted file or tape image, finds its first load library and reads the modules in
 * the order in which their data lies, not in directory order. readLoadLibraryFile opens the file,
 * and readOpened walks the members in one pass, with the directory index telling which member each
 * block of data belongs to. The first damaged or unusable member fails the whole read, so a caller
 * never gets part of a library.
 */
#include "binder/load_library_input.h"

#include "binder/bind_input.h"
#include "codepage/translation_tables.h"
#include "loadmod/load_module_reader.h"
#include "tape/input_kind.h"
#include "tape/tape_image.h"
#include "xmit/member_index.h"
#include "xmit/member_record_reader.h"
#include "xmit/pds_directory.h"
#include "xmit/xmit_file.h"

namespace opl::obr {

namespace {

// Names are eight EBCDIC bytes padded with blanks, so the blanks are dropped after translation.
std::string memberName(const MemberEntry& e) {
    std::string name;
    for (int i = 0; i < 8; ++i) name.push_back(static_cast<char>(defaultTranslationTables().ebcdicToAscii[e.bytes[i]]));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

Result<LoadLibraryContents> readOpened(XmitFile& file, const std::string& path) {
    const auto refuse = [&](const std::string& why) {
        return Result<LoadLibraryContents>::failure(RC_REFUSED, path + ": " + why);
    };
    const DataSetEntry* dataSet = nullptr;
    // Data sets count from 1 for directory() but from 0 in dataSets(), hence n - 1. The loop stops
    // at the first load library; a directory that cannot be read before that is an error.
    for (std::uint32_t n = 1; n <= file.dataSetCount() && dataSet == nullptr; ++n) {
        // A tape holds its library among sequential files.
        if (file.isTape() && file.dataSets()[n - 1].type != TYPE_PDS) continue;
        Result<const DataSetEntry*> d = file.directory(n);
        if (d.failed()) return refuse(d.message().empty() ? "the directory cannot be read" : d.message());
        if (d.value()->loadLibrary) dataSet = d.value();
    }
    if (dataSet == nullptr) return refuse("no load library in the file");
    LoadLibraryContents contents;
    contents.dsn = dataSet->dsn;
    // A block size that is zero or negative is stored as 0, which keeps a negative one from
    // turning into a huge unsigned number.
    contents.blksize = dataSet->blksize > 0 ? static_cast<std::uint32_t>(dataSet->blksize) : 0;
    const MemberIndex index(dataSet->directory);
    if (Status sought = file.seek(dataSet->dataOffset, 0); sought.failed()) return refuse(sought.message());
    // Each turn must start at the first block of a member. That holds because both skipMemberData
    // and readLoadModule move the same file on past the member's data. A control record ends the
    // library.
    for (;;) {
        if (Status read = file.readRecord(); read.failed()) return refuse(read.message());
        if (file.isControlRecord()) break;
        const ByteView field(file.data(), file.recordLength());
        if (!isValidCountField(field, *dataSet)) return refuse("a member's data is damaged (count field)");
        // The count field of the first block gives the member's place, by which the directory
        // entry is found.
        const std::uint32_t ttr = blockTtr(field, *dataSet);
        const auto mains = index.mainEntries(ttr);
        if (mains.empty()) {
            // Data that no member names (a member deleted in place) is passed over.
            if (Status s = skipMemberData(file, *dataSet); s.failed()) return refuse(s.message());
            continue;
        }
        // When several main entries point to the same data, the first one names the module.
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

// A tape image needs its own reader beneath the XmitFile; every other kind goes to XmitFile::open,
// which reports what it cannot take.
Result<std::unique_ptr<XmitFile>> openLibrary(const std::string& path) {
    if (inputKindOfFile(path) != InputKind::TAPE_IMAGE) return XmitFile::open(path);
    Result<std::unique_ptr<TapeImage>> image = TapeImage::open(path);
    if (image.failed()) return image.failureValue();
    return XmitFile::openTape(std::move(image).value());
}

}  // namespace

Result<LoadLibraryContents> readLoadLibraryFile(const std::string& path) {
    Result<std::unique_ptr<XmitFile>> opened = openLibrary(path);
    if (opened.failed()) return Result<LoadLibraryContents>::failure(RC_REFUSED, path + ": " + opened.message());
    return readOpened(*opened.value(), path);
}

std::string entryName(const MemberEntry& entry) {
    Name n;
    std::copy(entry.bytes.begin(), entry.bytes.begin() + 8, n.begin());
    return nameText(n);
}

}  // namespace opl::obr
