/*
 * Puts questions on standard output and takes one line of standard input as the answer to each.
 * readAnswer fetches the line, and askYesNo and askNumber loop around it until the answer is
 * usable, the user quits or input ends. Quit and end of input come back as negative codes in the
 * same integer as the answer, so a usable number must not be negative.
 */
#include "frontend/console_prompts.h"

#include <cstdio>
#include <unistd.h>

#include "common/standard_streams.h"

namespace opl {

// End of input before any character leaves the initial END_OF_INPUT, while an empty line is a LINE
// with empty text. Characters cut off by end of input still count as a line.
Answer readAnswer(std::size_t limit) {
    flushStandardOutput();  // the question, when standard output is not a terminal
    Answer answer;
    int c;
    while (answer.text.size() < limit) {
        c = std::getchar();
        if (c == EOF) {
            if (!answer.text.empty()) answer.kind = Answer::LINE;
            return answer;
        }
        if (c == '\n') {
            answer.kind = Answer::LINE;
            return answer;
        }
        answer.text.push_back(static_cast<char>(c));
    }
    // A full piece: a newline right behind it still belongs to this answer.
    c = std::getchar();
    // With a limit of 7, seven characters and a newline are accepted; an eighth character makes
    // the line too long.
    if (c == '\n' || c == EOF) {
        answer.kind = Answer::LINE;
        return answer;
    }
    while (c != '\n' && c != EOF) c = std::getchar();
    answer.kind = Answer::TOO_LONG;
    answer.text.clear();
    return answer;
}

std::string questionName(std::string_view prompt) {
    const auto mark = prompt.find('?');
    std::string_view name = mark == std::string_view::npos ? prompt : prompt.substr(0, mark + 1);
    while (!name.empty() && (name.back() == ' ' || name.back() == ':')) name.remove_suffix(1);
    return std::string(name);
}

namespace {

// The prompt was written without a newline; on a terminal the message would run on behind it.
void endPromptLine() {
    if (isatty(STDOUT_FILENO)) writeOutput("\n");
}

}  // namespace

void reportNoAnswer(std::string_view question, std::string_view option) {
    endPromptLine();
    printError("No answer to \"%.*s\" (end of input): give %.*s\n", static_cast<int>(question.size()),
                 question.data(), static_cast<int>(option.size()), option.data());
}

void reportNoDefault(std::string_view question, std::string_view option) {
    printError("No default for \"%.*s\" (-defaults): give %.*s\n", static_cast<int>(question.size()),
                 question.data(), static_cast<int>(option.size()), option.data());
}

int askYesNo(const char* question, const char* option) {
    for (;;) {
        printReport("%s? (y,n,Q): ", question);
        const Answer answer = readAnswer(7);
        if (answer.ended()) {
            reportNoAnswer(std::string(question) + "?", option);
            return ANSWER_END_OF_INPUT;
        }
        // A line that was too long also arrives here with empty text and is asked again.
        if (answer.text.empty()) continue;
        const char c = answer.text[0];
        if (c == 'y' || c == 'Y') return 1;
        if (c == 'n' || c == 'N') return 0;
        if (c == 'Q') return ANSWER_QUIT;
    }
}

std::int32_t askNumber(const char* prompt, std::int32_t defaultValue, std::int32_t minimum, std::int32_t maximum,
                       const char* option) {
    for (;;) {
        writeReport(prompt);
        const Answer answer = readAnswer(19);
        if (answer.ended()) {
            reportNoAnswer(questionName(prompt), option);
            return ANSWER_END_OF_INPUT;
        }
        if (answer.tooLong()) continue;
        const std::string& text = answer.text;
        if (text.empty()) {
            // A negative default means that there is none; an empty answer then repeats the
            // question.
            if (defaultValue >= 0 && defaultValue >= minimum) return defaultValue;
            continue;
        }
        if (text == "Q") return ANSWER_QUIT;
        long long value = 0;
        bool valid = true;
        for (char c : text) {
            // The test precedes the multiplication, so value stays at or below 9999999999 and
            // cannot overflow. 4000000000 passes the loop and fails on the maximum below.
            if (c < '0' || c > '9' || value > 999999999) {
                valid = false;
                break;
            }
            value = value * 10 + (c - '0');
        }
        if (valid && value >= minimum && value <= maximum) return static_cast<std::int32_t>(value);
    }
}

}  // namespace opl
