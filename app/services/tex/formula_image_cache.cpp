/*
 * Renders formula SVGs to images on a worker thread and keeps them under a pixel budget. image
 * returns a cached picture, or starts a background draw and returns a null image. When the draw
 * finishes, the picture is stored and ready(formulaKey) tells the caller to ask again. The oldest
 * pictures are evicted first. clear drops everything and bumps a generation so that draws still
 * running are discarded.
 */
#include "services/tex/formula_image_cache.h"

#include "core/tex/tex_formula.h"

#include <QFutureWatcher>
#include <QPainter>
#include <QPointer>
#include <QSvgRenderer>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

namespace {

// About 16 MB of pictures.
constexpr qint64 kPixelBudget = 4 * 1024 * 1024;

QString imageKeyOf(const QString &formulaKey, const QColor &color, qreal emPx, qreal dpr)
{
    // emPx and dpr are rounded to two decimals in the key, so sizes that differ only beyond that
    // share one image.
    return formulaKey + QLatin1Char('\x1f') + QString::number(color.rgba(), 16) + QLatin1Char('\x1f') +
           QString::number(emPx, 'f', 2) + QLatin1Char('\x1f') + QString::number(dpr, 'f', 2);
}

} // namespace

FormulaImageCache::FormulaImageCache(QObject *parent) : QObject(parent) {}

QImage FormulaImageCache::draw(const QByteArray &svg, const QColor &color, QSize pixels, qreal dpr)
{
    if (pixels.isEmpty())
        return QImage();
    QByteArray painted = svg;
    // The hex colour carries no alpha, so the colour's alpha is applied below as the painter's
    // opacity.
    painted.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(painted);
    if (!renderer.isValid())
        return QImage();
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(color.alphaF());
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    }
    image.setDevicePixelRatio(dpr);
    return image;
}

QImage FormulaImageCache::image(const QString &formulaKey, const TexFormula &formula, const QColor &color, qreal emPx,
                                qreal dpr)
{
    if (formula.state != TexFormula::State::Ready)
        return QImage();
    const QString key = imageKeyOf(formulaKey, color, emPx, dpr);
    const auto it = m_images.constFind(key);
    if (it != m_images.constEnd())
        return *it;
    // A draw already running for this key is not started twice; the caller gets null images until
    // ready is emitted.
    if (m_pending.contains(key))
        return QImage();
    m_pending.insert(key);
    // The pixel size rounds up: a formula 10.2 px wide at dpr 2 gets 21 pixels.
    const QSize pixels(int(std::ceil(formula.width(emPx) * dpr)),
                       int(std::ceil((formula.ascent(emPx) + formula.descent(emPx)) * dpr)));
    auto *watcher = new QFutureWatcher<QImage>(this);
    const quint64 generation = m_generation;
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, key, formulaKey, generation] {
        watcher->deleteLater();
        // After clear, the result is dropped without touching m_pending, which may now hold a new
        // request for the same key.
        if (generation != m_generation)
            return;
        m_pending.remove(key);
        store(key, watcher->result());
        Q_EMIT ready(formulaKey);
    });
    watcher->setFuture(QtConcurrent::run(&FormulaImageCache::draw, formula.svg, color, pixels, dpr));
    return QImage();
}

void FormulaImageCache::store(const QString &imageKey, const QImage &image)
{
    m_images.insert(imageKey, image);
    m_order.push_back(imageKey);
    m_pixels += qint64(image.width()) * image.height();
    // The newest image is always kept, even one that alone exceeds the budget.
    while (m_pixels > kPixelBudget && m_order.size() > 1) {
        const QString oldest = m_order.front();
        m_order.pop_front();
        const QImage gone = m_images.take(oldest);
        m_pixels -= qint64(gone.width()) * gone.height();
    }
}

void FormulaImageCache::clear()
{
    ++m_generation;
    m_images.clear();
    m_order.clear();
    m_pending.clear();
    m_pixels = 0;
}
