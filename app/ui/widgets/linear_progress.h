#pragma once
// A thin progress bar with rounded ends: a value 0..1, or an indeterminate
// bar moving along the track while the value is unknown.
#include "ui/look/theme.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <optional>

namespace ui {

class LinearProgress : public QWidget {
    Q_OBJECT
public:
    explicit LinearProgress(QWidget *parent = nullptr);

    // None: indeterminate.
    void setValue(std::optional<double> value);
    std::optional<double> value() const { return m_value; }
    void setColors(const QColor &track, const QColor &bar);
    void setBarHeight(int height);

    QSize sizeHint() const override { return QSize(200, m_height); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateTimer();

    std::optional<double> m_value;
    QColor m_track = theme::palette::border;
    QColor m_bar = theme::palette::green;
    int m_height = 4;
    QTimer m_timer;
    QElapsedTimer m_clock;
};

} // namespace ui
