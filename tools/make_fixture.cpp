// Writes the sample transmitted files of examples/ with the fixture builder.
// Usage: make_fixture <name> <output-file> | make_fixture --all <directory>
#include <cstdio>
#include <cstring>
#include <string>

#include "demo_samples.h"

// Exit status tells the outcomes apart: 0 when the writing succeeded, 1 when a write failed, 2
// when the arguments matched nothing.
int main(int argc, char** argv) {
    using namespace opl::fixture;
    if (argc == 3 && std::strcmp(argv[1], "--all") == 0) {
        for (const DemoSample& s : demoSamples()) {
            const std::string path = std::string(argv[2]) + "/" + s.fileName;
            // The first failure ends the run, so samples later in the list are not attempted and
            // earlier files stay.
            if (!writeFile(path, s.make())) {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                return 1;
            }
        }
        return 0;
    }
    if (argc == 3) {
        // An unknown name matches no sample and falls through to the usage text, which lists the
        // valid names.
        for (const DemoSample& s : demoSamples())
            if (s.name == argv[1]) return writeFile(argv[2], s.make()) ? 0 : 1;
    }
    std::fprintf(stderr, "usage: make_fixture <name> <output-file> | make_fixture --all <directory>\nnames:");
    for (const DemoSample& s : demoSamples()) std::fprintf(stderr, " %s", s.name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
}
