#pragma once
// Load modules as the linkage editor writes them, for tests: the records of one module
// (CESD, SYM, IDR, scatter/translation, control and RLD, text), ready to be a member of a
// load library through pds_builder.h.
//
// Records one by one, when a test needs exactly one odd record:
//
//   Bytes cesd = cesdRecord(1, {nullEntry(), sdEntry("PROG", 0, 0x20)});
//   Bytes ctl  = controlRecord(0x0D, 0, 0x20);          // announces 32 bytes of text at 0
//
// or a whole module from its parts, laid out in the linkage editor's order (CESD records of
// at most 15 entries with ESDIDs from 1, IDR subtypes 1, 2, 4 and 8, SYM, scatter/translation,
// then for each text record a control record, the text, and its RLD; the RLD of a text record
// rides in the next control record (X'03') when it fits, else goes in X'02' records; the
// last control or RLD record is marked as the module's end):
//
//   LoadModuleSpec m;
//   m.cesd = {sdEntry("PROG", 0, 0x10), lrEntry("PROGE", 4, 1), erEntry("SUB")};
//   m.translatorIdr = translatorGroup({1}, {translatorEntry("5741SC103", 2, 1, 0x21112F)});
//   m.text = {{0, Bytes(16, 0x47), {{3, 1, 0x0C, 0x08}}}};   // A(SUB) at 8
//   PdsSpec lib = loadLibrarySpec();
//   lib.members = {loadModuleMember("PROG", loadModuleRecords(m), moduleStats(m))};
//   writeFile(path, buildPdsXmit(lib));
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "pds_builder.h"
#include "loadmod/load_module.h"
#include "xmit/xmit_file.h"

