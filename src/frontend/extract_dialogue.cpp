/*
 * Turns the command line options into a complete extract request and asks the user for what they
 * leave open. buildExtractRequest settles the data set, the output path, the members and the
 * extract type in that order, then hands over to the text, convert or binder questions that the
 * type needs. A setting given as an option is used without a question; otherwise -defaults
 * supplies a value where there is one, and only then is the console asked. Quit and end of input
 * leave at once with their return code, and the request is then only partly filled.
 */
#include "frontend/extract_dialogue.h"

#include <cstdio>
#include <cstring>

#include "common/standard_streams.h"
#include "common/string_format.h"
#include "frontend/batch_defaults.h"
#include "frontend/console_prompts.h"
#include "xmit/pds_directory.h"

namespace opl {

namespace {

// Longest answers passed to readAnswer, by kind of question. A longer line is dropped as a whole
// and the question is repeated, so no shortened path or parameter is ever taken.
constexpr std::size_t LONG_ANSWER = 2047;
constexpr std::size_t FORMAT_ANSWER = 79;
constexpr std::size_t LINE_END_ANSWER = 15;

// Maps an answer of askYesNo/askNumber that ends the dialogue to its result.
bool endsDialogue(int answer, ReturnCode& result) {
    // Both codes are negative, so they cannot be mistaken for a yes, a no or a number. For other
    // answers result is left untouched and the caller goes on with the value.
    if (answer == ANSWER_END_OF_INPUT) result = RC_DAMAGED;
    else if (answer == ANSWER_QUIT) result = RC_REFUSED;
    else return false;
    return true;
}

// The engine's fields are signed 32-bit; a default computed in 64 bits is shown and taken
// at most as the largest of them (any value that large is refused by the request checks).
std::int32_t clampDefault(std::int64_t value) {
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(value);
}

// A yes/no question, or under -defaults the answer of the table.
int yesNo(const RunOptions& o, const char* question, const char* option, bool batchAnswer) {
    // The batch answer is returned as 1 or 0, the same values askYesNo gives, so callers need not
    // know whether a question was really asked.
    if (o.useDefaults) return batchAnswer ? 1 : 0;
    return askYesNo(question, option);
}

// A number question, or under -defaults the default it shows when an empty answer would take it.
std::int32_t number(const RunOptions& o, const char* prompt, std::int32_t def, std::int32_t minimum,
                    std::int32_t maximum, const char* option) {
    if (!o.useDefaults) return askNumber(prompt, def, minimum, maximum, option);
    // This is the same test askNumber applies to an empty answer, so -defaults takes a default
    // exactly where pressing Enter would. Without a usable default the end-of-input code is
    // returned, which endsDialogue turns into RC_DAMAGED.
    if (def >= 0 && def >= minimum) return def;
    reportNoDefault(questionName(prompt), option);
    return ANSWER_END_OF_INPUT;
}

// Reads the answer to a prompt already shown; false at end of input, after saying so.
bool answered(const Answer& answer, const char* prompt, const char* option) {
    if (!answer.ended()) return true;
    reportNoAnswer(questionName(prompt), option);
    return false;
}

// A question whose range holds no answer is not asked: the extract ends as the request
// check would end it.
ReturnCode refuse(const char* message) {
    printError("%s\n", message);
    return RC_REFUSED;
}

// A member path pattern must end in &M or &m, optionally followed by a suffix after ".".
bool holdsMemberPattern(const std::string& answer) {
    // Only the last path component counts: "out/&M.txt" leaves "&M.txt" and passes, while
    // "out/x&M" leaves "x&M" and fails. Without a slash a leading &D is cut off first, so "&D&M"
    // passes too.
    std::string part;
    const auto slash = answer.rfind('/');
    if (slash != std::string::npos) part = answer.substr(slash + 1);
    else if (answer.rfind("&D", 0) == 0 || answer.rfind("&d", 0) == 0) part = answer.substr(2);
    else part = answer;
    if (part.size() < 2 || part[0] != '&' || (part[1] != 'M' && part[1] != 'm')) return false;
    return part.size() == 2 || part[2] == '.';
}

// The position in this table is the format index: FORMAT_CAPITALS and FORMAT_CHOICES must keep the
// same order, and so must whatever sets formatIndex in the options. For example "vs" is index 3,
// which selects FORMAT_V with OPT_SPANNED. A new format needs an entry in each table and a higher
// bound in the two search loops of askConvertOptions.
const char* const FORMAT_NAMES[] = {"f", "v", "vb", "vs", "vbs", "0", "2e", "2i", "4", "4s"};
const char* const FORMAT_CAPITALS[] = {"F", "V", "VB", "VS", "VBS", "0", "2E", "2I", "4", "4S"};

struct FormatChoice {
    std::uint32_t format;
    std::uint8_t options;
};
const FormatChoice FORMAT_CHOICES[] = {
    {FORMAT_F, 0},    {FORMAT_V, 0},  {FORMAT_V, OPT_BLOCKED}, {FORMAT_V, OPT_SPANNED},
    {FORMAT_V, OPT_BLOCKED | OPT_SPANNED}, {FORMAT_NONE, 0}, {FORMAT_2E, 0}, {FORMAT_2I, 0},
    {FORMAT_4, 0},    {FORMAT_4, OPT_SPANNED},
};

const char* const FORMAT_HELP =
    "  f:   fixed length records\n  v:   variable unblocked records\n  vb:  variable blocked records\n"
    "  vs:  spanned unblocked records\n  vbs: spanned blocked records\n  0:   no record delimiters\n"
    "  2e:  2-byte exclusive RDW\n  2i:  2-byte inclusive RDW\n  4:   4-byte standard RDW\n"
    "  4s:  4-byte spanned RDW\n";

}  // namespace

// An lrecl of -1 means that the option was not given, and strip and tabs follow the same rule. An
// lrecl of 0 matches neither branch, so no record length is set and no question is asked.
ReturnCode askTextOptions(const DataSetEntry& d, const RunOptions& o, ExtractRequest& r) {
    ReturnCode result = RC_OK;
    if (o.lrecl >= 1) {
        r.recordLength = static_cast<std::uint32_t>(o.lrecl);
        r.options |= OPT_TRUNCATE;
    } else if (o.lrecl == -1) {
        // The default is the longest data a record can hold: undefined records are measured by the
        // block size, and variable ones lose the 4 bytes of their record descriptor word. LRECL
        // 255 of a V data set gives 251. An unknown size of 0 becomes 32768 first and is then not
        // reduced by 4.
        std::int64_t def = recordFormatLetter(d) == 'U' ? d.blksize : d.lrecl;
        if (def < 1) def = 32768;
        else if (recordFormatLetter(d) == 'V') def -= 4;
        // A V data set of LRECL 4 or less leaves no size from 1 up to its default.
        if (def < 1) return refuse("Output LRECL parameter is invalid");
        const std::int32_t shown = clampDefault(def);
        char prompt[64];
        std::snprintf(prompt, sizeof prompt, "Maximum output record size? [%d]: ", shown);
        const int n = number(o, prompt, shown, 1, shown, "-lrecl");
        if (endsDialogue(n, result)) return result;
        // Accepting the default sets neither a length nor truncation. With a default of 251, the
        // answer 251 leaves the request as it was, while 100 sets the length to 100 and cuts
        // longer records.
        if (n < shown) {
            r.recordLength = static_cast<std::uint32_t>(n);
            r.options |= OPT_TRUNCATE;
        }
    }
    if (o.strip == 1) {
        r.options |= OPT_STRIP;
    } else if (o.strip == -1) {
        const int a = yesNo(o, "Strip ending blanks", "-strip or -nostrip", DEFAULT_STRIP_TEXT);
        if (endsDialogue(a, result)) return result;
        if (a == 1) r.options |= OPT_STRIP;
    }
    if (o.tabs != -1) {
        r.tabWidth = static_cast<std::uint8_t>(o.tabs);
    } else {
        int n;
        // The range 0 to 8 also lets through widths such as 5, so the loop repeats until the
        // answer is 0, 4 or 8. Under -defaults the first pass returns 0, which ends it.
        do {
            n = number(o, "Tab compression? (0,4,8) [0]: ", 0, 0, 8, "-tabs");
            if (endsDialogue(n, result)) return result;
        } while (n != 0 && n != 4 && n != 8);
        r.tabWidth = static_cast<std::uint8_t>(n);
    }
    r.lineEnd = o.lineEnd;
    // A lineEnd of 0 means that no choice was made. It stays 0 under -defaults and after an empty
    // answer; only a typed "unix" or "dos" sets a value.
    if (r.lineEnd != 0 || o.useDefaults) return RC_OK;
    for (;;) {
        const char* prompt = "Text line end characters? (unix,dos,Q[uit]) [unix]: ";
        writeReport(prompt);
        const Answer answer = readAnswer(LINE_END_ANSWER);
        if (!answered(answer, prompt, "-unix or -dos")) return RC_DAMAGED;
        if (answer.tooLong()) continue;
        const std::string& a = answer.text;
        if (a.empty()) return RC_OK;
        if (a[0] == 'Q') return RC_REFUSED;
        if (a == "unix") {
            r.lineEnd = LINE_END_UNIX;
            return RC_OK;
        }
        if (a == "dos") {
            r.lineEnd = LINE_END_DOS;
            return RC_OK;
        }
    }
}

ReturnCode askConvertOptions(const DataSetEntry& d, const RunOptions& o, ExtractRequest& r) {
    ReturnCode result = RC_OK;
    // As in the text dialogue, def is the data length without a record descriptor word, so a V
    // data set of LRECL 255 gives 251. Here 0 stands for an unknown length; it is kept and matters
    // for the truncation question below.
    std::int64_t def = recordFormatLetter(d) == 'U' ? d.blksize : recordFormatLetter(d) == 'V' ? std::int64_t{d.lrecl} - 4 : d.lrecl;
    if (def < 0) def = 0;

    int index = o.formatIndex;
    if (index == -1 && o.useDefaults) index = defaultFormatIndex(d);
    while (index == -1) {
        const char* prompt = "Output file format? (f,v,vb,vs,vbs,0,2e,2i,4,4s,?,Q[uit]): ";
        writeReport(prompt);
        const Answer answer = readAnswer(FORMAT_ANSWER);
        if (!answered(answer, prompt, "-format")) return RC_DAMAGED;
        if (answer.tooLong()) continue;
        const std::string& a = answer.text;
        // This question has no default, so an empty answer shows the help just as "?" does.
        if (a.empty() || a == "?") {
            writeReport(FORMAT_HELP);
            continue;
        }
        if (a[0] == 'Q') return RC_REFUSED;
        // Small letters are tried first, then capitals. A mixed spelling such as "Vb" matches
        // neither table and the question is asked again.
        for (int k = 0; k < 10 && index == -1; ++k)
            if (a == FORMAT_NAMES[k]) index = k;
        for (int k = 0; k < 10 && index == -1; ++k)
            if (a == FORMAT_CAPITALS[k]) index = k;
    }
    r.outputFormat = FORMAT_CHOICES[index].format;
    r.options |= FORMAT_CHOICES[index].options;
    // These formats carry a 4-byte descriptor that counts towards the record length, so the limits
    // below include it and the truncation test takes it off again.
    const bool rdw = r.outputFormat == FORMAT_4 || r.outputFormat == FORMAT_V;

    std::int32_t lengthDefault = clampDefault(def), minimum = 1, maximum = 2147483647;
    char prompt[96];
    if (r.outputFormat == FORMAT_F) {
        std::snprintf(prompt, sizeof prompt, "Record length? [%d]: ", lengthDefault);
    } else if (!rdw) {
        maximum = 32767;
        std::snprintf(prompt, sizeof prompt, "Maximum record length? (1-%d) [%d]: ", maximum, lengthDefault);
    } else {
        // The descriptor is added back: a data length of 251 is offered as 255. The minimum of 5
        // leaves room for one data byte, and the unspanned maximum of 32763 leaves 4 bytes for the
        // block descriptor in a block of 32767.
        lengthDefault = clampDefault(def + 4);
        minimum = 5;
        maximum = (r.options & OPT_SPANNED) ? 16777211 : 32763;
        std::snprintf(prompt, sizeof prompt, "Maximum record length with RDW? (5-%d) [%d]: ", maximum,
                      lengthDefault);
    }
    if (o.lrecl >= 1) {
        // A positive -lrecl is taken as it stands, without the range of the question. An lrecl of
        // 0 accepts the computed default silently, and -1 asks for the length with the prompt
        // built above.
        r.recordLength = static_cast<std::uint32_t>(o.lrecl);
    } else if (o.lrecl == 0) {
        r.recordLength = static_cast<std::uint32_t>(lengthDefault);
    } else {
        const int n = number(o, prompt, lengthDefault, minimum, maximum, "-lrecl");
        if (endsDialogue(n, result)) return result;
        r.recordLength = static_cast<std::uint32_t>(n);
    }

    if (r.options & (OPT_BLOCKED | OPT_SPANNED)) {
        if (o.blksize != 0) {
            r.blockSize = o.blksize;
        } else {
            // An unspanned block must hold a whole record plus its own 4-byte descriptor, so a
            // record length of 255 needs at least 259. A spanned record can be split, so 9 bytes
            // are enough: two descriptors and one data byte.
            const std::int64_t low = (r.options & OPT_SPANNED) ? 9 : std::int64_t{r.recordLength} + 4;
            // A record length above 32763 leaves no block size that could hold it.
            if (low > 32767) return refuse("Output block size is invalid");
            // The input block size is offered only when it lies in the allowed range. With a low
            // bound of 259, 6160 is kept, but 200 is replaced by 32767.
            const std::int32_t blockDefault = d.blksize >= low && d.blksize <= 32767 ? d.blksize : 32767;
            std::snprintf(prompt, sizeof prompt, "Block size? (%lld-%d) [%d]: ", static_cast<long long>(low), 32767,
                          blockDefault);
            const int n = number(o, prompt, blockDefault, static_cast<std::int32_t>(low), 32767, "-blksize");
            if (endsDialogue(n, result)) return result;
            r.blockSize = static_cast<std::uint32_t>(n);
        }
    }

    if (o.trunc == 1) {
        r.options |= OPT_TRUNCATE;
    } else if (o.trunc == -1) {
        const std::int64_t room = std::int64_t{r.recordLength} - (rdw ? 4 : 0);
        // The question arises only if a record might not fit. With 251 data bytes and an RDW
        // length of 255, room is 251 and nothing is asked; with a length of 100, room is 96 and it
        // is. An unknown data length always asks, unless -trunc or -notrunc was given.
        if (def < 1 || def > room) {
            char question[80];
            if (room < 1) std::snprintf(question, sizeof question, "Truncate records longer than maximum record length");
            else std::snprintf(question, sizeof question, "Truncate records longer than %lld", static_cast<long long>(room));
            const int a = yesNo(o, question, "-trunc or -notrunc", DEFAULT_TRUNCATE);
            if (endsDialogue(a, result)) return result;
            if (a == 1) r.options |= OPT_TRUNCATE;
        }
    }

    if (o.padChar != -1) {
        // The pad character must be settled before the strip question, because that question shows
        // it. It is not asked when -nostrip meets a format other than F, as nothing is then
        // stripped or padded. Fixed records can still need padding, so F asks for it even with
        // -nostrip.
        r.padChar = static_cast<std::uint8_t>(o.padChar);
    } else if ((o.strip == 0 && r.outputFormat != FORMAT_F) || o.useDefaults) {
        r.padChar = 0;
    } else {
        for (;;) {
            const char* padPrompt = "Strip/pad character? (2 hex digits) [00] : ";
            writeReport(padPrompt);
            const Answer answer = readAnswer(FORMAT_ANSWER);
            if (!answered(answer, padPrompt, "-char")) return RC_DAMAGED;
            if (answer.tooLong()) continue;
            const std::string& a = answer.text;
            if (a.empty()) {
                r.padChar = 0;
                break;
            }
            if (a[0] == 'Q') return RC_REFUSED;
            if (const std::optional<std::uint8_t> pad = parseHexByte(a)) {
                r.padChar = *pad;
                break;
            }
        }
    }

    if (o.strip == 1) {
        // An explicit -strip holds for every format, but the question is left out for F, whose
        // records all have one length.
        r.options |= OPT_STRIP;
    } else if (o.strip == -1 && r.outputFormat != FORMAT_F) {
        char question[48];
        std::snprintf(question, sizeof question, "Strip trailing X'%.2X' characters", r.padChar);
        const int a = yesNo(o, question, "-strip or -nostrip", DEFAULT_STRIP_BINARY);
        if (endsDialogue(a, result)) return result;
        if (a == 1) r.options |= OPT_STRIP;
    }

    if (o.ascii == 1) {
        r.options |= OPT_ASCII;
    } else if (o.ascii == -1) {
        const int a = yesNo(o, "Translate data to ASCII", "-ascii or -noascii", DEFAULT_TRANSLATE);
        if (endsDialogue(a, result)) return result;
        if (a == 1) r.options |= OPT_ASCII;
    }
    return RC_OK;
}

// The listing comes before the parameters because it decides their default: with a listing the
// binder is asked for a map, without one it is not.
ReturnCode askBinderOptions(const RunOptions& o, ExtractRequest& r, RequestTexts& texts) {
    if (o.sysprintGiven != 0) {
        // The path is copied even when it is null, which then means no listing. An empty answer to
        // the question below has the same effect, since listingPath stays null.
        r.listingPath = o.sysprintPath;
    } else if (!o.useDefaults) {
        for (;;) {
            const char* prompt = "Binder listing path name or pattern? ";
            writeReport(prompt);
            const Answer answer = readAnswer(LONG_ANSWER);
            if (!answered(answer, prompt, "-sysprint or -nosysprint")) return RC_DAMAGED;
            if (answer.tooLong()) continue;
            if (!answer.text.empty()) {
                texts.listingPath = answer.text;
                // The request holds only a pointer into texts, so the string must not be changed
                // or moved while the request is in use.
                r.listingPath = texts.listingPath.c_str();
            }
            break;
        }
    }
    if (o.bindParm != nullptr) {
        // Parameters from the command line are passed on unchanged; only the words typed at the
        // prompt are translated into binder options.
        r.binderParameters = o.bindParm;
        return RC_OK;
    }
    const char* word = r.listingPath != nullptr ? "map" : "nomap";
    for (;;) {
        // Each pass starts again from the default word, so an empty answer selects it and a[0] can
        // always be read. Under -defaults that word matches at once and the loop ends in its first
        // pass.
        std::string a = word;
        if (!o.useDefaults) {
            char prompt[64];
            std::snprintf(prompt, sizeof prompt, "Binder parameters? (nomap,map,xref,Q[uit]) [%s]: ", word);
            writeReport(prompt);
            const Answer answer = readAnswer(LONG_ANSWER);
            if (!answered(answer, prompt, "-bindparm")) return RC_DAMAGED;
            if (answer.tooLong()) continue;
            if (!answer.text.empty()) a = answer.text;
        }
        if (a[0] == 'Q') return RC_REFUSED;
        if (a == "nomap") r.binderParameters = "NOMAP,NCAL";
        else if (a == "map") r.binderParameters = "MAP,NCAL";
        else if (a == "xref") r.binderParameters = "MAP,XREF,NCAL";
        else continue;
        return RC_OK;
    }
}

// Expects a zero-filled request: the steps below write only what is known, and fields left alone
// keep zero or null. The code pages, the work files, the program path and the member names stay
// owned by the options, which must therefore outlive the request.
ReturnCode buildExtractRequest(XmitFile& file, const RunOptions& o, ExtractRequest& r, RequestTexts& texts) {
    ReturnCode result = RC_OK;
    r.traceLevel = o.ioTraceLevel;
    r.programPath = o.programPath.c_str();
    r.binderWorkFiles = o.binderWorkFiles.get();
    r.codePages = o.codePages.get();
    if (o.dataSetNumber != 0) {
        // Data set numbers start at 1, so the largest valid number equals the count, and the entry
        // is found at number minus 1.
        if (o.dataSetNumber > file.dataSetCount()) {
            printError("Data set %u not transmitted!\n", o.dataSetNumber);
            return RC_REFUSED;
        }
        r.dataSetNumber = o.dataSetNumber;
    } else if (file.dataSetCount() == 1) {
        r.dataSetNumber = 1;
    } else if (o.useDefaults) {
        r.dataSetNumber = defaultDataSetNumber(file);
    } else {
        const int n = askNumber("Transmitted data set number? [1]: ", 1, 1,
                                static_cast<std::int32_t>(file.dataSetCount() > 0x7FFFFFFF ? 0x7FFFFFFF : file.dataSetCount()),
                                "-file");
        if (endsDialogue(n, result)) return result;
        r.dataSetNumber = static_cast<std::uint32_t>(n);
    }
    const DataSetEntry* d = &file.dataSets()[r.dataSetNumber - 1];
    const bool pds = d->type == TYPE_PDS;
    if (pds) {
        // The directory has to be read before the remaining questions, because the entry returned
        // here supplies the load library flag and the record format they depend on.
        const Result<const DataSetEntry*> read = file.directory(r.dataSetNumber);
        if (read.failed()) {
            printError("%s\n", read.message().c_str());
            return RC_DAMAGED;
        }
        d = read.value();
    }

    if (o.outputPath != nullptr) {
        r.outputPath = o.outputPath;
    } else {
        const char* prompt = pds ? "Output member path pattern? " : "Output file path name? ";
        // An output path has no default: -defaults never chooses where files are written.
        if (o.useDefaults) {
            reportNoDefault(questionName(prompt), "-out");
            return RC_DAMAGED;
        }
        for (;;) {
            writeReport(prompt);
            const Answer answer = readAnswer(LONG_ANSWER);
            if (!answered(answer, prompt, "-out")) return RC_DAMAGED;
            if (answer.tooLong() || answer.text.empty()) continue;
            // A pattern without &M is turned down while the user can still correct it. A
            // sequential data set writes a single file, so its path is not checked.
            if (pds && !holdsMemberPattern(answer.text)) {
                writeReport("Missing &M or &m in path pattern.\n");
                continue;
            }
            texts.outputPath = answer.text;
            r.outputPath = texts.outputPath.c_str();
            break;
        }
    }

    // A negative count means that no member selection was given, and the request then keeps its
    // null list and zero count.
    if (o.memberCount >= 0) {
        r.memberNames = o.memberNames;
        r.memberCount = static_cast<std::uint32_t>(o.memberCount);
    }

    const bool loadLibrary = d->loadLibrary;
    if (o.extractType != -1) {
        r.extractType = static_cast<std::uint32_t>(o.extractType);
    } else if (o.useDefaults) {
        r.extractType = EXTRACT_TEXT;  // the first type the question offers, for every data set
    } else {
        // The position of a name is stored directly as the extract type, so this order must match
        // the values of the EXTRACT_ constants.
        static const char* const TYPES[] = {"text", "dump", "tos", "ibm", "convert", "delink", "relink"};
        // Load libraries are offered text, dump, convert, delink and relink; other data sets get
        // text, dump, tos, ibm and convert. The same test guards the comparison below, so typing a
        // type that was not offered repeats the question.
        auto offered = [loadLibrary](int k) {
            if (k == EXTRACT_TOS || k == EXTRACT_IBM) return !loadLibrary;
            if (k == EXTRACT_DELINK || k == EXTRACT_RELINK) return loadLibrary;
            return true;
        };
        int chosen = -1;
        while (chosen == -1) {
            std::string prompt = "Extract type? (";
            for (int k = 0; k < 7; ++k)
                if (offered(k)) prompt += std::string(TYPES[k]) + ",";
            prompt += "Q[uit]): ";
            writeReport(prompt.c_str());
            const Answer answer = readAnswer(LONG_ANSWER);
            if (!answered(answer, prompt.c_str(), "-type")) return RC_DAMAGED;
            if (answer.tooLong()) continue;
            if (!answer.text.empty() && answer.text[0] == 'Q') return RC_REFUSED;
            for (int k = 0; k < 7; ++k)
                if (offered(k) && answer.text == TYPES[k]) chosen = k;
        }
        r.extractType = static_cast<std::uint32_t>(chosen);
    }

    switch (r.extractType) {
        case EXTRACT_DUMP:
            // A dump is made of lines too: -dos and -unix must not be lost on it.
            r.lineEnd = o.lineEnd;
            if (o.lrecl >= 1) {
                // A given length sets the listing width directly; otherwise the answer chooses
                // between 120 and 67 characters. An lrecl of 0 leaves the width at zero.
                r.recordLength = static_cast<std::uint32_t>(o.lrecl);
            } else if (o.lrecl == -1) {
                const int a = yesNo(o, "Wide listing format", "-lrecl 120 or -lrecl 67", DEFAULT_WIDE_LISTING);
                if (endsDialogue(a, result)) return result;
                r.recordLength = a == 1 ? 120 : 67;
            }
            return RC_OK;
        case EXTRACT_TEXT:
        case EXTRACT_AUTO:
            if (!loadLibrary) return askTextOptions(*d, o, r);
            // The load-module report asks nothing, but it is lines too: -dos and -unix hold.
            r.lineEnd = o.lineEnd;
            return RC_OK;
        case EXTRACT_CONVERT: return askConvertOptions(*d, o, r);
        case EXTRACT_RELINK: return askBinderOptions(o, r, texts);
        // The remaining types have no settings of their own, so the request is complete here.
        default: return RC_OK;
    }
}

}  // namespace opl
