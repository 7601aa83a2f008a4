#pragma once
// Shared by the fuzz targets: the input as JSON (when it parses) and as text,
// and the process set-up some readers need.
#include "core/util/json.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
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

// A private home for the process (the logger writes its file there).
inline void useOwnHome()
{
    static QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
}

inline int argc = 1;
inline char processName[] = "fuzz";
inline char *argv[] = {processName, nullptr};

// Once per process: a private home and an application object for the
// readers that are QObjects.
inline void setUpProcess()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    useOwnHome();
    static QCoreApplication app(argc, argv);
}

// Once per process: a private home and a GUI application on the offscreen
// platform, for what lays text out (fonts, text documents).
inline void setUpGuiProcess()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    useOwnHome();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: torn down among the other statics at exit, it crashes.
    static QGuiApplication *app = new QGuiApplication(argc, argv);
    (void)app;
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
