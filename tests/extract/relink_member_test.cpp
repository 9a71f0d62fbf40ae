// Relinking one member: its listing, its deck in the work file, the binder's outcome in
// the request and the counters, and the work files gone afterwards.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "common/string_format.h"
#include "extract/binder_work_files.h"
#include "extract/extract_state.h"
#include "extract/relink_member.h"
#include "extract_fixture.h"

namespace opl {
namespace {

using namespace fixture;
using namespace extracttest;

// A fake binder. From its parameter file (named by "-@path") it takes the listing line,
// if any, and the deck path (the last line); it appends the parameter file to
// `parms.log`, copies the deck to the member's target path (named by `TARGET` in the
// test's environment file `target`), writes "listing" to the listing (appending when
// the listing is shared) and then runs `ending`.
void writeBinder(const TempDir& dir, const std::string& ending) {
    const std::string path = dir.file("obr");
    std::ofstream(path) << "#!/bin/sh\n"
                        << "parms=\"${1#-@}\"\n"
                        << "cat \"$parms\" >> '" << dir.file("parms.log") << "'\n"
                        << "deck=$(tail -n 1 \"$parms\")\n"
                        << "cp \"$deck\" \"$(cat '" << dir.file("target") << "')\"\n"
                        << "set -- $(grep '^-asa' \"$parms\")\n"
                        << "case \"$2\" in -sysprint+) echo listing >> \"$3\";; -sysprint) echo listing > \"$3\";; esac\n"
                        << ending << "\n";
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
}

Bytes card(char fill) { return Bytes(80, static_cast<std::uint8_t>(fill)); }

// Writes two cards, the deck the tests expect the binder to see.
Status twoCards(RecordSink& sink) {
    if (Status s = sink.writeRecord(ByteView(card('A').data(), 80)); s.failed()) return s;
    return sink.writeRecord(ByteView(card('B').data(), 80));
}

// The request and engine state of a relink extract positioned at member `name`, as the
// member search leaves them.
struct RelinkSetup {
    TempDir dir;
    std::unique_ptr<XmitFile> file;
    std::string outputPath;
    std::string listingPath;
    std::string programPath;  // beside the binder that writeBinder() puts in `dir`
    ExtractRequest request;

    explicit RelinkSetup(const std::string& listing) {
        PdsSpec pds = pdsSpec("USER1.LOAD", RECFM_U, 0, 6144);
        pds.members = {loadModuleMember("PROGA", {Bytes(100, 0x47)})};
        file = openPds(dir, pds);
        outputPath = dir.file("&M.xmi");
        listingPath = listing.empty() ? "" : dir.file(listing);
        request.extractType = EXTRACT_RELINK;
        request.outputFormat = FORMAT_F;
        request.recordLength = 80;
        request.blockSize = 80;
        request.outputPath = outputPath.c_str();
        request.listingPath = listing.empty() ? nullptr : listingPath.c_str();
        request.binderParameters = "MAP";
        programPath = dir.file("opl");
        request.programPath = programPath.c_str();
        request.state.reset(new ExtractState);
        ExtractState& s = *request.state;
        s.xmitFile = file.get();
        s.dataSet = &file->dataSets()[0];
        s.pattern = outputPath;
        s.listingNameCase = 2;
        if (!listing.empty()) {
            s.hasListing = true;
            s.listingPattern = listingPath;
            s.listingTarget = listingPath;
            const std::size_t amp = listingPath.find('&');
            if (amp != std::string::npos) {
                s.listingPrefixLength = static_cast<std::uint32_t>(amp);
                s.listingNameCase = listingPath[amp + 1] == 'M' ? 1 : 0;
                s.listingSuffix = listingPath.substr(amp + 2);
                s.listingSuffixLength = static_cast<std::uint32_t>(s.listingSuffix.size());
            }
        }
        EXPECT_TRUE(request.state->binderWorkFiles().prepare().ok());
        atMember("PROGA", true);
    }

