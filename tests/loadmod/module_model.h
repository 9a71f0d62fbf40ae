/*
 * Builds a load module in memory and stands in for the output that receives records. The model
 * starts as zeroed text with a directory entry; the CESD helpers append entries, and the RLD, text
 * and alias helpers fill in the rest. A section has to be added before its RLD items, which are
 * stored in its CESD entry. Each CESD helper goes through one shared routine and then adjusts the
 * raw bytes where its type lays them out differently.
 */
#pragma once
// Load module models built directly, for the tests of what works on a read module.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "codepage/translation_tables.h"
#include "common/result.h"
#include "loadmod/load_module.h"
#include "output/record_sink.h"

namespace opl::test {

// An 8-byte EBCDIC name, blank padded.
inline std::array<std::uint8_t, 8> ebcdicName(const std::string& ascii) {
    std::array<std::uint8_t, 8> out;
    out.fill(0x40);
    // A longer name is cut at 8 bytes; an empty one stays 8 blanks, which is what a private code
    // entry gets.
    for (std::size_t i = 0; i < ascii.size() && i < 8; ++i) out[i] = defaultTranslationTables().asciiToEbcdic[static_cast<std::uint8_t>(ascii[i])];
    return out;
}

// Translates without padding or cutting, so the result is as long as the text.
inline std::vector<std::uint8_t> ebcdicBytes(const std::string& ascii) {
    std::vector<std::uint8_t> out;
    for (const char c : ascii) out.push_back(defaultTranslationTables().asciiToEbcdic[static_cast<std::uint8_t>(c)]);
    return out;
}

class ModuleModel {
public:
    explicit ModuleModel(std::uint32_t size) {
        m.text.assign(size, 0);
        m.attributes.moduleSize = size;
        const auto name = ebcdicName("MEMBER");
        std::copy(name.begin(), name.end(), m.directoryEntry.bytes.begin());
        // The low five bits count the halfwords of user data: 0x0C is 12, so the entry is 12 + 2 *
        // 12 = 36 bytes long.
        m.directoryEntry.bytes[11] = 0x0C;
        m.directoryEntry.length = 36;
    }

    // Keeps the raw 16 bytes and the decoded fields in step; a test that changes one through the
    // returned reference has to change the other. Use the reference before adding another entry,
    // since growth may move the entries.
    CesdEntry& entry(const std::string& name, std::uint8_t type, std::uint16_t esdid, std::uint32_t address,
                     std::uint32_t length) {
        CesdEntry e;
        const auto n = ebcdicName(name);
        std::copy(n.begin(), n.end(), e.raw.begin());
        e.raw[8] = type;
        putBE24(e.raw.data() + 9, address);
        e.raw[12] = 0x01;
        putBE24(e.raw.data() + 13, length);
        e.esdid = esdid;
        e.address = address;
        e.length = length;
        m.cesd.push_back(e);
        return m.cesd.back();
    }
    CesdEntry& sd(const std::string& name, std::uint16_t esdid, std::uint32_t address, std::uint32_t length) {
        return entry(name, CESD_SD, esdid, address, length);
    }
    CesdEntry& pc(std::uint16_t esdid, std::uint32_t address, std::uint32_t length) {
        return entry("", CESD_PC, esdid, address, length);
    }
    CesdEntry& lr(const std::string& name, std::uint16_t esdid, std::uint32_t address, std::uint16_t owner) {
        CesdEntry& e = entry(name, CESD_LR, esdid, address, 0);
        e.raw[12] = 0x01;
        e.raw[13] = 0;
        // A label has no length: its owner's ESDID takes the last two of those three bytes.
        putBE16(e.raw.data() + 14, owner);
        e.ownerEsdid = owner;
        return e;
    }
    CesdEntry& er(const std::string& name, std::uint16_t esdid, std::uint8_t type = CESD_ER) {
        CesdEntry& e = entry(name, type, esdid, 0, 0);
        e.raw[12] = 0;
        e.raw[13] = 0;
        e.raw[14] = 0x40;
        e.raw[15] = 0x40;
        return e;
    }
    // A pseudo register: byte 12 is its alignment minus 1.
    CesdEntry& pr(const std::string& name, std::uint16_t esdid, std::uint32_t address, std::uint32_t length,
                  std::uint8_t alignment) {
        CesdEntry& e = entry(name, CESD_PR, esdid, address, length);
        // Alignment runs from 1: 8 is stored as 7, while 0 would wrap to 255.
        e.raw[12] = static_cast<std::uint8_t>(alignment - 1);
        return e;
    }

    // An RLD item in the section with ESDID `p`.
    void rld(std::uint16_t p, std::uint16_t r, std::uint8_t flag, std::uint32_t address) {
        RldItem item;
        putBE16(item.raw.data(), r);
        item.raw[2] = flag;
        putBE24(item.raw.data() + 3, address);
        // The first entry with this ESDID takes the item; if there is none, the item is dropped.
        for (CesdEntry& e : m.cesd)
            if (e.esdid == p) {
                e.rld.push_back(item);
                return;
            }
    }
    // Unchecked: address + 4 must not exceed the module size.
    void put32(std::uint32_t address, std::uint32_t value) { putBE32(m.text.data() + address, value); }
    std::uint32_t get32(std::uint32_t address) const {
        return ByteView(m.text.data(), m.text.size()).u32(address).value_or(0);
    }

    void alias(const std::string& name, std::uint32_t entryPoint) {
        MemberEntry a;
        const auto n = ebcdicName(name);
        std::copy(n.begin(), n.end(), a.bytes.begin());
        a.bytes[11] = 0xB1;
        putBE24(a.bytes.data() + 27, entryPoint);
        // 0xB1 holds 0x11 in its low five bits, 17 halfwords, so the length is 12 + 34 = 46 and
        // covers the entry point at bytes 27 to 29.
        a.length = 12 + 2 * 0x11;
        m.aliases.push_back(a);
    }

    LoadModule m;
};

// Collects the records in memory; `failAt` makes the write of that record (counted from 1)
// fail, as a full disk would.
class MemorySink : public RecordSink {
public:
    explicit MemorySink(std::size_t failAt = 0) : failAt_(failAt) {}
    Status writeRecord(ByteView record) override {
        ++calls;
        // Counting comes first, so a `failAt` of 0 matches no call. The failed record is counted
        // but not stored, and later writes succeed.
        if (calls == failAt_) return Status::failure(RC_REFUSED, "WRIT error: No space left on device");
        bytes.insert(bytes.end(), record.data(), record.data() + record.size());
        // A record that is not 80 bytes long is still stored, so a test has to check this count
        // itself.
        if (record.size() != 80) ++wrongLengths;
        return Status::success();
    }
    std::vector<std::uint8_t> bytes;
    std::size_t calls = 0;
    std::size_t wrongLengths = 0;

private:
    std::size_t failAt_;
};

}  // namespace opl::test
