// Under AddressSanitizer the record buffer beyond the current logical record is
// poisoned, so that a decoder reading past a record's end, into what is left of a longer
// record before it, is caught by the sanitizer builds and the fuzz targets.
#include <gtest/gtest.h>

#include <sanitizer/asan_interface.h>

#include "program_runner.h"
#include "xmit/xmit_file.h"
#include "xmit_builder.h"
#include "xmit_file_probe.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OPL_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define OPL_TEST_ASAN 1
#endif

namespace opl {
namespace {

using namespace fixture;

TEST(RecordBounds, BytesBeyondTheRecordArePoisoned) {
#ifndef OPL_TEST_ASAN
    GTEST_SKIP() << "only AddressSanitizer builds poison the record buffer";
#else
    TempDir dir;
    // A record of 300 bytes in two segments, then one of 3 bytes.
    const Bytes first = concat({Bytes{255, 0x80}, Bytes(253, 0xC1), Bytes{49, 0x40}, Bytes(47, 0xC2)});
    const Bytes second = {5, 0xC0, 1, 2, 3};
    const std::string path = dir.file("raw.xmi");
    ASSERT_TRUE(writeFile(path, concat({first, second})));
    const std::unique_ptr<XmitFile> file = XmitFileProbe::openRecords(path);
    ASSERT_NE(file, nullptr);
    XmitFile& f = *file;

    ASSERT_TRUE(f.readRecord().ok());
    ASSERT_EQ(f.recordLength(), 300u);
    EXPECT_EQ(__asan_address_is_poisoned(f.data() + 299), 0);
    EXPECT_EQ(__asan_address_is_poisoned(f.data() + 300), 1);

    ASSERT_TRUE(f.readRecord().ok());
    ASSERT_EQ(f.recordLength(), 3u);
    EXPECT_EQ(f.data()[2], 3);
    EXPECT_EQ(__asan_address_is_poisoned(f.data() + 3), 1);
    EXPECT_EQ(__asan_address_is_poisoned(f.data() + 299), 1);
    EXPECT_EQ(__asan_region_is_poisoned(const_cast<std::uint8_t*>(f.data()), 3), nullptr);

    // The buffer is whole again for the next read, and freeing it is allowed.
    const Status end = f.readRecord();
    ASSERT_TRUE(end.failed());
    EXPECT_FALSE(f.inputFailed());
    EXPECT_EQ(end.message(), "Unexpected end of file");
#endif
}

}  // namespace
}  // namespace opl
