#pragma once
// JSON fixtures written with single quotes (moc cannot read raw strings).
#include "core/util/json.h"

#include <QString>
#include <stdexcept>

namespace chattest {
inline Json J(const char *singleQuoted)
{
    QString text = QString::fromUtf8(singleQuoted);
    text.replace(QLatin1Char('\''), QLatin1Char('"'));
    const std::optional<Json> value = json::parse(text);
    if (!value)
        throw std::invalid_argument(std::string("bad fixture: ") + singleQuoted);
    return *value;
}
} // namespace chattest
