#include "features/skills/services/skill_time.h"

#include <QDateTime>
#include <QRegularExpression>
#include <chrono>

namespace skills {

qint64 nowMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

QString formatUtcTime(qint64 micros)
{
    const qint64 millis = micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
    const qint64 subMillis = micros - millis * 1000;
    QString out = QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (subMillis != 0)
        out += QStringLiteral("%1").arg(subMillis, 3, 10, QLatin1Char('0'));
    return out + QLatin1Char('Z');
}

std::optional<qint64> parseIsoTime(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^([+-]?\\d{4,6})-?(\\d\\d)-?(\\d\\d)"
        "(?:[ T](\\d\\d)(?::?(\\d\\d)(?::?(\\d\\d)(?:[.,](\\d+))?)?)?( ?[zZ]| ?([-+])(\\d\\d)(?::?(\\d\\d))?)?)?$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // Up to six fraction digits count; more are cut off.
    const QString fraction = (m.captured(7) + QStringLiteral("000000")).left(6);
    const qint64 subSecond = fraction.toLongLong();
    QDateTime when;
    if (m.captured(8).isEmpty()) {
        when = QDateTime(date, time);  // no zone: local time
    } else if (m.captured(9).isEmpty()) {
        when = QDateTime(date, time, Qt::UTC);
    } else {
        const int sign = m.captured(9) == QLatin1String("-") ? -1 : 1;
        const int offset = sign * (m.captured(10).toInt() * 3600 + m.captured(11).toInt() * 60);
        when = QDateTime(date, time, Qt::OffsetFromUTC, offset);
    }
    if (!when.isValid())
        return std::nullopt;
    return when.toMSecsSinceEpoch() * 1000 + subSecond;
}

} // namespace skills
