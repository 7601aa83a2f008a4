#pragma once
// Shared by the fuzz targets: the input as JSON (when it parses) and as text.
#include "core/util/json.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace fuzzinput {
inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

// Runs fn; the one failure the parsers may raise is an out-of-range time stamp.
template <typename Fn>
void allowingRangeFailure(Fn fn)
{
    try {
        fn();
    } catch (const std::range_error &) {
    }
}
} // namespace fuzzinput
