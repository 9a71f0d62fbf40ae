/*
 * Turns a LoadModule into the records of a load library member, together with the directory
 * entries for the member and its aliases. prepare() checks the module, lays out text and RLD and
 * builds the CESD and IDR records and the entries; emit() then sends everything to a sink in
 * order: SYM, CESD, IDR, then control, text and RLD records. Text and RLD items are not copied in
 * preparation but referred to in the module, which must therefore stay alive and unchanged until
 * the last emit(). writeLoadModuleRecords() is the variant that gathers all records in memory.
 */
#include "loadmod/load_module_writer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "common/big_endian.h"
#include "common/byte_view.h"
#include "loadmod/load_module_entry.h"
#include "loadmod/rld_flags.h"

namespace opl {

namespace {

using Bytes = std::vector<std::uint8_t>;

// 15 entries of 16 bytes make 240, the most that readCesd accepts in one record.
constexpr std::size_t CESD_ENTRIES_PER_RECORD = 15;
constexpr std::size_t SYM_CARDS_PER_RECORD = 3;
constexpr std::size_t IDR_DATA_PER_RECORD = 253;  // 256-byte records
constexpr std::size_t RLD_LIMIT = 236;            // RLD and control information of one record
// Control information takes 4 bytes per part, so at most 59 parts keep it within the limit even
// with no RLD data beside it.
constexpr std::size_t PARTS_PER_TEXT_RECORD = RLD_LIMIT / 4;

constexpr std::uint8_t ID_CESD = 0x20, ID_SYM = 0x40, ID_IDR = 0x80;
// ID_END is combined with the other three, giving X'0D', X'0E' or X'0F' for the last control or
// RLD record of the module.
constexpr std::uint8_t ID_CONTROL = 0x01, ID_RLD = 0x02, ID_CONTROL_RLD = 0x03, ID_END = 0x0C;

Failure refuse(std::string message) {
    return Failure{RC_REFUSED, std::move(message)};
}

// Fills from the right with leading zeros, so X'12' in 6 digits is "000012"; digits that do not
// fit are dropped from the left.
std::string hexDigits(std::uint32_t v, int digits) {
    static const char hex[] = "0123456789ABCDEF";
    std::string s(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, v >>= 4) s[static_cast<std::size_t>(i)] = hex[v & 0xF];
    return s;
}
std::string hex4(std::uint32_t v) {
    return hexDigits(v, 4);
}

// Appends the high byte first, as all numbers in these records are stored; bits above the low 16
// are dropped.
void put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
void put24(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 16));
    put16(b, v & 0xFFFF);
}

bool hasText(std::uint8_t type) {
    return type == CESD_SD || type == CESD_PC || type == CESD_SD_QUAD || type == CESD_PC_QUAD;
}
// These types have a length in bytes 13-15 of their CESD entry; a label uses bytes 14-15 for its
// section's ESDID instead.
bool hasLength(std::uint8_t type) {
    return isSectionType(type) || type == CESD_PR;
}

// One section's text: from its address, its length rounded up to 8 (within the module).
struct SectionText {
    // Points into the module's CESD, as do the entries in PlacedItems.
    const CesdEntry* entry = nullptr;
    std::uint32_t address = 0;
    std::uint32_t length = 0;
};

// One item of control information: how many bytes of the text record belong to this ESDID.
struct TextPart {
    std::uint16_t esdid = 0;
    std::uint32_t length = 0;
};

// The lengths of the parts add up to the length of the record, and the parts stand in address
// order without gaps.
struct TextRecord {
    std::uint32_t address = 0;
    std::uint32_t length = 0;
    std::vector<TextPart> parts;
    std::uint32_t end() const { return address + length; }
};

// The RLD items of one section that lie in one text record: a module may have millions
// of items, which are not copied but named by their place in the section's list.
struct PlacedItems {
    const CesdEntry* entry = nullptr;
    // A half-open range: items begin to end - 1 of the entry's RLD list.
    std::uint32_t begin = 0, end = 0;
};

}  // namespace

// What preparing a module leaves for making its records: the text and RLD laid out, the
// CESD and IDR records (small), the directory entries. The text records are never copied:
// each is handed over as a view of the module's text.
class LoadModuleRecords::Writer {
public:
    Writer(const LoadModule& module, std::uint32_t blockSize) : module_(module), blockSize_(blockSize) {}

