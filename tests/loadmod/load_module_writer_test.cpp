/*
 * Checks the load module writer from both sides: the records it makes are decoded here by an
 * independent reading of the format, and are also read back through the engine and compared with
 * the model. Builders make modules with known sections, relocation items and text; the writer
 * turns a model into records and directory entries; decodeAndCheck tests the layout rules while it
 * collects the contents. Further tests put the records into a transmitted library and list it, or
 * start from a sample library. Helpers with fatal assertions return void, so their callers look at
 * HasFatalFailure before they use the results.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <tuple>

#include "common/big_endian.h"
#include "common/byte_view.h"
#include "loadmod/load_module_attributes.h"
#include "loadmod/load_module_reader.h"
#include "loadmod/load_module_writer.h"
#include "xmit/member_index.h"
#include "xmit/member_record_reader.h"
#include "program_runner.h"
#include "xmit/pds_directory.h"
#include "pds_builder.h"

namespace opl {
namespace {

using fixture::Bytes;

// Reads `width` bytes at `offset` as one big-endian number, the byte order of the numbers in load
// module records.
std::uint32_t be(const Bytes& b, std::size_t offset, int width) {
    return fixture::getField(b, offset, width);
}

// Only the name (raw bytes 0 to 7, EBCDIC, padded) and the type (byte 8) go into the raw form.
// Address, length and owner are set as fields and not in raw bytes 9 to 15, so a test that
// compares raw entries must stop after byte 8 or look at the later bytes one by one.
CesdEntry cesdEntry(std::uint16_t esdid, const std::string& name, std::uint8_t type, std::uint32_t address,
                    std::uint32_t length, std::uint16_t owner = 0) {
    CesdEntry e;
    const Bytes n = fixture::ebcdicPadded(name, 8);
    std::copy(n.begin(), n.end(), e.raw.begin());
    e.raw[8] = type;
    e.esdid = esdid;
    e.address = address;
    e.length = length;
    e.ownerEsdid = owner;
    return e;
}

// Packs an item into six bytes: the R pointer, the flag and a 24-bit address, high bytes first.
// rldItem(1, 0x0C, 0x40) gives 00 01 0C 00 00 40. Address bits above 24 are dropped. The P pointer
// is not part of the item: it is the ESDID of the CESD entry whose list holds it.
RldItem rldItem(std::uint16_t r, std::uint8_t flag, std::uint32_t address) {
    RldItem item;
    item.raw = {static_cast<std::uint8_t>(r >> 8), static_cast<std::uint8_t>(r), flag,
                static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>(address >> 8),
                static_cast<std::uint8_t>(address)};
    return item;
}

// A length of 12 is a directory entry without user data: the 8-byte name, a 3-byte TTR and the
// indicator byte. The caller must raise the length to make user data count.
void setName(MemberEntry& entry, const std::string& name) {
    const Bytes n = fixture::ebcdicPadded(name, 8);
    std::copy(n.begin(), n.end(), entry.bytes.begin());
    entry.length = 12;
}

// A module of `sections` SDs of `length` bytes each (ESDIDs 1, 3, 5, ...: the even ones are
// left out, so the CESD gets null entries), an ER after them, every section with
// `itemsPerSection` 4-byte A-type constants, half of them pointing at the ER.
LoadModule makeModule(std::uint32_t sections, std::uint32_t length, std::uint32_t itemsPerSection) {
    // With items asked for, the length must be at least 4, or the remainder below divides by zero;
    // with no items the expression is not reached and a shorter length works.
    LoadModule m;
    setName(m.directoryEntry, "TESTMOD");
    std::uint32_t address = 0;
    // The next odd number after the last section's. With 20 sections the sections have 1 to 39,
    // EXTERN gets 41 and LABEL 42, so the CESD has 42 entries when the null ones are counted.
    const std::uint16_t er = static_cast<std::uint16_t>(2 * sections + 1);
    for (std::uint32_t i = 0; i < sections; ++i) {
        const std::uint16_t esdid = static_cast<std::uint16_t>(2 * i + 1);
        CesdEntry sd = cesdEntry(esdid, "SECT" + std::to_string(i), CESD_SD, address, length);
        sd.raw[12] = 0x02;  // AMODE 31 of the section
        sd.translatorCount = 1;
        // Sections take turns between two translators, so sections that are not neighbours share
        // one and the writer has groups with several sections to form.
        const Bytes id = fixture::ebcdicPadded(i % 2 ? "5741SC103" : "569623400", 10);
        std::copy(id.begin(), id.end(), sd.translator.begin());
        sd.translator[10] = 1;
        // The date in packed decimal: 21 11 2F is year 21, day 112 and a sign digit.
        sd.translator[12] = 0x21;
        sd.translator[13] = 0x11;
        sd.translator[14] = 0x2F;
        for (std::uint32_t k = 0; k < itemsPerSection; ++k) {
            // Items are 4 bytes apart and start over at the section's beginning when they reach
            // its end. The length is rounded down to a multiple of 4 so that a 4-byte constant at
            // the last position still fits into the section.
            const std::uint32_t at = address + (4 * k) % (length & ~3u);
            sd.rld.push_back(rldItem(k % 2 ? er : esdid, k % 2 ? 0x1C : 0x0C, at));
        }
        m.cesd.push_back(sd);
        // Rounds up to the next multiple of 8, where the next section starts: a length of 300
        // gives section addresses 0, 304, 608 and so on.
        address = (address + length + 7) & ~7u;
    }
    m.cesd.push_back(cesdEntry(er, "EXTERN", CESD_ER, 0, 0));
    m.cesd.push_back(cesdEntry(er + 1, "LABEL", CESD_LR, 8, 0, 1));
    m.text.resize(address);
    // i * 7 alone would repeat after 256 bytes. The term i / 251 shifts the pattern as the address
    // grows, so that text written at a wrong address is more likely to show.
    for (std::size_t i = 0; i < m.text.size(); ++i) m.text[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    m.attributes.moduleSize = address;
    m.attributes.amode = 2;
    m.attributes.acPresent = true;
    m.attributes.authorizationCode = 1;
    m.attributes.reentrant = true;
    m.attributes.reusable = true;
    // std::tm counts months and days of the year from 0 and years from 1900: 3 is April, 121 is
    // 2021 and 111 is day 112.
    const std::tm when{37, 19, 13, 22, 3, 121, 0, 111, 0, 0, nullptr};  // 2021-04-22 13:19:37, day 112
    const auto idr = linkEditIdrData(when);
    std::copy(idr.begin(), idr.end(), m.linkEditIdr.begin());
    // 10 bytes of program name, version, modification, 3 bytes of date and 4 of time make 19.
    m.linkEditIdrLength = 19;
    return m;
}

// What a test-side reading of the records finds, after checking the linkage editor's layout
// rules on the way (each failure is reported against the record's index).
struct Decoded {
    std::map<std::uint16_t, Bytes> cesd;  // by ESDID, null entries included
    Bytes text;
    // The flag is stored without its lowest bit, which only tells how items are packed in a
    // record, so that the tuples can be compared with the model's items.
    std::vector<std::tuple<std::uint16_t, std::uint16_t, std::uint8_t, std::uint32_t>> rld;  // P, R, flag, address
    std::vector<std::uint32_t> textLengths;
    std::vector<std::uint8_t> ids;      // record IDs, 0 for text records
    Bytes translator, linkEdit;
    // Index of the first text record among all records. It stays 0 when there is no text, so it
    // means something only if textLengths is not empty.
    std::size_t firstText = 0;
};

// Walks through the records with a little state, because a text record carries no ID: only the
// control record before it tells that it is text, and its address and length. The results are
// added to `d`, which must therefore be new for each call. After a fatal failure `d` is
// incomplete.
void decodeAndCheck(const LoadModuleImage& image, std::uint32_t blockSize, std::uint32_t moduleSize, Decoded& d) {
    // Starts from zeros, so that places no text record covers read as zero and can be compared
    // with a model that holds zeros there.
    d.text.assign(moduleSize, 0);
    std::uint32_t nextEsdid = 1;
    bool textNext = false, ended = false, cesdDone = false;
    std::uint32_t textAddress = 0, textCount = 0, lastTextStart = 0, lastTextEnd = 0;
    std::int64_t previousTextEnd = -1;
    std::size_t cesdRecords = 0, lastCesdEntries = 0;
    for (std::size_t i = 0; i < image.records.size(); ++i) {
        const Bytes& r = image.records[i];
        SCOPED_TRACE("record " + std::to_string(i));
        ASSERT_LE(r.size(), blockSize);
        ASSERT_FALSE(ended) << "records after the module's end";
        // Must come before the look at the ID byte: the first byte of a text record is data and
        // could equal a record ID.
        if (textNext) {
            d.ids.push_back(0);
            if (d.textLengths.empty()) d.firstText = i;
            EXPECT_EQ(r.size(), textCount);
            EXPECT_EQ(textAddress % 8, 0u);
            EXPECT_GE(std::int64_t{textAddress}, previousTextEnd) << "text out of address order";
            ASSERT_LE(textAddress + r.size(), moduleSize);
            std::copy(r.begin(), r.end(), d.text.begin() + textAddress);
            d.textLengths.push_back(static_cast<std::uint32_t>(r.size()));
            lastTextStart = textAddress;
            lastTextEnd = previousTextEnd = textAddress + static_cast<std::uint32_t>(r.size());
            textNext = false;
            // The 0 just added is this text record, so the entry before it is the ID of its
            // control record. Both 0x0C bits there mean the end of the module, but the end is
            // reached only after the text: with 0x0D the text record is the last record, with 0x01
            // more must follow.
            ended = ended || (d.ids.size() >= 2 && (d.ids[d.ids.size() - 2] & 0x0C) == 0x0C);
            continue;
        }
        d.ids.push_back(r.at(0));
        const std::uint8_t id = r.at(0);
        // A SYM record is a 4-byte header, with the data length in bytes 2 and 3, and then whole
        // 80-byte cards.
        if (id == 0x40) {
            EXPECT_EQ(cesdRecords, 0u) << "SYM records come first";
            EXPECT_EQ(be(r, 2, 2), r.size() - 4);
            EXPECT_EQ((r.size() - 4) % 80, 0u);
            continue;
        }
        if (id == 0x20) {
            EXPECT_FALSE(cesdDone) << "CESD records are not together";
            EXPECT_EQ(r.at(1), 0x80);
            // ESDIDs are not stored in the entries. A record names its first one, and the others
            // follow by position, so the records must continue the numbering without a gap from 1;
            // this is why unused numbers need null entries.
            EXPECT_EQ(be(r, 4, 2), nextEsdid);
            const std::uint32_t count = be(r, 6, 2);
            EXPECT_EQ(count, r.size() - 8);
            EXPECT_EQ(count % 16, 0u);
            // Looks at the record before this one: every record but the last must have 15 entries,
            // 240 bytes. 42 entries make records of 15, 15 and 12.
            EXPECT_EQ(lastCesdEntries == 0 || lastCesdEntries == 15, true) << "a CESD record before the last is not full";
            lastCesdEntries = count / 16;
            for (std::uint32_t k = 0; k < count / 16; ++k)
                d.cesd[static_cast<std::uint16_t>(nextEsdid + k)] = Bytes(r.begin() + 8 + 16 * k, r.begin() + 24 + 16 * k);
            nextEsdid += count / 16;
            ++cesdRecords;
            continue;
        }
        // The first record after the CESD that is neither CESD nor SYM closes the CESD, and a CESD
        // record after that is reported.
        if (cesdRecords > 0) cesdDone = true;
        if (id == 0x80) {
            // The count byte covers the record without its ID byte. As one byte holds at most 255,
            // the record cannot be longer than 256.
            EXPECT_EQ(r.at(1), r.size() - 1);
            EXPECT_LE(r.size(), 256u);
            // The 0x80 bit marks the last IDR record and is not part of the subtype.
            const std::uint8_t subtype = r.at(2) & 0x7F;
            // Translator data is joined over its records, as it may need more than one. The
            // linkage editor data is taken from a single record.
            if (subtype == 4) d.translator.insert(d.translator.end(), r.begin() + 3, r.end());
            if (subtype == 2) d.linkEdit.assign(r.begin() + 3, r.end());
            continue;
        }
        // Here the ID is a set of bits: 0x01 control information with text to follow, 0x02 RLD
        // items, and both 0x0C bits the end of the module. 0x0C alone would be an end that carries
        // neither, which the writer is not expected to make.
        ASSERT_TRUE(id >= 0x01 && id <= 0x0F && id != 0x0C) << "unexpected record ID " << int(id);
        const std::uint32_t control = be(r, 4, 2), rldLength = be(r, 6, 2);
        // A 16-byte header comes first, then the RLD data, then the control information. The two
        // variable parts share the 236 bytes, so the longest record has 252.
        EXPECT_EQ(r.size(), 16 + control + rldLength);
        EXPECT_LE(control + rldLength, 236u);
        EXPECT_EQ(be(r, 1, 3), 0u);
        if (id & 0x01) {
            EXPECT_EQ(r.at(8), 0x06);
            EXPECT_EQ(r.at(12), 0x40);
            EXPECT_EQ(r.at(13), 0x00);
            // Bytes 8 to 15 are the channel command word that reads the text: its address in 9 to
            // 11 and its count in 14 and 15. They are kept for the record that follows.
            textAddress = be(r, 9, 3);
            textCount = be(r, 14, 2);
            std::uint32_t sum = 0;
            EXPECT_EQ(control % 4, 0u);
            // The control information has 4 bytes per section piece, the ESDID and a length. It
            // lies behind the RLD data, hence the rldLength in the offset. The lengths must add up
            // to the text record's size.
            for (std::uint32_t k = 0; k < control; k += 4) sum += be(r, 16 + rldLength + k + 2, 2);
            EXPECT_EQ(sum, textCount);
            textNext = true;
        } else {
            EXPECT_EQ(control, 0u);
            EXPECT_EQ(be(r, 8, 4) | be(r, 12, 4), 0u);
            // No text follows a record that has RLD items only, so with 0x0E the module ends at
            // once and not one record later.
            ended = (id & 0x0C) == 0x0C;
        }
        if (id & 0x02) {
            // The shortest RLD data is one R/P pair and one item, 4 bytes each.
            ASSERT_GE(rldLength, 8u);
            std::size_t k = 16;
            const std::size_t end = 16 + rldLength;
            // Set anew for each record: an R/P pair does not carry over, so a record has to begin
            // with its own pair and its last item must not announce another one.
            bool continued = false;
            std::uint16_t rp = 0, pp = 0;
            while (k < end) {
                if (!continued) {
                    rp = static_cast<std::uint16_t>(be(r, k, 2));
                    pp = static_cast<std::uint16_t>(be(r, k + 2, 2));
                    k += 4;
                }
                ASSERT_LE(k + 4, end) << "R/P pair without item";
                const std::uint8_t flag = r.at(k);
                const std::uint32_t address = be(r, k + 1, 3);
                // Items must relocate something in the last text record before them, as a loader
                // applies them to the text it has just read.
                EXPECT_TRUE(address >= lastTextStart && address < lastTextEnd) << "item not in the text before it";
                d.rld.emplace_back(pp, rp, static_cast<std::uint8_t>(flag & ~1), address);
                // A set lowest bit means the next item belongs to the same R/P pair and the pair
                // is not repeated. One pair with three items takes 4 + 3 x 4 = 16 bytes, against
                // 24 with a pair for each item.
                continued = (flag & 1) != 0;
                k += 4;
            }
            EXPECT_FALSE(continued) << "the record's last item has X'01'";
        } else {
            EXPECT_EQ(rldLength, 0u);
        }
    }
    EXPECT_TRUE(ended) << "no end of module";
    EXPECT_FALSE(textNext) << "a control record without its text";
}

TEST(LoadModuleWriter, RecordsCarryTheModule) {
    const LoadModule m = makeModule(20, 300, 5);
    const auto written = writeLoadModuleRecords(m, 1024);
    ASSERT_TRUE(written.ok()) << written.message();
    const LoadModuleImage& image = written.value();
    Decoded d;
    decodeAndCheck(image, 1024, m.attributes.moduleSize, d);
    if (HasFatalFailure()) return;

    EXPECT_EQ(d.text, m.text);
    // CESD: every model entry under its own ESDID, the unused ones null.
    for (const CesdEntry& e : m.cesd) {
        ASSERT_TRUE(d.cesd.count(e.esdid));
        const Bytes& raw = d.cesd.at(e.esdid);
        // Nine bytes, the name and the type, are taken over as they are. The bytes after them are
        // checked one field at a time, because the writer fills them from the entry's fields.
        EXPECT_EQ(std::memcmp(raw.data(), e.raw.data(), 9), 0);
        EXPECT_EQ(be(raw, 9, 3), e.address);
        if (e.type() == CESD_SD) {
            EXPECT_EQ(be(raw, 13, 3), e.length);
            EXPECT_EQ(raw[12], 0x02);
        }
        if (e.type() == CESD_LR) {
            EXPECT_EQ(be(raw, 14, 2), e.ownerEsdid);
        }
    }
    EXPECT_EQ(d.cesd.size(), 42u);
    // ESDID 2 is one of the even numbers makeModule leaves out.
    EXPECT_EQ(d.cesd.at(2)[8], CESD_NULL);
    // RLD: the items of each section, in its order.
    std::map<std::uint16_t, std::vector<std::tuple<std::uint16_t, std::uint8_t, std::uint32_t>>> bySection;
    // Groups the items by their P pointer. Their order within a section is kept, so the comparison
    // also finds items that changed places.
    for (const auto& [p, r, flag, address] : d.rld) bySection[p].emplace_back(r, flag, address);
    for (const CesdEntry& e : m.cesd) {
        if (e.rld.empty()) continue;
        std::vector<std::tuple<std::uint16_t, std::uint8_t, std::uint32_t>> expected;
        for (const RldItem& item : e.rld) expected.emplace_back(item.rPointer(), item.flag(), item.address());
        EXPECT_EQ(bySection[e.esdid], expected) << "section " << e.esdid;
    }
    EXPECT_EQ(d.linkEdit, Bytes(m.linkEditIdr.begin(), m.linkEditIdr.end()));
    EXPECT_EQ(d.firstText, image.firstTextRecord);
    // Translator groups: one per distinct translator, listing its sections.
    ASSERT_GE(d.translator.size(), 2u);
    // ESDID 1 is the first section with a translator, so it leads the first group.
    EXPECT_EQ(be(d.translator, 0, 2), 1u);
}

// The directory entry decodes back to the attributes it was written from.
// Records handed over one at a time, as a library writer takes them.
struct RecordCollector final : RecordSink {
    std::vector<Bytes> records;
    std::vector<const std::uint8_t*> where;  // the bytes' addresses as handed over
    // The number of records accepted before writeRecord fails. The default is never reached, so a
    // collector fails only when a test sets this.
    std::size_t failAt = SIZE_MAX;
    Status writeRecord(ByteView r) override {
        if (records.size() == failAt) return Status::failure(RC_REFUSED, "disk full");
        // The bytes are copied for comparison, while `where` keeps the address of the caller's own
        // bytes, which shows whether they were handed over in place.
        records.emplace_back(r.data(), r.data() + r.size());
        where.push_back(r.data());
        return Status::success();
    }
};

TEST(LoadModuleWriter, RecordsAreStreamedWithTheTextNeverCopied) {
    const LoadModule m = makeModule(20, 300, 5);
    const auto prepared = LoadModuleRecords::prepare(m, 1024);
    ASSERT_TRUE(prepared.ok()) << prepared.message();
    RecordCollector first, second;
    // Emitting twice must give the same records: preparing the records is a step of its own, and
    // emitting them leaves nothing used up.
    ASSERT_TRUE(prepared.value().emit(first).ok());
    ASSERT_TRUE(prepared.value().emit(second).ok());
    EXPECT_EQ(first.records, second.records);

    Decoded d;
    LoadModuleImage image;
    // The image gets records and nothing else. That is enough, because decodeAndCheck does not
    // look at the directory entry or firstTextRecord.
    image.records = first.records;
    decodeAndCheck(image, 1024, m.attributes.moduleSize, d);
    if (HasFatalFailure()) return;
    EXPECT_EQ(d.text, m.text);
    EXPECT_EQ(prepared.value().firstTextRecord(), d.firstText);
    // Every text record is the module's own text, handed over where it lies.
    const std::uint8_t* begin = m.text.data();
    std::size_t texts = 0;
    for (std::size_t i = 0; i < d.ids.size(); ++i) {
        if (d.ids[i] != 0) continue;
        ++texts;
        // The whole record must lie inside m.text. A prepared module therefore points into the
        // model, which has to live, with its text unchanged, until the last emit.
        EXPECT_TRUE(first.where[i] >= begin && first.where[i] + first.records[i].size() <= begin + m.text.size()) << i;
    }
    EXPECT_EQ(texts, d.textLengths.size());

    // A sink's failure stops the records there and comes back as it was.
    RecordCollector failing;
    // Past the first text record, so the failure comes in the middle of the module. The sink must
    // have exactly that many records afterwards: the writer may not go on after a refusal.
    failing.failAt = d.firstText + 2;
    const Status s = prepared.value().emit(failing);
    ASSERT_TRUE(s.failed());
    EXPECT_EQ(s.message(), "disk full");
    EXPECT_EQ(failing.records.size(), d.firstText + 2);
}

TEST(LoadModuleWriter, DirectoryEntryIsTheInverseOfItsDecoding) {
    struct Case {
        const char* what;
        void (*set)(LoadModuleAttributes&);
    };
    const Case cases[] = {
        {"plain", [](LoadModuleAttributes&) {}},
        {"no authorization code", [](LoadModuleAttributes& a) { a.acPresent = false; a.authorizationCode = 0; }},
        {"flags", [](LoadModuleAttributes& a) {
             a.reentrant = a.reusable = a.refreshable = a.test = a.onlyLoadable = a.notEditable = true;
             a.notExecutable = true; a.pageAlign = true; a.rmodeAny = true; a.amode = 3; a.entryPoint = 0x10; }},
        {"SSI", [](LoadModuleAttributes& a) { a.ssiPresent = true; a.ssi = {0x12, 0x34, 0x56, 0x78}; a.authorizationCode = 7; }},
        {"SSI only", [](LoadModuleAttributes& a) { a.ssiPresent = true; a.ssi = {1, 2, 3, 4}; a.acPresent = false; a.authorizationCode = 0; }},
        {"AMODE 64", [](LoadModuleAttributes& a) { a.amode = 1; a.reentrant = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without relocation items, so that the cases differ in their attributes alone.
        LoadModule m = makeModule(3, 40, 0);
        c.set(m.attributes);
        MemberEntry alias;
        setName(alias, "ALIAS1");
        // The entry point of a directory entry ends at byte 29, so 30 is the shortest length that
        // includes it. With 0 in the bytes before, the alias enters at 8.
        alias.length = 30;
        alias.bytes[29] = 0x08;  // the alias's entry point
        m.aliases = {alias};
        const auto written = writeLoadModuleRecords(m, 6144);
        ASSERT_TRUE(written.ok()) << written.message();
        const MemberEntry& main = written.value().entry;
        const MemberEntry& a = written.value().aliasEntries.at(0);
        for (const MemberEntry* e : {&main, &a}) {
            LoadModuleAttributes got = decodeLoadModuleAttributes(*e);
            EXPECT_FALSE(got.sectionsMissing);
            // The length is also coded in the indicator byte, as half-words of user data, and the
            // two must agree.
            EXPECT_EQ(e->length, 12 + e->userDataLength());
            if (e == &a) {
                EXPECT_EQ(got.entryPoint, 8u);
                // The alias is meant to differ in its entry point. After that check the main value
                // is put in, so that the other attributes of both entries go through the same
                // comparison.
                got.entryPoint = m.attributes.entryPoint;
            }
            const LoadModuleAttributes& w = m.attributes;
            EXPECT_EQ(std::tie(got.moduleSize, got.entryPoint, got.authorizationCode, got.ssi, got.amode, got.acPresent,
                               got.ssiPresent, got.rmodeAny, got.refreshable, got.reentrant, got.reusable, got.test,
                               got.onlyLoadable, got.overlay, got.scatter, got.notExecutable, got.notEditable,
                               got.pageAlign, got.programObject),
                      std::tie(w.moduleSize, w.entryPoint, w.authorizationCode, w.ssi, w.amode, w.acPresent,
                               w.ssiPresent, w.rmodeAny, w.refreshable, w.reentrant, w.reusable, w.test,
                               w.onlyLoadable, w.overlay, w.scatter, w.notExecutable, w.notEditable, w.pageAlign,
                               w.programObject));
        }
        // The alias section: the main entry point and name; the alias AMODE beside the main one.
        EXPECT_EQ(be(Bytes(a.bytes.begin(), a.bytes.end()), 33, 3), m.attributes.entryPoint);
        // An alias names its main member at bytes 36 to 43, after the main entry point in 33 to
        // 35.
        EXPECT_EQ(std::memcmp(a.bytes.data() + 36, main.bytes.data(), 8), 0);
        // The lowest two bits of byte 31 are the main AMODE and the two above them the alias's.
        // AMODE 2 gives 0x02 in the main entry and 0x02 + 0x08 = 0x0A in the alias.
        EXPECT_EQ(a.bytes[31], main.bytes[31] | ((m.attributes.amode & 3) << 2));
        EXPECT_TRUE(a.isAlias());
        EXPECT_FALSE(main.isAlias());
    }
}

// Bytes of the entries as the linkage editor writes them, for a module with RLD that
// starts at 0 and enters at 0 (the common case of the real libraries).
TEST(LoadModuleWriter, DirectoryEntryBytesOfACommonModule) {
    // Two sections of 64 bytes give a module size of 128, the 0x80 at the end of the size field in
    // the expected bytes.
    LoadModule m = makeModule(2, 64, 2);
    MemberEntry alias;
    setName(alias, "ALIAS1");
    m.aliases = {alias};
    const auto written = writeLoadModuleRecords(m, 6144);
    ASSERT_TRUE(written.ok()) << written.message();
    const MemberEntry& e = written.value().entry;
    // The indicator's low five bits count half-words of user data: 0x2C has 12, so 24 bytes, and
    // with the 12 before them the length is 36. The 0x20 says that the user data holds one TTR.
    EXPECT_EQ(e.indicator(), 0x2C);
    EXPECT_EQ(e.length, 36u);
    const Bytes tail(e.bytes.begin() + 12, e.bytes.begin() + 36);
    // The size of the first text record is part of the entry, so the expected bytes take it from
    // the record itself and not from a constant.
    const Bytes firstText = written.value().records.at(written.value().firstTextRecord);
    EXPECT_EQ(tail, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0xC2, 0xE2, 0x00, 0x00, 0x80,
                           static_cast<std::uint8_t>(firstText.size() >> 8), static_cast<std::uint8_t>(firstText.size()),
                           0, 0, 0, 0x88, 0x02, 0x00, 0x01, 0x01, 0x00}));
    const MemberEntry& a = written.value().aliasEntries.at(0);
    // 0x80 marks the alias, and the low five bits give 17 half-words, so the entry ends at byte
    // 46.
    EXPECT_EQ(a.indicator(), 0xB1);
    EXPECT_EQ(a.bytes[31], 0x0A);
    // The authorization code and its length come after the alias section, here at 44 and 45; the
    // main entry has no such section and holds them at 33 and 34.
    EXPECT_EQ(a.bytes[44], 0x01);
    EXPECT_EQ(a.bytes[45], 0x01);
}

TEST(LoadModuleWriter, RefusesWhatALoadModuleCannotCarry) {
    struct Case {
        const char* what;
        void (*damage)(LoadModule&);
        std::uint32_t blockSize;
        const char* message;
    };
    // The cases change a valid module whose cesd[0] and cesd[1] are the sections 1 and 3, at 0 and
    // 64, and whose cesd[2] is the external reference 5. Address 60 for section 3 falls into
    // section 1, which ends at 64, and an item at 0x40 is one byte past that end. Blanking the
    // section lengths while items remain shows that an empty section cannot hold any.
    const Case cases[] = {
        {"overlay", [](LoadModule& m) { m.attributes.overlay = true; }, 6144, "Overlay load modules cannot be written"},
        {"scatter", [](LoadModule& m) { m.attributes.scatter = true; }, 6144, "Scatter-load modules cannot be written"},
        {"block size", [](LoadModule&) {}, 1000, "Load module block size 1000 is not 1024 to 32760"},
        {"ESDID 0", [](LoadModule& m) { m.cesd[1].esdid = 0; }, 6144, "Load module CESD entry with ESDID 0"},
        {"ESDID twice", [](LoadModule& m) { m.cesd[1].esdid = 1; }, 6144, "Load module ESDID 0001 is used twice"},
        {"beyond size", [](LoadModule& m) { m.attributes.moduleSize = 100; m.text.resize(100); }, 6144,
         "Load module section 0003 lies beyond the module size"},
        {"short text", [](LoadModule& m) { m.text.resize(8); }, 6144, "Load module text is shorter than the module size"},
        {"overlap", [](LoadModule& m) { m.cesd[1].address = 60; }, 6144, "Load module sections 0001 and 0003 overlap"},
        {"RLD outside", [](LoadModule& m) { m.cesd[0].rld.push_back(rldItem(1, 0x0C, 0x40)); }, 6144,
         "Load module RLD item at 000040 lies outside section 0001"},
        {"RLD on ER", [](LoadModule& m) { m.cesd[2].rld.push_back(rldItem(1, 0x0C, 0)); }, 6144,
         "Load module RLD items of ESDID 0005 are not in a control section"},
        {"no name", [](LoadModule& m) { m.directoryEntry = MemberEntry{}; }, 6144, "Load module has no member name"},
        {"no text", [](LoadModule& m) { m.cesd[0].length = 0; m.cesd[1].length = 0; m.cesd[0].rld.clear(); m.attributes.moduleSize = 0; },
         6144, "Load module has no text to write"},
        {"RLD in an empty section", [](LoadModule& m) { m.cesd[0].length = 0; m.cesd[1].length = 0; }, 6144,
         "Load module RLD items of ESDID 0001 are not in a control section"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadModule m = makeModule(2, 64, 1);
        c.damage(m);
        const auto written = writeLoadModuleRecords(m, c.blockSize);
        ASSERT_TRUE(written.failed());
        EXPECT_EQ(written.severity(), RC_REFUSED);
        EXPECT_EQ(written.message(), c.message);
    }
}

// The first lines of a report up to the first blank line, each cut at its first colon or
// at its first two blanks: the shape of a report without its values.
std::vector<std::string> labels(const std::string& report) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < report.size()) {
        std::size_t end = report.find('\n', at);
        if (end == std::string::npos) end = report.size();
        const std::string line = report.substr(at, end - at);
        // find gives npos when there is no match, so min takes whichever cut comes first and keeps
        // the whole line if there is neither. "RECFM:     U" becomes "RECFM".
        out.push_back(line.substr(0, std::min(line.find(':'), line.find("  "))));
        at = end + 1;
    }
    return out;
}

// A module written as a one-member load library reads back through the engine and the
// front end as the real libraries do.
TEST(LoadModuleWriter, LibraryOfOneModuleReadsLikeARealOne) {
    // Twelve sections of 704 bytes each, rounded, make 8448 bytes, more than one block of 6144, so
    // the member has several text records.
    LoadModule m = makeModule(12, 700, 30);
    MemberEntry alias;
    setName(alias, "TESTALI");
    m.aliases = {alias};
    auto written = writeLoadModuleRecords(m, 6144);
    ASSERT_TRUE(written.ok()) << written.message();
    // A copy, because the result is moved into the library below while firstTextRecord is still
    // needed for the TTR check.
    const LoadModuleImage image = written.value();
    fixture::TempDir dir;
    const std::string path = dir.file("testmod.xmi");
    LibraryDescription d = loadLibraryDescription("USER1.RELINKED.LOAD");
    ASSERT_TRUE(writeTransmittedLibrary(path, d, {libraryMember(std::move(written).value())}).ok());

    auto opened = XmitFile::open(path);
    ASSERT_TRUE(opened.ok()) << opened.message();
    auto file = std::move(opened).value();
    const Result<const DataSetEntry*> dsRead = file->directory(1);
    ASSERT_TRUE(dsRead.ok()) << dsRead.message();
    const DataSetEntry* ds = dsRead.value();
    EXPECT_TRUE(ds->loadLibrary);
    EXPECT_TRUE(ds->hasAliases);
    ASSERT_EQ(ds->memberCount, 2u);
    // TESTALI sorts before TESTMOD; both point at the module's first record, and bytes 12-14
    // at its first text record: the TTR of the main entry plus the records before that one
    // (all of them short, so on the same track).
    const MemberEntry& a = ds->directory[0];
    const MemberEntry& e = ds->directory[1];
    EXPECT_EQ(std::memcmp(e.ttr(), a.ttr(), 3), 0);
    const ByteView entry(e.bytes.data(), e.bytes.size());
    const std::uint32_t ttr = *entry.u24(8);
    EXPECT_EQ(entry.u24(12), ttr + image.firstTextRecord);
    EXPECT_EQ(std::memcmp(e.bytes.data() + 12, a.bytes.data() + 12, 3), 0);
    const LoadModuleAttributes got = decodeLoadModuleAttributes(e);
    EXPECT_EQ(got.moduleSize, m.attributes.moduleSize);
    EXPECT_EQ(got.amode, 2);
    EXPECT_TRUE(got.reentrant);
    // Closes the file before the command line program opens the same path.
    file.reset();

    const fixture::RunResult list = fixture::runOpl({"-l", path});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("TESTALI   TESTMOD"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("2 members"), std::string::npos) << list.out;

    const std::string sample = fixture::samplePath("loadlib-rpf.xmi");
    // The checks above need no sample and have run by now; what follows compares with a real
    // library.
    if (sample.empty()) GTEST_SKIP() << "samples not present";
    for (const char* mode : {"-s", "-l"}) {
        SCOPED_TRACE(mode);
        const fixture::RunResult ours = fixture::runOpl({mode, path});
        const fixture::RunResult real = fixture::runOpl({mode, sample});
        ASSERT_EQ(ours.status, 0) << ours.err;
        ASSERT_EQ(real.status, 0) << real.err;
        const std::vector<std::string> ourLabels = labels(ours.out), realLabels = labels(real.out);
        // The -s report is compared in full. With -l only the lines before index 11 are, as those
        // after them depend on the members of each library. Index 0 is left out below because it
        // names the file.
        const std::size_t header = std::string(mode) == "-s" ? realLabels.size() : 11;
        ASSERT_GE(ourLabels.size(), header);
        EXPECT_EQ(std::vector<std::string>(ourLabels.begin() + 1, ourLabels.begin() + static_cast<std::ptrdiff_t>(header)),
                  std::vector<std::string>(realLabels.begin() + 1, realLabels.begin() + static_cast<std::ptrdiff_t>(header)));
        for (const char* line : {"Type:      PDS\n", "RECFM:     U\n", "LRECL:     256\n", "BLKSIZE:   6144"})
            EXPECT_NE(ours.out.find(line), std::string::npos) << line;
    }
}

// A module with every kind of entry the writer carries: written as a library, then read
// back through the engine's member reader and load module reader.
TEST(LoadModuleWriter, EngineReadsBackTheModel) {
    LoadModule m = makeModule(6, 5000, 90);  // sections longer than half the limit, RLD over 236 bytes
    // The six sections of 5000 bytes need no rounding, so this is 30000 and the new entries follow
    // from there. ESDIDs 1 to 14 are taken; the new ones start at 20, which leaves 15 to 19 for
    // null entries.
    const std::uint32_t end = m.attributes.moduleSize;
    CesdEntry pc = cesdEntry(20, "", CESD_PC, end, 20);
    pc.rld.push_back(rldItem(13, 0x9C, end + 4));  // unresolved V-type to the ER
    pc.rld.push_back(rldItem(14, 0x08, end + 12));  // a 3-byte A-type to the LR
    pc.identifyLength = 0;
    m.cesd.push_back(pc);
    // The private code ends at end + 20, rounded to end + 24, so starting at end + 32 leaves a gap
    // of 8 bytes.
    CesdEntry quad = cesdEntry(21, "QUAD", CESD_SD_QUAD, end + 32, 9);
    quad.identifyLength = 5;
    for (int i = 0; i < 5; ++i) quad.identify[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0xC1 + i);
    m.cesd.push_back(quad);
    m.cesd.push_back(cesdEntry(22, "COMMON", CESD_CM, end + 48, 100));
    m.cesd.push_back(cesdEntry(23, "PSEUDO", CESD_PR, 0, 4));
    m.cesd.push_back(cesdEntry(24, "WEAK", CESD_WX, 0, 0));
    m.cesd[0].identifyLength = 40;
    for (std::size_t i = 0; i < 40; ++i) m.cesd[0].identify[i] = static_cast<std::uint8_t>(0xF0 + i % 10);
    m.cesd[2].translatorCount = 2;  // two translators on one section
    // Translator data is 15 bytes for each translator. The second one is copied from the section
    // beside it, so this section belongs to both translator groups.
    std::copy(m.cesd[1].translator.begin(), m.cesd[1].translator.begin() + 15, m.cesd[2].translator.begin() + 15);
    // The common area starts at end + 48 and has 100 bytes: it ends at end + 148, which rounds to
    // end + 152.
    m.attributes.moduleSize = end + 152;
    m.text.resize(m.attributes.moduleSize, 0);
    // Text in the new sections only: bytes between sections are not carried.
    for (std::uint32_t i = end; i < end + 24; ++i) m.text[i] = static_cast<std::uint8_t>(i);
    for (std::uint32_t i = end + 32; i < end + 48; ++i) m.text[i] = static_cast<std::uint8_t>(i);
    m.symData = fixture::ebcdicPadded("SYM CARD", 80 * 4);
    MemberEntry alias;
    setName(alias, "ALIAS");
    m.aliases = {alias};

    auto written = writeLoadModuleRecords(m, 6144);
    ASSERT_TRUE(written.ok()) << written.message();
    Decoded layout;
    decodeAndCheck(written.value(), 6144, m.attributes.moduleSize, layout);
    if (HasFatalFailure()) return;
    fixture::TempDir dir;
    const std::string path = dir.file("lib.xmi");
    ASSERT_TRUE(writeTransmittedLibrary(path, loadLibraryDescription("USER1.LOAD"), {libraryMember(std::move(written).value())}).ok());

    auto opened = XmitFile::open(path);
    ASSERT_TRUE(opened.ok()) << opened.message();
    auto file = std::move(opened).value();
    const Result<const DataSetEntry*> dsRead = file->directory(1);
    ASSERT_TRUE(dsRead.ok()) << dsRead.message();
    const DataSetEntry* ds = dsRead.value();
    ASSERT_EQ(ds->memberCount, 2u);
    const MemberEntry& entry = ds->directory[1];  // TESTMOD after ALIAS
    // MemberRecordReader starts from the file's current logical record, so the file must be
    // positioned at the data and its first record read beforehand.
    ASSERT_TRUE(file->seek(ds->dataOffset, 0).ok());
    ASSERT_TRUE(file->readRecord().ok());
    MemberRecordReader records(*file, *ds);
    auto reader = LoadModuleReader::start(entry, ds->dsn);
    ASSERT_TRUE(reader.ok()) << reader.message();
    for (;;) {
        auto r = records.next();
        ASSERT_TRUE(r.ok()) << r.message();
        if (r.value().endOfMember) break;
        const Status s = reader.value().addRecord(r.value().data);
        ASSERT_TRUE(s.ok()) << s.message();
    }
    // The directory goes in at the end, so that the aliases of this member can be found in it.
    auto read = reader.value().finish(ds->directory);
    ASSERT_TRUE(read.ok()) << read.message();
    const LoadModule& got = read.value();

    EXPECT_EQ(got.text, m.text);
    EXPECT_EQ(got.symData, m.symData);
    EXPECT_EQ(got.linkEditIdrLength, 19);
    EXPECT_EQ(got.linkEditIdr, m.linkEditIdr);
    ASSERT_EQ(got.aliases.size(), 1u);
    // Only the name is compared: the model's alias had no user data, and the writer has added it.
    EXPECT_EQ(std::memcmp(got.aliases[0].bytes.data(), alias.bytes.data(), 8), 0);
    ASSERT_EQ(got.cesd.size(), m.cesd.size());
    for (const CesdEntry& want : m.cesd) {
        SCOPED_TRACE("ESDID " + std::to_string(want.esdid));
        const CesdEntry* e = nullptr;
        for (const CesdEntry& c : got.cesd)
            if (c.esdid == want.esdid) e = &c;
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(std::memcmp(e->raw.data(), want.raw.data(), 9), 0);
        EXPECT_EQ(e->raw[12], want.raw[12]);
        EXPECT_EQ(e->address, want.address);
        // Just sections and pseudo registers have a length; the other kinds must read back with 0.
        EXPECT_EQ(e->length, isSectionType(want.type()) || want.type() == CESD_PR ? want.length : 0u);
        if (want.type() == CESD_LR) {
            EXPECT_EQ(e->ownerEsdid, want.ownerEsdid);
        }
        EXPECT_EQ(e->translatorCount, want.translatorCount);
        EXPECT_EQ(e->translator, want.translator);
        EXPECT_EQ(e->identifyLength, want.identifyLength);
        EXPECT_EQ(e->identify, want.identify);
        ASSERT_EQ(e->rld.size(), want.rld.size());
        for (std::size_t i = 0; i < want.rld.size(); ++i) EXPECT_EQ(e->rld[i].raw, want.rld[i].raw) << i;
    }
    const LoadModuleAttributes& a = got.attributes;
    EXPECT_EQ(a.moduleSize, m.attributes.moduleSize);
    EXPECT_EQ(a.amode, m.attributes.amode);
    EXPECT_EQ(a.authorizationCode, m.attributes.authorizationCode);
    EXPECT_TRUE(a.acPresent);
    file.reset();
}

// Sections of the given lengths, back to back at 8-byte boundaries (or with a gap of 8 bytes
// before those marked), each with the given number of RLD items to itself.
LoadModule sectionsModule(const std::vector<std::uint32_t>& lengths, const std::vector<std::uint32_t>& items,
                          const std::vector<bool>& gapBefore = {}) {
    // ESDIDs run from 1 without gaps here, so there are no null entries. A section with items
    // needs a length of at least 4, because the item addresses are taken modulo the length rounded
    // down to 4.
    LoadModule m;
    setName(m.directoryEntry, "PACKED");
    std::uint32_t address = 0;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        if (i < gapBefore.size() && gapBefore[i]) address += 8;
        CesdEntry sd = cesdEntry(static_cast<std::uint16_t>(i + 1), "S" + std::to_string(i), CESD_SD, address, lengths[i]);
        for (std::uint32_t k = 0; k < items[i]; ++k)
            sd.rld.push_back(rldItem(static_cast<std::uint16_t>(i + 1), 0x0C, address + (4 * k) % (lengths[i] & ~3u)));
        m.cesd.push_back(sd);
        address = (address + lengths[i] + 7) & ~7u;
        m.text.resize(address, 0);
        // Fills from the section's start to the rounded end, padding included, with a value other
        // than zero, so a record that dropped the padding would not compare equal.
        std::fill(m.text.begin() + sd.address, m.text.end(), 0x47);  // the gap before stays zero
    }
    m.attributes.moduleSize = address;
    return m;
}

TEST(LoadModuleWriter, TextRecordsControlRecordsAndTheModuleEnd) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> lengths, items;
        std::vector<bool> gaps;
        std::vector<std::uint32_t> textLengths;
        std::vector<std::uint8_t> sequence;  // after CESD and IDR; 0 a text record
    };
    // Text is packed while whole sections fit: 400 + 400 = 800, but a third 400 would pass 1024. A
    // longer section is cut at the limit: 2100 gives 1024, 1024 and 52, rounded to 56, and the
    // next section does not join that last piece. 58 items of one pair fill 4 + 58 x 4 = 236
    // bytes, which leaves no room for 4 bytes of control information, so they get an 0x02 record.
    const Case cases[] = {
        {"one record without RLD", {100}, {0}, {}, {104}, {0x0D, 0}},
        {"one record with RLD", {100}, {3}, {}, {104}, {0x01, 0, 0x0E}},
        {"greedy packing", {400, 400, 400}, {0, 0, 0}, {}, {800, 400}, {0x01, 0, 0x0D, 0}},
        {"a gap starts a record", {400, 400}, {0, 0}, {false, true}, {400, 400}, {0x01, 0, 0x0D, 0}},
        {"long section in limit pieces", {2100, 8}, {0, 0}, {}, {1024, 1024, 56, 8}, {0x01, 0, 0x01, 0, 0x01, 0, 0x0D, 0}},
        {"RLD rides in the next control record", {1000, 1000}, {1, 0}, {}, {1000, 1000}, {0x01, 0, 0x0F, 0}},
        {"RLD after the last text", {1000, 1000}, {0, 1}, {}, {1000, 1000}, {0x01, 0, 0x01, 0, 0x0E}},
        // 60 items of one R/P pair: 4 + 58 x 4 = 236 bytes, then the pair again with 2 items.
        {"RLD continued under its R/P pair", {1000, 1000}, {60, 0}, {}, {1000, 1000}, {0x01, 0, 0x02, 0x0F, 0}},
        {"RLD too long beside the control information", {1000, 1000}, {58, 0}, {}, {1000, 1000}, {0x01, 0, 0x02, 0x0D, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LoadModule m = sectionsModule(c.lengths, c.items, c.gaps);
        const auto written = writeLoadModuleRecords(m, 1024);
        ASSERT_TRUE(written.ok()) << written.message();
        Decoded d;
        decodeAndCheck(written.value(), 1024, m.attributes.moduleSize, d);
        if (HasFatalFailure()) return;
        EXPECT_EQ(d.textLengths, c.textLengths);
        std::vector<std::uint8_t> sequence;
        // CESD and IDR records are the same in front of all these cases and are left out; the 0
        // entries for text stay in.
        for (std::uint8_t id : d.ids)
            if (id != 0x20 && id != 0x80) sequence.push_back(id);
        EXPECT_EQ(sequence, c.sequence);
        EXPECT_EQ(d.ids.front(), 0x20);
        std::size_t items = 0;
        for (std::uint32_t n : c.items) items += n;
        EXPECT_EQ(d.rld.size(), items);
        EXPECT_EQ(d.text, m.text);
    }
}

// One member's records as the engine reads them, from the file's current logical record.
void readMemberRecords(XmitFile& file, const DataSetEntry& ds, std::vector<Bytes>& out) {
    MemberRecordReader records(file, ds);
    for (;;) {
        auto r = records.next();
        ASSERT_TRUE(r.ok()) << r.message();
        if (r.value().endOfMember) return;
        // The bytes are copied so that the records outlive the reader, which is local to this
        // function.
        out.emplace_back(r.value().data.data(), r.value().data.data() + r.value().data.size());
    }
}

void readModel(const MemberEntry& entry, const std::vector<Bytes>& records, const std::vector<MemberEntry>& directory,
               LoadModule& out) {
    // The reader's fixed order: start with the directory entry, add the records as they come, then
    // finish. `out` is assigned only when all steps have succeeded. An empty directory gives a
    // module without aliases.
    auto reader = LoadModuleReader::start(entry, "LIB");
    ASSERT_TRUE(reader.ok()) << reader.message();
    for (const Bytes& r : records) {
        const Status s = reader.value().addRecord(ByteView(r.data(), r.size()));
        ASSERT_TRUE(s.ok()) << s.message();
    }
    auto module = reader.value().finish(directory);
    ASSERT_TRUE(module.ok()) << module.message();
    out = std::move(module).value();
}

// Every module of the real library, read, written again and read back, is the same module;
// its directory entry has the bytes of the original's from byte 15 on.
TEST(LoadModuleWriter, RealModulesComeBackTheSame) {
    const std::string sample = fixture::samplePath("loadlib-rpf.xmi");
    if (sample.empty()) GTEST_SKIP() << "samples not present";
    auto opened = XmitFile::open(sample);
    ASSERT_TRUE(opened.ok()) << opened.message();
    auto file = std::move(opened).value();
    const Result<const DataSetEntry*> dsRead = file->directory(1);
    ASSERT_TRUE(dsRead.ok()) << dsRead.message();
    const DataSetEntry* ds = dsRead.value();
    ASSERT_TRUE(file->seek(ds->dataOffset, 0).ok());
    std::size_t modules = 0, withGaps = 0;
    std::vector<LibraryMember> library;
    // Each turn starts at the logical record that begins a member; readMemberRecords takes the
    // rest of it, so the next readRecord is at the next member. A control record ends the members.
    while (file->readRecord().ok() && !file->isControlRecord()) {
        const std::uint32_t ttr = blockTtr(ByteView(file->data(), file->recordLength()), *ds);
        const MemberEntry* entry = nullptr;
        for (const MemberEntry& e : ds->directory)
            if (!e.isAlias() && entryTtr(e) == ttr) entry = &e;
        ASSERT_NE(entry, nullptr);
        const std::string name(reinterpret_cast<const char*>(entry->bytes.data()), 8);
        SCOPED_TRACE("member at TTR " + std::to_string(ttr));
        std::vector<Bytes> records;
        readMemberRecords(*file, *ds, records);
        if (HasFatalFailure()) return;
        LoadModule original;
        readModel(*entry, records, ds->directory, original);
        if (HasFatalFailure()) return;

        auto written = writeLoadModuleRecords(original, 6144);
        ASSERT_TRUE(written.ok()) << written.message();
        const LoadModuleImage& image = written.value();
        library.push_back(libraryMember(image));
        Decoded layout;
        decodeAndCheck(image, 6144, original.attributes.moduleSize, layout);
        if (HasFatalFailure()) return;
        // Byte 32 is X'01' in two modules of another linkage editor: a flag the model does not carry.
        Bytes want(entry->bytes.begin() + 15, entry->bytes.begin() + entry->length);
        want[32 - 15] = 0;
        EXPECT_EQ(Bytes(image.entry.bytes.begin() + 15, image.entry.bytes.begin() + entry->length), want);
        EXPECT_EQ(image.entry.length, entry->length);
        ASSERT_EQ(image.aliasEntries.size(), original.aliases.size());
        for (std::size_t i = 0; i < original.aliases.size(); ++i) {
            const MemberEntry& want = original.aliases[i];
            Bytes bytes(want.bytes.begin() + 15, want.bytes.begin() + want.length);
            bytes[32 - 15] = 0;
            EXPECT_EQ(Bytes(image.aliasEntries[i].bytes.begin() + 15, image.aliasEntries[i].bytes.begin() + want.length), bytes);
        }
        // The records the linkage editor wrote and ours: the same text records.
        std::vector<std::uint32_t> originalText;
        for (std::size_t i = 0; i + 1 < records.size(); ++i) {
            // The text record after a control record is skipped as data. Otherwise its first byte
            // could pass for an ID and the count would go wrong.
            if ((records[i][0] & 0x01) && records[i][0] <= 0x0F) {
                originalText.push_back(static_cast<std::uint32_t>(records[i + 1].size()));
                ++i;  // over the text record
            }
        }
        // The linkage editor leaves out pieces of text without initialised data; the model
        // holds zeros there, and they are written. Where it left nothing out, the records
        // are the same.
        std::uint64_t ours = 0, theirs = 0;
        for (std::uint32_t n : layout.textLengths) ours += n;
        for (std::uint32_t n : originalText) theirs += n;
        if (ours == theirs) {
            EXPECT_EQ(layout.textLengths, originalText);
        } else {
            EXPECT_GT(ours, theirs);
            ++withGaps;
        }

        LoadModule again;
        // No directory is given, so aliases are not read here; their entries were compared above.
        readModel(image.entry, image.records, {}, again);
        if (HasFatalFailure()) return;
        EXPECT_EQ(again.text, original.text);
        EXPECT_EQ(again.linkEditIdr, original.linkEditIdr);
        ASSERT_EQ(again.cesd.size(), original.cesd.size());
        for (std::size_t i = 0; i < original.cesd.size(); ++i) {
            const CesdEntry& a = again.cesd[i];
            const CesdEntry& o = original.cesd[i];
            EXPECT_EQ(std::tie(a.raw, a.esdid, a.address, a.length, a.ownerEsdid, a.translatorCount, a.translator),
                      std::tie(o.raw, o.esdid, o.address, o.length, o.ownerEsdid, o.translatorCount, o.translator));
            ASSERT_EQ(a.rld.size(), o.rld.size());
            for (std::size_t k = 0; k < o.rld.size(); ++k) EXPECT_EQ(a.rld[k].raw, o.rld[k].raw);
        }
        ++modules;
    }
    EXPECT_EQ(modules, ds->memberCount - 4);  // the four aliases have no data of their own
    // Eight modules of this library have left-out pieces, and RPFASM a section without text.
    EXPECT_EQ(withGaps, 9u);
    file.reset();

    // The whole library written again lists as the original does, line for line after the
    // file name.
    fixture::TempDir dir;
    const std::string path = dir.file("again.xmi");
    LibraryDescription d = loadLibraryDescription("RPF.V1R8M8.SRPFLOAD");
    // The modules do not carry the origin and the time stamp, so they are set by hand for the
    // listings to agree.
    d.fromNode = "ORIGNODE";
    d.fromUser = "ORIGUID";
    d.timeStamp = "20210424125351";
    const Status s = writeTransmittedLibrary(path, d, library);
    ASSERT_TRUE(s.ok()) << s.message();
    const fixture::RunResult ours = fixture::runOpl({"-l", path});
    const fixture::RunResult real = fixture::runOpl({"-l", sample});
    ASSERT_EQ(ours.status, 0) << ours.err;
    ASSERT_EQ(real.status, 0);
    // Both listings are cut at their first line end, since the first line has the file name.
    EXPECT_EQ(ours.out.substr(ours.out.find('\n')), real.out.substr(real.out.find('\n')));
}

// Modules of random shape (section kinds, lengths, gaps, RLD items, block sizes) are all
// written by the rules and read back by the engine as the same module.
TEST(LoadModuleWriter, RandomModulesFollowTheRulesAndReadBack) {
    // A fixed seed makes the same modules on each run, so a failing round can be repeated. An
    // added or moved call of next() changes the modules after it.
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        // Drops the low eight bits, which repeat after short cycles in a generator of this kind.
        // The result is 0 to n - 1, so n must not be 0.
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        LoadModule m;
        setName(m.directoryEntry, "RANDOM");
        const std::uint32_t count = 1 + next(40);
        std::uint32_t address = 0;
        std::uint16_t esdid = 1;
        for (std::uint32_t i = 0; i < count; ++i) {
            address += 8 * next(3);  // gaps of 0, 8 or 16 bytes
            const std::uint8_t types[] = {CESD_SD, CESD_SD, CESD_PC, CESD_SD_QUAD, CESD_CM};
            const std::uint8_t type = types[next(5)];
            // One section in eight is empty. Of the others a quarter may reach 20000 bytes, which
            // is longer than the smaller block sizes, and the rest have up to 900.
            const std::uint32_t length = next(8) == 0 ? 0 : 1 + next(next(4) == 0 ? 20000 : 900);
            CesdEntry e = cesdEntry(esdid, "R" + std::to_string(i), type, address, length);
            if (type != CESD_CM && length >= 4) {
                std::uint32_t at = address;
                // The address moves on by 4 to 160 bytes each time, so items are in ascending
                // order with no duplicates, and the loop stops when a 4-byte constant would no
                // longer fit. In a section of 8 bytes only offset 4 is possible.
                while ((at = at + 4 * (1 + next(40))) + 4 <= address + length)
                    e.rld.push_back(rldItem(static_cast<std::uint16_t>(1 + next(esdid)), next(2) ? 0x0C : 0x1C, at));
            }
            if ((type == CESD_SD || type == CESD_SD_QUAD) && next(3) == 0) {
                e.identifyLength = static_cast<std::uint8_t>(1 + next(40));
                for (std::uint8_t k = 0; k < e.identifyLength; ++k) e.identify[k] = static_cast<std::uint8_t>(next(256));
            }
            if (type != CESD_CM && next(2) == 0) {  // translators of a few kinds, shared or not
                e.translatorCount = static_cast<std::uint8_t>(1 + next(2));
                for (std::size_t k = 0; k < 15u * e.translatorCount; ++k) e.translator[k] = static_cast<std::uint8_t>(0xF0 + next(3));
            }
            m.cesd.push_back(e);
            esdid = static_cast<std::uint16_t>(esdid + 1 + next(2));  // some ESDIDs left unused
            address = (address + length + 7) & ~7u;
            m.text.resize(address, 0);
            // Random bytes go over the section's length only, and the padding stays zero. A common
            // area has no text and keeps its zeros.
            if (type != CESD_CM)
                for (std::uint32_t k = e.address; k < e.address + length; ++k) m.text[k] = static_cast<std::uint8_t>(next(256));
        }
        if (m.text.empty() || std::none_of(m.cesd.begin(), m.cesd.end(), [](const CesdEntry& e) {
                return e.type() != CESD_CM && e.length > 0;
            }))
            continue;  // nothing to write: refused, as tested elsewhere
        m.attributes.moduleSize = address;
        // The smallest and the largest block size the writer accepts, and one between them.
        const std::uint32_t blockSizes[] = {1024, 6144, 32760};
        const std::uint32_t blockSize = blockSizes[next(3)];
        auto written = writeLoadModuleRecords(m, blockSize);
        ASSERT_TRUE(written.ok()) << written.message();
        Decoded d;
        decodeAndCheck(written.value(), blockSize, address, d);
        if (HasFatalFailure()) return;
        // Text between the sections' rounded ends and the next section is not carried.
        LoadModule again;
        readModel(written.value().entry, written.value().records, {}, again);
        if (HasFatalFailure()) return;
        for (const CesdEntry& e : m.cesd) {
            if (e.type() == CESD_CM) continue;
            EXPECT_TRUE(std::equal(m.text.begin() + e.address, m.text.begin() + e.address + e.length,
                                   again.text.begin() + e.address));
            const CesdEntry* got = nullptr;
            // Found by ESDID and not by position, since the model leaves numbers out.
            for (const CesdEntry& c : again.cesd)
                if (c.esdid == e.esdid) got = &c;
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got->identifyLength, e.identifyLength);
            EXPECT_EQ(got->identify, e.identify);
            EXPECT_EQ(got->translatorCount, e.translatorCount);
            EXPECT_EQ(got->translator, e.translator);
            ASSERT_EQ(got->rld.size(), e.rld.size());
            for (std::size_t k = 0; k < e.rld.size(); ++k) EXPECT_EQ(got->rld[k].raw, e.rld[k].raw);
        }
    }
}

TEST(LoadModuleWriter, LinkEditIdrNamesThisBinderWithDateAndTime) {
    const std::tm when{37, 19, 13, 22, 3, 121, 0, 111, 0, 0, nullptr};
    const auto d = linkEditIdrData(when);
    const Bytes name = fixture::ebcdicPadded(LINK_EDIT_PROGRAM, 10);
    EXPECT_EQ(Bytes(d.begin(), d.begin() + 10), name);
    EXPECT_EQ(d[10], LINK_EDIT_VERSION);
    EXPECT_EQ(d[11], LINK_EDIT_MODIFICATION);
    // The date is the one of makeModule, day 111 counted from 0 becoming 112. The time 13:19:37 is
    // packed as 01 31 93 7F: a leading zero, the six digits and the sign.
    EXPECT_EQ(Bytes(d.begin() + 12, d.end()), (Bytes{0x21, 0x11, 0x2F, 0x01, 0x31, 0x93, 0x7F}));
}

}  // namespace
}  // namespace opl
