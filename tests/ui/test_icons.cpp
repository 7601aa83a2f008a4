// Material icons and the application mark: every icon the code names is in
// the resource, and icons come out tinted and sharp at any pixel ratio.
#include "support/test_main.h"
#include "support/test_paths.h"
#include "ui/look/app_logo.h"
#include "ui/look/icons.h"
#include "ui/look/theme.h"

#include <QDirIterator>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <memory>

namespace {

// Every "<name>"_icon literal under app/, as the build collects them.
QSet<QString> iconNamesInSources()
{
    QSet<QString> names;
    static const QRegularExpression literal(QStringLiteral("\"([a-z0-9_]+)\"_icon"));
    QDirIterator it(testsupport::sourceDir() + QStringLiteral("/app"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (auto match = literal.globalMatch(text); match.hasNext();)
            names.insert(match.next().captured(1));
    }
    return names;
}

// Pixels of `color` at least `minAlpha` opaque.
int countColor(const QImage &image, const QColor &color, int minAlpha = 255)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() >= minAlpha && c.rgb() == color.rgb())
                ++n;
        }
    return n;
}

} // namespace

class TestIcons : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyNameInTheCodeIsInTheResource()
    {
        const QSet<QString> used = iconNamesInSources();
        QVERIFY(used.contains(QStringLiteral("gavel_outlined")));
        const QStringList compiled = ui::availableIconNames();
        for (const QString &name : used) {
            QVERIFY2(compiled.contains(name), qPrintable(name + QStringLiteral(" is not in the resource")));
            // Drawn, not a blank square.
            const QImage image = ui::detail::iconPixmapByName(name, theme::palette::black, 24, 1.0).toImage();
            // Thin diagonal strokes (chevrons) have hardly a fully opaque pixel.
            QVERIFY2(countColor(image, Qt::black, 128) > 10, qPrintable(name + QStringLiteral(" draws nothing")));
        }
        // Nothing is compiled in that the code does not name.
        QCOMPARE(QSet<QString>(compiled.begin(), compiled.end()), used);
    }

    void tintedAtTheRequestedSizeAndRatio_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<qreal>("dpr");
        QTest::newRow("16 at 1x") << 16 << 1.0;
        QTest::newRow("16 at 2x") << 16 << 2.0;
        QTest::newRow("20 at 1.5x") << 20 << 1.5;
        QTest::newRow("48 at 3x") << 48 << 3.0;
    }
    void tintedAtTheRequestedSizeAndRatio()
    {
        QFETCH(int, size);
        QFETCH(qreal, dpr);
        const QColor accent = theme::resultCard::legalConsult;
        const QPixmap pixmap = ui::iconPixmap("gavel_outlined"_icon, accent, size, dpr);
        QCOMPARE(pixmap.devicePixelRatio(), dpr);
        QCOMPARE(pixmap.size(), QSize(qRound(size * dpr), qRound(size * dpr)));
        const QImage image = pixmap.toImage();
        // Solid strokes in the accent, nothing in another colour (the faint
        // edge pixels lose a little precision to premultiplied alpha).
        QVERIFY(countColor(image, accent) > size * dpr);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() == 255)
                    QCOMPARE(c.rgb(), accent.rgb());
                else if (c.alpha() >= 128)
                    QVERIFY2(qAbs(c.red() - accent.red()) <= 2 && qAbs(c.green() - accent.green()) <= 2 &&
                                 qAbs(c.blue() - accent.blue()) <= 2,
                             qPrintable(c.name()));
            }
    }

    void iconDrawsAtThePaintDevicesRatio()
    {
        // A button at 2x asks the icon for twice the pixels: drawn from the
        // vector file, so its edges stay as sharp as at 1x (few partial pixels).
        const QIcon icon = ui::icon("description_outlined"_icon, theme::palette::black);
        const QPixmap at2 = icon.pixmap(QSize(16, 16), 2.0);
        QCOMPARE(at2.size(), QSize(32, 32));
        QCOMPARE(at2.devicePixelRatio(), 2.0);
        const QImage sharp = at2.toImage();
        const QImage blurred =
            icon.pixmap(QSize(16, 16), 1.0).toImage().scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        auto partial = [](const QImage &image) {
            int n = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const int a = image.pixelColor(x, y).alpha();
                    n += (a > 20 && a < 235) ? 1 : 0;
                }
            return n;
        };
        QVERIFY2(partial(sharp) < partial(blurred),
                 qPrintable(QStringLiteral("%1 vs %2").arg(partial(sharp)).arg(partial(blurred))));

        QImage canvas(48, 48, QImage::Format_ARGB32_Premultiplied);
        canvas.setDevicePixelRatio(3.0);
        canvas.fill(Qt::transparent);
        {
            QPainter p(&canvas);
            icon.paint(&p, QRect(0, 0, 16, 16));
        }
        canvas.setDevicePixelRatio(1.0);
        QVERIFY(countColor(canvas, Qt::black) > 48);
    }

    void disabledModeIsFaded()
    {
        const QIcon icon = ui::icon("close"_icon, theme::palette::black);
        const QImage normal = icon.pixmap(QSize(24, 24), 1.0, QIcon::Normal).toImage();
        const QImage disabled = icon.pixmap(QSize(24, 24), 1.0, QIcon::Disabled).toImage();
        int maxAlpha = 0;
        for (int y = 0; y < disabled.height(); ++y)
            for (int x = 0; x < disabled.width(); ++x)
                maxAlpha = std::max(maxAlpha, disabled.pixelColor(x, y).alpha());
        QVERIFY(countColor(normal, Qt::black) > 10);
        QVERIFY2(maxAlpha > 60 && maxAlpha < 110, qPrintable(QString::number(maxAlpha)));
    }

    void logoIsDrawnAtEverySize_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<qreal>("dpr");
        QTest::addColumn<qreal>("radius");
        QTest::newRow("bootstrap") << 132 << 1.0 << 20.0;
        QTest::newRow("sidebar at 2x") << 40 << 2.0 << 8.0;
        QTest::newRow("avatar circle") << 24 << 2.0 << 12.0;
        QTest::newRow("square") << 28 << 1.0 << 0.0;
    }
    void logoIsDrawnAtEverySize()
    {
        QFETCH(int, size);
        QFETCH(qreal, dpr);
        QFETCH(qreal, radius);
        const QPixmap logo = ui::appLogo(size, dpr, radius);
        QCOMPARE(logo.devicePixelRatio(), dpr);
        const QImage image = logo.toImage();
        QCOMPARE(image.size(), QSize(qRound(size * dpr), qRound(size * dpr)));
        // The white mark in the middle, the green ground around it.
        const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
        QCOMPARE(centre, QColor(Qt::white));
        const QColor ground = image.pixelColor(image.width() / 2, image.height() / 6);
        QVERIFY2(ground.green() > ground.red() + 60 && ground.alpha() == 255, qPrintable(ground.name(QColor::HexArgb)));
        QCOMPARE(image.pixelColor(0, 0).alpha(), radius > 0 ? 0 : 255);
    }

    void windowIconHasTheTraySizes()
    {
        // The icon made at once, and the one of pictures drawn on a worker thread.
        QList<QImage> drawn;
        std::unique_ptr<QThread> worker(QThread::create([&drawn] { drawn = ui::appLogoIconImages(); }));
        worker->start();
        QVERIFY(worker->wait(10000));
        for (const QIcon &icon : {ui::appLogoIcon(), ui::appLogoIcon(drawn)}) {
            QVERIFY(!icon.isNull());
            for (int size : {16, 22, 32, 64})
                QCOMPARE(icon.pixmap(QSize(size, size), 1.0).size(), QSize(size, size));
        }
        // The same picture either way.
        QCOMPARE(ui::appLogoIcon(drawn).pixmap(QSize(48, 48), 1.0).toImage(),
                 ui::appLogoIcon().pixmap(QSize(48, 48), 1.0).toImage());
    }
};

ORVANTA_TEST_MAIN(TestIcons)
#include "test_icons.moc"