    // The order matters: checkModule sets the module size that collectSections tests against, the
    // layout needs the sorted sections, and placeRld needs the text records. CESD records must
    // enter head_ before the IDR records, because the reader looks up the ESDIDs of IDR data as it
    // arrives.
    Status prepare() {
        if (Status s = checkModule(); s.failed()) return s;
        if (Status s = collectSections(); s.failed()) return s;
        layOutText();
        if (Status s = placeRld(); s.failed()) return s;
        if (Status s = writeCesd(); s.failed()) return s;
        if (Status s = writeIdr(); s.failed()) return s;
        // Counted from 0, with 1 added for the control record in front of the first text. With 2
        // SYM records and 4 in head_, the control record is number 6 and the text number 7.
        firstTextRecord_ = symRecordCount() + head_.size() + 1;
        buildEntries();
        return Status::success();
    }

    // Changes nothing in the writer, so it can run more than once and gives the same records each
    // time; even a generated linkage editor time was fixed in prepare(). The first failure of the
    // sink ends it.
    Status emit(RecordSink& sink) const {
        if (Status s = writeSym(sink); s.failed()) return s;
        for (const Bytes& r : head_)
            if (Status s = sink.writeRecord(ByteView(r.data(), r.size())); s.failed()) return s;
        return writeTextAndRld(sink);
    }

    std::size_t firstTextRecord() const { return firstTextRecord_; }
    const MemberEntry& entry() const { return entry_; }
    const std::vector<MemberEntry>& aliasEntries() const { return aliasEntries_; }

private:
    // Held by reference, not copied.
    const LoadModule& module_;
    std::uint32_t blockSize_;
    std::uint32_t moduleSize_ = 0;
    std::vector<SectionText> sections_;
    std::vector<TextRecord> text_;
    std::vector<std::vector<PlacedItems>> rld_;  // per text record
    bool anyRld_ = false;
    std::vector<Bytes> head_;  // CESD and IDR records, which follow the SYM records
    std::size_t firstTextRecord_ = 0;
    MemberEntry entry_;
    std::vector<MemberEntry> aliasEntries_;

    // Refuses what the record formats here cannot express, before any layout is made. Addresses
    // are written in 24 bits, hence the limits on the module size and the entry point.
    Status checkModule() {
        const LoadModuleAttributes& a = module_.attributes;
        if (blockSize_ < 1024 || blockSize_ > 32760)
            return refuse("Load module block size " + std::to_string(blockSize_) + " is not 1024 to 32760");
        if (a.programObject) return refuse("A program object cannot be written as a load module");
        if (a.overlay) return refuse("Overlay load modules cannot be written");
        if (a.scatter) return refuse("Scatter-load modules cannot be written");
        moduleSize_ = a.moduleSize;
        if (moduleSize_ > 0xFFFFFF) return refuse("Load module size " + std::to_string(moduleSize_) + " exceeds 16 MiB");
        // The text records are views into this buffer, and the layout may reach up to the module
        // size.
        if (module_.text.size() < moduleSize_) return refuse("Load module text is shorter than the module size");
        if (a.entryPoint > 0xFFFFFF) return refuse("Load module entry point is beyond 24 bits");
        if (module_.symData.size() % 80 != 0) return refuse("Load module SYM data is not whole 80-byte cards");
        bool named = false;
        // One byte other than zero among the 8 is enough to count as a name.
        for (int i = 0; i < 8; ++i) named = named || module_.directoryEntry.bytes[static_cast<std::size_t>(i)] != 0;
        if (!named) return refuse("Load module has no member name");
        return Status::success();
    }

