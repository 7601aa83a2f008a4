#pragma once
// Pictures of rendered formulas in a given colour, size and pixel ratio,
// drawn from their SVG on a worker thread and kept up to a pixel budget.
#include <QColor>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <deque>

struct TexFormula;

class FormulaImageCache : public QObject {
    Q_OBJECT
public:
    explicit FormulaImageCache(QObject *parent = nullptr);

    // The picture, or null while it is being drawn (ready() follows).
    QImage image(const QString &formulaKey, const TexFormula &formula, const QColor &color, qreal emPx, qreal dpr);
    int pendingCount() const { return int(m_pending.size()); }
    void clear();

    // "currentColor" replaced by the colour; the picture covers the viewBox.
    static QImage draw(const QByteArray &svg, const QColor &color, QSize pixels, qreal dpr);

Q_SIGNALS:
    void ready(const QString &formulaKey);

private:
    void store(const QString &imageKey, const QImage &image);

    QHash<QString, QImage> m_images;
    std::deque<QString> m_order;
    qint64 m_pixels = 0;
    QSet<QString> m_pending;
    quint64 m_generation = 0;
};
