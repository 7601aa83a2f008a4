#pragma once
// The small circular progress indicator: an arc turning once a second. It
// runs only while visible; with frozen animations it shows a fixed frame.
#include "ui/theme.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace ui {

class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int diameter = theme::metrics::kIconSmall, QWidget *parent = nullptr);

    void setColor(const QColor &color);
    void setStrokeWidth(qreal width);
    void setDiameter(int diameter);
    // 0..1 through one turn; what a frozen spinner shows.
    qreal phase() const;

    QSize sizeHint() const override { return QSize(m_diameter, m_diameter); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_color;
    qreal m_stroke = 2.0;
    int m_diameter;
    QTimer m_timer;
    QElapsedTimer m_clock;
};

} // namespace ui