    // Checks the CESD and gathers the sections that have text, sorted by address and free of
    // overlaps. Commons and empty sections get no text but still appear in the CESD records.
    Status collectSections() {
        std::map<std::uint16_t, const CesdEntry*> byEsdid;
        for (const CesdEntry& e : module_.cesd) {
            // The CESD records number their entries from 1, so ESDID 0 has no place in them.
            if (e.esdid == 0) return refuse("Load module CESD entry with ESDID 0");
            if (!byEsdid.emplace(e.esdid, &e).second)
                return refuse("Load module ESDID " + hex4(e.esdid) + " is used twice");
            if (e.address > 0xFFFFFF || e.length > 0xFFFFFF)
                return refuse("Load module CESD entry " + hex4(e.esdid) + " is beyond 24 bits");
            if (!hasText(e.type()) || e.length == 0) continue;
            const std::uint64_t end = std::uint64_t{e.address} + e.length;
            if (end > moduleSize_)
                return refuse("Load module section " + hex4(e.esdid) + " lies beyond the module size");
            // Rounds the end, not the length. A section at X'100' of length X'0D' ends at X'10D'
            // and is taken up to X'110', a length of X'10'; in a module of size X'10E' it stops
            // there, with X'0E'.
            const std::uint64_t rounded = std::min<std::uint64_t>((end + 7) & ~std::uint64_t{7}, moduleSize_);
            sections_.push_back({&e, e.address, static_cast<std::uint32_t>(rounded - e.address)});
        }
        if (sections_.empty()) {
            // Only commons or empty sections: the module's first doubleword (zeros) stands
            // as its text, in the first of them, so that the module has its one text record.
            for (const CesdEntry& e : module_.cesd)
                if (isSectionType(e.type()) && moduleSize_ >= 8) {
                    sections_.push_back({&e, 0, 8});
                    break;
                }
        }
        if (sections_.empty()) return refuse("Load module has no text to write");
        // Packing into records and the binary search in placeRld both rely on ascending addresses.
        std::stable_sort(sections_.begin(), sections_.end(),
                         [](const SectionText& a, const SectionText& b) { return a.address < b.address; });
        for (std::size_t i = 1; i < sections_.size(); ++i) {
            // Overlap is judged by the entry's true length, since the rounded one may run into the
            // next section legitimately. A section at 0 of length 5 is rounded to 8; with the next
            // section at 6 it is cut back to 6.
            SectionText& previous = sections_[i - 1];
            if (sections_[i].address < previous.entry->address + previous.entry->length)
                return refuse("Load module sections " + hex4(previous.entry->esdid) + " and " +
                              hex4(sections_[i].entry->esdid) + " overlap");
            // A section that does not start on an 8-byte boundary ends the rounding of the one before.
            if (previous.address + previous.length > sections_[i].address)
                previous.length = sections_[i].address - previous.address;
        }
        return Status::success();
    }

    // Whole sections packed greedily; one longer than the limit is cut into limit-sized
    // pieces, and what follows it starts a new record. A record holds only sections that
    // lie back to back, because its control information must cover every byte of it.
    void layOutText() {
        const std::uint32_t limit = textRecordLimit(blockSize_);
        // True while the last text record may still take further sections.
        bool open = false;
        for (SectionText s : sections_) {
            if (s.length > limit) {
                // With a limit of 1024, a section of 2504 bytes becomes records of 1024, 1024 and
                // 456 bytes, each with a single part under the same ESDID.
                for (std::uint32_t offset = 0; offset < s.length; offset += limit) {
                    const std::uint32_t n = std::min(limit, s.length - offset);
                    text_.push_back({s.address + offset, n, {{s.entry->esdid, n}}});
                }
                // The last piece stays closed even if it is short, so the next section begins its
                // own record.
                open = false;
                continue;
            }
            if (open && (text_.back().end() == s.address && text_.back().length + s.length <= limit &&
                         text_.back().parts.size() < PARTS_PER_TEXT_RECORD)) {
                text_.back().parts.push_back({s.entry->esdid, s.length});
                text_.back().length += s.length;
                continue;
            }
            text_.push_back({s.address, s.length, {{s.entry->esdid, s.length}}});
            open = true;
        }
        // From here on rld_ and text_ have the same length and share their index.
        rld_.assign(text_.size(), {});
    }

    // Every item goes with the text record that holds its address constant; items follow
    // their sections in address order, each section's in the model's order.
    Status placeRld() {
        // The placing loop below visits only sections with text, so items on other entries would
        // vanish from the output without this check.
        for (const CesdEntry& e : module_.cesd)
            if (!e.rld.empty() && (!hasText(e.type()) || e.length == 0))
                return refuse("Load module RLD items of ESDID " + hex4(e.esdid) + " are not in a control section");
        for (const SectionText& s : sections_) {
            const CesdEntry& e = *s.entry;
            for (std::uint32_t i = 0; i < e.rld.size(); ++i) {
                const RldItem& item = e.rld[i];
                const std::uint32_t address = item.address();
                // The lower bound is tested first, so the subtraction cannot wrap.
                if (address < e.address || address - e.address >= e.length)
                    return refuse("Load module RLD item at " + hexDigits(address, 6) + " lies outside section " +
                                  hex4(e.esdid));
                // Finds the first record that starts beyond the address; the one before it is the
                // candidate. With records at 0, X'400' and X'800', address X'4FC' finds the third
                // and so belongs to the second, k = 1.
                auto it = std::upper_bound(text_.begin(), text_.end(), address,
                                           [](std::uint32_t a, const TextRecord& t) { return a < t.address; });
                if (it == text_.begin() || address >= (it - 1)->end())
                    return refuse("Load module RLD item at " + hexDigits(address, 6) + " lies outside the text");
                const std::size_t k = static_cast<std::size_t>(it - text_.begin()) - 1;
                // A range grows while items of one section follow each other in the same record.
                // If items 0, 1 and 3 fall in one record and item 2 in another, the first record
                // gets the ranges 0-2 and 3-4, ends excluded. A new range starts empty and is
                // extended by the next line.
                if (rld_[k].empty() || rld_[k].back().entry != &e || rld_[k].back().end != i) rld_[k].push_back({&e, i, i});
                ++rld_[k].back().end;
                anyRld_ = true;
            }
        }
        return Status::success();
    }

