/*
 * Turns the command line and -@ parameter files into one BinderOptions value, or into a failure at
 * the first option refused. Command-line arguments are already split, so parseBinderOptions hands
 * an option and the argument after it to applyOption; for a parameter file, parseParameterLine
 * must first cut the values out of the line and then calls the same function. Both ways fill one
 * structure in the order met: later single values replace earlier ones, while decks and libraries
 * are appended. The test for a deck and an output pattern comes last, since a parameter file may
 * supply either.
 */
#include "binder/binder_options.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace opl::obr {

namespace {

// The file named on the command line has depth 1, so eight levels open and a ninth is refused;
// this also ends a file that names itself.
constexpr int MAX_PARAMETER_FILE_DEPTH = 8;

Status readParameterFile(const std::string& path, int depth, BinderOptions& options);

// The block sizes of load libraries: the usual one, a third and a whole 3390 track.
Status blockSize(const std::string& value, BinderOptions& options) {
    for (std::uint32_t size : {6144u, 18432u, 32760u}) {
        // Compared as text, so "06144" is refused and no number conversion can fail or overflow.
        if (value == std::to_string(size)) {
            options.blksize = size;
            return Status::success();
        }
    }
    return Status::failure(RC_REFUSED, "option -blksize takes 6144, 18432 or 32760, not " + value);
}

// A data set name: qualifiers of 1 to 8 letters, digits, national characters and
// hyphens, the first no digit or hyphen, joined by "."; 44 characters at most.
Status dataSetName(const std::string& value, BinderOptions& options) {
    std::string upper;
    bool ok = !value.empty() && value.size() <= 44;
    std::size_t qualifier = 0;
    for (char c : value) {
        const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (u == '.') {
            ok = ok && qualifier > 0;
            qualifier = 0;
        } else {
            const bool national = u == '@' || u == '#' || u == '$';
            const bool letter = u >= 'A' && u <= 'Z';
            const bool digit = (u >= '0' && u <= '9') || u == '-';
            // The chain raises the count last: the eighth letter of "ABCDEFGHI" makes it 8 and
            // passes, the ninth makes it 9 and clears `ok` for good. A digit or hyphen needs a
            // count above 0, so "A1" passes and "1A" does not.
            ok = ok && (letter || national || (digit && qualifier > 0)) && ++qualifier <= 8;
        }
        upper.push_back(u);
    }
    // A count of 0 here means that the name ended in a dot, as "A.B." does.
    if (!ok || qualifier == 0) return Status::failure(RC_REFUSED, "option -dsn needs a data set name, not \"" + value + "\"");
    options.dsn = upper;
    return Status::success();
}

// Handles one option whose value is `value`; `next` says the value was taken.
Status applyOption(const std::string& option, const std::string* value, bool& took, BinderOptions& options) {
    // Stays false for -asa, so that the caller does not skip the argument after it.
    took = false;
    if (option == "-asa") {
        options.asa = true;
        return Status::success();
    }
    if (option == "-lib" || option == "-syslib") {
        if (value == nullptr || value->empty()) return Status::failure(RC_REFUSED, "option " + option + " needs a value");
        took = true;
        if (option == "-syslib") {
            options.syslib.push_back(*value);
            return Status::success();
        }
        const std::size_t eq = value->find('=');
        std::string dd = eq == std::string::npos ? std::string() : value->substr(0, eq);
        for (char& c : dd) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Without an "=" `dd` is empty and fails here, so an `eq` of npos never decides the test
        // below. The path starts after the first "=" and may hold more of them.
        const bool ddOk = !dd.empty() && dd.size() <= 8 && std::isalpha(static_cast<unsigned char>(dd[0])) &&
                          dd.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789@#$") == std::string::npos;
        if (!ddOk || eq + 1 >= value->size())
            return Status::failure(RC_REFUSED, "option -lib needs DDNAME=PATH, not \"" + *value + "\"");
        for (const auto& l : options.libraries)
            if (l.first == dd) return Status::failure(RC_REFUSED, "option -lib gives " + dd + " twice");
        options.libraries.emplace_back(dd, value->substr(eq + 1));
        return Status::success();
    }
    if (option == "-blksize" || option == "-dsn") {
        if (value == nullptr) return Status::failure(RC_REFUSED, "option " + option + " needs a value");
        took = true;
        if (option == "-blksize") return blockSize(*value, options);
        return dataSetName(*value, options);
    }
    if (option == "-sysprint" || option == "-sysprint+" || option == "-parm" || option == "-syslmod") {
        if (value == nullptr) return Status::failure(RC_REFUSED, "option " + option + " needs a value");
        took = true;
        if (option == "-parm") {
            options.parm = *value;
        } else if (option == "-syslmod") {
            if (value->empty()) return Status::failure(RC_REFUSED, "option -syslmod needs a value");
            options.syslmod = *value;
        } else {
            if (value->empty()) return Status::failure(RC_REFUSED, "option " + option + " needs a value");
            options.sysprint = *value;
            // Path and mode are set together, so a later -sysprint also takes back the append mode
            // of an earlier -sysprint+.
            options.sysprintAppend = option == "-sysprint+";
        }
        return Status::success();
    }
    return Status::failure(RC_REFUSED, "unknown option " + option);
}

std::string trimRight(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}

Status parseParameterLine(const std::string& rawLine, int depth, BinderOptions& options) {
    const std::string line = trimRight(rawLine);
    std::size_t pos = line.find_first_not_of(" \t");
    if (pos == std::string::npos) return Status::success();
    // A line that does not begin with "-" is one deck path, inner blanks included. It needs a line
    // of its own: in "-asa a.obj" the second word would be taken for an option and refused.
    if (line[pos] != '-') {
        options.inputs.push_back(line.substr(pos));
        return Status::success();
    }
    while (pos != std::string::npos && pos < line.size()) {
        const std::size_t end = line.find_first_of(" \t", pos);
        const std::string option = line.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        // Here the file name must be joined to "-@" and ends at the first blank; its lines take
        // effect before the rest of this line.
        if (option.rfind("-@", 0) == 0) {
            if (option.size() == 2) return Status::failure(RC_REFUSED, "option -@ needs a file name");
            if (Status s = readParameterFile(option.substr(2), depth + 1, options); s.failed()) return s;
            pos = end == std::string::npos ? end : line.find_first_not_of(" \t", end);
            continue;
        }
        if (option == "-asa") {
            options.asa = true;
            pos = end == std::string::npos ? end : line.find_first_not_of(" \t", end);
            continue;
        }
        // The value is the next word, or the rest of the line when no option follows it.
        std::string value;
        std::size_t next = std::string::npos;
        if (end != std::string::npos && end + 1 <= line.size()) {
            const std::size_t valueStart = end + 1;  // exactly one separator: an empty value stays empty
            // A PARM list ends at the first blank. In "-parm  -syslmod X" valueStart and valueEnd
            // are both 6, so the value is empty and `next` is 7, where -syslmod begins.
            if (option == "-parm") {
                const std::size_t valueEnd = line.find_first_of(" \t", valueStart);
                value = line.substr(valueStart, valueEnd == std::string::npos ? std::string::npos : valueEnd - valueStart);
                next = valueEnd == std::string::npos ? valueEnd : line.find_first_not_of(" \t", valueEnd);
            } else {
                // Other values run to the next " -", so "-sysprint /a b -parm X" gives the path
                // "/a b".
                const std::size_t optionAfter = line.find(" -", valueStart);
                const std::size_t valueEnd = optionAfter == std::string::npos ? std::string::npos : optionAfter;
                std::size_t from = line.find_first_not_of(" \t", valueStart);
                // With an empty value the search runs on into the next option: in "-sysprint
                // -parm X" `from` is 11 and valueEnd 10. Going back to valueStart makes the length
                // 0, where 10 - 11 would wrap round and take in the rest of the line.
                if (from == std::string::npos || (valueEnd != std::string::npos && from > valueEnd)) from = valueStart;
                value = trimRight(line.substr(from, valueEnd == std::string::npos ? std::string::npos : valueEnd - from));
                next = valueEnd == std::string::npos ? valueEnd : line.find_first_not_of(" \t", valueEnd);
            }
        }
        bool took = false;
        // Null means that the line ends after the option, an empty value that a second separator
        // follows the first; -parm accepts the latter and refuses the former.
        const bool haveValue = end != std::string::npos;
        if (Status s = applyOption(option, haveValue ? &value : nullptr, took, options); s.failed()) return s;
        pos = took ? next : (end == std::string::npos ? end : line.find_first_not_of(" \t", end));
    }
    return Status::success();
}

// Lines are applied as they are read, so a failure leaves `options` partly filled; the callers
// pass the failure up and do not return the options.
Status readParameterFile(const std::string& path, int depth, BinderOptions& options) {
    if (depth > MAX_PARAMETER_FILE_DEPTH) return Status::failure(RC_REFUSED, "parameter files nested too deeply at " + path);
    std::ifstream in(path);
    if (!in) return Status::failure(RC_REFUSED, "cannot open parameter file " + path);
    std::string line;
    while (std::getline(in, line))
        if (Status s = parseParameterLine(line, depth, options); s.failed()) return s;
    // getline stops at the end of the file and on a read error alike; bad() tells the error apart,
    // without which a half-read file would pass as complete.
    if (in.bad()) return Status::failure(RC_REFUSED, "cannot read parameter file " + path);
    return Status::success();
}

}  // namespace

