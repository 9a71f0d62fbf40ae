/*
 * Turns findings into message texts and keeps them with the highest severity seen. Both report
 * forms and reportLoss end in add, the one place that changes the severity, the kept list and the
 * suppressed count; damaged_ is set apart from these and is not cleared again.
 */
#include "binder/diagnostics.h"

#include <cstdio>

namespace opl::obr {

std::string CardRef::describe() const {
    const std::string in = origin.empty() ? "" : " of " + origin;
    if (!statement.empty()) return "statement \"" + statement + "\"" + in;
    std::string text = "card " + std::to_string(ordinal) + in;
    if (!sequence.empty()) {
        // Shown only when it tells more than the card's number.
        const bool digits = sequence.size() <= 9 && sequence.find_first_not_of("0123456789") == std::string::npos;
        // At most nine digits reach stoul, so the number fits. On card 12, sequence 00000012 adds
        // nothing, while 00000120 gives "card 12 (sequence 00000120)".
        if (!digits || std::stoul(sequence) != ordinal) text += " (sequence " + sequence + ")";
    }
    return text;
}

char severityLetter(ReturnCode severity) {
    if (severity >= RC_REFUSED) return 'S';
    if (severity >= RC_TRUNCATED) return 'E';
    if (severity >= RC_WARNING) return 'W';
    return 'I';
}

void Diagnostics::report(ReturnCode severity, int number, const CardRef& where, const std::string& message) {
    char id[16];
    std::snprintf(id, sizeof id, "OBR%03d%c ", number % 1000, severityLetter(severity));
    add(severity, id + where.describe() + ": " + message);
}

void Diagnostics::report(ReturnCode severity, int number, const std::string& message) {
    char id[16];
    std::snprintf(id, sizeof id, "OBR%03d%c ", number % 1000, severityLetter(severity));
    add(severity, id + message);
}

void Diagnostics::reportLoss(int number, const CardRef& where, const std::string& message) {
    damaged_ = true;
    report(RC_TRUNCATED, number, where, message);
}

void Diagnostics::add(ReturnCode severity, std::string text) {
    // Raised before the limit is tested, so that a suppressed message still counts towards the
    // severity.
    if (severity > highest_) highest_ = severity;
    if (messages_.size() >= MAX_KEPT) {
        ++suppressed_;
        return;
    }
    messages_.push_back(Diagnostic{severity, std::move(text)});
    // Runs for kept messages only; the reference holds until a later push_back moves the list.
    if (observer_) observer_(messages_.back());
}

}  // namespace opl::obr