namespace opl::fixture {

// One 16-byte CESD entry: name (EBCDIC, blank-padded), type byte, 3-byte address, flag
// byte, 3-byte length (or, for an LR, byte 13 zero and the owner's ESDID in 14-15).
Bytes cesdEntry(std::string_view name, std::uint8_t type, std::uint32_t address, std::uint8_t flags,
                std::uint32_t length);
Bytes sdEntry(std::string_view name, std::uint32_t address, std::uint32_t length, std::uint8_t flags = 0x01);
Bytes pcEntry(std::uint32_t address, std::uint32_t length, std::uint8_t flags = 0x01);  // unnamed
Bytes cmEntry(std::string_view name, std::uint32_t address, std::uint32_t length, std::uint8_t flags = 0x01);
Bytes prEntry(std::string_view name, std::uint32_t length, std::uint8_t alignment = 4);
Bytes lrEntry(std::string_view name, std::uint32_t address, std::uint16_t owner);
Bytes erEntry(std::string_view name, bool neverCall = false);
Bytes wxEntry(std::string_view name, bool neverCall = false);
Bytes nullEntry(std::string_view name = "");

// X'20' CESD record: flags (X'80' section flag bytes valid), ESDID of the first entry,
// byte count, entries.
Bytes cesdRecord(std::uint16_t firstEsdid, const std::vector<Bytes>& entries, std::uint8_t flags = 0x00);
// The entries in records of at most `perRecord`, ESDIDs from 1.
std::vector<Bytes> cesdRecords(const std::vector<Bytes>& entries, std::uint8_t flags = 0x00,
                               std::size_t perRecord = 15);

// X'40' SYM record of whole 80-byte cards (shorter cards are padded with X'40').
Bytes symRecord(const std::vector<Bytes>& cards);

// X'80' IDR record: byte 1 = length - 1, byte 2 the subtype byte as given (X'80' = last).
Bytes idrRecord(std::uint8_t subtypeByte, const Bytes& data);
// IDR data of one subtype cut into records of `perRecord` data bytes, the last with X'80'.
std::vector<Bytes> idrRecords(std::uint8_t subtype, const Bytes& data, std::size_t perRecord = 253);
// Linkage editor data: program (10), version, modification, date (3 packed), and the
// 4-byte packed time for the 19-byte form.
Bytes linkEditIdrData(std::string_view program = "5752SC104", std::uint8_t version = 3,
                      std::uint8_t modification = 8, std::uint32_t date = 0x21112F,
                      std::optional<std::uint32_t> time = 0x0131937F);
// One 15-byte translator entry: program (10), version, modification, date (3 packed).
Bytes translatorEntry(std::string_view program, std::uint8_t version, std::uint8_t modification,
                      std::uint32_t date);
// A translator group: the ESDIDs (the last gets X'80'), count byte N, N + 1 entries.
Bytes translatorGroup(const std::vector<std::uint16_t>& esdids, const std::vector<Bytes>& entries);
// An IDENTIFY item: ESDID, 3 unused bytes, length, data (EBCDIC of `ascii`).
Bytes identifyItem(std::uint16_t esdid, std::string_view ascii);
Bytes identifyItemRaw(std::uint16_t esdid, const Bytes& data);

// X'10' scatter/translation record: X'00', byte count, data.
Bytes scatterRecord(const Bytes& data);

// One RLD item: R pointer, P pointer, flag (its X'01' is set by the builder), address.
struct RldEntry {
    std::uint16_t r = 0;
    std::uint16_t p = 0;
    std::uint8_t flag = 0x0C;
    std::uint32_t address = 0;
};
// RLD data: a new R/P pair whenever R or P changes, the items of a pair chained by X'01'.
Bytes rldData(const std::vector<RldEntry>& items);
// Control record (ID X'01', X'03', X'0D', X'0F'): control length, RLD length, the CCW
// X'06' address X'40' X'00' count, then the RLD data and the control information.
Bytes controlRecord(std::uint8_t id, std::uint32_t textAddress, std::uint16_t textLength, const Bytes& rld = {},
                    const Bytes& control = {});
// RLD record (ID X'02' or X'0E'): as a control record with a zero CCW and no control information.
Bytes rldRecord(const Bytes& rld, std::uint8_t id = 0x02);

// One text record of a module and the RLD items whose constants lie in it.
struct ModuleText {
    ModuleText() = default;
    ModuleText(std::uint32_t textAddress, Bytes textBytes, std::vector<RldEntry> items = {})
        : address(textAddress), bytes(std::move(textBytes)), rld(std::move(items)) {}
    std::uint32_t address = 0;
    Bytes bytes;
    std::vector<RldEntry> rld;
    // Control information (ESDID, length) pairs; empty: one pair for the first section
    // of the CESD that holds the address (ESDID 1 when none does).
    std::vector<std::pair<std::uint16_t, std::uint16_t>> pieces;
};

// A whole module.
struct LoadModuleSpec {
    std::vector<Bytes> cesd;      // entries, ESDID 1 first
    std::uint8_t cesdFlags = 0x00;
    std::size_t cesdPerRecord = 15;
    bool zeroIdr = true;          // the 251-byte subtype 1 record of all zeros
    Bytes linkEditIdr = linkEditIdrData();  // empty: no subtype 2 record
    bool linkEditIdrLast = false;  // X'80' on the subtype 2 record (real ones lack it; the last IDR record gets it)
    Bytes translatorIdr;          // subtype 4 data, cut into records of 253 bytes
    std::size_t translatorPerRecord = 253;
    Bytes identifyIdr;            // subtype 8 data
    std::vector<Bytes> symCards;  // 80 bytes each, in SYM records of up to 3 cards
    Bytes translateTable;         // scatter format: both tables travel in X'10' records,
    Bytes scatterTable;           // translate table first, 1020 data bytes a record
    std::vector<ModuleText> text;
    bool combineRld = true;       // RLD of a text record rides in the next control record
    std::size_t rldPerRecord = 236;
};

std::vector<Bytes> loadModuleRecords(const LoadModuleSpec& spec);

// Directory statistics that agree with the module: size = highest end of a section or
// text record rounded up to 8, scatter attributes and table lengths when there are tables.
LoadModuleStats moduleStats(const LoadModuleSpec& spec, LoadModuleStats base = {});

// The directory entries of a library as the engine keeps them, in directory order.
std::vector<MemberEntry> directoryEntries(const PdsImage& image);
// The entry named `asciiName` among them (the test stops when there is none).
MemberEntry directoryEntry(const PdsImage& image, std::string_view asciiName);

// The member `asciiName` of the image read back through the engine's load-module reader;
// the test stops with the reader's message when it refuses the member.
LoadModule readBuiltModule(const PdsImage& image, std::string_view asciiName);
// A library of one member PROG made from `spec`, read back so.
LoadModule readBuiltModule(const LoadModuleSpec& spec, LoadModuleStats stats = {});

// A RECFM U load library with BLKSIZE 6144, as the real ones.
PdsSpec loadLibrarySpec(std::string dsn = "USER1.LOADLIB", std::int32_t blksize = 6144);

}  // namespace opl::fixture
