#include "demo_samples.h"

namespace opl::fixture {

namespace {

Bytes sequentialSample() {
    XmitSpec spec;
    spec.node = "PELMOR";
    spec.user = "DEMO";
    spec.time = "20261218101500";
    spec.dataSets.push_back(sequentialDataSet("DEMO.README.TEXT", RECFM_F | RECFM_B, 80, 3120,
                                              {"THIS SEQUENTIAL DATA SET WAS MADE BY THE PELMOR FIXTURE BUILDER.",
                                               "IT HOLDS THREE RECORDS OF RECFM FB, LRECL 80.",
                                               "EXTRACT IT WITH: OPL -E -TYPE TEXT -OUT README.TXT SAMPLE.XMI"}));
    return buildXmit(spec);
}

}  // namespace

const std::vector<DemoSample>& demoSamples() {
    static const std::vector<DemoSample> samples = {
        {"sequential", "sample-seq.xmi", sequentialSample},
    };
    return samples;
}

}  // namespace opl::fixture
