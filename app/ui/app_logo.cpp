#include "ui/app_logo.h"

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <cmath>

namespace ui {

QPixmap appLogo(int size, qreal devicePixelRatio, qreal cornerRadius)
{
    // Painted with every assistant row: drawing the SVG each time cost more
    // than the rest of the row.
    const QString key = QStringLiteral("orvanta-app-logo:%1:%2:%3").arg(size).arg(devicePixelRatio).arg(cornerRadius);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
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
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QIcon appLogoIcon()
{
    // Window managers and trays ask for a handful of sizes.
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(appLogo(size, 1.0, size * 0.22));
    return icon;
}

} // namespace ui
