#pragma once
// Text that wraps onto at most `maxLines` lines, the last one cut with an
// ellipsis (names and paths in cards). Its height follows its width.
#include <QColor>
#include <QWidget>

namespace ui {

class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    ElidedLabel(const QString &text, int maxLines, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    void setColor(const QColor &color);
    void setMaxLines(int lines);
    // Whether the whole text fits at the current width.
    bool isElided() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The lines shown at `width`, the last one already elided.
    QStringList layoutLines(int width, bool *elided = nullptr) const;

    QString m_text;
    int m_maxLines;
    QColor m_color;
};

} // namespace ui
