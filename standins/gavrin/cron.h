#pragma once
// Five-field cron expressions: minute hour day-of-month month day-of-week.
// Each field is "*", a number, a range "a-b", a step "*/n" or "a-b/n", or a
// comma list of those; months and weekdays also take three-letter English
// names, and weekday 7 is Sunday like 0. When both day fields are restricted a
// day matches if either matches (the traditional cron rule).
#include <bitset>
#include <ctime>
#include <optional>
#include <string>

namespace gavrin {

class CronExpression {
public:
    // Nothing when the text is not a valid five-field expression.
    static std::optional<CronExpression> parse(const std::string &text);

    bool matches(const std::tm &local) const;
    // The first whole minute strictly after `after` (local time) that matches;
    // nothing when none comes within five years (e.g. "0 0 31 2 *").
    std::optional<std::time_t> nextAfter(std::time_t after) const;

private:
    bool dayMatches(const std::tm &local) const;

    std::bitset<60> minutes_;
    std::bitset<24> hours_;
    std::bitset<32> daysOfMonth_;
    std::bitset<13> months_;
    std::bitset<8> daysOfWeek_;
    bool dayOfMonthRestricted_ = false;
    bool dayOfWeekRestricted_ = false;
};

} // namespace gavrin
