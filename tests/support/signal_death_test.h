#pragma once
// For death tests of what a signal leaves behind. The statement runs in a fresh process
// ("threadsafe" style: no handler installed, nothing made before), which runs the test
// again up to the statement; both must work in one folder, which the parent makes and
// passes on in the environment. The death test style is given back afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "program_runner.h"

namespace opl::fixture {

class SignalDeathTestFolder {
public:
    // `variable`: the environment variable that passes the folder on (one per test).
    explicit SignalDeathTestFolder(const char* variable) : variable_(variable) {
        style_ = GTEST_FLAG_GET(death_test_style);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        const char* inherited = std::getenv(variable);
        inChild_ = inherited != nullptr;
        if (!inChild_) made_.emplace();
        path_ = inChild_ ? inherited : made_->path();
        ::setenv(variable, path_.c_str(), 1);
    }
    ~SignalDeathTestFolder() {
        ::unsetenv(variable_);
        GTEST_FLAG_SET(death_test_style, style_);
    }
    SignalDeathTestFolder(const SignalDeathTestFolder&) = delete;
    SignalDeathTestFolder& operator=(const SignalDeathTestFolder&) = delete;

    const std::string& path() const { return path_; }
    // True in the process that runs the statement: the checks are the parent's.
    bool inChild() const { return inChild_; }

private:
    const char* variable_;
    std::string style_;
    std::optional<TempDir> made_;
    std::string path_;
    bool inChild_ = false;
};

}  // namespace opl::fixture
