#pragma once
// Times of the skills registry: microseconds since the epoch, UTC, written as
// ISO 8601 with milliseconds and, when they are not zero, microseconds
// ("2026-03-05T08:30:00.123Z", "2026-03-05T08:30:00.123456Z").
#include <QString>
#include <QtGlobal>
#include <optional>

namespace skills {

qint64 nowMicros();
QString formatUtcTime(qint64 microsSinceEpoch);
// ISO 8601 as LocalDateTime::parseIso reads it, as microseconds since the
// epoch. None when it does not read as one.
std::optional<qint64> parseIsoTime(const QString &text);

} // namespace skills
