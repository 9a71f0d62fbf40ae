#include "binder/module_output.h"

#include <cerrno>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace opl::obr {

Result<std::string> outputPath(const std::string& pattern, const std::string& memberName) {
    if (memberName.empty() || memberName == "." || memberName == ".." ||
        memberName.find_first_of("/\\") != std::string::npos ||
        std::any_of(memberName.begin(), memberName.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        return Result<std::string>::failure(RC_REFUSED, "module name \"" + memberName + "\" cannot name a file");
    std::string lower = memberName;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string path;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '&' && i + 1 < pattern.size() && (pattern[i + 1] == 'M' || pattern[i + 1] == 'm')) {
            path += pattern[i + 1] == 'M' ? memberName : lower;
            ++i;
        } else {
            path.push_back(pattern[i]);
        }
    }
    return path;
}

Result<std::vector<std::uint8_t>> transmittedLoadLibrary(const LoadModule&, const std::string&) {
    return Result<std::vector<std::uint8_t>>::failure(RC_REFUSED, "the load library writer is not built in");
}

Status writeFileWhole(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string temporary = folder + "/.obr-XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) return Status::failure(RC_REFUSED, "cannot create a file in " + folder + ": " + std::strerror(errno));
    temporary = name.data();
    std::size_t done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // The file gets the permissions an ordinary new file would have.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (error == 0 && ::fchmod(fd, 0666 & ~mask) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        std::remove(temporary.c_str());
        return Status::failure(RC_REFUSED, "cannot write " + path + ": " + std::strerror(error));
    }
    return Status::success();
}

}  // namespace opl::obr
