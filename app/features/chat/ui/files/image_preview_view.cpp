/*
 * Shows one image in a graphics scene, scaled by fit() so the whole pixmap fits the viewport and
 * then multiplied by the user zoom in m_zoom. setImage resets that zoom and refits. Wheel events
 * go through zoomBy, which scales the current transform by the ratio of the new zoom to the old
 * one. Resizes refit only while the zoom is still 1.
 */
#include "features/chat/ui/files/image_preview_view.h"

#include "ui/look/theme.h"

#include <QGraphicsPixmapItem>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

ImagePreviewView::ImagePreviewView(QWidget *parent) : QGraphicsView(parent)
{
    setObjectName(QStringLiteral("imagePreview"));
    setScene(new QGraphicsScene(this));
    m_item = scene()->addPixmap(QPixmap());
    m_item->setTransformationMode(Qt::SmoothTransformation);
    setFrameShape(QFrame::NoFrame);
    setBackgroundBrush(QColor(theme::palette::white));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setDragMode(QGraphicsView::ScrollHandDrag);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setRenderHint(QPainter::SmoothPixmapTransform);
    setAlignment(Qt::AlignCenter);
}

void ImagePreviewView::setImage(const QImage &image)
{
    m_item->setPixmap(QPixmap::fromImage(image));
    scene()->setSceneRect(m_item->boundingRect());
    // Returns to the fitted size, so a new image never inherits the previous one's zoom.
    m_zoom = 1.0;
    fit();
}

void ImagePreviewView::fit()
{
    resetTransform();
    const QRectF bounds = m_item->boundingRect();
    // An empty pixmap or a zero-sized viewport leaves the identity transform, which avoids
    // dividing by zero.
    if (bounds.isEmpty() || viewport()->width() <= 0 || viewport()->height() <= 0)
        return;
    // The smaller ratio fits both sides. A 400×300 viewport and an 800×400 image give min(0.5,
    // 0.75) = 0.5.
    const qreal scale = std::min(viewport()->width() / bounds.width(), viewport()->height() / bounds.height());
    setTransform(QTransform::fromScale(scale * m_zoom, scale * m_zoom));
    centerOn(m_item);
}

void ImagePreviewView::zoomBy(qreal factor)
{
    // At zoom 8 with factor 1.2, 9.6 clamps back to 8, equals the current zoom and returns with no
    // change.
    const qreal next = std::clamp(m_zoom * factor, kMinZoom, kMaxZoom);
    if (qFuzzyCompare(next, m_zoom))
        return;
    // scale() multiplies the current transform, so it takes the ratio rather than the absolute
    // zoom.
    const qreal step = next / m_zoom;
    m_zoom = next;
    // Around the pointer (the view's anchor) for the wheel, the centre otherwise.
    scale(step, step);
}

void ImagePreviewView::resizeEvent(QResizeEvent *event)
{
    QGraphicsView::resizeEvent(event);
    // Only a fitted view refits; once the user has zoomed, a resize keeps their transform.
    if (qFuzzyCompare(m_zoom, 1.0))
        fit();
}

void ImagePreviewView::wheelEvent(QWheelEvent *event)
{
    const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    if (delta == 0)
        return;
    // One 120-unit wheel notch gives 1.0015^120 ≈ 1.20, and -120 gives about 0.83.
    zoomBy(std::pow(1.0015, delta));
    event->accept();
}