    static constexpr std::size_t SYM_CHUNK = 80 * SYM_CARDS_PER_RECORD;
    // Rounds up: 7 cards are 560 bytes and need 3 records of up to 240. The result must equal the
    // number of records writeSym sends, because the place of the first text record is computed
    // from it.
    std::size_t symRecordCount() const { return (module_.symData.size() + SYM_CHUNK - 1) / SYM_CHUNK; }

    Status writeSym(RecordSink& sink) const {
        Bytes r;
        for (std::size_t offset = 0; offset < module_.symData.size(); offset += SYM_CHUNK) {
            const std::size_t n = std::min(SYM_CHUNK, module_.symData.size() - offset);
            // The header is the ID, a zero byte and the length of the cards in 2 bytes, as readSym
            // expects it.
            r.assign({ID_SYM, 0});
            put16(r, static_cast<std::uint32_t>(n));
            r.insert(r.end(), module_.symData.begin() + static_cast<std::ptrdiff_t>(offset),
                     module_.symData.begin() + static_cast<std::ptrdiff_t>(offset + n));
            if (Status s = sink.writeRecord(ByteView(r.data(), r.size())); s.failed()) return s;
        }
        return Status::success();
    }

    // Starts from the stored bytes, so that what the model does not hold separately, such as byte
    // 12, is carried over. Address, length and owner are then written from the fields, which count
    // if they differ from the stored bytes.
    static std::array<std::uint8_t, 16> cesdBytes(const CesdEntry& e) {
        std::array<std::uint8_t, 16> b = e.raw;
        const std::uint8_t type = e.type();
        putBE24(b.data() + 9, e.address);
        if (hasLength(type)) putBE24(b.data() + 13, e.length);
        if (type == CESD_LR) putBE16(b.data() + 14, e.ownerEsdid);
        return b;
    }

    // ESDIDs run on from 1; a number the model does not use becomes a null entry. The X'80'
    // flag tells the reader that byte 12 of the section entries is meaningful.
    Status writeCesd() {
        // The map puts the entries in ESDID order, whatever order the module's CESD has after
        // sorting.
        std::map<std::uint16_t, const CesdEntry*> byEsdid;
        for (const CesdEntry& e : module_.cesd) byEsdid.emplace(e.esdid, &e);
        const std::uint32_t last = byEsdid.empty() ? 0 : byEsdid.rbegin()->first;
        // With ESDIDs 1, 2 and 17 in use, the first record holds 1 to 15, where 3 to 15 are null
        // entries, and the second holds a null entry for 16 and then 17. The 32-bit counter can
        // pass 65535 without wrapping.
        for (std::uint32_t first = 1; first <= last; first += CESD_ENTRIES_PER_RECORD) {
            const std::uint32_t n = std::min<std::uint32_t>(CESD_ENTRIES_PER_RECORD, last - first + 1);
            Bytes r{ID_CESD, 0x80, 0, 0};
            put16(r, first);
            put16(r, 16 * n);
            for (std::uint32_t id = first; id < first + n; ++id) {
                auto it = byEsdid.find(static_cast<std::uint16_t>(id));
                std::array<std::uint8_t, 16> entry{};
                entry[8] = CESD_NULL;
                if (it != byEsdid.end()) entry = cesdBytes(*it->second);
                r.insert(r.end(), entry.begin(), entry.end());
            }
            head_.push_back(std::move(r));
        }
        return Status::success();
    }

