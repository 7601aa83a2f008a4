// Pictures for the app's image loader (avatars, model icons, QR codes):
//   GET /images/solid-<RRGGBB>-<size>.png  a square PNG of one colour
//   GET /images/noise-<size>.png           a PNG that does not compress (a large body)
//   GET /images/not-an-image.png           text sent as image/png
//   anything else under /images/           404
// "?delay=<ms>" holds the reply back that long.
#include "standin_service.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrlQuery>

namespace {

constexpr int kMaxSize = 2048;

QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

StandinReply serveImage(StandinService &, const StandinRequest &req)
{
    static const QRegularExpression solid(QStringLiteral("^/images/solid-([0-9A-Fa-f]{6})-(\\d{1,4})\\.png$"));
    static const QRegularExpression noise(QStringLiteral("^/images/noise-(\\d{1,4})\\.png$"));
    StandinReply reply = StandinReply::text("not found\n", 404);
    if (const auto m = solid.match(req.path);
        m.hasMatch() && m.captured(2).toInt() > 0 && m.captured(2).toInt() <= kMaxSize) {
        const int size = m.captured(2).toInt();
        QImage image(size, size, QImage::Format_RGB32);
        image.fill(QColor(QStringLiteral("#") + m.captured(1)));
        reply = StandinReply::text(png(image), 200, "image/png");
    } else if (const auto n = noise.match(req.path);
               n.hasMatch() && n.captured(1).toInt() > 0 && n.captured(1).toInt() <= kMaxSize) {
        const int size = n.captured(1).toInt();
        QImage image(size, size, QImage::Format_RGB32);
        QRandomGenerator random(size);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                image.setPixel(x, y, random.generate() | 0xFF000000u);
        reply = StandinReply::text(png(image), 200, "image/png");
    } else if (req.path == QLatin1String("/images/not-an-image.png")) {
        reply = StandinReply::text("this is not a picture\n", 200, "image/png");
    }
    reply.delayMs = QUrlQuery(req.query).queryItemValue(QStringLiteral("delay")).toInt();
    return reply;
}

const bool registered =
    registerStandinRoutes([](StandinService &s) { s.onPrefix("GET", QStringLiteral("/images/"), serveImage); });

} // namespace
