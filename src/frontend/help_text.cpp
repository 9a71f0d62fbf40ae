/*
 * Supplies the help text as one string constant and finds out whether the command line asks for
 * help or the version instead of a run. infoRequest only classifies the arguments: it prints
 * nothing, changes nothing and does not look at the text. A caller has to ask it before acting on
 * the other arguments, because its answer is meant to win over them. Neither part keeps any state.
 */
#include "frontend/help_text.h"

#include <cstring>

namespace opl {

// Adjacent literals are joined into a single string, so each line has to carry its own line end; a
// line without it would run into the next. The pointer is const at namespace scope and would be
// local to this source file if help_text.h, included above, did not declare it extern first.
// Nothing ties the text to the parsing of options, so a changed option, default or format has to
// be changed here by hand.
const char* const HELP_TEXT =
    "\n"
    "Modes:\n"
    "  -s        summary: origin node, user and time; each data set's type, DSN, RECFM, LRECL, BLKSIZE\n"
    "  -l        members of one PDS with ISPF statistics or load-module attributes; the text of a\n"
    "            message data set (-l -file N)\n"
    "  -e        extract a sequential data set, or the members of a PDS (-all or -m NAME...), into files\n"
    "  -c        create a transmitted file (-out) from a folder or files (a PDS) or one file\n"
    "            (a sequential data set): -dsn, -recfm FB|F|VB|V|U, -lrecl, -blksize, -from and\n"
    "            -to NODE.USER, -message FILE, -binary, -trunc, -subst, -nostats, -replace\n"
    "  (none)    a menu: s[ummary], l[ist], e[xtract], q[uit]\n"
    "  -json     with -s or -l: one JSON document instead of the report (see docs/json-listings.md)\n"
    "  -content  with -l: a column with what each member holds (text, ascii, xmit, binary and its\n"
    "            kind, packed, load, empty)\n"
    "\n"
    "Extract types (-type):\n"
    "  text      ASCII lines (EBCDIC translated, optionally stripped, tabs, unix or dos line ends);\n"
    "            for a load library the formatted load-module report\n"
    "  dump      each record in hexadecimal beside its characters, lines of 120 (67 with -lrecl 67):\n"
    "            to look at binary data\n"
    "  tos       binary records as -type ibm, but V unblocked as 4 and U as 2e (not for load libraries)\n"
    "  ibm       binary records in the data set's own format: F as f, V as v/vb/vs/vbs, U as 0\n"
    "            (byte for byte for F and U; not for load libraries)\n"
    "  convert   binary records in the format of -format (for any data set, load libraries too)\n"
    "  delink    load library: each member as an object deck with binder control statements\n"
    "  relink    load library: delink, then the binder obr writes a load module per member\n"
    "  auto      each member as what it holds: text as text, ASCII text and binary (a JPEG, a\n"
    "            transmitted file) byte for byte, packed unpacked, load modules as their report;\n"
    "            -recursive unpacks a transmitted file in a member into a folder beside it\n"
    "\n"
    "Binary formats (-format, for convert; lengths are big-endian):\n"
    "  f         fixed length records, padded with -char to -lrecl bytes\n"
    "  v         variable unblocked records: one block (BDW) per record with its RDW\n"
    "  vb        variable blocked records: RDW records in blocks of at most -blksize bytes\n"
    "  vs        spanned unblocked records: long records cut into segments, one per block\n"
    "  vbs       spanned blocked records: segments in blocks of at most -blksize bytes\n"
    "  0         no record delimiters: the records back to back\n"
    "  2e        2-byte exclusive RDW: a 2-byte length of the data, then the data\n"
    "  2i        2-byte inclusive RDW: a 2-byte length that counts itself, then the data\n"
    "  4         4-byte standard RDW (length, X'0000'), then the data\n"
    "  4s        4-byte spanned RDW: records longer than -blksize in segments\n"
    "\n"
    "Output path (-out):\n"
    "  sequential data set: the file to write; its last part must not be empty or begin with &\n"
    "  PDS: a pattern whose last part is &M (the member name) or &m (in lower case), alone or\n"
    "  followed by a suffix that begins with \".\": out/&M, out/&m.txt, &M.a.b; what comes before\n"
    "  it is a folder, which must exist\n"
    "  &D or &d at the start (and one \"/\" after it) stands for the transmitted file's folder\n"
    "  &e or &E in the suffix (or the file name) is the extension of the content: txt, xmi, jpg ...\n"
    "\n"
    "Files (-e):\n"
    "  a member's file takes its ISPF last-changed time; -notimes keeps the time of writing\n"
    "  -aliases link|symlink  a hard or symbolic link under each alias's name to its member's file\n"
    "\n"
    "Environment:\n"
    "  CODEPAGE_ASCII    ASCII code page of the translation (default 819; 1208: UTF-8)\n"
    "  CODEPAGE_EBCDIC   EBCDIC code page of the translation (default 1047)\n"
    "\n"
    "Examples:\n"
    "  opl -s lib.xmi\n"
    "  opl -e -defaults -all -out 'out/&m.txt' lib.xmi\n"
    "  opl -e -all -type convert -format 4 -lrecl 0 -nostrip -noascii -out 'out/&m.bin' lib.xmi\n"
    "  opl -e -defaults -all -type auto -recursive -out 'out/&m.&e' lib.xmi\n"
    "\n"
    "-defaults answers every question the command line leaves open with its default;\n"
    "-h or --help shows this text, --version the version. See opl(1).\n";

// Compares whole arguments, with case: -H or --help=all is not a request. It does not know which
// arguments are values of other options, so in -out -h the -h counts as a request for help all the
// same.
InfoRequest infoRequest(int argc, char** argv) {
    InfoRequest request = InfoRequest::NONE;
    // argv[0] is the program's name and is skipped; with no further argument the loop does not run
    // and the answer is NONE.
    for (int i = 1; i < argc; ++i) {
        // Help returns at once and so wins over --version in either order.
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) return InfoRequest::HELP_ASKED;
        // The version is only noted, since a later -h still has to win: --version -h gives
        // HELP_ASKED, --version lib.xmi gives VERSION_ASKED.
        if (std::strcmp(argv[i], "--version") == 0) request = InfoRequest::VERSION_ASKED;
    }
    return request;
}

}  // namespace opl
