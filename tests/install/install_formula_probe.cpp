// Run by the install test from inside an installed tree (beside its libApp.so):
// reports which App library it runs, where the formula helper was found, and
// renders one formula through that helper.
#include "core/config/env_config.h"
#include "services/tex/tex_renderer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTest>
#include <cstdio>

namespace {

// The App library this process mapped.
QByteArray loadedAppLibrary()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : maps.readAll().split('\n'))
        if (line.endsWith("/libApp.so"))
            return line.mid(line.indexOf('/'));
    return {};
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    std::printf("APP %s\n", loadedAppLibrary().constData());
    std::printf("HELPER %s\n", qPrintable(EnvConfig::texHelperDir()));
    TexRenderer renderer;
    const QString tex = QStringLiteral("\\frac{a}{b}");
    renderer.request(tex, true);
    if (!QTest::qWaitFor([&] { return renderer.pendingCount() == 0; }, 30000))
        std::printf("TIMEOUT\n");
    const TexFormula &formula = renderer.request(tex, true);
    std::printf("STATE %s\n", formula.state == TexFormula::State::Ready ? "ready" : "not ready");
    std::printf("SVG %s\n", formula.svg.left(4).constData());
    std::fflush(stdout);
    return formula.state == TexFormula::State::Ready ? 0 : 1;
}
