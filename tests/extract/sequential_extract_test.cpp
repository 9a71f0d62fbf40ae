// The call protocol on sequential data sets: announcing, writing, skipping, stopping,
// target names and failures of the output file.
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

#include "extract_fixture.h"

namespace opl {
namespace {

using namespace fixture;
using namespace extracttest;

// Three records of 3, 3 and 5 characters in a fixed-length layout: 80 bytes a record, 3200 a
// block, so 40 records fit one block. The sizes and counts expected below (3 records, 11 bytes of
// bare data, 240 bytes padded) follow from these texts.
XmitSpec threeRecords() {
    return oneDataSet(rawSequential(RECFM_F | RECFM_B, 80, 3200, {ebcdic("ONE"), ebcdic("TWO"), ebcdic("THREE")}));
}

// The request keeps the pointer from output.c_str() and not a copy, so the string passed in must
// outlive the request. That is why callers hold the path in a named variable.
ExtractRequest convertRequest(const std::string& output, std::uint32_t format = FORMAT_2E) {
    ExtractRequest r;
    r.extractType = EXTRACT_CONVERT;
    r.outputFormat = format;
    r.dataSetNumber = 1;
    r.outputPath = output.c_str();
    return r;
}

TEST(SequentialProtocol, StopOrNullFileOnIdleRequestDoesNothing) {
    TempDir dir;
    auto file = openSpec(dir, threeRecords());
    const std::string out = dir.file("out");
    ExtractRequest r = convertRequest(out);
    // Marks that a call which resets the results would wipe: finding 99 and 5 unchanged afterwards
    // shows that the request was not touched.
    r.returnCode = 99;
    r.filesCreated = 5;
    EXPECT_EQ(extractDataSet(stop, file.get(), &r), finished);
    EXPECT_EQ(extractDataSet(skip, file.get(), &r), finished);
    // A null file is the way to answer an announced target. This request has no state yet, so
    // there is nothing to answer and the call ends without an error.
    EXPECT_EQ(extractDataSet(proceed, nullptr, &r), finished);
    EXPECT_EQ(extractDataSet(proceed, file.get(), nullptr), finished);
    EXPECT_EQ(r.returnCode, 99u);
    EXPECT_EQ(r.filesCreated, 5u);
    EXPECT_EQ(r.message, nullptr);
    EXPECT_TRUE(r.state == nullptr);
}

TEST(SequentialProtocol, WritesNewFileAndThenOnlyAcceptsStop) {
    TempDir dir;
    auto file = openSpec(dir, threeRecords());
    const std::string out = dir.file("out");
    ExtractRequest r = convertRequest(out);
    // The first call passes the file and only announces the target. The answer follows in a second
    // call with a null file, which goes on from r.state.
    ASSERT_EQ(extractDataSet(proceed, file.get(), &r), targetNew);
    EXPECT_EQ(text(r.fileName), out);
    EXPECT_STREQ(r.memberName, "");
    EXPECT_NE(r.stateFlags & STATE_NEW_FILE, 0);
    EXPECT_FALSE(fileExists(out));  // nothing is written before the answer
    EXPECT_EQ(extractDataSet(proceed, nullptr, &r), finished);
    EXPECT_EQ(r.returnCode, 0u);
    EXPECT_EQ(r.message, nullptr);
    EXPECT_EQ(text(r.fileName), out);
    EXPECT_EQ(r.recordCount, 3u);
    EXPECT_EQ(r.filesCreated, 1u);
    EXPECT_EQ(r.filesReplaced, 0u);
    // FORMAT_2E puts a two-byte count before each record, high byte first, which leaves out the
    // count itself: 0,3 for ONE and 0,5 for THREE, 17 bytes in all.
    EXPECT_EQ(readBytes(out), concat({{0, 3}, ebcdic("ONE"), {0, 3}, ebcdic("TWO"), {0, 5}, ebcdic("THREE")}));

    // The write is done but the request still holds its state, so another proceed is refused with
    // code 16 instead of starting over.
    EXPECT_EQ(extractDataSet(proceed, nullptr, &r), finished);
    EXPECT_EQ(r.returnCode, 16u);
    EXPECT_EQ(text(r.message), "Internal error: restart not allowed");
    EXPECT_EQ(r.fileName, nullptr);
    EXPECT_TRUE(r.state != nullptr);  // kept for the stop
    EXPECT_EQ(extractDataSet(skip, nullptr, &r), finished);
    EXPECT_EQ(text(r.message), "Internal error: restart not allowed");
    // Stop is what releases the state after a finished write. The counters outlive it, so a caller
    // can still read them.
    EXPECT_EQ(extractDataSet(stop, nullptr, &r), finished);
    EXPECT_TRUE(r.state == nullptr);
    EXPECT_EQ(r.recordCount, 3u);
    EXPECT_EQ(r.filesCreated, 1u);
}

TEST(SequentialProtocol, ExistingTargetIsReplaced) {
    TempDir dir;
    auto file = openSpec(dir, threeRecords());
    const std::string out = dir.file("out");
    // The old content is far longer than the 11 bytes written over it, so a target that was
    // overwritten without being cut short would fail the comparison.
    ASSERT_TRUE(writeFile(out, Bytes(5000, 0x55)));
    ExtractRequest r = convertRequest(out, FORMAT_NONE);
    r.recordLength = 0;
    ASSERT_EQ(extractDataSet(proceed, file.get(), &r), targetExists);
    EXPECT_EQ(r.stateFlags & STATE_NEW_FILE, 0);
    EXPECT_EQ(extractDataSet(proceed, nullptr, &r), finished);
    EXPECT_EQ(r.filesReplaced, 1u);
    EXPECT_EQ(r.filesCreated, 0u);
    EXPECT_EQ(readBytes(out), concat({ebcdic("ONE"), ebcdic("TWO"), ebcdic("THREE")}));
    extractDataSet(stop, nullptr, &r);
}

TEST(SequentialProtocol, SkipAndStopLeaveTheTargetAlone) {
    // Both answers decline the announced target and end the request; the one difference checked is
    // that skip adds 1 to filesSkipped.
    for (const ExtractAction action : {skip, stop}) {
        TempDir dir;
        auto file = openSpec(dir, threeRecords());
        const std::string out = dir.file("out");
        ExtractRequest r = convertRequest(out);
        ASSERT_EQ(extractDataSet(proceed, file.get(), &r), targetNew);
        EXPECT_EQ(extractDataSet(action, nullptr, &r), finished);
        EXPECT_EQ(r.fileName, nullptr);
        EXPECT_EQ(r.filesSkipped, action == skip ? 1u : 0u);
        EXPECT_EQ(r.message, nullptr);
        // Declining releases the state at once, unlike a finished write, so the stop at the end of
        // the loop meets an idle request and changes nothing.
        EXPECT_TRUE(r.state == nullptr);
        EXPECT_FALSE(fileExists(out));
        EXPECT_EQ(extractDataSet(stop, nullptr, &r), finished);
    }
}

TEST(SequentialProtocol, MessagesDataSetExtractsLikeSequential) {
    TempDir dir;
    auto file = openSpec(dir, oneDataSet(messageDataSet({"HELLO", "WORLD"})));
    // Makes sure the data set is read as a message one; otherwise the test could pass on the plain
    // sequential path.
    ASSERT_EQ(file->dataSets()[0].type, TYPE_MESSAGES);
    const std::string out = dir.file("msg");
    ExtractRequest r = convertRequest(out, FORMAT_2I);
    ASSERT_EQ(extractDataSet(proceed, file.get(), &r), targetNew);
    EXPECT_EQ(extractDataSet(proceed, nullptr, &r), finished);
    EXPECT_EQ(r.recordCount, 2u);
    // The count of FORMAT_2I includes its own two bytes: HELLO has 5 characters, so it is stored
    // as 7, where FORMAT_2E would give 5.
    EXPECT_EQ(readBytes(out), concat({{0, 7}, ebcdic("HELLO"), {0, 7}, ebcdic("WORLD")}));
    extractDataSet(stop, nullptr, &r);
}

TEST(SequentialProtocol, MemberNamesAreRefused) {
    TempDir dir;
    auto file = openSpec(dir, threeRecords());
    const std::string out = dir.file("out");
    char name[] = "ALPHA";
    char* names[] = {name};
    ExtractRequest r = convertRequest(out);
    r.memberNames = names;
    r.memberCount = 1;
    // The refusal comes from the first call, before any target is announced, so fileName stays
    // null.
    EXPECT_EQ(extractDataSet(proceed, file.get(), &r), finished);
    EXPECT_EQ(r.returnCode, 12u);
    EXPECT_EQ(text(r.message), "Cannot extract members from a sequential file");
    EXPECT_EQ(r.fileName, nullptr);
    extractDataSet(stop, nullptr, &r);
}

struct NameCase {
    const char* outputPath;     // "@" stands for the temporary directory
    const char* xmitName;       // the transmitted file's name there
    const char* target;         // expected target, "@" as above; null: refused
};

TEST(SequentialProtocol, TargetNames) {
    // &D counts in either case and the slash after it may be left out: &dx.txt is the directory
    // plus x.txt. Refused are paths that end in a directory, with no file name left, and &M, since
    // a sequential data set has no member to name.
    const NameCase cases[] = {
        {"&D/x.txt", "in.xmi", "@/x.txt"},
        {"&dx.txt", "in.xmi", "@/x.txt"},
        {"&Dx.txt", "in.xmi", "@/x.txt"},
        {"@/plain.bin", "in.xmi", "@/plain.bin"},
        {"@/", "in.xmi", nullptr},
        {"@/&M.txt", "in.xmi", nullptr},
        {"&D", "in.xmi", nullptr},
        {"&D/", "in.xmi", nullptr},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.outputPath);
        // A new directory for each case keeps the targets apart, so an accepted name is announced
        // as new even where several cases lead to x.txt.
        TempDir dir;
        auto file = openSpec(dir, threeRecords(), c.xmitName);
        auto expand = [&](const char* s) {
            std::string v = s;
            // The mark is replaced just at the start of the text; an & pattern passes through
            // unchanged for the extract to resolve.
            if (v[0] == '@') v = dir.path() + v.substr(1);
            return v;
        };
        const std::string output = expand(c.outputPath);
        ExtractRequest r = convertRequest(output);
        const ExtractStatus status = extractDataSet(proceed, file.get(), &r);
        if (c.target == nullptr) {
            EXPECT_EQ(status, finished);
            EXPECT_EQ(r.returnCode, 12u);
            EXPECT_EQ(text(r.message), "Invalid target file name");
            // Compares the pointers, not the texts: a refused name is reported through the
            // caller's own outputPath.
            EXPECT_EQ(r.fileName, r.outputPath);
            EXPECT_TRUE(r.state == nullptr);
        } else {
            EXPECT_EQ(status, targetNew);
            EXPECT_EQ(text(r.fileName), expand(c.target));
            EXPECT_EQ(extractDataSet(proceed, nullptr, &r), finished);
            EXPECT_TRUE(fileExists(expand(c.target)));
        }
        extractDataSet(stop, nullptr, &r);
    }
}

TEST(SequentialProtocol, DirectoryPrefixWithoutDirectory) {
    // A transmitted file named without a directory: &D stands for nothing.
    TempDir dir;
    // The file is written here and not through openSpec, because it has to be opened below by its
    // bare name.
    ASSERT_TRUE(writeFile(dir.file("in.xmi"), buildXmit(threeRecords())));
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // The working directory belongs to the whole process, so the old one is saved first and set
    // again at the end for the tests that follow.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    {
        auto opened = XmitFile::open("in.xmi");
        ASSERT_TRUE(opened.ok()) << opened.message();
        auto file = std::move(opened).value();
        const std::string output = "&D/x.txt";
        ExtractRequest r = convertRequest(output);
        EXPECT_EQ(extractDataSet(proceed, file.get(), &r), targetNew);
        // The slash after &D goes away together with the empty directory. If it stayed, the target
        // would be /x.txt in the root directory.
        EXPECT_EQ(text(r.fileName), "x.txt");
        extractDataSet(stop, nullptr, &r);
    }
    ASSERT_EQ(chdir(previous), 0);
}

