#include "tape/label_date.h"

#include <gtest/gtest.h>

namespace opl {
namespace {

TEST(LabelDate, CenturyByteAndDayOfTheYear) {
    const struct {
        const char* label;
        const char* date;  // nullptr: none
    } cases[] = {
        {" 24031", "1924-01-31"},  // blank: 19xx, as old systems write every date
        {"024031", "2024-01-31"},
        {"124031", "2124-01-31"},
        {"099001", "2099-01-01"},
        {"024060", "2024-02-29"},  // a leap year
        {"023060", "2023-03-01"},
        {" 00060", "1900-03-01"},  // 1900 is no leap year
        {"000060", "2000-02-29"},  // 2000 is
        {"024366", "2024-12-31"},
        {"023365", "2023-12-31"},
        {"023366", nullptr},
        {"024000", nullptr},
        {"      ", nullptr},
        {" 2403", nullptr},
        {"A24031", nullptr},
        {" 24O31", nullptr},
    };
    for (const auto& c : cases) {
        const auto date = labelDate(c.label);
        if (c.date == nullptr) EXPECT_FALSE(date) << "'" << c.label << "': " << date.value_or("");
        else EXPECT_EQ(date.value_or("none"), c.date) << "'" << c.label << "'";
    }
}

}  // namespace
}  // namespace opl
