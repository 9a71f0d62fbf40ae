// The floor of writing many files: reads a ustar archive and writes each regular file in
// it to a folder with one openat, one write and one close, on 1 or more threads, nothing
// else (no owners, times or permissions set, no folders made). bench/run.sh times it
// beside the extract that wrote the same files.
//
//   write_floor <threads> <archive.tar> <folder>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t BLOCK = 512;

struct Entry {
    std::string name;
    std::uint64_t offset;  // of the data in the archive
    std::uint64_t size;
};

std::uint64_t octal(const char* field, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width && field[i] >= '0' && field[i] <= '7'; ++i) value = value * 8 + (field[i] - '0');
    return value;
}

bool readAt(int fd, void* into, std::size_t length, std::uint64_t offset) {
    auto* p = static_cast<char*>(into);
    while (length > 0) {
        const ssize_t n = ::pread(fd, p, length, static_cast<off_t>(offset));
        if (n <= 0) return false;
        p += n;
        length -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// The regular files of the archive, in its order; folders and other entries are skipped.
bool listEntries(int fd, std::vector<Entry>& entries) {
    char header[BLOCK];
    std::uint64_t at = 0;
    while (readAt(fd, header, BLOCK, at)) {
        if (header[0] == '\0') return true;  // the end blocks
        if (std::memcmp(header + 257, "ustar", 5) != 0) {
            std::fprintf(stderr, "write_floor: not a ustar archive\n");
            return false;
        }
        const std::uint64_t size = octal(header + 124, 12);
        std::string name(header, strnlen(header, 100));
        if (header[345] != '\0') name = std::string(header + 345, strnlen(header + 345, 155)) + "/" + name;
        if (name.rfind("./", 0) == 0) name.erase(0, 2);
        const char type = header[156];
        if ((type == '0' || type == '\0') && !name.empty()) entries.push_back({name, at + BLOCK, size});
        at += BLOCK + (size + BLOCK - 1) / BLOCK * BLOCK;
    }
    std::fprintf(stderr, "write_floor: the archive ends without its end blocks\n");
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: write_floor <threads> <archive.tar> <folder>\n");
        return 2;
    }
    const int threads = std::atoi(argv[1]);
    const int archive = ::open(argv[2], O_RDONLY | O_CLOEXEC);
    const int folder = ::open(argv[3], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (threads < 1 || archive < 0 || folder < 0) {
        std::perror("write_floor");
        return 2;
    }
    std::vector<Entry> entries;
    if (!listEntries(archive, entries)) return 1;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        std::vector<char> buffer;
        for (std::size_t i; (i = next.fetch_add(1)) < entries.size();) {
            const Entry& e = entries[i];
            if (buffer.size() < e.size) buffer.resize(e.size);
            if (!readAt(archive, buffer.data(), e.size, e.offset)) {
                failed = true;
                return;
            }
            const int fd = ::openat(folder, e.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 || ::write(fd, buffer.data(), e.size) != static_cast<ssize_t>(e.size) || ::close(fd) != 0) {
                std::perror(e.name.c_str());
                failed = true;
                return;
            }
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    return failed ? 1 : 0;
}
