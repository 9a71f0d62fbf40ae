// Writes a PDS of many small members for the member-count benchmark (bench/members.sh):
//
//   make_many_members <path> <members>   RECFM FB, LRECL 80, BLKSIZE 3120; every member
//                                        10 records in one block, with ISPF statistics;
//                                        every tenth member has an alias
//
// Members differ only in name and text, so the time per member of two such files
// compares the cost of finding members in directories of different sizes.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pds_builder.h"
#include "xmit_builder.h"

int main(int argc, char** argv) {
    using namespace opl::fixture;
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_many_members <path> <members>\n");
        return 2;
    }
    const std::size_t count = std::strtoul(argv[2], nullptr, 10);
    PdsSpec pds = pdsSpec("BENCH.MEMBERS", RECFM_F | RECFM_B, 80, 3120);
    pds.members.reserve(count);
    for (std::size_t m = 0; m < count; ++m) {
        char name[24];
        std::snprintf(name, sizeof name, "M%07zu", m);
        std::vector<std::string> lines;
        for (int r = 0; r < 10; ++r) lines.push_back(std::string(name) + " LINE " + std::to_string(r));
        PdsMember member = textMember(name, lines, IspfStats{});
        if (m % 10 == 0) {
            std::snprintf(name, sizeof name, "A%07zu", m);
            member.aliases = {{name}};
        }
        pds.members.push_back(std::move(member));
    }
    if (!writeFile(argv[1], buildPdsXmit(pds))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
