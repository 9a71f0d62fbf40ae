/*
 * Rebuilds a load module from the records of its member, handed in one at a time. start() sizes
 * the text buffer and the scatter tables from the directory entry, addRecord() sends each record
 * by its ID byte to a parser that fills the module, and finish() sorts the CESD and adds the
 * aliases. CESD records must come before the IDR and RLD data that name their ESDIDs, since both
 * are attached to entries found through first_. That index holds positions in the CESD as read, so
 * sorting has to wait until the end. readLoadModule() drives the whole sequence from a record
 * source.
 */
#include "loadmod/load_module_reader.h"

#include <algorithm>
#include <cstring>

#include "common/string_format.h"
#include "loadmod/rld_flags.h"

namespace opl {

namespace {

Failure refused(std::string message) { return Failure{RC_REFUSED, std::move(message)}; }

// Commons are left out, so RLD data whose position ESDID names only a CM entry is refused in
// readRld.
bool isPositionSection(std::uint8_t type) {
    return type == CESD_SD || type == CESD_PC || type == CESD_SD_QUAD || type == CESD_PC_QUAD;
}

}  // namespace

Result<LoadModuleReader> LoadModuleReader::start(const MemberEntry& entry, std::string dataSetName) {
    LoadModuleReader reader;
    LoadModule& m = reader.module_;
    m.directoryEntry = entry;
    m.dataSetName = std::move(dataSetName);
    m.attributes = decodeLoadModuleAttributes(entry);
    // The flags promise a scatter, SSI or authorization section that is not there:
    // the entry is damaged, and what the module would be loaded with is unknown.
    if (m.attributes.sectionsMissing) return refused("Load module directory entry is invalid");
    // Filled with zeros, so bytes that no text record covers read as zero in the finished module.
    m.text.assign(m.attributes.moduleSize, 0);
    // For any other module both tables stay empty, and readScatter then refuses every scatter
    // record, because its data of at least 4 bytes has nowhere to go.
    if (m.attributes.scatter) {
        m.translateTable.assign(m.attributes.translateTableLength, 0);
        m.scatterTable.assign(m.attributes.scatterTableLength, 0);
    }
    return reader;
}

// Notes the entry under its ESDID in each role that is still free, so with a repeated ESDID the
// earliest fitting entry wins. The positions hold only until sortCesd reorders the CESD.
void LoadModuleReader::indexEntry(std::size_t at) {
    const CesdEntry& e = module_.cesd[at];
    FirstEntries& f = first_[e.esdid];
    const auto index = static_cast<std::int32_t>(at);
    if (f.notLabel < 0 && e.type() != CESD_LR) f.notLabel = index;
    if (f.sd < 0 && (e.type() == CESD_SD || e.type() == CESD_SD_QUAD)) f.sd = index;
    if (f.position < 0 && isPositionSection(e.type())) f.position = index;
}

Status LoadModuleReader::fail(const char* message) { return Status(refused(message)); }

// The format must take exactly one unsigned long, the number of the current record.
Status LoadModuleReader::failRecord(const char* format) {
    return Status(refused(formatText(format, static_cast<unsigned long>(recordCount_))));
}

// The announced-text test comes before the look at the ID byte, because text is raw module content
// and its first byte may equal any record ID. An empty record is passed over without being counted
// and leaves a text announcement standing.
Status LoadModuleReader::addRecord(ByteView record) {
    if (record.empty()) return Status::success();
    ++recordCount_;
    if (textAnnounced_) {
        // The announcement covers one record. The check that follows subtracts instead of adding,
        // so it cannot wrap: with a module size of X'100' and an address of X'F8', 8 bytes are
        // left and a 16-byte record is refused.
        textAnnounced_ = false;
        // The text buffer is exactly moduleSize bytes: text that would reach beyond it
        // has no place in the module.
        if (textAddress_ > module_.text.size() || record.size() > module_.text.size() - textAddress_)
            return failRecord("Load module text record %lu is invalid");
        std::memcpy(module_.text.data() + textAddress_, record.data(), record.size());
        return Status::success();
    }
    const std::uint8_t id = *record.u8(0);
    switch (id) {
        case 0x20: return readCesd(record);
        case 0x40: return readSym(record);
        case 0x80: return readIdr(record);
        case 0x10: return readScatter(record);
        // The X'0C' bits of the last three IDs are accepted but not acted on; the member ends when
        // the record source says so.
        case 0x01: case 0x02: case 0x03: case 0x0D: case 0x0E: case 0x0F: return readControl(record);
        default:
            return Status(refused(formatText("Load module record %lu ID %.2X is not supported",
                                             static_cast<unsigned long>(recordCount_), id)));
    }
}

// Bytes 4-5 give the ESDID of the first entry and bytes 6-7 the length of the entries, at most 15
// of 16 bytes. A record with first ESDID 5 and length 32 is 40 bytes long and defines ESDIDs 5 and
// 6.
Status LoadModuleReader::readCesd(ByteView record) {
    const auto count = record.u16(6);
    if (!count || *count == 0 || *count > 240 || *count != record.size() - 8 || *count % 16 != 0)
        return fail("Load module CESD record is invalid");
    const bool flagsValid = (*record.u8(1) & 0x80) != 0;
    std::uint32_t esdid = *record.u16(4);
    for (std::size_t at = 8; at < record.size(); at += 16, ++esdid) {
        const ByteView raw = *record.sub(at, 16);
        const std::uint8_t stored = *raw.u8(8);
        if (stored == CESD_NULL) continue;  // a null entry still takes its ESDID
        CesdEntry& e = module_.cesd.emplace_back();
        std::memcpy(e.raw.data(), raw.data(), 16);
        e.esdid = static_cast<std::uint16_t>(esdid);
        e.address = *raw.u24(9);
        // Tested on the stored byte, because the mask to four bits below would turn X'14' into
        // X'04' and hide the difference.
        if ((stored & 0x17) == 0x14)
            return Status(refused(formatText("Load module CESD entry type %.2X is not supported", stored)));
        const std::uint8_t type = stored & 0x0F;
        e.raw[8] = type;
        switch (type) {
            case CESD_SD: case CESD_PC: case CESD_SD_QUAD: case CESD_PC_QUAD:
                // Byte 12 has a meaning only when the record's flag is on; otherwise it is cleared
                // so that nothing later reads it as section data.
                if (!flagsValid) e.raw[12] = 0;
                e.length = *raw.u24(13);
                break;
            case CESD_CM: case CESD_PR: case CESD_CM_QUAD:
                e.length = *raw.u24(13);
                break;
            case CESD_LR:
                // A label has its section's ESDID in bytes 14-15, where the sections have the end
                // of their length, so no length is taken from it.
                e.ownerEsdid = static_cast<std::uint16_t>(*raw.u16(14));
                break;
            case CESD_ER: case CESD_WX:
                break;
            default:
                // Includes a null type with high bits (X'87'): no known entry is stored so.
                return Status(refused(formatText("Load module CESD entry type %.2X is not supported", type)));
        }
        // Comes after the type is settled, because indexEntry chooses the roles by type.
        indexEntry(module_.cesd.size() - 1);
    }
    return Status::success();
}

// The length in bytes 2-3 must be whole 80-byte cards and match the record: three cards give 240
// in a record of 244 bytes. The cards of successive records are joined in order.
Status LoadModuleReader::readSym(ByteView record) {
    const auto count = record.u16(2);
    if (!count || *count % 80 != 0 || *count != record.size() - 4) return failRecord("Load module SYM record %lu is invalid");
    const ByteView data = *record.from(4);
    module_.symData.insert(module_.symData.end(), data.data(), data.data() + data.size());
    return Status::success();
}

// Byte 1 counts itself and all that follows, so a 256-byte record holds 255 there and carries 253
// bytes of data. Data of one subtype is collected over records until X'80' in the subtype byte, or
// a change of subtype, ends it.
Status LoadModuleReader::readIdr(ByteView record) {
    if (record.size() < 4 || *record.u8(1) != record.size() - 1) return failRecord("Load module IDR record %lu is invalid");
    const std::uint8_t subtypeByte = *record.u8(2);
    const std::uint8_t subtype = subtypeByte & 0x7F;
    // The collected data must be processed before idrSubtype_ changes, as processIdr chooses the
    // format by that field.
    if (subtype != idrSubtype_ && !idrData_.empty()) {
        if (Status s = processIdr(); s.failed()) return s;
    }
    idrSubtype_ = subtype;
    const ByteView data = *record.from(3);
    idrData_.insert(idrData_.end(), data.data(), data.data() + data.size());
    if (subtypeByte & 0x80) return processIdr();
    return Status::success();
}

Status LoadModuleReader::processIdr() {
    // Taking the data out leaves idrData_ empty whatever the outcome; readControl relies on that
    // to tell whether an IDR sequence is still open.
    const std::vector<std::uint8_t> data = std::move(idrData_);
    idrData_.clear();
    const ByteView view(data.data(), data.size());
    switch (idrSubtype_) {
        // Data of subtype 1 is accepted but not kept in the module.
        case 1: return Status::success();
        case 2:
            if (data.size() != 15 && data.size() != 19) return fail("Load module linkedit IDR data is invalid");
            module_.linkEditIdrLength = static_cast<std::uint8_t>(data.size());
            std::memcpy(module_.linkEditIdr.data(), data.data(), data.size());
            return Status::success();
        case 4: return readTranslatorIdr(view);
        case 8: return readIdentifyIdr(view);
        default:
            return Status(refused(formatText("Load module ID subtype %.2X is not supported", idrSubtype_)));
    }
}

// Each group is a list of ESDIDs, a byte holding the number of translators less one, and 15 bytes
// per translator. For example 0001 8002 00 and 15 bytes give ESDIDs 1 and 2 the same single
// translator.
Status LoadModuleReader::readTranslatorIdr(ByteView data) {
    std::size_t at = 0;
    while (at < data.size()) {
        // The ESDID list ends with the ESDID that has X'80' in its first byte.
        const std::size_t listStart = at;
        for (;;) {
            const auto esdid = data.u16(at);
            if (!esdid) return fail("Load module translator IDR data is invalid");
            at += 2;
            if (*esdid & 0x8000) break;
        }
        const std::size_t listEnd = at;
        const auto n = data.u8(at);
        if (!n || *n > 1) return fail("Load module translator IDR data is invalid");
        ++at;
        const std::size_t entries = *n + 1u;
        const auto translators = data.sub(at, 15 * entries);
        if (!translators) return fail("Load module translator IDR data is invalid");
        at += 15 * entries;
        // The translators stand behind the list they apply to, so the list is walked a second time
        // once they are known to be complete.
        for (std::size_t k = listStart; k < listEnd; k += 2) {
            const std::uint32_t esdid = *data.u16(k) & 0x7FFF;
            const auto found = first_.find(static_cast<std::uint16_t>(esdid));
            if (found == first_.end() || found->second.notLabel < 0)
                return Status(refused(formatText("Load module translator IDR ESID value %.4hX is not defined",
                                                 static_cast<unsigned short>(esdid))));
            CesdEntry& e = module_.cesd[static_cast<std::size_t>(found->second.notLabel)];
            e.translatorCount = static_cast<std::uint8_t>(entries);
            std::memcpy(e.translator.data(), translators->data(), translators->size());
        }
    }
    return Status::success();
}

// Each item has the ESDID in bytes 0-1, the data length in byte 5 and the data from byte 6, so a
// length of 10 moves on by 16. Several items for one section leave the last one in its entry.
Status LoadModuleReader::readIdentifyIdr(ByteView data) {
    std::size_t at = 0;
    while (at < data.size()) {
        const std::size_t left = data.size() - at;
        const std::uint32_t length = left >= 7 ? *data.u8(at + 5) : 0;
        // Data longer than 40 bytes has no room in the entry.
        if (left < 7 || length + 6 > left || length > 40) return fail("Load module IDENTIFY IDR data is invalid");
        const std::uint32_t esdid = *data.u16(at);
        const auto found = first_.find(static_cast<std::uint16_t>(esdid));
        if (found == first_.end() || found->second.sd < 0)
            return Status(refused(formatText("Load module IDENTIFY IDR ESID value %.4hX is not defined",
                                             static_cast<unsigned short>(esdid))));
        CesdEntry& e = module_.cesd[static_cast<std::size_t>(found->second.sd)];
        e.identifyLength = static_cast<std::uint8_t>(length);
        std::memcpy(e.identify.data(), data.data() + at + 6, length);
        at += 6 + length;
    }
    return Status::success();
}

// The scatter records form one stream: first the translate table, then the scatter table, either
// of which may run over several records. With a 6-byte translate table and 16 bytes of data, 6 go
// to the first table, 2 are padding and 8 go to the second.
Status LoadModuleReader::readScatter(ByteView record) {
    const auto count = record.u16(2);
    if (*record.u8(1) != 0 || record.size() < 8 || record.size() > 1024 || !count || *count != record.size() - 4)
        return failRecord("Load module scatter table record %lu is invalid");
    ByteView data = *record.from(4);
    std::size_t taken = 0;
    if (translateFill_ < module_.translateTable.size()) {
        taken = std::min(module_.translateTable.size() - translateFill_, data.size());
        std::memcpy(module_.translateTable.data() + translateFill_, data.data(), taken);
        translateFill_ += taken;
        // A translate part whose length has X'02' set is followed by 2 bytes of padding,
        // so that the scatter part starts on a fullword.
        if (taken & 0x02) taken = std::min(taken + 2, data.size());
    }
    data = *data.from(taken);
    // scatterFill_ cannot exceed the table's size, because this test runs before every addition to
    // it; the subtraction therefore does not wrap.
    if (data.size() > module_.scatterTable.size() - scatterFill_)
        return failRecord("Load module scatter table record %lu is invalid");
    std::memcpy(module_.scatterTable.data() + scatterFill_, data.data(), data.size());
    scatterFill_ += data.size();
    return Status::success();
}

// The 16-byte header is followed by the RLD data and then the control information, with the
// lengths of the latter in bytes 4-5 and of the former in bytes 6-7. Open IDR data is refused
// here, since it would otherwise be lost unnoticed.
Status LoadModuleReader::readControl(ByteView record) {
    if (!idrData_.empty()) return failRecord("Missing ending load module IDR record at record %lu");
    const auto controlLength = record.u16(4);
    const auto rldLength = record.u16(6);
    if (record.size() <= 16 || !controlLength || !rldLength || record.size() != 16 + *controlLength + *rldLength)
        return failRecord("Load module control record %lu is invalid");
    const std::uint8_t id = *record.u8(0);
    // The two low ID bits are independent: X'03' both carries RLD data and makes the next record
    // text.
    if (id & 0x01) {
        textAnnounced_ = true;
        textAddress_ = *record.u24(9);
    }
    if (id & 0x02) return readRld(*record.sub(16, *rldLength));
    return Status::success();
}

// An R/P pair of 4 bytes is followed by items of 4 bytes, a flag and a 24-bit address. While an
// item's flag has RLD_CONTINUED, the next one shares its pair: a pair with two items takes 12
// bytes, and a new pair is read at offset 12.
Status LoadModuleReader::readRld(ByteView data) {
    if (data.size() < 8 || data.size() % 4 != 0 || module_.cesd.empty()) return fail("Load module RLD data is invalid");
    std::size_t at = 0;
    bool newPair = true;
    std::uint32_t r = 0, p = 0;
    // An index, not a pointer: the CESD may still grow.
    std::size_t section = SIZE_MAX;
    std::uint32_t sectionP = 0;
    while (at < data.size()) {
        if (newPair) {
            r = *data.u16(at);
            p = *data.u16(at + 2);
            at += 4;
            if (at >= data.size()) break;  // a pair with no item ends the data
            if (section == SIZE_MAX || sectionP != p) {
                const auto found = first_.find(static_cast<std::uint16_t>(p));
                if (found == first_.end() || found->second.position < 0)
                    return Status(refused(formatText("Load module RLD position ESID value %.4hX is not defined",
                                                     static_cast<unsigned short>(p))));
                section = static_cast<std::size_t>(found->second.position);
                sectionP = p;
            }
        }
        const std::uint8_t flag = *data.u8(at);
        RldItem item;
        // P is not stored, as the item hangs on the section that P names. The continuation bit
        // describes only the packing of the record and is removed; rldChunks sets it afresh when
        // writing.
        item.raw = {static_cast<std::uint8_t>(r >> 8), static_cast<std::uint8_t>(r),
                    static_cast<std::uint8_t>(flag & ~RLD_CONTINUED), *data.u8(at + 1), *data.u8(at + 2),
                    *data.u8(at + 3)};
        module_.cesd[section].rld.push_back(item);
        at += 4;
        newPair = (flag & RLD_CONTINUED) == 0;
    }
    return Status::success();
}

Result<LoadModule> LoadModuleReader::finish(const std::vector<MemberEntry>& directory, const MemberIndex& index) {
    // IDR data whose last record never came is dropped.
    idrData_.clear();
    // Must follow the last IDR and RLD data, because sorting makes the positions in first_ stale.
    if (Status s = sortCesd(module_); s.failed()) return s.failureValue();
    const MemberEntry& own = module_.directoryEntry;
    // A module read through an alias's directory entry gets no alias list.
    if (!own.isAlias()) {
        for (const std::uint32_t i : index.aliasEntries(entryTtr(own)))
            if (i < directory.size()) module_.aliases.push_back(directory[i]);
    }
    return std::move(module_);
}

Result<LoadModule> LoadModuleReader::finish(const std::vector<MemberEntry>& directory) {
    return finish(directory, MemberIndex(directory));
}

Status sortCesd(LoadModule& module) {
    if (module.cesd.empty()) return Status::failure(RC_REFUSED, "Load module contains no CESD records");
    auto rank = [](const CesdEntry& e) {
        if (isSectionType(e.type())) return 0;
        if (e.type() == CESD_LR) return 1;
        if (e.type() == CESD_PR) return 2;
        return 3;
    };
    // The sort must be stable: entries of the last rank compare as equal and so keep the order
    // read. Of two sections at the same address the shorter comes first, so an empty one precedes
    // the section that fills the place.
    std::stable_sort(module.cesd.begin(), module.cesd.end(), [&](const CesdEntry& a, const CesdEntry& b) {
        const int ra = rank(a), rb = rank(b);
        if (ra != rb) return ra < rb;
        if (ra == 3) return false;
        if (a.address != b.address) return a.address < b.address;
        return ra == 0 && a.length < b.length;
    });
    return Status::success();
}

Result<LoadModule> readLoadModule(MemberRecordReader& records, const DataSetEntry& dataSet, const MemberEntry& entry,
                                  const MemberIndex& index, std::uint32_t& recordCount) {
    // Cleared first, so that a member refused for its directory entry reports 0 records.
    recordCount = 0;
    Result<LoadModuleReader> started = LoadModuleReader::start(entry, dataSet.dsn);
    if (started.failed()) return started.failureValue();
    LoadModuleReader& reader = started.value();
    for (;;) {
        Result<MemberRecord> next = records.next();
        if (next.failed()) return next.failureValue();
        if (next.value().endOfMember) break;
        const Status added = reader.addRecord(next.value().data);
        // Taken before the failure test, so that the count includes the record that was refused.
        recordCount = reader.recordCount();
        if (added.failed()) return added.failureValue();
    }
    return reader.finish(dataSet.directory, index);
}

}  // namespace opl