Result<BinderOptions> parseBinderOptions(const std::vector<std::string>& args) {
    BinderOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.rfind("-@", 0) == 0) {
            // On the command line the name may also be the next argument, which `++i` then uses
            // up.
            const std::string path = arg.size() > 2 ? arg.substr(2) : (i + 1 < args.size() ? args[++i] : "");
            if (path.empty()) return Result<BinderOptions>::failure(RC_REFUSED, "option -@ needs a file name");
            if (Status s = readParameterFile(path, 1, options); s.failed()) return Result<BinderOptions>(s.failureValue());
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            bool took = false;
            // The next argument is offered whole, whatever it begins with: "-parm" followed by
            // "-asa" sets the PARM list to "-asa".
            const std::string* value = i + 1 < args.size() ? &args[i + 1] : nullptr;
            if (Status s = applyOption(arg, value, took, options); s.failed()) return Result<BinderOptions>(s.failureValue());
            if (took) ++i;
            continue;
        }
        options.inputs.push_back(arg);
    }
    if (options.inputs.empty()) return Result<BinderOptions>::failure(RC_REFUSED, "no input deck given");
    if (options.syslmod.empty()) return Result<BinderOptions>::failure(RC_REFUSED, "no output pattern given (-syslmod)");
    return options;
}

const char* binderUsage() {
    return "usage: obr [-asa] [-sysprint[+] LISTING] [-parm PARMS] [-dsn NAME] [-blksize N]\n"
           "           [-lib DDNAME=PATH]... [-syslib PATH]... -syslmod PATTERN DECK...\n"
           "       obr -@PARAMETER-FILE\n"
           "       obr --help | --version\n"
           "PATTERN names the output file; &M stands for the module name, &m for it in lower case.\n"
           "Without &M or &m it names one library that takes every module.\n";
}

}  // namespace opl::obr