    // Cuts the data into records of one subtype; empty data gives no record. With the mark
    // requested, 300 bytes become records of 253 and 47 bytes, and only the second has X'80' in
    // its subtype byte.
    void writeIdrRecords(std::uint8_t subtype, const Bytes& data, bool lastOfAll) {
        for (std::size_t offset = 0; offset < data.size(); offset += IDR_DATA_PER_RECORD) {
            const std::size_t n = std::min(IDR_DATA_PER_RECORD, data.size() - offset);
            const bool last = offset + n == data.size();
            // The length byte counts itself, the subtype and the data, so a full record has 253 +
            // 2 = 255, the most a byte can hold.
            Bytes r{ID_IDR, static_cast<std::uint8_t>(n + 2), static_cast<std::uint8_t>(subtype | (last && lastOfAll ? 0x80 : 0))};
            r.insert(r.end(), data.begin() + static_cast<std::ptrdiff_t>(offset),
                     data.begin() + static_cast<std::ptrdiff_t>(offset + n));
            head_.push_back(std::move(r));
        }
    }

    // Appends the IDR records to head_ in the order of subtypes 1, 2, 4 and 8. Translator and
    // IDENTIFY data that readTranslatorIdr or readIdentifyIdr could not attach again is refused.
    Status writeIdr() {
        // Translator data: the entries with the same translators share one group.
        std::vector<std::pair<Bytes, std::vector<std::uint16_t>>> groups;
        std::map<Bytes, std::size_t> groupOf;  // translator data -> index in groups
        Bytes identify;
        std::vector<const CesdEntry*> ordered;
        for (const CesdEntry& e : module_.cesd) ordered.push_back(&e);
        // By ESDID, so that the output does not depend on the order of the CESD in the model.
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const CesdEntry* a, const CesdEntry* b) { return a->esdid < b->esdid; });
        for (const CesdEntry* e : ordered) {
            if (e->translatorCount > 0) {
                if (e->translatorCount > 2) return refuse("Load module ESDID " + hex4(e->esdid) + " has more than 2 translators");
                // X'8000' marks the end of an ESDID list, so a larger ESDID could not be told from
                // that mark.
                if (e->type() == CESD_LR || e->esdid >= 0x8000)
                    return refuse("Load module translator data on ESDID " + hex4(e->esdid) + " cannot be written");
                // The key is already in the form of the record: the count less one, then 15 bytes
                // for each translator. It serves both to compare the entries and as the data
                // written after the list.
                Bytes key{static_cast<std::uint8_t>(e->translatorCount - 1)};
                key.insert(key.end(), e->translator.begin(), e->translator.begin() + 15 * e->translatorCount);
                auto [it, added] = groupOf.emplace(key, groups.size());
                if (added) groups.push_back({key, {}});
                groups[it->second].second.push_back(e->esdid);
            }
            if (e->identifyLength > 0) {
                if (e->identifyLength > 40 || (e->type() != CESD_SD && e->type() != CESD_SD_QUAD))
                    return refuse("Load module IDENTIFY data on ESDID " + hex4(e->esdid) + " cannot be written");
                put16(identify, e->esdid);
                identify.insert(identify.end(), {0, 0, 0, e->identifyLength});
                identify.insert(identify.end(), e->identify.begin(), e->identify.begin() + e->identifyLength);
            }
        }
        Bytes translator;
        for (const auto& [key, esdids] : groups) {
            // The last ESDID of a group carries the end mark: 1 and 3 are written as 0001 8003.
            for (std::size_t i = 0; i < esdids.size(); ++i)
                put16(translator, esdids[i] | (i + 1 == esdids.size() ? 0x8000u : 0u));
            translator.insert(translator.end(), key.begin(), key.end());
        }

        Bytes user(248, 0);
        // Written without the end mark; the change to subtype 2 ends it for the reader.
        writeIdrRecords(0x01, user, false);
        Bytes linkEdit;
        // Data of a valid length is kept as it was read; only without it does the module get the
        // current local time as its link-edit time.
        if (module_.linkEditIdrLength == 15 || module_.linkEditIdrLength == 19) {
            linkEdit.assign(module_.linkEditIdr.begin(), module_.linkEditIdr.begin() + module_.linkEditIdrLength);
        } else {
            const std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            const auto data = linkEditIdrData(local);
            linkEdit.assign(data.begin(), data.end());
        }
        // The reader processes IDR data when its last record arrives; the linkage editor
        // data carries that mark only when nothing follows it.
        writeIdrRecords(0x02, linkEdit, translator.empty() && identify.empty());
        // Translator data has its own end mark even when IDENTIFY data follows.
        if (!translator.empty()) writeIdrRecords(0x04, translator, true);
        if (!identify.empty()) writeIdrRecords(0x08, identify, true);
        return Status::success();
    }

    // RLD data of one text record in records of at most 236 bytes: a record ends when the
    // next item would not fit, and a group cut there goes on under a repeated R/P pair.
    std::vector<Bytes> rldChunks(const std::vector<PlacedItems>& placed) const {
        std::vector<Bytes> chunks;
        Bytes current;
        // The pair of the item added last; it may be shared only within the same chunk, hence the
        // test for an empty one below.
        std::uint16_t lastR = 0, lastP = 0;
        for (const PlacedItems& items : placed) {
            const std::uint16_t p = items.entry->esdid;
            for (std::uint32_t i = items.begin; i < items.end; ++i) {
                const RldItem& item = items.entry->rld[i];
                const std::uint16_t r = item.rPointer();
                bool same = !current.empty() && lastR == r && lastP == p;
                // An item costs 4 bytes under the current pair and 8 with a new one. A chunk with
                // a single pair therefore holds 58 items, 4 + 58 * 4 = 236, and the 59th opens the
                // next chunk.
                if (current.size() + (same ? 4 : 8) > RLD_LIMIT) {
                    chunks.push_back(std::move(current));
                    current.clear();
                    same = false;
                }
                if (same) {
                    // Every item is added without the continuation bit, and gets it only when
                    // another follows under the same pair. Its flag byte is then the fourth from
                    // the end.
                    current[current.size() - 4] |= RLD_CONTINUED;
                } else {
                    put16(current, r);
                    put16(current, p);
                }
                current.push_back(static_cast<std::uint8_t>(item.flag() & ~RLD_CONTINUED));
                put24(current, item.address());
                lastR = r;
                lastP = p;
            }
        }
        if (!current.empty()) chunks.push_back(std::move(current));
        return chunks;
    }

    // Builds a control record when text is given and a plain RLD record when it is null. The
    // buffer belongs to the caller and is overwritten on the next call, so a sink that keeps a
    // record must copy it.
    static Status controlRecord(Bytes& r, std::uint8_t id, const Bytes& rld, const TextRecord* text,
                                RecordSink& sink) {
        r.assign({id, 0, 0, 0});
        put16(r, text ? static_cast<std::uint32_t>(4 * text->parts.size()) : 0);
        put16(r, static_cast<std::uint32_t>(rld.size()));
        if (text) {
            r.push_back(0x06);
            // The address lands in bytes 9-11, where readControl looks for it, and the length in
            // bytes 14-15 completes the 16-byte header.
            put24(r, text->address);
            r.insert(r.end(), {0x40, 0x00});
            put16(r, text->length);
        } else {
            r.resize(16, 0);
        }
        // RLD data goes before the control information, because readControl takes it from directly
        // behind the header.
        r.insert(r.end(), rld.begin(), rld.end());
        if (text) {
            for (const TextPart& part : text->parts) {
                put16(r, part.esdid);
                put16(r, part.length);
            }
        }
        return sink.writeRecord(ByteView(r.data(), r.size()));
    }

    // The RLD data of a text record follows that text. Its last chunk is held back in pending, so
    // that it can share a record with the control information of the next text.
    Status writeTextAndRld(RecordSink& sink) const {
        static const Bytes none;
        Bytes r;  // one buffer for every control and RLD record
        std::vector<Bytes> pending;  // RLD of the text record just written
        for (std::size_t k = 0; k < text_.size(); ++k) {
            const TextRecord& t = text_[k];
            std::vector<Bytes> chunks = rldChunks(rld_[k]);
            // The end flag belongs on this control record only if no RLD record comes after the
            // last text.
            const bool ends = k + 1 == text_.size() && chunks.empty();
            const std::size_t control = 4 * t.parts.size();
            // All chunks but the last go out as plain RLD records; adding 1 to i instead of
            // subtracting from the size keeps an empty list from wrapping.
            for (std::size_t i = 0; i + 1 < pending.size(); ++i)
                if (Status s = controlRecord(r, ID_RLD, pending[i], nullptr, sink); s.failed()) return s;
            Status s = Status::success();
            // A last chunk of 200 bytes and 5 parts need 220 bytes and share a record with ID
            // X'03'. With 10 parts it would be 240, over the limit, so an RLD record and a control
            // record are written separately.
            if (!pending.empty() && pending.back().size() + control <= RLD_LIMIT) {
                s = controlRecord(r, static_cast<std::uint8_t>(ID_CONTROL_RLD | (ends ? ID_END : 0)), pending.back(), &t, sink);
            } else {
                if (!pending.empty()) s = controlRecord(r, ID_RLD, pending.back(), nullptr, sink);
                if (s.ok()) s = controlRecord(r, static_cast<std::uint8_t>(ID_CONTROL | (ends ? ID_END : 0)), none, &t, sink);
            }
            if (s.failed()) return s;
            if (Status text = sink.writeRecord(ByteView(module_.text.data() + t.address, t.length)); text.failed()) return text;
            pending = std::move(chunks);
        }
        // What remains belongs to the last text record; its final chunk ends the module with ID
        // X'0E'.
        for (std::size_t i = 0; i < pending.size(); ++i)
            if (Status s = controlRecord(r, static_cast<std::uint8_t>(ID_RLD | (i + 1 == pending.size() ? ID_END : 0)),
                                         pending[i], nullptr, sink);
                s.failed())
                return s;
        return Status::success();
    }

    // text_ is not empty here, because collectSections refuses a module without text. Its first
    // record has the lowest address, since the sections were sorted.
    void buildEntries() {
        EntryRecordFacts facts;
        facts.hasRld = anyRld_;
        facts.textAtZero = text_.front().address == 0;
        facts.oneTextRecordWithoutRld = text_.size() == 1 && !anyRld_;
        facts.firstTextLength = text_.front().length;
        facts.hasSym = !module_.symData.empty();
        const LoadModuleAttributes& a = module_.attributes;
        const std::uint8_t* mainName = module_.directoryEntry.bytes.data();
        entry_ = loadModuleEntry(a, mainName, a.entryPoint, nullptr, facts);
        for (const MemberEntry& alias : module_.aliases) {
            // The alias's own entry point is taken from bytes 27-29 of its entry as read. The view
            // ends at the entry's length, so an entry too short to hold those bytes gives 0.
            const std::uint32_t entryPoint =
                ByteView(alias.bytes.data(), std::min<std::size_t>(alias.length, alias.bytes.size())).u24(27).value_or(0);
            aliasEntries_.push_back(loadModuleEntry(a, alias.bytes.data(), entryPoint, mainName, facts));
        }
    }
};

