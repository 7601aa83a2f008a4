/*
 * Draws Material icons from the resource in a single tint. rendererFor parses each SVG once per
 * name. renderTinted draws the SVG and then recolours every covered pixel with SourceIn.
 * cachedPixmap keeps the result in QPixmapCache, keyed by name, colour and device-pixel size.
 * TintedIconEngine, iconPixmap, paintIcon and iconPixmapByName all go through cachedPixmap, so one
 * icon at one colour and pixel size is rendered only once while it stays in the cache.
 */
#include "ui/look/icons.h"

#include "core/logging/app_logger.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <cmath>
#include <memory>

namespace ui {
namespace {

// Disabled mode multiplies the tint's alpha by this factor, so an opaque colour becomes 0.38 and a
// half-transparent one becomes 0.19.
constexpr double kDisabledOpacity = 0.38;

// One parsed renderer per icon; icons are drawn on the UI thread only.
QSvgRenderer *rendererFor(const QString &name)
{
    // A name whose SVG fails to load is stored with a null renderer, so the error is logged once
    // and later lookups return null without parsing again.
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    auto it = renderers.constFind(name);
    if (it != renderers.constEnd())
        return it->get();
    auto renderer = std::make_shared<QSvgRenderer>(QStringLiteral(":/icons/") + name + QStringLiteral(".svg"));
    if (!renderer->isValid()) {
        // Cannot happen for a name written as a literal (the build checks it).
        AppLogger::error(QStringLiteral("[Icons] 图标不存在: ") + name);
        renderer.reset();
    }
    renderers.insert(name, renderer);
    return renderer.get();
}

// The icon in `color` on a transparent image of `pixels` device pixels.
QImage renderTinted(const QString &name, const QColor &color, const QSize &pixels)
{
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (QSvgRenderer *renderer = rendererFor(name)) {
        renderer->render(&p, QRectF(QPointF(0, 0), QSizeF(pixels)));
    } else {
        // A visible mark instead of an empty square.
        p.fillRect(image.rect(), QColor(0xFF, 0x00, 0xFF));
    }
    // SourceIn keeps each pixel's coverage and replaces its colour with `color`. The fallback fill
    // therefore only supplies full coverage, and it comes out as a solid square in the tint.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), color);
    return image;
}

QPixmap cachedPixmap(const QString &name, const QColor &color, const QSize &logical, qreal dpr)
{
    // Example: 18 logical pixels at a ratio of 1.25 is 22.5, and lround gives 23; any size at
    // least 0 is raised to 1.
    const QSize pixels(qMax(1, int(std::lround(logical.width() * dpr))),
                       qMax(1, int(std::lround(logical.height() * dpr))));
    // The colour goes into the key as 8 hex digits including alpha, so a disabled tint gets its
    // own entry. The ratio is not part of the key: it is set on the returned pixmap after the
    // lookup.
    const QString key = QStringLiteral("ui-icon:%1:%2:%3x%4")
                            .arg(name)
                            .arg(color.rgba(), 8, 16, QLatin1Char('0'))
                            .arg(pixels.width())
                            .arg(pixels.height());
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = QPixmap::fromImage(renderTinted(name, color, pixels));
        QPixmapCache::insert(key, pixmap);
    }
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

// Only Disabled alters the colour; Normal, Active and Selected all use the tint unchanged.
QColor colorForMode(QColor color, QIcon::Mode mode)
{
    if (mode == QIcon::Disabled)
        color.setAlphaF(float(color.alphaF() * kDisabledOpacity));
    return color;
}

class TintedIconEngine : public QIconEngine {
public:
    TintedIconEngine(QString name, QColor color) : m_name(std::move(name)), m_color(color) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        // A painter with no device falls back to a ratio of 1.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, cachedPixmap(m_name, colorForMode(m_color, mode), rect.size(), dpr));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // Example: a request for 48×48 at scale 2 becomes 24×24 logical, and cachedPixmap turns that
    // back into 48×48 device pixels marked with ratio 2.
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        // `size` is in device pixels here; the result carries `scale`.
        const QSize logical(qMax(1, int(std::lround(size.width() / scale))),
                            qMax(1, int(std::lround(size.height() / scale))));
        return cachedPixmap(m_name, colorForMode(m_color, mode), logical, scale);
    }

    // The SVG scales to any requested size, so the requested size is reported as the actual one.
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine *clone() const override { return new TintedIconEngine(m_name, m_color); }
    QString key() const override { return QStringLiteral("ui-tinted-svg"); }
    QString iconName() override { return m_name; }

private:
    QString m_name;
    QColor m_color;
};

} // namespace

QIcon icon(IconName name, const QColor &color) { return QIcon(new TintedIconEngine(name.toString(), color)); }

QPixmap iconPixmap(IconName name, const QColor &color, int size, qreal devicePixelRatio)
{
    return cachedPixmap(name.toString(), color, QSize(size, size), devicePixelRatio);
}

void paintIcon(QPainter &painter, IconName name, const QColor &color, const QRectF &rect)
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The rect's size is rounded to whole logical pixels, while its fractional top-left position
    // is kept when drawing.
    const QSize logical(qMax(1, int(std::lround(rect.width()))), qMax(1, int(std::lround(rect.height()))));
    painter.drawPixmap(rect.topLeft(), cachedPixmap(name.toString(), color, logical, dpr));
}

QPixmap detail::iconPixmapByName(const QString &name, const QColor &color, int size, qreal devicePixelRatio)
{
    return cachedPixmap(name, color, QSize(size, size), devicePixelRatio);
}

QStringList availableIconNames()
{
    QStringList names;
    // Every .svg file in the resource folder is listed; chopped(4) removes the ".svg" suffix.
    const QStringList files = QDir(QStringLiteral(":/icons")).entryList({QStringLiteral("*.svg")}, QDir::Files);
    for (const QString &file : files)
        names << file.chopped(4);
    names.sort();
    return names;
}

} // namespace ui