    void atMember(const std::string& name, bool newFile) {
        std::strncpy(request.memberName, name.c_str(), 8);
        request.state->targetPath = dir.file(name + ".xmi");
        request.stateFlags = newFile ? STATE_NEW_FILE : 0;
        std::ofstream(dir.file("target")) << request.state->targetPath;
    }
};

TEST(RelinkMember, OutcomeOfTheBinder) {
    struct Case {
        const char* ending;
        bool newFile;
        ExtractStatus status;
        const char* message;  // %s: the target path, or the binder's path
        bool namesTarget;
        std::uint32_t created, replaced, skipped;
    };
    const Case cases[] = {
        {"exit 0", true, memberMessage, "%s relinked, binder return code = 0", false, 1, 0, 0},
        {"exit 4", false, memberMessage, "%s relinked, binder return code = 4", false, 0, 1, 0},
        {"exit 8", true, memberMessage, "relink failed, binder return code = 8", true, 0, 0, 1},
        {"exit 21", true, finished, "%s: exit status 00001500", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ending);
        RelinkSetup setup("");
        writeBinder(setup.dir, c.ending);
        setup.atMember("PROGA", c.newFile);
        ExtractRequest& r = setup.request;
        const ExtractStatus status = relinkMember(r, twoCards);
        EXPECT_EQ(status, c.status);
        const std::string subject = c.status == finished ? setup.dir.file("obr") : r.state->targetPath;
        EXPECT_EQ(text(r.message), formatText(c.message, subject.c_str()));
        EXPECT_EQ(text(r.fileName), c.namesTarget ? r.state->targetPath : "(null)");
        // A failed relink is a warning: the member is skipped.
        EXPECT_EQ(r.returnCode, c.status == finished ? RC_REFUSED : c.skipped != 0 ? RC_WARNING : RC_OK);
        EXPECT_EQ((r.stateFlags & STATE_ENDED) != 0, c.status == finished);
        EXPECT_EQ((r.stateFlags & STATE_MEMBER_DONE) != 0, c.status == memberMessage);
        EXPECT_EQ(r.filesCreated, c.created);
        EXPECT_EQ(r.filesReplaced, c.replaced);
        EXPECT_EQ(r.filesSkipped, c.skipped);
        // The binder read the deck from work file #1, and no work file is left.
        EXPECT_EQ(readBytes(r.state->targetPath), concat({card('A'), card('B')}));
        EXPECT_FALSE(fileExists(r.state->binderWorkFiles().deck()));
        EXPECT_FALSE(fileExists(r.state->binderWorkFiles().parameters()));
    }
}

TEST(RelinkMember, ListingOfEachMember) {
    struct Case {
        const char* pattern;
        const char* listing;
    };
    const Case cases[] = {{"&m.map", "proga.map"}, {"lst.&M", "lst.PROGA"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        RelinkSetup setup(c.pattern);
        writeBinder(setup.dir, "exit 0");
        ASSERT_EQ(relinkMember(setup.request, twoCards), memberMessage);
        const std::string listing = setup.dir.file(c.listing);
        EXPECT_EQ(readFileText(setup.dir.file("parms.log")),
                  "-asa -sysprint " + listing + "\n-parm MAP -syslmod " + setup.outputPath + "\n" +
                      setup.request.state->binderWorkFiles().deck() + "\n");
        EXPECT_EQ(readFileText(listing), "listing\n");
    }
}

// One listing for all members: emptied before the first member only, then every
// member's listing is appended to it.
TEST(RelinkMember, SharedListingIsEmptiedOnce) {
    RelinkSetup setup("all.map");
    const std::string listing = setup.dir.file("all.map");
    std::ofstream(listing) << "from an earlier run\n";
    writeBinder(setup.dir, "exit 0");
    ASSERT_EQ(relinkMember(setup.request, twoCards), memberMessage);
    setup.atMember("PROGB", true);
    ASSERT_EQ(relinkMember(setup.request, twoCards), memberMessage);
    EXPECT_EQ(readFileText(listing), "listing\nlisting\n");
    const std::string parms = "-asa -sysprint+ " + listing + "\n-parm MAP -syslmod " + setup.outputPath + "\n" +
                              setup.request.state->binderWorkFiles().deck() + "\n";
    EXPECT_EQ(readFileText(setup.dir.file("parms.log")), parms + parms);
    EXPECT_EQ(setup.request.filesCreated, 2u);
}

TEST(RelinkMember, FailuresBeforeTheBinderRuns) {
    struct Case {
        const char* name;
        const char* listing;
        bool deckFails;
        const char* message;
        const char* fileName;  // in the test's directory; empty: none
    };
    const std::string noSpace = std::strerror(ENOSPC);
    const std::string noEntry = std::strerror(ENOENT);
    const Case cases[] = {
        {"ListingCannotBeCreated", "missing/all.map", false, noEntry.c_str(), "missing/all.map"},
        {"DeckFails", "", true, noSpace.c_str(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RelinkSetup setup(c.listing);
        writeBinder(setup.dir, "exit 0");
        const DeckWriter failing = [&](RecordSink& sink) {
            (void)sink.writeRecord(ByteView(card('A').data(), 80));
            return Status::failure(RC_REFUSED, noSpace);
        };
        ExtractRequest& r = setup.request;
        EXPECT_EQ(relinkMember(r, c.deckFails ? failing : DeckWriter(twoCards)), finished);
        EXPECT_EQ(r.returnCode, RC_REFUSED);
        EXPECT_EQ(text(r.message), c.message);
        if (c.fileName[0] != '\0') {
            EXPECT_EQ(text(r.fileName), setup.dir.file(c.fileName));
        }
        EXPECT_NE(r.stateFlags & STATE_ENDED, 0);
        EXPECT_FALSE(fileExists(setup.dir.file("parms.log")));  // the binder did not run
        EXPECT_FALSE(fileExists(r.state->binderWorkFiles().deck()));
    }
}

// The binder's listing would overwrite the file being read: the member is skipped (a
// shared listing ends the extract), and the transmitted file stays as it was.
TEST(RelinkMember, NothingIsWrittenOverTheTransmittedFile) {
    struct Case {
        const char* name;
        const char* listing;
        ExtractStatus status;
    };
    const Case cases[] = {
        {"MemberListing", "&M.lnk", memberMessage},
        {"SharedListing", "in.lnk", finished},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RelinkSetup setup(c.listing);
        writeBinder(setup.dir, "exit 0");
        const Bytes before = readBytes(setup.dir.file("in.xmi"));
        ExtractRequest& r = setup.request;
        const std::string link = c.listing[0] == '&' ? setup.dir.file("PROGA.lnk") : setup.dir.file(c.listing);
        ASSERT_EQ(symlink(setup.dir.file("in.xmi").c_str(), link.c_str()), 0);
        EXPECT_EQ(relinkMember(r, twoCards), c.status);
        EXPECT_EQ(text(r.message), "target is the transmitted file");
        EXPECT_EQ(text(r.fileName), link);
        EXPECT_EQ(r.filesSkipped, c.status == memberMessage ? 1u : 0u);
        EXPECT_EQ(r.returnCode, c.status == finished ? RC_REFUSED : RC_WARNING);
        EXPECT_FALSE(fileExists(setup.dir.file("parms.log")));
        EXPECT_EQ(readBytes(setup.dir.file("in.xmi")), before);
    }
}

}  // namespace
}  // namespace opl
