#include "frontend/alias_links.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/signal_removal.h"
#include "codepage/utf8_text.h"
#include "codepage/active_code_pages.h"
#include "common/standard_streams.h"
#include "extract/output_naming.h"
#include "xmit/member_index.h"

namespace opl {

namespace {

// The alias's name as the extract names members: up to the first blank, translated.
std::string displayName(const ActiveCodePages& pages, const MemberEntry& entry) {
    std::string name;
    for (std::size_t n = 0; n < 8 && entry.name()[n] > 0x40; ++n)
        name.push_back(static_cast<char>(pages.toAscii(entry.name()[n])));
    return reportText(pages, name);
}

// A failed link, rename or name: the system's text for `error`.
Status linkFailure(int error) { return Status::failure(RC_REFUSED, std::strerror(error)); }

// Makes the link at `path`: 0, or the errno of the failure.
int linkError(std::uint32_t mode, const std::string& target, const std::string& path) {
    const bool made = mode == ALIAS_SYMBOLIC_LINK
                          ? ::symlink(std::string(lastComponent(target)).c_str(), path.c_str()) == 0
                          : ::link(target.c_str(), path.c_str()) == 0;
    return made ? 0 : errno;
}

// The link at `path`, or the system's text when it cannot be made.
Status makeLink(std::uint32_t mode, const std::string& target, const std::string& path) {
    const int error = linkError(mode, target, path);
    return error == 0 ? Status::success() : linkFailure(error);
}

// A name that holds a file or a link is replaced in one step: the link is made under a
// hidden name beside it (removed by a signal that ends the program) and renamed over the
// name, so the name shows the old file or the link, never nothing.
Status replaceWithLink(std::uint32_t mode, const std::string& target, const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string hidden = folder + "." + base + "." + std::to_string(::getpid()) + "-" +
                                   std::to_string(attempt) + ".tmp";
        int slot = NO_SLOT;
        if (!beginKeptName(hidden, slot)) return linkFailure(EINTR);
        const int error = linkError(mode, target, hidden);
        endKeptName();
        if (error != 0) {
            releaseRemovalOnSignal(slot);
            if (error == EEXIST) continue;
            return linkFailure(error);
        }
        if (::rename(hidden.c_str(), path.c_str()) != 0) {
            const int renameError = errno;
            ::unlink(hidden.c_str());
            releaseRemovalOnSignal(slot);
            return linkFailure(renameError);
        }
        releaseRemovalOnSignal(slot);
        return Status::success();
    }
    return linkFailure(EEXIST);
}

}  // namespace

ReturnCode linkAliases(const XmitFile& file, const ExtractRequest& request, std::uint32_t mode,
                       const ExistingNameAnswer& answerExisting, LinkCounts& counts, bool& stopped) {
    stopped = false;
    if (request.fileName == nullptr || request.memberIndex < 0 || request.dataSetNumber == 0 ||
        request.dataSetNumber > file.dataSets().size())
        return RC_OK;
    const DataSetEntry& dataSet = file.dataSets()[request.dataSetNumber - 1];
    if (static_cast<std::size_t>(request.memberIndex) >= dataSet.directory.size()) return RC_OK;
    const MemberEntry& main = dataSet.directory[static_cast<std::size_t>(request.memberIndex)];
    if (main.isAlias() || !dataSet.hasAliases) return RC_OK;

    // The main file's path is prefix + name + suffix; an alias's is the same with its name.
    const std::string mainPath = request.fileName;
    Result<MemberPattern> parsed = parseMemberPattern(expandDirectoryPrefix(request.outputPath, file));
    if (parsed.failed()) return RC_OK;
    const MemberPattern& pattern = parsed.value();
    const std::string mainName = memberTargetPath("", request.memberName, pattern.nameCase, "");
    if (mainPath.size() < pattern.prefixLength + mainName.size()) return RC_OK;
    const std::string prefix = mainPath.substr(0, pattern.prefixLength);
    const std::string suffix = mainPath.substr(pattern.prefixLength + mainName.size());

    ReturnCode result = RC_OK;
    const MemberIndex index(dataSet.directory);
    for (const std::uint32_t i : index.aliasEntries(entryTtr(main))) {
        const std::string name = displayName(file.codePages(), dataSet.directory[i]);
        if (!isUsableMemberFileName(name.c_str())) continue;
        const std::string path = memberTargetPath(prefix, name.c_str(), pattern.nameCase, suffix);
        if (path == mainPath) continue;
        const OutputTarget target = examineOutputTarget(path, file, request.traceLevel);
        struct stat own {};
        const bool present = ::lstat(path.c_str(), &own) == 0;
        if (target == OutputTarget::transmittedFile) {
            printReport("%s: %s\n", path.c_str(), TARGET_IS_TRANSMITTED_FILE);
            ++counts.skipped;
            continue;
        }
        if (present) {
            const ExtractAction answer = answerExisting(path.c_str());
            if (answer == stop) {
                stopped = true;
                return result > RC_REFUSED ? result : RC_REFUSED;
            }
            if (answer == skip) {
                ++counts.skipped;
                continue;
            }
            // A folder, device, FIFO or socket under the name is never replaced.
            if (!S_ISREG(own.st_mode) && !S_ISLNK(own.st_mode)) {
                printError("%s: LINK error: %s\n", path.c_str(),
                           S_ISDIR(own.st_mode) ? std::strerror(EISDIR) : "Not a regular file, not replaced");
                result = RC_REFUSED;
                continue;
            }
        }
        if (const Status linked = present ? replaceWithLink(mode, mainPath, path) : makeLink(mode, mainPath, path);
            linked.failed()) {
            printError("%s: LINK error: %s\n", path.c_str(), linked.message().c_str());
            result = RC_REFUSED;
            continue;
        }
        printReport("%s %s as a link to %s\n", path.c_str(), present ? "replaced" : "created", mainPath.c_str());
        ++(present ? counts.replaced : counts.created);
    }
    return result;
}

}  // namespace opl
