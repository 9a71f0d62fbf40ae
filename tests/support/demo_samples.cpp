/*
 * Makes small transmission files with fixed content and lists each under a name and a file name
 * with the function that builds it. The list holds the functions rather than their output, so a
 * sample is built when a caller runs its entry. Each builder fills a spec and hands it to
 * `buildXmit`. Names, dates and times are literals and no clock is read here.
 */
#include "demo_samples.h"

#include "pds_builder.h"

namespace opl::fixture {

namespace {

Bytes sequentialSample() {
    XmitSpec spec;
    spec.node = "PELMOR";
    spec.user = "DEMO";
    spec.time = "20261218101500";
    // The block size is a multiple of the record length, as fixed blocked records need: 3120 is 39
    // records of 80. The text states its own record count and format, so change them together.
    spec.dataSets.push_back(sequentialDataSet("DEMO.README.TEXT", RECFM_F | RECFM_B, 80, 3120,
                                              {"THIS SEQUENTIAL DATA SET WAS MADE BY THE PELMOR FIXTURE BUILDER.",
                                               "IT HOLDS THREE RECORDS OF RECFM FB, LRECL 80.",
                                               "EXTRACT IT WITH: OPL -E -TYPE TEXT -OUT README.TXT SAMPLE.XMI"}));
    return buildXmit(spec);
}

// A small JCL library: ISPF statistics on every member, and an alias.
Bytes pdsSample() {
    PdsSpec pds = pdsSpec("DEMO.SOURCE.JCL", RECFM_F | RECFM_B, 80, 3120);
    IspfStats stats;
    stats.user = "DEMO";
    // Packed decimal: 01 is the century after 1900, 26 the year, 335 the day of the year and F the
    // sign. Day 335 of a common year is 1 December.
    stats.created = 0x0126335F;  // 2026-12-01
    stats.changed = 0x0126352F;  // 2026-12-18
    // Hours and minutes are written as decimal digits in hex, so 0x10 is ten o'clock, in step with
    // the 10:15 of the transmission time below.
    stats.hour = 0x10;
    stats.minute = 0x15;
    IspfStats older = stats;
    older.version = 2;
    older.modification = 7;
    // Day 060 is 29 February only in a leap year, and day 001 below is the first of its year, so
    // this member covers both calendar edges.
    older.created = 0x0124060F;  // 2024-02-29
    older.changed = 0x0125001F;  // 2025-01-01
    older.hour = 0x08;
    older.minute = 0x05;
    pds.members = {
        textMember("README", {"THIS LIBRARY WAS MADE BY THE PELMOR FIXTURE BUILDER.",
                              "LIST IT WITH:     OPL -L SAMPLE-PDS.XMI",
                              "EXTRACT IT WITH:  OPL -E -ALL -TYPE TEXT -OUT &M.TXT SAMPLE-PDS.XMI"},
                   stats),
        textMember("COMPILE", {"//COMPILE  JOB (ACCT),'ASSEMBLE',CLASS=A,MSGCLASS=X",
                               "//ASM      EXEC PGM=ASMA90,PARM='OBJECT,NODECK'",
                               "//SYSLIB   DD DISP=SHR,DSN=SYS1.MACLIB",
                               "//SYSUT1   DD UNIT=SYSDA,SPACE=(CYL,(1,1))",
                               "//SYSPRINT DD SYSOUT=*",
                               "//SYSLIN   DD DISP=(,PASS),DSN=&&OBJ,UNIT=SYSDA,SPACE=(TRK,(5,5))",
                               "//SYSIN    DD DISP=SHR,DSN=DEMO.SOURCE.ASM(HELLO)"},
                   older),
        textMember("RUNJOB", {"//RUNJOB   JOB (ACCT),'RUN HELLO',CLASS=A,MSGCLASS=X",
                              "//STEP1    EXEC PGM=HELLO",
                              "//STEPLIB  DD DISP=SHR,DSN=DEMO.LOAD",
                              "//SYSPRINT DD SYSOUT=*"},
                   stats),
    };
    // Index 2 is RUNJOB; a member inserted before it would move the alias to another one. It must
    // be set before `pdsDataSet` takes the spec.
    pds.members[2].aliases = {{"RUN"}};
    XmitSpec spec;
    spec.node = "PELMOR";
    spec.user = "DEMO";
    spec.time = "20261218101500";
    spec.dataSets.push_back(pdsDataSet(pds));
    return buildXmit(spec);
}

}  // namespace

const std::vector<DemoSample>& demoSamples() {
    // Made on the first call and kept to the end of the program, so callers may hold on to the
    // reference.
    static const std::vector<DemoSample> samples = {
        {"sequential", "sample-seq.xmi", sequentialSample},
        {"pds", "sample-pds.xmi", pdsSample},
    };
    return samples;
}

}  // namespace opl::fixture
