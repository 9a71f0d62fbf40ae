/*
 * Turns the argument vector into a RunOptions, and goes on after most mistakes so that one run can
 * report several. parseCommandLine expands parameter files, marks options as not given, sets up
 * the code pages and hands over to Parser::run, which walks the arguments and then checks how they
 * combine. The option handlers share the cursor i_ and move it over the values they take. Many
 * options are stored as pointers into argv, so argv has to outlive them. A mistake found in the
 * walk ends in the usage text and a return of 1.
 */
#include "frontend/command_line.h"

#include <cstdio>
#include <cstring>

#include "codepage/translation_setup.h"
#include "codepage/utf8_text.h"
#include "codepage/active_code_pages.h"
#include "common/extract_types.h"
#include "common/standard_streams.h"
#include "common/string_format.h"

namespace opl {

const char* const USAGE_TEXT =
    "Usage: opl [-@<parameter-file-name>] [-trtab <file-name>]\n"
    "           [-s|-l|-e] [-out <target-path>] [-file <file-number>]\n"
    "           [-type {text|dump|tos|ibm|convert|delink|relink}]\n"
    "           [-sysprint <path>|-nosysprint] [-bindparm {nomap|map|xref|<binder-parm>}]\n"
    "           [-format {f|v|vb|vs|vbs|0|2e|2i|4|4s}] [-[no]replace]\n"
    "           [-lrecl <lrecl>] [-blksize <blksize>] [-tabs {0|4|8}]\n"
    "           [-char <xx>] [-[no]strip] [-[no]ascii] [-[no]trunc] [-dos|-unix]\n"
    "           [-all|-m <member-names>] <file-name>\n"
    "       opl -c -out <file-name> [-dsn <data-set-name>] [-recfm {FB|F|VB|V|U}]\n"
    "           [-lrecl <lrecl>] [-blksize <blksize>] [-from <node.user>] [-to <node.user>]\n"
    "           [-message <file-name>] [-binary] [-trunc] [-subst] [-nostats] [-replace]\n"
    "           <folder>|<file-name>...\n";

bool isValidMemberName(const ActiveCodePages& pages, const char* name) { return isValidMemberText(pages, name, false); }

// A name as -m takes it: * and % may stand at any position, the first included.
bool isValidMemberSelection(const ActiveCodePages& pages, const char* name) {
    return isValidMemberText(pages, name, true);
}

// The rule behind both checks: one to eight characters after conversion, made of letters of either
// case, digits and the characters the active table gives for X'5B', X'7B', X'7C' and X'C0'. A
// digit or the X'C0' character may not come first, so A1 passes and 1A does not.
bool isValidMemberText(const ActiveCodePages& pages, const char* typed, bool wildcards) {
    const std::string single = typedMemberName(pages, typed);
    const char* name = single.c_str();
    const std::size_t n = single.size();
    if (n < 1 || n > 8) return false;
    // These characters differ between code pages, so they are compared through the active table
    // and not with fixed ASCII literals.
    const auto national = [&pages](std::uint8_t e) { return pages.toAscii(e); };
    const auto first = static_cast<std::uint8_t>(name[0]);
    if ((first >= '0' && first <= '9') || first == national(0xC0)) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<std::uint8_t>(name[i]);
        if (c <= 0x20) return false;
        const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (wildcards && (c == '*' || c == '%')) continue;
        if (!alnum && c != national(0x5B) && c != national(0x7B) && c != national(0x7C) && c != national(0xC0))
            return false;
    }
    return true;
}

namespace {

// Unsigned decimal with nothing after the digits; false when not a number or too large.
bool parseDecimal(const char* text, unsigned long long limit, unsigned long long& value) {
    // Without this test an empty value would skip the loop and count as 0.
    if (*text == '\0') return false;
    value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + static_cast<unsigned>(*p - '0');
        // Checking after each digit keeps value from wrapping: it was at most limit before the
        // multiplication, and the limits used here fit in 32 bits. With limit 32767, the text
        // 32768 is refused when 3276 becomes 32768.
        if (value > limit) return false;
    }
    return true;
}

class Parser {
public:
    Parser(int argc, char** argv, RunOptions& o) : argc_(argc), argv_(argv), o_(o) {}

