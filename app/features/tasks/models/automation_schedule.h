#pragma once
// Schedule expressions of automation jobs (five cron fields; the application
// writes "<minute> <hour> * * <day of week>"), time labels, the estimate of a
// task's next run and its countdown text. Pure functions of their inputs and
// the given current local time.
#include <QDateTime>
#include <QString>
#include <optional>
#include <stdexcept>

// How a schedule expression reads: a frequency label and a time label.
struct AutomationScheduleView {
    QString frequencyLabel;
    QString timeLabel;

    // The reading of an expression that cannot be read.
    static AutomationScheduleView custom() { return {QStringLiteral("自定义"), QStringLiteral("--:--")}; }
    bool operator==(const AutomationScheduleView &) const = default;
};

// A time of day.
struct TimeLabelParts {
    int hour = 0;   // 0..23
    int minute = 0; // 0..59

    // "08:05".
    QString hhmm() const;
    bool operator==(const TimeLabelParts &) const = default;
};

// A time label that cannot be read, when building an expression.
class AutomationFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace automation_labels {
inline const QString kDaily = QStringLiteral("每天");
inline const QString kWorkdays = QStringLiteral("工作日");
inline const QString kWeekly = QStringLiteral("每周");
inline const QString kCustom = QStringLiteral("自定义");
} // namespace automation_labels

// Never fails: fewer than five fields, or a minute or hour that is not a whole
// number, reads as ("自定义", "--:--"). The hour is taken modulo 24; the minute
// is shown as it is, padded to two digits.
AutomationScheduleView parseAutomationExpression(const QString &expression);

// "5 8 * * 1-5" for ("工作日", "08:05"). Throws AutomationFormatError
// ("时间格式不正确，应为 HH:mm") for a time label that cannot be read.
QString buildAutomationExpression(const QString &frequencyLabel, const QString &timeLabel);

// "H:MM" or "HH:MM" (00:00..23:59), or the same with AM/PM in any case.
std::optional<TimeLabelParts> parseTimeLabel(const QString &text);
// 08:00 when the text is not a time.
TimeLabelParts parseTimeLabelOrDefault(const QString &text);

// The next local time the task's time of day comes after `now`, stepping by
// fixed 24 hours to a working day ("工作日") or a Monday ("每周"); nothing
// when the time label cannot be read.
std::optional<QDateTime> estimateNextRunAt(const QString &frequencyLabel, const QString &timeLabel,
                                           const QDateTime &now);

// "暂无执行时间", "即将开始", "N分钟后开始", "N小时后开始", "N天后开始".
QString formatFutureText(const std::optional<QDateTime> &nextRun, const QDateTime &now);
