/*
 * Gives the registry's clock and the text form of its times, kept as microseconds since the epoch.
 * Formatting goes through QDateTime at millisecond precision and appends any remaining three
 * digits.
 */
#include "features/skills/services/skill_time.h"

#include "core/util/local_date_time.h"

#include <QDateTime>
#include <chrono>

namespace skills {

qint64 nowMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

QString formatUtcTime(qint64 micros)
{
    // Floor division keeps the sub-millisecond part in 0..999. -1500 gives millis -2 and subMillis
    // 500; 1234567 gives 1234 and 567, written ".234567".
    const qint64 millis = micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
    const qint64 subMillis = micros - millis * 1000;
    QString out = QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (subMillis != 0)
        out += QStringLiteral("%1").arg(subMillis, 3, 10, QLatin1Char('0'));
    return out + QLatin1Char('Z');
}

std::optional<qint64> parseIsoTime(const QString &text)
{
    if (const std::optional<LocalDateTime> time = LocalDateTime::parseIso(text))
        return time->microsecondsSinceEpoch();
    return std::nullopt;
}

} // namespace skills