    // Walks the arguments first and tests combinations afterwards, because an option may stand
    // before the one it needs, such as -json before -l. Returns 0, or 1 after the usage text.
    int run() {
        // Every path of -c is an input, wherever -c stands.
        for (int k = 1; k < argc_; ++k)
            if (std::strcmp(argv_[k], "-c") == 0) creating_ = true;
        // The cursor is a member because the handlers move it: an option that takes a value leaves
        // i_ on that value, and the increment here steps past it.
        for (i_ = 1; i_ < argc_; ++i_) {
            const char* a = argv_[i_];
            if (a[0] != '-' && creating_) {
                o_.createInputs.push_back(a);
                continue;
            }
            if (a[0] != '-') {
                if (o_.fileName == nullptr) {
                    o_.fileName = a;
                    continue;
                }
                // Once -e has been seen, a second path ends the walk and the arguments after it
                // are not examined. In other modes it is an error and the walk goes on.
                if (o_.runMode == RUN_EXTRACT) break;
                error("Invalid command line argument: %s\n", a);
                continue;
            }
            option(a);
        }
        if (o_.json && o_.runMode != RUN_SUMMARY && o_.runMode != RUN_LIST) {
            writeError("The -json option needs -s or -l!\n");
            failed_ = true;
        }
        // The message names the first option that matches in the order tested here, not in the
        // order typed. The type check for -recursive is reached only under -e, and it also refuses
        // a command without -type, whose extractType is still -1.
        const char* extractOnly = o_.noTimes ? "-notimes" : o_.recursive ? "-recursive" : o_.aliasLinks != 0 ? "-aliases" : nullptr;
        if (extractOnly != nullptr && o_.runMode != RUN_EXTRACT) error("The %s option needs -e!\n", extractOnly);
        else if (o_.recursive && o_.extractType != static_cast<std::int32_t>(EXTRACT_AUTO)) error("The -recursive option needs -type auto!\n");
        if (o_.content && o_.runMode != RUN_LIST) {
            writeError("The -content option needs -l!\n");
            failed_ = true;
        }
        if (!creating_) {
            const char* createOnly = o_.dataSetName ? "-dsn" : o_.recordFormat ? "-recfm" : o_.fromAddress ? "-from"
                                     : o_.toAddress ? "-to" : o_.messagePath ? "-message" : o_.binary ? "-binary"
                                     : o_.substitute ? "-subst" : o_.noStatistics ? "-nostats" : nullptr;
            if (createOnly != nullptr) error("The %s option needs -c!\n", createOnly);
        }
        // A missing input or -out is reported only when nothing failed before, since an earlier
        // mistake may be the reason that the path was not taken up.
        if (creating_ && !failed_ && o_.createInputs.empty()) {
            writeError("No file or folder to transmit specified.\n");
            failed_ = true;
        } else if (creating_ && !failed_ && o_.outputPath == nullptr) {
            writeError("The -c option needs -out!\n");
            failed_ = true;
        }
        if (!failed_ && !creating_ && o_.fileName == nullptr) {
            writeError("No TSO TRANSMIT file name specified.\n");
            failed_ = true;
        }
        if (failed_) {
            writeError(USAGE_TEXT);
            return 1;
        }
        return 0;
    }

    void markFailed() { failed_ = true; }

private:
    void error(const char* format, const char* value = "") {
        printError(format, value);
        failed_ = true;
    }

    // The value of an option with a value, or null after writing the Missing message.
    const char* value(const char* missing) {
        // An argument that starts with - is taken for an option and not for a value, so -lrecl -5
        // gets the Missing message, not the Invalid one.
        if (i_ + 1 < argc_ && argv_[i_ + 1][0] != '-') return argv_[++i_];
        error(missing);
        if (i_ + 1 < argc_) ++i_;  // a missing value also passes over the next argument
        return nullptr;
    }

