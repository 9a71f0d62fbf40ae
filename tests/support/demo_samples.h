#pragma once
// The sample transmitted files shipped in examples/, made by the fixture builder.
#include <functional>
#include <string>
#include <vector>

#include "xmit_builder.h"

namespace opl::fixture {

struct DemoSample {
    std::string name;      // as given to make_fixture
    std::string fileName;  // under examples/
    std::function<Bytes()> make;
};

const std::vector<DemoSample>& demoSamples();

}  // namespace opl::fixture
