#pragma once
#include <string>
#include <utility>
#include <variant>

#include "common/return_code.h"

namespace opl {

// A failure as a value: its severity and its message (no newline; the front end adds it).
struct Failure {
    ReturnCode severity = RC_REFUSED;
    std::string message;
};

// The outcome of an engine operation that yields nothing but success or a failure.
// There is no conversion to bool on purpose: callers say `ok()` or `failed()`, so that no
// polarity can be read the wrong way round.
class [[nodiscard]] Status {
public:
    static Status success() { return Status(); }
    static Status failure(ReturnCode severity, std::string message) {
        return Status(Failure{severity, std::move(message)});
    }
    Status(Failure failure) : failure_(std::move(failure)), failed_(true) {}

    bool ok() const { return !failed_; }
    bool failed() const { return failed_; }
    ReturnCode severity() const { return failed_ ? failure_.severity : RC_OK; }
    const std::string& message() const { return failure_.message; }
    const Failure& failureValue() const { return failure_; }

private:
    Status() = default;
    Failure failure_;
    bool failed_ = false;
};

// A value or the failure that prevented it.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Failure failure) : state_(std::move(failure)) {}
    static Result failure(ReturnCode severity, std::string message) {
        return Result(Failure{severity, std::move(message)});
    }

    bool ok() const { return std::holds_alternative<T>(state_); }
    bool failed() const { return !ok(); }
    T& value() & { return std::get<T>(state_); }
    const T& value() const& { return std::get<T>(state_); }
    T&& value() && { return std::get<T>(std::move(state_)); }
    const Failure& failureValue() const { return std::get<Failure>(state_); }
    ReturnCode severity() const { return ok() ? RC_OK : failureValue().severity; }
    const std::string& message() const { return failureValue().message; }
    // The failure as a Status, for a caller that passes it on.
    Status status() const { return ok() ? Status::success() : Status(failureValue()); }

private:
    std::variant<T, Failure> state_;
};

}  // namespace opl
