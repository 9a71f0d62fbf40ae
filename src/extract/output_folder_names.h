#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

#include "common/result.h"

namespace opl {

// The names an output folder held when a member extract began, read once. Whether each
// member's file exists is then known without a lookup per member in a folder that the
// writers are filling at the same time (the folder's lock made those lookups wait).
//
// Names are compared with ASCII letters folded to one case, so that a folder that
// ignores case cannot hide a file; a name with other bytes beyond ASCII, or with "~"
// (short aliases of long names), is never taken as absent. Names the extract has itself
// announced since are noted: they may exist by now.
class OutputFolderNames {
public:
    // A folder of more names than this is not held in memory: each member is looked up.
    static constexpr std::size_t MOST_NAMES = 65536;
    static constexpr const char* TOO_MANY_NAMES = "Too many names in the folder to hold";

    // Reads the folder ("" is the current one). Fails with the system's text when it cannot
    // be read, and with TOO_MANY_NAMES when it holds more than `mostNames` names; nothing
    // is known then, and each member is looked up on its own.
    [[nodiscard]] Status read(const std::string& folder, std::size_t mostNames = MOST_NAMES);
    bool known() const { return known_; }

    enum class Seen { absent, present, noted };
    // `present` when the name (as folded) was in the folder; `noted` when only this
    // extract has announced it; `absent` only when neither holds. Always `present`
    // when nothing is known.
    Seen find(std::string_view name) const;
    void note(std::string_view name);

private:
    static bool foldable(std::string_view name);
    static std::string folded(std::string_view name);

    std::unordered_set<std::string> present_;
    std::unordered_set<std::string> noted_;
    bool known_ = false;
};

}  // namespace opl
