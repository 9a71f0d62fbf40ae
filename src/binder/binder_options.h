#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"

namespace opl::obr {

// What the binder was asked to do, from its command line and -@ parameter files.
struct BinderOptions {
    bool asa = false;             // ASA carriage control in column 1 of the listing
    std::string sysprint;         // listing path; empty: no listing
    bool sysprintAppend = false;  // "-sysprint+": the listing is shared, append to it
    std::string parm;             // the PARM list as given
    std::string syslmod;          // output pattern with &M or &m for the module name, or one library
    std::string dsn = "OBR.LOAD";  // the output library's data set name
    std::uint32_t blksize = 6144;  // and its block size
    std::vector<std::string> inputs;  // object decks, read one after the other
    std::vector<std::pair<std::string, std::string>> libraries;  // -lib DDNAME=PATH, DDNAME in upper case
    std::vector<std::string> syslib;  // -syslib PATH: searched by the automatic call, in order
};

// Parses the arguments after the program name. A parameter file holds the lines that
// relink writes: "-asa -sysprint[+] PATH", "-parm PARMS -syslmod PATTERN" and the input
// path. There a path runs to the next " -" or to the line's end, so it may hold blanks,
// and an empty PARM list is allowed ("-parm  -syslmod ..."), as relink writes it.
Result<BinderOptions> parseBinderOptions(const std::vector<std::string>& args);

// The usage text printed with a command-line error.
const char* binderUsage();

}  // namespace opl::obr
