/*
 * Converts between five-field schedule expressions and the frequency and time labels the tasks
 * screen shows, then estimates and words the next run. parseAutomationExpression reads the minute,
 * hour and day-of-week fields into labels. buildAutomationExpression turns labels back into an
 * expression through parseTimeLabel, which estimateNextRunAt also uses to place the next run after
 * a given local time. formatFutureText turns that estimate into countdown text. Only the
 * day-of-week texts "1-5" and "*" map to their own labels; any other reads as weekly.
 */
#include "features/tasks/models/automation_schedule.h"

#include <QRegularExpression>

namespace labels = automation_labels;

namespace {
// One day in milliseconds (86,400,000), used both for fixed steps forward and for whole-day counts
// in the countdown.
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

std::optional<qint64> wholeNumber(const QString &field)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(field).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = field.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}
} // namespace

QString TimeLabelParts::hhmm() const
{
    return QStringLiteral("%1:%2").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0'));
}

AutomationScheduleView parseAutomationExpression(const QString &expression)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList fields = expression.trimmed().split(blanks, Qt::SkipEmptyParts);
    if (fields.size() < 5)
        return AutomationScheduleView::custom();
    const std::optional<qint64> minute = wholeNumber(fields[0]);
    const std::optional<qint64> hour = wholeNumber(fields[1]);
    if (!minute || !hour)
        return AutomationScheduleView::custom();
    const QString &dayOfWeek = fields[4];
    // Matching is on the exact field text: "1-5" is workdays, "*" daily, and any other day-of-week
    // field, such as "0" or "MON", reads as weekly.
    const QString frequency = dayOfWeek == QStringLiteral("1-5") ? labels::kWorkdays
                              : dayOfWeek == QStringLiteral("*") ? labels::kDaily
                                                                 : labels::kWeekly;
    // Folds any whole hour into 0..23, negative ones included: -1 % 24 is -1 in C++, adding 24
    // gives 23, and % 24 keeps 23; 25 gives 1.
    const qint64 hourOfDay = ((*hour % 24) + 24) % 24;
    // The minute is padded but not range-checked: 5 shows as "05", 75 stays "75".
    const QString time = QStringLiteral("%1:%2")
                             .arg(hourOfDay, 2, 10, QLatin1Char('0'))
                             .arg(QString::number(*minute).rightJustified(2, QLatin1Char('0')));
    return {frequency, time};
}

QString buildAutomationExpression(const QString &frequencyLabel, const QString &timeLabel)
{
    const std::optional<TimeLabelParts> time = parseTimeLabel(timeLabel);
    if (!time)
        throw AutomationFormatError("时间格式不正确，应为 HH:mm");
    // Weekly builds as day 1, Monday, the same day estimateNextRunAt steps to; any other label,
    // including the custom one, builds as every day.
    const QString dayOfWeek = frequencyLabel == labels::kWorkdays ? QStringLiteral("1-5")
                              : frequencyLabel == labels::kWeekly ? QStringLiteral("1")
                                                                  : QStringLiteral("*");
    // Numbers are written unpadded: ("工作日", "08:05") gives "5 8 * * 1-5".
    return QStringLiteral("%1 %2 * * %3").arg(time->minute).arg(time->hour).arg(dayOfWeek);
}

std::optional<TimeLabelParts> parseTimeLabel(const QString &text)
{
    static const QRegularExpression plain(QStringLiteral("^([0-9]{1,2}):([0-9]{2})$"));
    static const QRegularExpression twelveHour(QStringLiteral("^([0-9]{1,2}):([0-9]{2})\\s*(AM|PM)$"),
                                               QRegularExpression::CaseInsensitiveOption);
    const QString trimmed = text.trimmed();
    // The 24-hour form is tried first and range-checked, so "7:30" gives 7 and 30 while "24:00"
    // gives nothing.
    if (const QRegularExpressionMatch m = plain.match(trimmed); m.hasMatch()) {
        const int hour = m.captured(1).toInt();
        const int minute = m.captured(2).toInt();
        if (hour > 23 || minute > 59)
            return std::nullopt;
        return TimeLabelParts{hour, minute};
    }
    if (const QRegularExpressionMatch m = twelveHour.match(trimmed); m.hasMatch()) {
        const int minute = m.captured(2).toInt();
        if (minute > 59)
            return std::nullopt;
        // Maps 12-hour times onto 0..23: 12 AM gives 0, 12 PM gives 12, 3 PM gives 15.
        const int hour = m.captured(1).toInt() % 12 + (m.captured(3).toUpper() == QStringLiteral("PM") ? 12 : 0);
        return TimeLabelParts{hour, minute};
    }
    return std::nullopt;
}

TimeLabelParts parseTimeLabelOrDefault(const QString &text)
{
    // Empty or unreadable labels, such as the custom reading's "--:--", fall back to 08:00.
    return parseTimeLabel(text).value_or(TimeLabelParts{8, 0});
}

std::optional<QDateTime> estimateNextRunAt(const QString &frequencyLabel, const QString &timeLabel,
                                           const QDateTime &now)
{
    const std::optional<TimeLabelParts> time = parseTimeLabel(timeLabel);
    if (!time)
        return std::nullopt;
    // Works in local time so the candidate's date and clock time mean what the labels say.
    const QDateTime local = now.toLocalTime();
    QDateTime candidate(local.date(), QTime(time->hour, time->minute), Qt::LocalTime);
    // A time equal to now counts as passed: at exactly 08:00 with label 08:00 the candidate moves
    // to tomorrow.
    if (candidate <= local)
        candidate = candidate.addMSecs(kDayMs);
    const QString frequency = frequencyLabel.trimmed();
    if (frequency == labels::kWorkdays) {
        // Qt numbers Monday 1 to Sunday 7, so this skips Saturday and Sunday; from Friday 09:00
        // with label 08:00, Saturday and Sunday are passed and Monday 08:00 results.
        while (candidate.date().dayOfWeek() >= Qt::Saturday)
            candidate = candidate.addMSecs(kDayMs);
    } else if (frequency == labels::kWeekly) {
        // At most six further steps reach Monday; daily and any other label keep the first
        // candidate.
        while (candidate.date().dayOfWeek() != Qt::Monday)
            candidate = candidate.addMSecs(kDayMs);
    }
    return candidate;
}

QString formatFutureText(const std::optional<QDateTime> &nextRun, const QDateTime &now)
{
    if (!nextRun)
        return QStringLiteral("暂无执行时间");
    const qint64 ms = now.msecsTo(*nextRun);
    // Negative gaps, where the run is already due, read the same as a gap under one minute.
    if (ms < 60'000)
        return QStringLiteral("即将开始");
    if (ms < 3'600'000)
        return QStringLiteral("%1分钟后开始").arg(ms / 60'000);
    // From 24 hours on, whole days are counted, so 47 hours shows 1 day; between one hour and one
    // day, whole hours are counted.
    if (ms >= kDayMs)
        return QStringLiteral("%1天后开始").arg(ms / kDayMs);
    return QStringLiteral("%1小时后开始").arg(ms / 3'600'000);
}
