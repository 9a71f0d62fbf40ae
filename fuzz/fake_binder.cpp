// The binder the extract fuzz target runs relink with. It checks what the program hands
// a binder (the command line, the parameter file, the deck) and ends with a return code
// taken from the deck's number of cards, so that every outcome of a relink is reached:
//   0, 4 relinked; 8, 20 failed (member skipped); 21 abnormal (the extract ends), for one
//   deck in sixteen.
// A broken promise ends with 99, which the target reports as a finding.
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr int BROKEN = 99;

bool readFile(const std::string& path, std::string& content) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) content.append(chunk, n);
    std::fclose(f);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::string(argv[1]).rfind("-@", 0) != 0) return BROKEN;
    std::string parameters;
    if (!readFile(argv[1] + 2, parameters) || parameters.empty() || parameters.back() != '\n') return BROKEN;
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < parameters.size();) {
        const std::size_t end = parameters.find('\n', start);
        lines.push_back(parameters.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() != 2 && lines.size() != 3) return BROKEN;
    if (lines.size() == 3 && lines[0].rfind("-asa -sysprint ", 0) != 0 && lines[0].rfind("-asa -sysprint+ ", 0) != 0)
        return BROKEN;
    if (lines[lines.size() - 2].rfind("-parm ", 0) != 0 || lines[lines.size() - 2].find(" -syslmod ") == std::string::npos)
        return BROKEN;
    // The deck: whole 80-byte cards, at least an END card.
    struct stat deck {};
    if (stat(lines.back().c_str(), &deck) != 0 || !S_ISREG(deck.st_mode) || deck.st_size == 0 || deck.st_size % 80 != 0)
        return BROKEN;
    // The abnormal end stops the extract, so it comes rarely enough for members to follow.
    const long cards = static_cast<long>(deck.st_size / 80);
    if (cards % 16 == 15) return 21;
    static const int CODES[] = {0, 4, 8, 20};
    return CODES[cards % 4];
}
