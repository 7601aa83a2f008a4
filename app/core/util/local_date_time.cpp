/*
 * Keeps an instant as whole microseconds since the epoch. It converts that count to and from
 * milliseconds, ISO-8601 text and QDateTime, reading and formatting in local time. Conversions to
 * milliseconds round down, so an instant before the epoch falls in the earlier millisecond.
 */
#include "core/util/local_date_time.h"

#include <QHash>
#include <QRegularExpression>
#include <chrono>
#include <stdexcept>

namespace {
// Division that rounds toward negative infinity: floorDiv(-1500, 1000) is -2, where -1500 / 1000
// is -1.
qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }
} // namespace

LocalDateTime LocalDateTime::now()
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return LocalDateTime(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

LocalDateTime LocalDateTime::fromMSecsSinceEpoch(qint64 milliseconds)
{
    if (milliseconds > kMaxMillisecondsFromEpoch || milliseconds < -kMaxMillisecondsFromEpoch)
        throw std::range_error("time stamp out of range: " + std::to_string(milliseconds));
    // Within the bound the product fits: 8.64e15 ms is 8.64e18 µs, below the qint64 limit of about
    // 9.22e18.
    return LocalDateTime(milliseconds * 1000);
}

LocalDateTime LocalDateTime::fromMicrosecondsSinceEpoch(qint64 microseconds) { return LocalDateTime(microseconds); }

std::optional<LocalDateTime> LocalDateTime::parseIso(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^([+-]?\\d{4,6})-?(\\d\\d)-?(\\d\\d)"                         // date
                       "(?:[T ](\\d\\d)(?::?(\\d\\d)(?::?(\\d\\d)(?:[.,](\\d+))?)?)?" // time
                       "( ?[zZ]| ?([-+])(\\d\\d)(?::?(\\d\\d))?)?)?$"));              // zone
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // Time fields that are missing are captured empty and read as 0, so a date alone means
    // midnight.
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // The QTime above is built without the fraction, so the fraction is added as microseconds on
    // its own: "5" gives 500000, and "1234567" gives 123456.
    const QString fraction = m.captured(7).left(6).leftJustified(6, QLatin1Char('0'));
    const qint64 micros = fraction.toLongLong();

    QDateTime when;
    // With no zone the time is local. "Z" fills the zone group but not the sign, so the offset
    // stays 0.
    if (m.captured(8).isEmpty()) {
        when = QDateTime(date, time, Qt::LocalTime);
    } else {
        int offsetSeconds = 0;
        if (!m.captured(9).isEmpty()) {
            // For example, "+05:30" gives 5 * 3600 + 30 * 60 = 19800 seconds.
            offsetSeconds = m.captured(10).toInt() * 3600 + m.captured(11).toInt() * 60;
            if (m.captured(9) == QStringLiteral("-"))
                offsetSeconds = -offsetSeconds;
        }
        when = QDateTime(date, time, Qt::OffsetFromUTC, offsetSeconds);
    }
    if (!when.isValid())
        return std::nullopt;
    const qint64 millis = when.toMSecsSinceEpoch();
    // This is the same bound as fromMSecsSinceEpoch, so millis * 1000 cannot overflow.
    if (millis > kMaxMillisecondsFromEpoch || millis < -kMaxMillisecondsFromEpoch)
        return std::nullopt;
    return LocalDateTime(millis * 1000 + micros);
}

qint64 LocalDateTime::msecsSinceEpoch() const { return floorDiv(m_micros, 1000); }

QDateTime LocalDateTime::toQDateTime() const { return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch()).toLocalTime(); }

QString LocalDateTime::format(QChar separator) const
{
    const QDateTime local = toQDateTime();
    const QDate date = local.date();
    const QTime time = local.time();
    const int year = date.year();
    QString yearText;
    // Years outside 0..9999 get a sign and six digits: -44 becomes -000044, and 10000 becomes
    // +010000.
    if (year >= 0 && year <= 9999)
        yearText = QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
    else
        yearText = (year < 0 ? QStringLiteral("-") : QStringLiteral("+")) +
                   QStringLiteral("%1").arg(qAbs(year), 6, 10, QLatin1Char('0'));
    // This is always in 0..999, even before the epoch: for -1500 µs it is -1500 + 2000 = 500.
    const qint64 subMillis = m_micros - floorDiv(m_micros, 1000) * 1000;
    QString text = QStringLiteral("%1-%2-%3%4%5:%6:%7.%8")
                       .arg(yearText)
                       .arg(date.month(), 2, 10, QLatin1Char('0'))
                       .arg(date.day(), 2, 10, QLatin1Char('0'))
                       .arg(separator)
                       .arg(time.hour(), 2, 10, QLatin1Char('0'))
                       .arg(time.minute(), 2, 10, QLatin1Char('0'))
                       .arg(time.second(), 2, 10, QLatin1Char('0'))
                       .arg(time.msec(), 3, 10, QLatin1Char('0'));
    // The three extra digits follow the milliseconds, giving six fraction digits in all.
    if (subMillis != 0)
        text += QStringLiteral("%1").arg(subMillis, 3, 10, QLatin1Char('0'));
    return text;
}

QString LocalDateTime::toIsoString() const { return format(QLatin1Char('T')); }

QString LocalDateTime::toString() const { return format(QLatin1Char(' ')); }

// Hashes the same microsecond count that the defaulted comparison uses, so equal values hash
// alike.
size_t qHash(const LocalDateTime &time, size_t seed) noexcept { return ::qHash(time.microsecondsSinceEpoch(), seed); }