    void option(const char* a) {
        auto is = [a](const char* name) { return std::strcmp(a, name) == 0; };
        if (is("-iotrace")) {
            if (const char* v = value("Missing -iotrace option value!\n")) {
                unsigned long long n;
                if (parseDecimal(v, 0xFFFFFFFFull, n)) o_.ioTraceLevel = static_cast<std::uint32_t>(n);
                else error("Invalid -iotrace option: %s\n", v);
            }
        } else if (is("-s") || is("-l") || is("-e") || is("-c")) {
            if (o_.runMode != RUN_INTERACTIVE) error("Multiple -s, -l or -x options!\n");
            else o_.runMode = is("-s") ? RUN_SUMMARY : is("-l") ? RUN_LIST : is("-e") ? RUN_EXTRACT : RUN_CREATE;
        } else if (is("-dsn")) {
            textValue(o_.dataSetName != nullptr, "Multiple -dsn options!\n", "Missing -dsn option value!\n", o_.dataSetName);
        } else if (is("-recfm")) {
            static const char* const formats[] = {"FB", "F", "VB", "V", "U", "fb", "f", "vb", "v", "u"};
            static const char* const canonical[] = {"FB", "F", "VB", "V", "U"};
            // Both spellings lead to the same constants: vb is index 7, and 7 % 5 = 2 gives VB.
            // Mixed case such as Vb matches nothing and is refused.
            choice(o_.recordFormat != nullptr, "Multiple -recfm options!\n", "Missing -recfm option value!\n",
                   "Invalid -recfm option: %s\n", formats, 10, [&](int k) { o_.recordFormat = canonical[k % 5]; });
        } else if (is("-from")) {
            textValue(o_.fromAddress != nullptr, "Multiple -from options!\n", "Missing -from option value!\n", o_.fromAddress);
        } else if (is("-to")) {
            textValue(o_.toAddress != nullptr, "Multiple -to options!\n", "Missing -to option value!\n", o_.toAddress);
        } else if (is("-message")) {
            textValue(o_.messagePath != nullptr, "Multiple -message options!\n", "Missing -message option value!\n",
                      o_.messagePath);
        } else if (is("-binary") || is("-subst") || is("-nostats")) {
            bool& field = is("-binary") ? o_.binary : is("-subst") ? o_.substitute : o_.noStatistics;
            if (field) error("Multiple %s options!\n", a);
            else field = true;
        } else if (is("-all")) {
            // memberCount is -1 for no choice, 0 for -all and the number of names for -m, so this
            // one field catches a repeat as well as a mix of the two.
            if (o_.memberCount != -1) error("Multiple -all or -m options!\n");
            else o_.memberCount = 0;
        } else if (is("-m")) {
            memberList();
        } else if (is("-type")) {
            static const char* const types[] = {"text", "dump", "tos", "ibm", "convert", "delink", "relink", "auto"};
            // The index of the word is stored as the extract type itself, so the order of types
            // has to agree with the type constants; run() compares the result with EXTRACT_AUTO.
            choice(o_.extractType != -1, "Multiple -type options!\n", "Missing -type option value!\n",
                   "Invalid -type option: %s\n", types, 8, [&](int k) { o_.extractType = k; });
        } else if (is("-format")) {
            static const char* const formats[] = {"f", "v", "vb", "vs", "vbs", "0", "2e", "2i", "4", "4s",
                                                  "F", "V", "VB", "VS", "VBS", "0", "2E", "2I", "4", "4S"};
            // The second ten entries repeat the first ten in upper case: VBS is index 14 and is
            // stored as 4, which is also what defaultFormatIndex returns for that format.
            choice(o_.formatIndex != -1, "Multiple -format options!\n", "Missing -format option value!\n",
                   "Invalid -format option: %s\n", formats, 20, [&](int k) { o_.formatIndex = k % 10; });
        } else if (is("-out")) {
            textValue(o_.outputPath != nullptr, "Multiple -out options!\n", "Missing -out option value!\n",
                      o_.outputPath);
        } else if (is("-sysprint")) {
            // Both options set the same mark, which rules out a repeat or a mix. What tells them
            // apart is that -sysprint also stores a path.
            const bool seen = o_.sysprintGiven != 0;
            if (textValue(seen, "Multiple -sysprint or -nosysprint options!\n", "Missing -sysprint option value!\n",
                          o_.sysprintPath))
                o_.sysprintGiven = 1;
        } else if (is("-nosysprint")) {
            if (o_.sysprintGiven != 0) error("Multiple -sysprint or -nosysprint options!\n");
            else o_.sysprintGiven = 1;
        } else if (is("-bindparm")) {
            // The three words keep their meaning; anything else is a binder PARM list,
            // passed on as it is. It goes into one word of the binder's parameter file,
            // so it may hold no blank or control character.
            static const char* const words[] = {"nomap", "map", "xref"};
            static const char* const parms[] = {"NOMAP", "MAP", "MAP,XREF"};
            const char* v = nullptr;
            if (textValue(o_.bindParm != nullptr, "Multiple -bindparm options!\n", "Missing -bindparm option value!\n", v)) {
                o_.bindParm = v;
                for (int k = 0; k < 3; ++k)
                    if (std::strcmp(v, words[k]) == 0) o_.bindParm = parms[k];
                // The cast matters where char is signed: bytes from X'80' up would compare as
                // negative and be refused as control characters.
                for (const char* p = v; *p != '\0'; ++p)
                    if (static_cast<unsigned char>(*p) <= 0x20 || *p == 0x7F) {
                        o_.bindParm = nullptr;
                        error("Invalid -bindparm option: %s\n", v);
                        break;
                    }
            }
        } else if (is("-file")) {
            number(o_.dataSetNumber != 0, "Multiple -file options!\n", "Missing -file option value!\n",
                   "Invalid -file option: %s\n", 1, 0xFFFFFFFFull,
                   [&](unsigned long long n) { o_.dataSetNumber = static_cast<std::uint32_t>(n); });
        } else if (is("-lrecl")) {
            // 0 can be given here, so the mark for not given is -1. For -file and -blksize the
            // mark is 0, and their smallest value is therefore 1.
            number(o_.lrecl != -1, "Multiple -lrecl options!\n", "Missing -lrecl option value!\n",
                   "Invalid -lrecl option: %s\n", 0, 16777211,
                   [&](unsigned long long n) { o_.lrecl = static_cast<std::int32_t>(n); });
        } else if (is("-blksize")) {
            number(o_.blksize != 0, "Multiple -blksize options!\n", "Missing -blksize option value!\n",
                   "Invalid -blksize option: %s\n", 1, 32767,
                   [&](unsigned long long n) { o_.blksize = static_cast<std::uint32_t>(n); });
        } else if (is("-tabs")) {
            if (o_.tabs != -1) {
                error("Multiple -tabs options!\n");
            } else if (const char* v = value("Missing -tabs option value!\n")) {
                // The second character must end the string, so 40 and 08 are refused. The digit's
                // value is stored, 8 for -tabs 8.
                if ((v[0] == '0' || v[0] == '4' || v[0] == '8') && v[1] == '\0') o_.tabs = v[0] - '0';
                else error("Invalid -tabs option: %s\n", v);
            }
        } else if (is("-char")) {
            if (o_.padChar != -1) {
                error("Multiple -char options!\n");
            } else if (const char* v = value("Missing -char option value!\n")) {
                if (const std::optional<std::uint8_t> pad = parseHexByte(v)) o_.padChar = *pad;
                else error("Invalid -char option: %s\n", v);
            }
        } else if (is("-replace") || is("-noreplace")) {
            if (o_.replaceMode != 0) error("Multiple -replace or -noreplace options!\n");
            else o_.replaceMode = is("-replace") ? 2 : 1;
        } else if (is("-strip") || is("-nostrip")) {
            flag(o_.strip, is("-strip"), "Multiple -strip or -nostrip options!\n");
        } else if (is("-trunc") || is("-notrunc")) {
            flag(o_.trunc, is("-trunc"), "Multiple -trunc or -notrunc options!\n");
        } else if (is("-ascii") || is("-noascii")) {
            flag(o_.ascii, is("-ascii"), "Multiple -ascii or -noascii options!\n");
        } else if (is("-dos") || is("-unix")) {
            if (o_.lineEnd != 0) error("Multiple -dos or -unix options!\n");
            else o_.lineEnd = is("-dos") ? 3 : 2;
        } else if (is("-json")) {
            if (o_.json) error("Multiple -json options!\n");
            else o_.json = true;
        } else if (is("-notimes") || is("-recursive")) {
            bool& field = is("-notimes") ? o_.noTimes : o_.recursive;
            if (field) error("Multiple %s options!\n", a);
            else field = true;
        } else if (is("-aliases")) {
            static const char* const kinds[] = {"link", "symlink"};
            // Adding 1 keeps 0 free as the mark for not given: link is stored as 1 and symlink as
            // 2, the values of ALIAS_HARD_LINK and ALIAS_SYMBOLIC_LINK.
            choice(o_.aliasLinks != 0, "Multiple -aliases options!\n", "Missing -aliases option value!\n",
                   "Invalid -aliases option: %s\n", kinds, 2, [&](int k) { o_.aliasLinks = static_cast<std::uint32_t>(k + 1); });
        } else if (is("-content")) {
            if (o_.content) error("Multiple -content options!\n");
            else o_.content = true;
        } else if (is("-defaults")) {
            if (o_.useDefaults) error("Multiple -defaults options!\n");
            else o_.useDefaults = true;
        } else {
            error("Invalid command line argument: %s\n", a);
        }
    }