namespace {

// Both values must be from 0 to 15; the high one fills the upper half of the byte.
std::uint8_t packedPair(int high, int low) {
    return static_cast<std::uint8_t>((high << 4) | low);
}

}  // namespace

// Bytes 0-9 hold the program name, 10 and 11 its version and modification, 12-14 the date as
// packed yyddd and 15-18 the time as packed hhmmss, each ending in the sign X'F'.
std::array<std::uint8_t, 19> linkEditIdrData(const std::tm& when) {
    std::array<std::uint8_t, 19> d{};
    const std::size_t n = std::strlen(LINK_EDIT_PROGRAM);
    // X'40' is the EBCDIC blank; it pads a short name and also stands for characters outside the
    // ranges below.
    for (std::size_t i = 0; i < 10; ++i) d[i] = 0x40;
    // EBCDIC of the upper-case letters and digits of the program name.
    for (std::size_t i = 0; i < n && i < 10; ++i) {
        // The EBCDIC letters lie in three separate runs, so one offset from ASCII would not do.
        const char c = LINK_EDIT_PROGRAM[i];
        if (c >= '0' && c <= '9') d[i] = static_cast<std::uint8_t>(0xF0 + (c - '0'));
        else if (c >= 'A' && c <= 'I') d[i] = static_cast<std::uint8_t>(0xC1 + (c - 'A'));
        else if (c >= 'J' && c <= 'R') d[i] = static_cast<std::uint8_t>(0xD1 + (c - 'J'));
        else if (c >= 'S' && c <= 'Z') d[i] = static_cast<std::uint8_t>(0xE2 + (c - 'S'));
    }
    d[10] = LINK_EDIT_VERSION;
    d[11] = LINK_EDIT_MODIFICATION;
    // tm_year counts from 1900, so 124 gives 24. The second remainder keeps the result from 0 to
    // 99 for years before 1900 as well.
    const int yy = ((when.tm_year % 100) + 100) % 100;
    const int ddd = std::clamp(when.tm_yday + 1, 1, 366);
    // tm_yday counts from 0, so day 59 of year 124 is written as 060 and the date becomes 24 06
    // 0F.
    d[12] = packedPair(yy / 10, yy % 10);
    d[13] = packedPair(ddd / 100, (ddd / 10) % 10);
    d[14] = packedPair(ddd % 10, 0xF);
    const int hh = std::clamp(when.tm_hour, 0, 23), mm = std::clamp(when.tm_min, 0, 59),
              ss = std::clamp(when.tm_sec, 0, 59);  // a leap second is written as 59
    // 15:04:09 becomes 01 50 40 9F; the leading zero fills the digits up to whole bytes.
    d[15] = packedPair(0, hh / 10);
    d[16] = packedPair(hh % 10, mm / 10);
    d[17] = packedPair(mm % 10, ss / 10);
    d[18] = packedPair(ss % 10, 0xF);
    return d;
}

