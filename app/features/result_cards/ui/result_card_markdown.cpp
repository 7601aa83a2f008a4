#include "features/result_cards/ui/result_card_markdown.h"

#include "ui/markdown/link_opener.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextDocument>
#include <cmath>

ResultCardMarkdown::ResultCardMarkdown(const QString &markdown, const QColor &textColor, qreal fontSize,
                                       QWidget *parent)
    : QTextBrowser(parent), m_markdown(markdown)
{
    setObjectName(QStringLiteral("resultCardMarkdown"));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    setContextMenuPolicy(Qt::NoContextMenu);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    ResultCardMarkdownDocument::build(document(), markdown, {textColor, fontSize});
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl &url) { link_opener::open(url.toString()); });
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { fitHeight(); });
    fitHeight();
}

int ResultCardMarkdown::heightForWidth(int width) const
{
    QTextDocument *doc = document()->clone();
    doc->setTextWidth(std::max(width, 1));
    const int h = int(std::ceil(doc->size().height()));
    delete doc;
    return h;
}

QSize ResultCardMarkdown::sizeHint() const
{
    return QSize(QTextBrowser::sizeHint().width(), int(std::ceil(document()->size().height())));
}

void ResultCardMarkdown::resizeEvent(QResizeEvent *event)
{
    QTextBrowser::resizeEvent(event);
    fitHeight();
}

void ResultCardMarkdown::fitHeight()
{
    // The layout asks heightForWidth; a new width or content only needs a new request.
    document()->setTextWidth(viewport()->width());
    updateGeometry();
}
