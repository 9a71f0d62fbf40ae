#include "frontend/console_prompts.h"

#include <cstdio>

namespace opl {

std::optional<std::string> readAnswer(std::size_t limit) {
    std::string line;
    int c;
    while (line.size() < limit) {
        c = std::getchar();
        if (c == EOF) {
            if (line.empty()) return std::nullopt;
            return line;
        }
        if (c == '\n') return line;
        line.push_back(static_cast<char>(c));
    }
    // A full piece: a newline right behind it still belongs to this answer.
    c = std::getchar();
    if (c != '\n' && c != EOF) std::ungetc(c, stdin);
    return line;
}

int askYesNo(const char* question) {
    for (;;) {
        std::printf("%s? (y,n,Q): ", question);
        const auto answer = readAnswer(7);
        if (!answer) return ANSWER_END_OF_INPUT;
        if (answer->empty()) continue;
        const char c = (*answer)[0];
        if (c == 'y' || c == 'Y') return 1;
        if (c == 'n' || c == 'N') return 0;
        if (c == 'Q') return ANSWER_QUIT;
    }
}

std::int32_t askNumber(const char* prompt, std::int32_t defaultValue, std::int32_t minimum, std::int32_t maximum) {
    for (;;) {
        std::fputs(prompt, stdout);
        const auto answer = readAnswer(19);
        if (!answer) return ANSWER_END_OF_INPUT;
        if (answer->empty()) {
            if (defaultValue >= 0 && defaultValue >= minimum) return defaultValue;
            continue;
        }
        if (*answer == "Q") return ANSWER_QUIT;
        long long value = 0;
        bool valid = true;
        for (char c : *answer) {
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
