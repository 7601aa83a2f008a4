#pragma once
// An image scaled to fit and centred, which the user can zoom (mouse wheel,
// around the pointer) and pan (drag). It fits again on resize until the
// user zooms.
#include <QGraphicsView>
#include <QImage>

class QGraphicsPixmapItem;

class ImagePreviewView : public QGraphicsView {
    Q_OBJECT
public:
    explicit ImagePreviewView(QWidget *parent = nullptr);

    void setImage(const QImage &image);
    // The zoom relative to the fitted size (1 = fitted).
    qreal zoom() const { return m_zoom; }
    void zoomBy(qreal factor);

    static constexpr qreal kMinZoom = 0.5;
    static constexpr qreal kMaxZoom = 8.0;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void fit();

    QGraphicsPixmapItem *m_item = nullptr;
    qreal m_zoom = 1.0;
};
