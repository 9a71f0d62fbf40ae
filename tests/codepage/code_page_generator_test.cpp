/*
 * Runs the Python table generator as a child process and compares its output with the sources in
 * the repository, then feeds it altered input and expects it to fail without writing the catalogue
 * source. Those two tests work in fresh temporary directories and are skipped when the shared code
 * page files or python3 are not available. The remaining tests need neither: they check the size
 * of the checked-in source and match the user documentation against the compiled catalogue.
 */
#include "codepage/code_page_catalogue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace opl {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened yields an empty
// string rather than an error, so callers check for empty text where that matters.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes a path a single shell word, since std::system hands the command to a shell. Inside single
// quotes only the quote itself needs care: it closes the string, adds an escaped quote and opens
// it again, so a'b becomes 'a'\''b'.
std::string quoted(const fs::path& path) {
    std::string text = "'";
    for (const char c : path.string()) {
        if (c == '\'') {
            text += "'\\''";
        } else {
            text += c;
        }
    }
    return text + "'";
}

// The checked-in tables are what the generator makes of the published files.
TEST(CodePageGenerator, CheckedInTablesAreUpToDate) {
    const fs::path source = fs::path(OPL_SHARED_DIR) / "codepages";
    if (!fs::is_directory(source)) GTEST_SKIP() << source << " is not available";
    if (std::system("python3 -c '' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not available";

    const fs::path repo(OPL_SOURCE_DIR);
    // mkdtemp overwrites the X characters in place, so this must be a writable array, and the path
    // is built from it after the call.
    char pattern[] = "/tmp/opl-codepage-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path out(pattern);
    const std::string command = "python3 " + quoted(repo / "tools" / "gen_code_page_tables.py") +
                                " --source " + quoted(source) + " --output " + quoted(out);
    const int status = std::system(command.c_str());
    // Not an ASSERT, because that would return at once and leave the temporary directory behind.
    EXPECT_EQ(status, 0) << command;
    if (status == 0) {
        for (const char* name : {"code_page_tables.cpp", "default_tables.cpp"}) {
            const std::string generated = readFile(out / name);
            // Two unreadable files would both read as empty and compare equal, so emptiness is
            // ruled out first.
            EXPECT_FALSE(generated.empty()) << name;
            EXPECT_TRUE(generated == readFile(repo / "src" / "codepage" / name))
                << name << " differs from a fresh run of the generator";
        }
    }
    // With an error code remove_all does not throw for file system errors, so a failed cleanup
    // does not fail the test.
    std::error_code ignored;
    fs::remove_all(out, ignored);
}

// The generator refuses input that does not fit the catalogue rather than
// producing tables from it.
TEST(CodePageGenerator, RefusesInputThatDoesNotFitTheCatalogue) {
    const fs::path source = fs::path(OPL_SHARED_DIR) / "codepages";
    if (!fs::is_directory(source)) GTEST_SKIP() << source << " is not available";
    if (std::system("python3 -c '' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not available";

    struct Case {
        const char* what;
        const char* file;      // file to write into the copy, or to remove when text is nullptr
        const char* text;
    };
    // One line per byte mapping it to the code point of the same value, for example "41 0041" and
    // a newline. Each line is exactly 8 characters long, which the shortened table below relies
    // on.
    const std::string bytes = [] {
        std::string lines;
        char line[16];
        for (int b = 0; b < 256; ++b) {
            std::snprintf(line, sizeof line, "%02X %04X\n", b, b);
            lines += line;
        }
        return lines;
    }();
    const std::string wrongName = "# 37 EBCDIC EBCDIC USA source: test\n" + bytes;
    const std::string wrongKind = "# 819 EBCDIC ISO Latin-1 Western European source: test\n" + bytes;
    const std::string tableless = "# 907 ASCII ASCII APL source: test\n" + bytes;
    // Dropping the last 8 characters removes the whole line for X'FF' and leaves 255 complete
    // lines.
    const std::string shortTable = "# 819 ASCII ISO Latin-1 Western European source: test\n" +
                                   bytes.substr(0, bytes.size() - 8);
    const Case cases[] = {
        {"name differs from the catalogue", "cp37.txt", wrongName.c_str()},
        {"kind differs from the catalogue", "cp819.txt", wrongKind.c_str()},
        {"a row without a published table gets one", "cp907.txt", tableless.c_str()},
        {"a table has 255 lines", "cp819.txt", shortTable.c_str()},
        {"a table is missing", "cp1047.txt", nullptr},
    };
    const fs::path generator = fs::path(OPL_SOURCE_DIR) / "tools" / "gen_code_page_tables.py";
    for (const Case& c : cases) {
        // Each case starts from a fresh copy of the source files, so a single file departs from
        // what the generator accepts and the failure can be put down to it.
        char pattern[] = "/tmp/opl-codepage-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        const fs::path work(pattern);
        fs::create_directory(work / "in");
        fs::create_directory(work / "out");
        for (const auto& file : fs::directory_iterator(source)) {
            if (file.path().extension() == ".txt") fs::copy_file(file.path(), work / "in" / file.path().filename());
        }
        if (c.text == nullptr) {
            fs::remove(work / "in" / c.file);
        } else {
            // The temporary stream is destroyed at the end of the statement, which flushes and
            // closes the file before the generator reads it.
            std::ofstream(work / "in" / c.file, std::ios::binary | std::ios::trunc) << c.text;
        }
        const std::string command = "python3 " + quoted(generator) + " --source " + quoted(work / "in") +
                                    " --output " + quoted(work / "out") + " 2>/dev/null";
        EXPECT_NE(std::system(command.c_str()), 0) << c.what;
        EXPECT_FALSE(fs::exists(work / "out" / "code_page_tables.cpp")) << c.what;
        std::error_code ignored;
        fs::remove_all(work, ignored);
    }
}

// Size limit for the checked-in catalogue source.
TEST(CodePageGenerator, GeneratedSourceStaysCompact) {
    const fs::path file = fs::path(OPL_SOURCE_DIR) / "src" / "codepage" / "code_page_tables.cpp";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_LT(fs::file_size(file), 1024u * 1024u);
}

// The user documentation lists every row with its availability.
TEST(CodePageGenerator, DocumentationListsEveryRow) {
    const std::string doc = readFile(fs::path(OPL_SOURCE_DIR) / "docs" / "code-pages.md");
    ASSERT_FALSE(doc.empty());
    for (const CodePageEntry& entry : codePageCatalogue()) {
        // The leading newline ties the match to the start of a line, so the number cannot match in
        // the middle of another table row.
        const std::string start = "\n| " + std::to_string(entry.number) + " | " +
                                  (entry.kind == CODE_PAGE_ASCII ? "ASCII" : "EBCDIC") + " | " +
                                  entry.name + " | ";
        const std::size_t at = doc.find(start);
        ASSERT_NE(at, std::string::npos) << "no line for " << entry.number;
        // Takes the rest of the line after the matched start. The search for its end begins at at
        // + 1 to step over the leading newline. With at 100, a start of 40 characters and the next
        // newline at 160, this is 20 characters from 140.
        const std::string status = doc.substr(at + start.size(), doc.find('\n', at + 1) - at - start.size());
        // Tests for a prefix: searching backwards from position 0 can match only there, so "not
        // available" does not count as available.
        const bool available = status.rfind("available", 0) == 0;
        EXPECT_EQ(available, entry.toUnicode != nullptr) << entry.number << ": " << status;
    }
}

}  // namespace
}  // namespace opl
