#pragma once
// A one-line label that cuts its text with an ellipsis to the width it gets.
#include <QLabel>

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return m_text; }
    // The text colour, through the palette: a style sheet's colour would
    // reach the tooltip too (it is a child of the label), red or dark on the
    // dark tooltip.
    void setColor(const QColor &color);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();

    QString m_text;
};