// Rounds down to a multiple of 8, so 1030 gives 1024. Pieces of a long section that starts on a
// doubleword thus start on doublewords too.
std::uint32_t textRecordLimit(std::uint32_t blockSize) {
    return blockSize & ~std::uint32_t{7};
}

// The special members are defined here because unique_ptr needs the complete Writer to destroy it.
LoadModuleRecords::LoadModuleRecords(std::unique_ptr<Writer> writer) : writer_(std::move(writer)) {}
LoadModuleRecords::LoadModuleRecords(LoadModuleRecords&&) noexcept = default;
LoadModuleRecords& LoadModuleRecords::operator=(LoadModuleRecords&&) noexcept = default;
LoadModuleRecords::~LoadModuleRecords() = default;

// The module is not copied, so the result can be used only while the module exists. On failure the
// half-prepared writer is dropped and only its message is passed on.
Result<LoadModuleRecords> LoadModuleRecords::prepare(const LoadModule& module, std::uint32_t blockSize) {
    auto writer = std::make_unique<Writer>(module, blockSize);
    if (Status s = writer->prepare(); s.failed()) return s.failureValue();
    return LoadModuleRecords(std::move(writer));
}

Status LoadModuleRecords::emit(RecordSink& sink) const {
    return writer_->emit(sink);
}

