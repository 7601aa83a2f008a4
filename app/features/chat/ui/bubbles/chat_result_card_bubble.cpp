/*
 * Shows a result card as one painted widget. Card draws the border, the type's tinted icon tile,
 * the title, a summary of up to two elided lines and a chevron. A left-click released inside it
 * emits the bubble's tapped(). setCard stores the data and selection, gives the title and summary
 * to the card's line caches and repaints. The card reads the bubble's m_card and m_selected each
 * time it paints. Its height comes from the summary's line count at the given width, and painting
 * repeats the same arithmetic.
 */
#include "features/chat/ui/bubbles/chat_result_card_bubble.h"

#include "features/result_cards/public/result_card_display_config.h"
#include "ui/look/icons.h"
#include "ui/look/theme.h"
#include "ui/widgets/elided_lines_cache.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// Padding on every side; it also sets where the icon tile starts and where the chevron ends.
constexpr int kPadding = 14;
constexpr int kGap = 12;
constexpr int kChevron = 18;
// The summary is cut to at most this many elided lines.
constexpr int kSummaryLines = 2;
constexpr int kTitleSummaryGap = 4;

QFont titleFont() { return theme::font::ui(theme::font::kText, QFont::DemiBold); }
QFont summaryFont() { return theme::font::ui(theme::font::kSmall); }

} // namespace

class ChatResultCardBubble::Card : public QWidget {
public:
    explicit Card(ChatResultCardBubble *bubble) : QWidget(bubble), m_bubble(bubble)
    {
        setCursor(Qt::PointingHandCursor);
    }

    int textWidth(int width) const
    {
        // The card width minus both paddings, the tile, the gaps on either side of the text, and
        // the chevron. For example, with a 40 px tile, a width of 400 gives 400 - 28 - 40 - 24 -
        // 18 = 290.
        return width - 2 * kPadding - theme::resultCard::kCardTileSize - 2 * kGap - kChevron;
    }

    void setTexts(const QString &title, const QString &summary)
    {
        m_title.setText(title);
        m_summary.setText(summary);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // The height is one title line, plus the gap and the summary lines when there are any, but
        // never less than the tile; the padding is added on top and bottom.
        const int lines = int(m_summary.lines(summaryFont(), textWidth(width)).size());
        int text = QFontMetrics(titleFont()).height();
        if (lines > 0)
            text += kTitleSummaryGap + lines * QFontMetrics(summaryFont()).lineSpacing();
        return 2 * kPadding + qMax(theme::resultCard::kCardTileSize, text);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ResultCardTypeMeta &meta = resolveResultCardTypeMeta(m_bubble->m_card.cardType);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool selected = m_bubble->m_selected;
        // A selected card gets a thicker border in its type colour.
        const qreal border = selected ? 1.2 : 1.0;
        // Inset by half the pen width so the stroke stays inside the widget.
        const QRectF box = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
        QPainterPath path;
        path.addRoundedRect(box, theme::metrics::kRadiusCard, theme::metrics::kRadiusCard);
        p.fillPath(path, QColor(theme::palette::white));
        p.setPen(QPen(selected ? meta.color.withOpacity(theme::resultCard::kSelectedBorderOpacity).toQColor()
                               : QColor(theme::resultCard::cardBorder),
                      border));
        p.drawPath(path);

        // Icon square, centred on the text block.
        const int tile = theme::resultCard::kCardTileSize;
        // The tile is centred on the card's full height.
        const QRectF tileRect(kPadding, (height() - tile) / 2.0, tile, tile);
        QPainterPath tilePath;
        tilePath.addRoundedRect(tileRect, theme::metrics::kRadius, theme::metrics::kRadius);
        p.fillPath(tilePath, meta.color.withOpacity(theme::resultCard::kTileOpacity).toQColor());
        const int icon = theme::resultCard::kCardIconSize;
        ui::paintIcon(p, meta.icon, meta.color,
                      QRectF(tileRect.center() - QPointF(icon / 2.0, icon / 2.0), QSizeF(icon, icon)));

        // Title and summary.
        const int x = kPadding + tile + kGap;
        const int w = textWidth(width());
        const QStringList summary = m_summary.lines(summaryFont(), w);
        const QFontMetrics titleMetrics(titleFont());
        const QFontMetrics summaryMetrics(summaryFont());
        int textHeight = titleMetrics.height();
        if (!summary.isEmpty())
            textHeight += kTitleSummaryGap + int(summary.size()) * summaryMetrics.lineSpacing();
        // The title and summary block is centred vertically.
        int y = (height() - textHeight) / 2;
        p.setFont(titleFont());
        p.setPen(QColor(theme::palette::textDark));
        p.drawText(QRect(x, y, w, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   m_title.lines(titleFont(), w).value(0));
        y += titleMetrics.height() + kTitleSummaryGap;
        p.setFont(summaryFont());
        p.setPen(QColor(theme::palette::textTertiary));
        for (const QString &line : summary) {
            p.drawText(QRect(x, y, w, summaryMetrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += summaryMetrics.lineSpacing();
        }

        ui::paintIcon(p, "chevron_right"_icon, theme::palette::textHint,
                      QRectF(width() - kPadding - kChevron, (height() - kChevron) / 2.0, kChevron, kChevron));
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The release must fall inside the card, so a press dragged off it is not a tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            Q_EMIT m_bubble->tapped();
    }

private:
    ChatResultCardBubble *m_bubble;
    // Laid out once per width: the card asks on every heightForWidth() and
    // paint, and a model's summary may be of any length.
    ui::ElidedLinesCache m_title{1};
    ui::ElidedLinesCache m_summary{kSummaryLines};
};

namespace {
constexpr int kCardGap = 8;
} // namespace

ChatResultCardBubble::ChatResultCardBubble(QWidget *parent) : ChatBubbleRow(parent)
{
    setObjectName(QStringLiteral("chatResultCardBubble"));
    m_body = new Card(this);
    m_body->setObjectName(QStringLiteral("chatResultCard"));
    setBody(m_body);
    // Two cards in a row would otherwise share one doubled border.
    setGapAfterAssistantItem(kCardGap);
}

void ChatResultCardBubble::setCard(const ResultCardData &card, const Options &options)
{
    m_card = card;
    m_selected = options.selected;
    // The caches take the new texts before the repaint.
    m_body->setTexts(title(), summary());
    m_body->setToolTip(ui::toolTipText(title()));
    setPlacement(false, options.showAssistantHeader, options.followsAssistantItem);
    m_body->update();
}

QString ChatResultCardBubble::title() const
{
    // A card without a title shows its type's label.
    return m_card.title.isEmpty() ? resolveResultCardTypeMeta(m_card.cardType).label : m_card.title;
}

QString ChatResultCardBubble::summary() const { return m_card.summary.trimmed(); }
