#pragma once
// A result card's markdown with its highlights, as selectable text as tall as
// its content (it sits inside scrolling views). Links open by the chat's rule.
#include "features/result_cards/ui/result_card_markdown_document.h"

#include <QTextBrowser>

class ResultCardMarkdown : public QTextBrowser {
    Q_OBJECT
public:
    ResultCardMarkdown(const QString &markdown, const QColor &textColor, qreal fontSize, QWidget *parent = nullptr);

    QString markdown() const { return m_markdown; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(40, 0); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitHeight();

    QString m_markdown;
};
