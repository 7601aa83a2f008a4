#pragma once
// A point in time with microsecond precision, shown in the local time zone.
// QDateTime stops at milliseconds; chat ids and timestamps need microseconds.
#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <compare>
#include <optional>

class LocalDateTime {
public:
    // Furthest instant either side of the epoch that a date-time may hold.
    static constexpr qint64 kMaxMillisecondsFromEpoch = 8'640'000'000'000'000LL;

    LocalDateTime() = default;

    static LocalDateTime now();
    // Throws std::range_error beyond kMaxMillisecondsFromEpoch either side of the epoch.
    static LocalDateTime fromMSecsSinceEpoch(qint64 milliseconds);
    static LocalDateTime fromMicrosecondsSinceEpoch(qint64 microseconds);
    // Reads an ISO-8601 date-time: a date alone or with a time ("T" or a blank
    // between), separators optional, a fraction of any length (read to the
    // microsecond), and an optional zone ("Z" or ±hh[:mm]); without a zone
    // the time is local. Nothing for text that is not such a date-time or lies
    // out of range.
    static std::optional<LocalDateTime> parseIso(const QString &text);

    qint64 microsecondsSinceEpoch() const { return m_micros; }
    qint64 msecsSinceEpoch() const;
    QDateTime toQDateTime() const;

    // ISO-8601 local time without zone: fraction of 3 digits, 6 when the
    // sub-millisecond part is not zero (2025-03-04T09:15:02.123).
    QString toIsoString() const;
    // The same with a blank instead of "T".
    QString toString() const;

    auto operator<=>(const LocalDateTime &) const = default;

private:
    explicit LocalDateTime(qint64 micros) : m_micros(micros) {}
    QString format(QChar separator) const;

    qint64 m_micros = 0;
};

size_t qHash(const LocalDateTime &time, size_t seed = 0) noexcept;