TEST(SequentialProtocol, OutputThatCannotBeCreated) {
    TempDir dir;
    auto file = openSpec(dir, threeRecords());
    const std::string out = dir.file("missing/out");
    ExtractRequest r = convertRequest(out);
    // Announcing does not need the parent folder to exist. The missing folder shows up when the
    // answer makes the extract create the file, and the system's error text becomes the message.
    ASSERT_EQ(extractDataSet(proceed, file.get(), &r), targetNew);
    EXPECT_EQ(extractDataSet(proceed, nullptr, &r), finished);
    EXPECT_EQ(r.returnCode, 12u);
    EXPECT_EQ(text(r.message), "No such file or directory");
    EXPECT_EQ(text(r.fileName), out);
    EXPECT_EQ(r.filesCreated, 0u);
    extractDataSet(stop, nullptr, &r);
}

// A character device or FIFO given as the output (/dev/stdout, say, a link to one) is
// written into, never replaced by a file; a link to a regular file is replaced.
TEST(SequentialProtocol, DeviceOrFifoIsWrittenIntoNotReplaced) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    auto file = openSpec(dir, threeRecords());
    {
        const std::string out = dir.file("full");
        // Opening /dev/full for writing works and each write to it fails for lack of space, so the
        // error has to come from the data path and not from the open.
        ASSERT_EQ(symlink("/dev/full", out.c_str()), 0);
        ExtractRequest r = convertRequest(out, FORMAT_F);
        ASSERT_EQ(extractDataSet(proceed, file.get(), &r), targetExists);
        EXPECT_EQ(extractDataSet(proceed, nullptr, &r), finished);
        EXPECT_EQ(r.returnCode, 12u);
        EXPECT_EQ(text(r.message), "No space left on device");
        EXPECT_EQ(r.filesReplaced, 0u);
        struct stat st;
        // lstat looks at the link itself: a file put in its place would no longer be a link. The
        // stat below follows a path to the device and checks that it is still one.
        ASSERT_EQ(lstat(out.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        ASSERT_EQ(stat("/dev/full", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        extractDataSet(stop, nullptr, &r);
    }
    {
        const std::string out = dir.file("fifo");
        ASSERT_EQ(mkfifo(out.c_str(), 0600), 0);
        std::string got;
        // Opening a FIFO blocks until the other end is opened too, so the reader needs its own
        // thread. Its result may be looked at only after the join.
        std::thread reader([&] { got = readFileText(out); });
        ExtractRequest r = convertRequest(out, FORMAT_F);
        ASSERT_EQ(extractDataSet(proceed, file.get(), &r), targetExists);
        EXPECT_EQ(extractDataSet(proceed, nullptr, &r), finished);
        reader.join();
        EXPECT_EQ(r.returnCode, 0u) << text(r.message);
        EXPECT_EQ(r.filesReplaced, 1u);
        // FORMAT_F writes each record at its full 80 bytes, so the short texts arrive padded: 3
        // times 80 is 240 bytes.
        EXPECT_EQ(got.size(), 3u * 80u);
        struct stat st;
        ASSERT_EQ(lstat(out.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        extractDataSet(stop, nullptr, &r);
    }
}

TEST(SequentialProtocol, DataWithoutClosingControlRecord) {
    XmitSpec spec = threeRecords();
    // Leaves out the control record that ends the transmission, so the data simply stops after the
    // third record.
    spec.trailer = false;
    TempDir dir;
    auto file = openSpec(dir, spec);
    const std::string out = dir.file("out");
    ExtractRequest r = convertRequest(out);
    ASSERT_EQ(extractDataSet(proceed, file.get(), &r), targetNew);
    EXPECT_EQ(extractDataSet(proceed, nullptr, &r), finished);
    EXPECT_EQ(r.returnCode, 16u);
    // For a read error fileName is the transmitted file, whereas a failure to create the output
    // names the target.
    EXPECT_EQ(text(r.fileName), file->path());
    // The reader's own text, as reading the data again ends.
    ASSERT_TRUE(file->seek(file->dataSets()[0].dataOffset, 0).ok());
    Status read = Status::success();
    // Reads on until the first status that is not ok; its message is the one the extract must have
    // passed on.
    while ((read = file->readRecord()).ok()) {
    }
    EXPECT_EQ(text(r.message), read.message());
    EXPECT_NE(text(r.message), "");
    // Records are counted as they are processed, so the count stays at 3 although the output is
    // gone.
    EXPECT_EQ(r.recordCount, 3u);
    EXPECT_EQ(r.filesCreated, 0u);  // no file is left, none is counted
    EXPECT_FALSE(fileExists(out));
    extractDataSet(stop, nullptr, &r);
}

TEST(SequentialProtocol, SecondDataSetOfTwo) {
    XmitSpec spec = threeRecords();
    // Variable-length records count a four-byte prefix in their length, so 84 leaves room for 80
    // bytes of data.
    spec.dataSets.push_back(rawSequential(RECFM_V | RECFM_B, 84, 3200, {ebcdic("SECOND")}));
    TempDir dir;
    auto file = openSpec(dir, spec);
    const std::string out = dir.file("out");
    ExtractRequest r = convertRequest(out, FORMAT_NONE);
    // Data sets are numbered from 1, so 2 takes the one just added. Any record of the first would
    // show up before SECOND in the output.
    r.dataSetNumber = 2;
    ASSERT_EQ(extractDataSet(proceed, file.get(), &r), targetNew);
    EXPECT_EQ(extractDataSet(proceed, nullptr, &r), finished);
    EXPECT_EQ(r.returnCode, 0u) << text(r.message);
    EXPECT_EQ(readBytes(out), ebcdic("SECOND"));
    extractDataSet(stop, nullptr, &r);
}

}  // namespace
}  // namespace opl
