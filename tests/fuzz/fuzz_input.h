#pragma once
// Shared by the fuzz targets: the input as JSON (when it parses) and as text,
// and the process set-up some readers need.
#include "core/util/json.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace fuzzinput {
inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

// Once per process: a private home (the logger writes its file there) and an
// application object for the readers that are QObjects.
inline void setUpProcess()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    static QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// Splits the input at its first line break: (first line, rest).
inline std::pair<QByteArray, QByteArray> firstLineAndRest(const QByteArray &input)
{
    const qsizetype eol = input.indexOf('\n');
    if (eol < 0)
        return {input, QByteArray()};
    return {input.left(eol), input.mid(eol + 1)};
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

// Runs fn; `Failure` is the reader's documented way of refusing the input.
template <typename Failure, typename Fn>
void allowing(Fn fn)
{
    try {
        fn();
    } catch (const Failure &) {
    }
}
} // namespace fuzzinput
