/*
 * Parses five-field cron text into one bitset per field, then checks whether a local time matches
 * or finds the next minute that does. parse splits the text on whitespace and passes each field to
 * parseField. parseField reads comma parts, steps, ranges and names through parseValue and sets
 * the bits. matches and nextAfter both go through dayMatches, which applies the either-day rule
 * only when both day fields were restricted at parse time. nextAfter walks forward by day, hour or
 * minute and lets mktime normalise the broken-down time.
 */
#include "cron.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <vector>

namespace gavrin {
namespace {

// Splits at every separator and keeps empty pieces: "1,,2" gives three parts with an empty middle
// one, and an empty text gives one empty part, which parseValue then rejects.
std::vector<std::string> split(const std::string &text, char sep)
{
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        if (c == sep) {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    parts.push_back(current);
    return parts;
}

// Returns an all-digit text of one or two digits as its number, or a lower-cased name's position
// plus nameBase: with the month names and base 1, "Mar" gives 3. Range checks are left to the
// caller.
std::optional<int> parseValue(std::string text, const char *const *names, int nameBase)
{
    if (text.empty())
        return std::nullopt;
    if (std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
        // Capping at two digits keeps stoi at 99 or below, so "100" fails here rather than being
        // parsed.
        if (text.size() > 2)
            return std::nullopt;
        return std::stoi(text);
    }
    if (!names)
        return std::nullopt;
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    // The name table ends at its nullptr entry.
    for (int i = 0; names[i]; ++i) {
        if (text == names[i])
            return nameBase + i;
    }
    return std::nullopt;
}

// Sets the bits of one field; false when any part is malformed or out of range.
template <size_t N>
bool parseField(const std::string &field, int lo, int hi, const char *const *names, int nameBase, std::bitset<N> &bits,
                bool &restricted)
{
    restricted = field != "*";
    for (const std::string &part : split(field, ',')) {
        std::string range = part;
        int step = 1;
        const auto slash = part.find('/');
        if (slash != std::string::npos) {
            range = part.substr(0, slash);
            // A step takes digits only, never a name, and must be at least 1 so the loop below
            // advances.
            const auto stepValue = parseValue(part.substr(slash + 1), nullptr, 0);
            if (!stepValue || *stepValue <= 0)
                return false;
            step = *stepValue;
        }
        int from = lo;
        int to = hi;
        if (range != "*") {
            const auto dash = range.find('-');
            // Without a dash, find gives npos and substr takes the whole range text as one value.
            const auto first = parseValue(range.substr(0, dash), names, nameBase);
            if (!first)
                return false;
            from = *first;
            to = *first;
            if (dash != std::string::npos) {
                const auto last = parseValue(range.substr(dash + 1), names, nameBase);
                if (!last)
                    return false;
                to = *last;
            } else if (slash != std::string::npos) {
                to = hi; // "a/n" runs from a to the field's end
            }
        }
        // Worked example: minute part "10-30/7" gives from 10, to 30 and step 7, setting bits 10,
        // 17 and 24, since 31 passes the end. Weekday ranges may reach 7 because hi is 7 there.
        if (from < lo || to > hi || from > to)
            return false;
        for (int v = from; v <= to; v += step)
            bits.set(static_cast<size_t>(v));
    }
    return true;
}

constexpr const char *kMonthNames[] = {"jan", "feb", "mar", "apr", "may", "jun",  "jul",
                                       "aug", "sep", "oct", "nov", "dec", nullptr};
constexpr const char *kDayNames[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat", nullptr};

} // namespace

std::optional<CronExpression> CronExpression::parse(const std::string &text)
{
    std::istringstream in(text);
    std::vector<std::string> fields;
    for (std::string f; in >> f;)
        fields.push_back(f);
    if (fields.size() != 5)
        return std::nullopt;
    CronExpression e;
    bool unused = false;
    // Only the two day fields keep their restricted flag; the other fields share a throwaway. The
    // first bad field ends parsing with nothing.
    if (!parseField(fields[0], 0, 59, nullptr, 0, e.minutes_, unused) ||
        !parseField(fields[1], 0, 23, nullptr, 0, e.hours_, unused) ||
        !parseField(fields[2], 1, 31, nullptr, 0, e.daysOfMonth_, e.dayOfMonthRestricted_) ||
        !parseField(fields[3], 1, 12, kMonthNames, 1, e.months_, unused) ||
        !parseField(fields[4], 0, 7, kDayNames, 0, e.daysOfWeek_, e.dayOfWeekRestricted_))
        return std::nullopt;
    // tm_wday runs 0 to 6, so weekday 7 is folded into bit 0 to make either spelling of Sunday
    // match.
    if (e.daysOfWeek_.test(7))
        e.daysOfWeek_.set(0);
    return e;
}

bool CronExpression::dayMatches(const std::tm &t) const
{
    // tm_mon counts from 0 while the month bits count from 1.
    if (!months_.test(static_cast<size_t>(t.tm_mon + 1)))
        return false;
    const bool dom = daysOfMonth_.test(static_cast<size_t>(t.tm_mday));
    const bool dow = daysOfWeek_.test(static_cast<size_t>(t.tm_wday));
    // When only one day field is restricted, the other is "*" with all its bits set, so the AND
    // comes down to the restricted field.
    if (dayOfMonthRestricted_ && dayOfWeekRestricted_)
        return dom || dow;
    return dom && dow;
}

bool CronExpression::matches(const std::tm &t) const
{
    return dayMatches(t) && hours_.test(static_cast<size_t>(t.tm_hour)) && minutes_.test(static_cast<size_t>(t.tm_min));
}

std::optional<std::time_t> CronExpression::nextAfter(std::time_t after) const
{
    std::tm t{};
    // Starts at the minute after `after`: seconds are dropped, one minute is added, and tm_isdst
    // of -1 lets mktime settle daylight saving for the new time.
    localtime_r(&after, &t);
    t.tm_sec = 0;
    t.tm_min += 1;
    t.tm_isdst = -1;
    std::time_t candidate = std::mktime(&t);
    // The search stops five 366-day years past the start, so a schedule that can never match ends
    // with nothing.
    const std::time_t limit = after + std::time_t(5) * 366 * 24 * 3600;
    while (candidate <= limit) {
        localtime_r(&candidate, &t);
        // Each step skips the largest failing unit, first a day, then an hour, then a minute.
        // mktime carries overflow such as tm_mday 32 into the next month. Example with "0 12 * *
        // *" after 10:07:30: 10:08 fails on the hour, giving 11:00, then 12:00, where minute 0
        // matches.
        if (!dayMatches(t)) {
            // Jump to the next day's midnight.
            t.tm_mday += 1;
            t.tm_hour = 0;
            t.tm_min = 0;
        } else if (!hours_.test(static_cast<size_t>(t.tm_hour))) {
            t.tm_hour += 1;
            t.tm_min = 0;
        } else if (!minutes_.test(static_cast<size_t>(t.tm_min))) {
            t.tm_min += 1;
        } else {
            return candidate;
        }
        t.tm_sec = 0;
        t.tm_isdst = -1;
        const std::time_t next = std::mktime(&t);
        // Guard against a clock change mapping the step back onto itself.
        candidate = next > candidate ? next : candidate + 60;
    }
    return std::nullopt;
}

} // namespace gavrin