std::size_t LoadModuleRecords::firstTextRecord() const {
    return writer_->firstTextRecord();
}

const MemberEntry& LoadModuleRecords::entry() const {
    return writer_->entry();
}

const std::vector<MemberEntry>& LoadModuleRecords::aliasEntries() const {
    return writer_->aliasEntries();
}

namespace {

// The entries of a load library's member: the TTR of the first text record goes in bytes
// 12-14 of the member's entry and of every alias.
LibraryMember memberWithEntries(MemberEntry entry, std::vector<MemberEntry> aliases, std::size_t firstTextRecord) {
    // Both ways of making a library member share this, and differ only in whether the records come
    // from a source or as finished blocks.
    LibraryMember m;
    m.entry = std::move(entry);
    m.aliases = std::move(aliases);
    m.ttrFields.push_back({firstTextRecord, 12});
    return m;
}

}  // namespace

LibraryMember LoadModuleRecords::libraryMember() const {
    LibraryMember m = memberWithEntries(entry(), aliasEntries(), firstTextRecord());
    // The source holds a plain pointer to the writer, so this object must outlive the library
    // member. Moving the object does no harm, because the writer itself stays at its address on
    // the heap.
    m.source = [writer = writer_.get()](RecordSink& sink) { return writer->emit(sink); };
    return m;
}

// The image brings its own copies of the records, so the library member made here depends neither
// on the module nor on a writer.
LibraryMember libraryMember(LoadModuleImage image) {
    LibraryMember m = memberWithEntries(image.entry, std::move(image.aliasEntries), image.firstTextRecord);
    m.blocks = std::move(image.records);
    return m;
}

// Holds all records in memory at once, text included, unlike emit() to a sink that passes them on.
Result<LoadModuleImage> writeLoadModuleRecords(const LoadModule& module, std::uint32_t blockSize) {
    Result<LoadModuleRecords> records = LoadModuleRecords::prepare(module, blockSize);
    if (records.failed()) return records.failureValue();
    struct Collector final : RecordSink {
        std::vector<Bytes>& records;
        explicit Collector(std::vector<Bytes>& r) : records(r) {}
        Status writeRecord(ByteView r) override {
            // The bytes must be copied, because the writer reuses one buffer for successive
            // control and RLD records.
            records.emplace_back(r.data(), r.data() + r.size());
            return Status::success();
        }
    };
    LoadModuleImage image;
    Collector collector(image.records);
    if (Status s = records.value().emit(collector); s.failed()) return s.failureValue();
    image.firstTextRecord = records.value().firstTextRecord();
    image.entry = records.value().entry();
    image.aliasEntries = records.value().aliasEntries();
    return image;
}

}  // namespace opl