    // The field has three states: -1 until one option of the pair is seen, then 1 or 0. Giving the
    // same option twice is refused just like giving both.
    void flag(std::int32_t& field, bool on, const char* multiple) {
        if (field != -1) error(multiple);
        else field = on ? 1 : 0;
    }

    // Stores a pointer to the argument, not a copy. Returns true only when field was set, so that
    // a caller can go on to work with the value; otherwise field is unchanged.
    bool textValue(bool seen, const char* multiple, const char* missing, const char*& field) {
        if (seen) {
            error(multiple);
            return false;
        }
        if (const char* v = value(missing)) {
            field = v;
            return true;
        }
        return false;
    }

    // Compares the value exactly with each name and passes the index of the first match to set. A
    // repeated option is refused before its value is read, so that value is left for run() to
    // examine as an ordinary argument.
    template <typename Set>
    void choice(bool seen, const char* multiple, const char* missing, const char* invalid,
                const char* const* names, int count, Set set) {
        if (seen) {
            error(multiple);
            return;
        }
        const char* v = value(missing);
        if (v == nullptr) return;
        for (int k = 0; k < count; ++k) {
            if (std::strcmp(v, names[k]) == 0) {
                set(k);
                return;
            }
        }
        error(invalid, v);
    }

    // The counterpart of choice for decimal values from minimum to maximum, both included. set is
    // not called for a refused value, so the field keeps its mark for not given.
    template <typename Set>
    void number(bool seen, const char* multiple, const char* missing, const char* invalid,
                unsigned long long minimum, unsigned long long maximum, Set set) {
        if (seen) {
            error(multiple);
            return;
        }
        const char* v = value(missing);
        if (v == nullptr) return;
        unsigned long long n;
        // The order of the two tests matters: parseDecimal can fail without storing a number, so n
        // may be compared only after it returned true.
        if (parseDecimal(v, maximum, n) && n >= minimum) set(n);
        else error(invalid, v);
    }

