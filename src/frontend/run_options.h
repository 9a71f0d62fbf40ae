#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codepage/active_code_pages.h"
#include "extract/binder_work_files.h"

namespace opl {

enum RunMode : std::uint32_t { RUN_INTERACTIVE = 0, RUN_SUMMARY = 1, RUN_LIST = 2, RUN_EXTRACT = 3, RUN_CREATE = 4 };

// Every setting of the command line; -1 (or 0, or null) means not given.
// Texts point into the argument vector, which lives until the process ends.
struct RunOptions {
    const char* fileName = nullptr;
    const char* outputPath = nullptr;
    const char* sysprintPath = nullptr;
    const char* bindParm = nullptr;
    char** memberNames = nullptr;
    std::int32_t memberCount = 0;
    std::uint32_t dataSetNumber = 0;
    std::int32_t lrecl = 0;
    std::uint32_t blksize = 0;
    std::int32_t extractType = 0;
    std::int32_t tabs = 0;
    std::int32_t padChar = 0;
    std::int32_t strip = 0;
    std::int32_t trunc = 0;
    std::int32_t ascii = 0;
    std::uint32_t sysprintGiven = 0;
    std::uint32_t ioTraceLevel = 0;
    std::string programPath;         // the program's own path (from argv[0]); the binder is looked for beside it
    // The run's code pages, set up from the environment with the command line; the open
    // file, the creation and, through them, every output file are handed them.
    std::shared_ptr<const ActiveCodePages> codePages = std::make_shared<const ActiveCodePages>();
    // The run's binder work files, made on its first relink and removed when the run ends.
    std::shared_ptr<BinderWorkFiles> binderWorkFiles = std::make_shared<BinderWorkFiles>();
    RunMode runMode = RUN_INTERACTIVE;
    std::uint32_t replaceMode = 0;
    std::int32_t formatIndex = 0;
    std::uint32_t lineEnd = 0;
    bool useDefaults = false;  // -defaults: open questions take their defaults without asking
    bool json = false;         // -json: -s and -l print one JSON document instead of the report
    bool content = false;      // -content: -l shows what each member holds
    // -e: -notimes keeps the time of writing on the files; -recursive unpacks members that
    // hold transmitted files (-type auto); -aliases link|symlink (1, 2) links alias names.
    bool noTimes = false;
    bool recursive = false;
    std::uint32_t aliasLinks = 0;
    // -c: the files and folders to transmit, and the options that only it takes.
    std::vector<const char*> createInputs;
    const char* dataSetName = nullptr;   // -dsn
    const char* recordFormat = nullptr;  // -recfm
    const char* fromAddress = nullptr;   // -from NODE.USER
    const char* toAddress = nullptr;     // -to NODE.USER
    const char* messagePath = nullptr;   // -message
    bool binary = false;                 // -binary
    bool substitute = false;             // -subst
    bool noStatistics = false;           // -nostats
};

}  // namespace opl
