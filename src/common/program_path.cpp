#include "common/program_path.h"

#include <cstdlib>
#include <unistd.h>

namespace opl {

namespace {

// The first PATH element (non-empty strings between colons) that holds an executable
// named `argument`; empty when there is none or PATH is not set.
std::string searchPath(const std::string& argument) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return {};
    const std::string elements = path;
    std::size_t start = 0;
    while (start <= elements.size()) {
        std::size_t end = elements.find(':', start);
        if (end == std::string::npos) end = elements.size();
        if (end > start) {
            std::string candidate = elements.substr(start, end - start);
            if (candidate.back() != '/') candidate += '/';
            candidate += argument;
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return {};
}

// Copies `candidate` after `base` component by component (each component ends with its
// "/"), dropping "./" and letting "../" remove the last component already copied. A
// "../" that would climb above the root leaves the candidate as it was. A "." or ".."
// at the very end is not a directory step and is copied as it is.
bool normalise(std::string& result, const std::string& candidate) {
    std::size_t start = 0;
    while (start < candidate.size()) {
        std::size_t end = candidate.find('/', start);
        end = end == std::string::npos ? candidate.size() : end + 1;
        const std::string_view component(candidate.data() + start, end - start);
        start = end;
        if (component == "./") continue;
        if (component == "../") {
            // result ends with "/"; its last component starts after the "/" before that.
            if (result.size() < 3) return false;
            const std::size_t previous = result.rfind('/', result.size() - 2);
            if (previous == std::string::npos) return false;
            result.resize(previous + 1);
            continue;
        }
        result += component;
    }
    return true;
}

}  // namespace

std::string findProgramPath(const std::string& argument) {
    std::string candidate = argument;
    if (argument.find('/') == std::string::npos) {
        candidate = searchPath(argument);
        if (candidate.empty()) return argument;
    }
    std::string result;
    if (candidate[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) == nullptr) return candidate;
        result = cwd;
        if (result.empty() || result.back() != '/') result += '/';
    }
    if (!normalise(result, candidate)) return candidate;
    return result;
}

std::string binderPathFor(const std::string& programPath) {
    const std::size_t slash = programPath.rfind('/');
    if (slash == std::string::npos) return "obr";
    return programPath.substr(0, slash + 1) + "obr";
}

}  // namespace opl
