/*
 * Turns the PARM text into a BinderParms value. There is no failure result: words that are not
 * understood are collected in `unknown` or `invalid`, which runBinder reports as warnings. Outer
 * quotes and parentheses come off first, then words() splits the list and puts it in upper case,
 * so that later comparisons need one spelling. Words are applied from left to right, so in a pair
 * such as MAP and NOMAP the later one wins.
 */
#include "binder/binder_parms.h"

#include <cctype>

namespace opl::obr {

namespace {

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    const std::size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

namespace {

// The words of the list: split at the commas outside parentheses.
std::vector<std::string> words(const std::string& text) {
    // "MAP,SIZE=(200K,24K),LET" gives three words, as the comma at depth 1 stays in the second.
    // Empty text gives one empty word, which parseBinderParms passes over.
    std::vector<std::string> out;
    std::string word;
    int depth = 0;
    for (char c : text) {
        if (c == ',' && depth == 0) {
            out.push_back(upper(trim(word)));
            word.clear();
            continue;
        }
        if (c == '(') ++depth;
        else if (c == ')' && depth > 0) --depth;
        word.push_back(c);
    }
    out.push_back(upper(trim(word)));
    return out;
}

bool setValue(BinderParms& parms, const std::string& key, const std::string& value) {
    if (key == "AC") {
        // At most three digits reach stoi, so it cannot throw; "255" passes and "256" is refused,
        // which keeps the cast to eight bits exact.
        if (value.empty() || value.size() > 3 || value.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(value) > 255)
            return false;
        parms.authorizationCode = static_cast<std::uint8_t>(std::stoi(value));
    } else if (key == "AMODE") {
        if (value == "24") parms.amode = 0;
        else if (value == "31") parms.amode = 2;
        else if (value == "ANY") parms.amode = 3;
        else if (value == "64") parms.amode = 1;  // refused when the module is made
        else return false;
    } else if (key == "RMODE") {
        if (value == "24") parms.rmodeAny = false;
        else if (value == "ANY") parms.rmodeAny = true;
        else return false;
    } else if (key == "REUS") {
        // The three flags start afresh, so earlier words are taken back: "RENT,REUS=SERIAL" leaves
        // just `reusable` set.
        parms.reusable = parms.reentrant = parms.refreshable = false;
        if (value == "REFR") parms.refreshable = parms.reentrant = parms.reusable = true;
        else if (value == "RENT") parms.reentrant = parms.reusable = true;
        else if (value == "SERIAL") parms.reusable = true;
        else if (value != "NONE") return false;
    }
    return true;
}

}  // namespace

BinderParms parseBinderParms(const std::string& parm) {
    BinderParms parms;
    // Pairs come off from the outside inwards: "('MAP,LET')" loses the parentheses, then the
    // quotes. The size test keeps a lone quote mark from counting as both ends.
    std::string text = trim(parm);
    // PARM='MAP,LET' and PARM=(MAP,LET) as a user of the mainframe writes them.
    while (text.size() >= 2 && ((text.front() == '\'' && text.back() == '\'') || (text.front() == '"' && text.back() == '"') ||
                                (text.front() == '(' && text.back() == ')')))
        text = trim(text.substr(1, text.size() - 2));
    for (const std::string& word : words(text)) {
        // A word with "=" is settled in this branch and is not compared with the plain words, so
        // "MAP=YES" ends up in `unknown`.
        if (const std::size_t equals = word.find('='); equals != std::string::npos) {
            const std::string key = trim(word.substr(0, equals));
            const std::string value = trim(word.substr(equals + 1));
            if (key == "SIZE") continue;  // storage for the linkage editor: nothing to size here
            // Unknown keys and bad values go to separate lists because runBinder reports them
            // under different numbers, 101 and 103.
            if (key != "AC" && key != "AMODE" && key != "RMODE" && key != "REUS") parms.unknown.push_back(word);
            else if (!setValue(parms, key, value)) parms.invalid.push_back(word);
            continue;
        }
        // These words add attributes but take none away, so RENT followed by REUS still leaves
        // `reentrant` set.
        if (word == "MAP") parms.map = true;
        else if (word == "NOMAP") parms.map = false;
        else if (word == "XREF") parms.xref = true;
        else if (word == "NOXREF") parms.xref = false;
        else if (word == "NCAL") parms.ncal = true;
        else if (word == "LET") parms.let = true;
        else if (word == "LIST") parms.list = true;
        else if (word == "NOLIST") parms.list = false;
        else if (word == "RENT") parms.reentrant = parms.reusable = true;
        else if (word == "REUS") parms.reusable = true;
        else if (word == "REFR") parms.refreshable = parms.reentrant = parms.reusable = true;
        else if (word == "NE") parms.notExecutable = true;
        else if (word == "OL") parms.onlyLoadable = true;
        else if (word == "TEST") parms.test = true;
        else if (word == "XCAL") parms.xcal = true;
        else if (word == "SIZE") continue;
        else if (!word.empty()) parms.unknown.push_back(word);
    }
    return parms;
}

}  // namespace opl::obr
