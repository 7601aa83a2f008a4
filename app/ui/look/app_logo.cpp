#include "ui/look/app_logo.h"

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <cmath>

namespace ui {
namespace {

// Window managers and trays ask for a handful of sizes.
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// The mark drawn into an image (any thread).
QImage drawLogo(int size, qreal devicePixelRatio, qreal cornerRadius)
{
    const int pixels = qMax(1, int(std::lround(size * devicePixelRatio)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        if (cornerRadius > 0) {
            QPainterPath clip;
            const qreal r = cornerRadius * devicePixelRatio;
            clip.addRoundedRect(QRectF(0, 0, pixels, pixels), r, r);
            p.setClipPath(clip);
        }
        QSvgRenderer renderer(QString::fromLatin1(kAppLogoPath));
        renderer.render(&p, QRectF(0, 0, pixels, pixels));
    }
    return image;
}

} // namespace

QPixmap appLogo(int size, qreal devicePixelRatio, qreal cornerRadius)
{
    // Painted with every assistant row: drawing the SVG each time cost more
    // than the rest of the row.
    const QString key = QStringLiteral("orvanta-app-logo:%1:%2:%3").arg(size).arg(devicePixelRatio).arg(cornerRadius);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    QPixmap pixmap = QPixmap::fromImage(drawLogo(size, devicePixelRatio, cornerRadius));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QIcon appLogoIcon()
{
    QIcon icon;
    for (int size : kIconSizes)
        icon.addPixmap(appLogo(size, 1.0, size * 0.22));
    return icon;
}

QList<QImage> appLogoIconImages()
{
    QList<QImage> images;
    for (int size : kIconSizes)
        images << drawLogo(size, 1.0, size * 0.22);
    return images;
}

QIcon appLogoIcon(const QList<QImage> &images)
{
    QIcon icon;
    for (const QImage &image : images)
        icon.addPixmap(QPixmap::fromImage(image));
    return icon;
}

} // namespace ui
