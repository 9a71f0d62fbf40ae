/*
 * Replaces each -@path argument by the words of the file it names, in the same position, and hands
 * back a new argument vector. Words and vectors go into static stores, so the pointers given out
 * stay valid after the functions return.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "common/standard_streams.h"
#include "frontend/command_line.h"

namespace opl {

namespace {

// Tokens and expanded vectors live until the process ends, like the original argv.
std::deque<std::string>& tokenStore() {
    // A deque leaves its elements in place when it grows at the end, so earlier data() pointers
    // stay good; a vector would move its strings, and with them the characters of short ones.
    static std::deque<std::string> store;
    return store;
}
std::deque<std::vector<char*>>& vectorStore() {
    static std::deque<std::vector<char*>> store;
    return store;
}

bool isWhite(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool isParameterFileArgument(const char* a) { return a[0] == '-' && a[1] == '@' && a[2] != '\0'; }

}  // namespace

int readParameterFile(std::vector<char*>& newArguments, const char* path) {
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) {
        printError("Open failed for \"%s\": %s\n", path, std::strerror(errno));
        return 1;
    }
    std::string token;
    bool quoting = false;
    auto finish = [&] {
        if (token.empty()) return;
        tokenStore().push_back(token);
        newArguments.push_back(tokenStore().back().data());
        token.clear();
    };
    for (int c; (c = std::fgetc(f)) != EOF;) {
        // Quotes only switch the mode and are dropped, so ab"c d"e becomes the single word abc de.
        if (c == '"') quoting = !quoting;
        else if (!quoting && isWhite(c)) finish();
        else token.push_back(static_cast<char>(c));
    }
    finish();
    std::fclose(f);
    return 0;
}

// Words from a file are not expanded again, and argc and argv change only after all files were
// read.
int expandParameterFiles(int& argc, char**& argv) {
    std::vector<char*> expanded;
    expanded.push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        if (isParameterFileArgument(argv[i])) {
            if (readParameterFile(expanded, argv[i] + 2) != 0) return 1;
        } else {
            expanded.push_back(argv[i]);
        }
    }
    // Counted before the closing null pointer is added, as argc does not include it.
    argc = static_cast<int>(expanded.size());
    expanded.push_back(nullptr);
    vectorStore().push_back(std::move(expanded));
    argv = vectorStore().back().data();
    return 0;
}

}  // namespace opl
