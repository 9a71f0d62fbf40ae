#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "loadmod/load_module.h"

namespace opl {

// The CESD entry of each ESDID (the first, should several share one), found in one step.
class CesdLookup {
public:
    explicit CesdLookup(const LoadModule& module) : byEsdid_(0x10000, NONE) {
        for (std::size_t i = module.cesd.size(); i-- > 0;) byEsdid_[module.cesd[i].esdid] = static_cast<std::uint32_t>(i);
    }
    std::optional<std::size_t> find(std::uint16_t esdid) const {
        if (byEsdid_[esdid] == NONE) return std::nullopt;
        return byEsdid_[esdid];
    }

private:
    static constexpr std::uint32_t NONE = UINT32_MAX;
    std::vector<std::uint32_t> byEsdid_;
};

}  // namespace opl