    // Takes the run of valid selections that follows -m. For -m AB C* in.xmi it points memberNames
    // at AB, counts 2 and leaves in.xmi, which its dot rules out as a name, to run().
    void memberList() {
        if (o_.memberCount != -1) {
            error("Multiple -all or -m options!\n");
            return;
        }
        if (!(i_ + 1 < argc_ && argv_[i_ + 1][0] != '-')) {
            error("Missing -m option values!\n");
            if (i_ + 1 < argc_) ++i_;
            return;
        }
        const int start = i_ + 1;
        if (!isValidMemberSelection(*o_.codePages, argv_[start])) {
            error("Invalid member name: %s\n", argv_[start]);
            i_ = start;  // passed over
            return;
        }
        o_.memberNames = argv_ + start;
        o_.memberCount = 0;
        int k = start;
        while (k < argc_ && isValidMemberSelection(*o_.codePages, argv_[k])) {
            ++o_.memberCount;
            ++k;
        }
        i_ = k - 1;  // the first non-name is examined as an ordinary argument
    }

    int argc_;
    char** argv_;
    RunOptions& o_;
    int i_ = 1;
    bool failed_ = false;
    bool creating_ = false;
};

}  // namespace

int parseCommandLine(int& argc, char**& argv, RunOptions& options) {
    // Expansion has to come first, because Parser copies argc and argv when it is built and the
    // options point into that array. One call is made however many such arguments there are, and a
    // bare -@ does not trigger it.
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-' && argv[i][1] == '@' && argv[i][2] != '\0') {
            if (expandParameterFiles(argc, argv) != 0) return 1;
            break;
        }
    }
    // -1 marks an option as not given where 0 is a real choice, as in -lrecl 0, -tabs 0 or
    // -nostrip. The repeat checks compare with it, so it must be in place before run().
    options.memberCount = -1;
    options.lrecl = -1;
    options.extractType = -1;
    options.tabs = -1;
    options.padChar = -1;
    options.strip = -1;
    options.trunc = -1;
    options.ascii = -1;
    options.formatIndex = -1;
    Parser parser(argc, argv, options);
    auto pages = std::make_shared<ActiveCodePages>();
    // A failure here does not return at once: the arguments are still walked so that their
    // mistakes are reported too, and run() then returns 1.
    if (Status tables = setupTranslationTables(*pages); tables.failed()) {
        printError("%s\n", tables.message().c_str());
        parser.markFailed();
    }
    // Must happen before run(), since memberList dereferences codePages. The parser sees the
    // assignment because it holds a reference to options.
    options.codePages = std::move(pages);
    return parser.run();
}

}  // namespace opl
