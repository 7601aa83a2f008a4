/*
 * Shows the empty chat as a scroll area holding a centred column: logo tile, title, subtitle, an
 * optional current-case line and a wrapped row of suggestion chips. Clicking a chip emits
 * suggestionChosen with that chip's text. placeColumn keeps the column within m_maxWidth and the
 * page at least the viewport's height minus kHeightAllowance, so the stretches centre the column
 * vertically while taller content still scrolls. It runs after construction, on every resize and
 * whenever setMaxContentWidth changes the width.
 */
#include "features/chat/ui/chat_empty_state.h"

#include "ui/lists/flow_layout.h"
#include "ui/look/app_logo.h"
#include "ui/look/icons.h"
#include "ui/look/theme.h"
#include "ui/widgets/chip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int kLogoTile = 64;
constexpr int kLogoSize = 40;
// The area is at least this much less high than the space it is given.
constexpr int kHeightAllowance = 72;
constexpr theme::Color kLogoTileFill = theme::chat::logoTileFill;

// The logo on its rounded light red square.
class LogoTile : public QWidget {
public:
    // The tile is fixed at 64 pixels, and paintEvent assumes that size when centring the logo.
    explicit LogoTile(QWidget *parent) : QWidget(parent) { setFixedSize(kLogoTile, kLogoTile); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(kLogoTileFill));
        painter.drawRoundedRect(rect(), 16, 16);
        const QPixmap logo = ui::appLogo(kLogoSize, devicePixelRatioF(), 8);
        // The 40-pixel logo in the 64-pixel tile gets an inset of (64 - 40) / 2 = 12 on each side.
        const int inset = (kLogoTile - kLogoSize) / 2;
        painter.drawPixmap(QRect(inset, inset, kLogoSize, kLogoSize), logo);
    }
};

// The colour goes into the label's WindowText palette role, and wrapping is on so long text breaks
// within the column width.
QLabel *centredLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace

// The list is built once on first call and returned by reference; its order is the order of the
// chips.
const QStringList &ChatEmptyState::suggestions()
{
    static const QStringList texts{QStringLiteral("帮我写一封邮件"), QStringLiteral("解释一段代码"),
                                   QStringLiteral("制定一个计划"),   QStringLiteral("总结一篇文章"),
                                   QStringLiteral("润色这段文字"),   QStringLiteral("头脑风暴创意")};
    return texts;
}

// With horizontal scrolling off and the widget resizable, the page always takes the viewport's
// width, so the flow layout wraps chips to new lines instead of scrolling sideways.
ChatEmptyState::ChatEmptyState(QWidget *parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("chat_empty_state"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    // The viewport paints the white background, and the page at 553 leaves its own fill off so
    // that white shows through.
    QPalette white = viewport()->palette();
    white.setColor(QPalette::Window, theme::palette::white);
    viewport()->setPalette(white);
    viewport()->setAutoFillBackground(true);

    m_page = new QWidget;
    m_page->setAutoFillBackground(false);
    auto *outer = new QVBoxLayout(m_page);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);

    m_column = new QWidget(m_page);
    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new LogoTile(m_column), 0, Qt::AlignHCenter);
    column->addSpacing(20);
    column->addWidget(centredLabel(QStringLiteral("开始对话"), theme::font::ui(22, QFont::DemiBold),
                                   theme::palette::textStrong, m_column));
    column->addSpacing(8);
    column->addWidget(centredLabel(QStringLiteral("与 Miravel 助手进行实时对话"), theme::font::ui(14),
                                   theme::palette::textTertiary, m_column));

    // The case line starts hidden and only setCaseName shows it.
    m_caseHint = new QWidget(m_column);
    auto *hint = new QHBoxLayout(m_caseHint);
    hint->setContentsMargins(0, 12, 0, 0);
    hint->setSpacing(6);
    hint->addStretch(1);
    auto *folder = new QLabel(m_caseHint);
    folder->setPixmap(ui::iconPixmap("folder"_icon, theme::palette::redDanger, 16, devicePixelRatioF()));
    hint->addWidget(folder);
    m_caseText = new QLabel(m_caseHint);
    m_caseText->setObjectName(QStringLiteral("chat_empty_case_hint"));
    m_caseText->setFont(theme::font::ui(13));
    QPalette casePalette = m_caseText->palette();
    casePalette.setColor(QPalette::WindowText, theme::palette::textSecondary);
    m_caseText->setPalette(casePalette);
    hint->addWidget(m_caseText);
    hint->addStretch(1);
    m_caseHint->hide();
    column->addWidget(m_caseHint);
    column->addSpacing(28);

    auto *chips = new QWidget(m_column);
    auto *flow = new ui::FlowLayout(chips, 10, 10);
    flow->setCentered(true);
    for (const QString &text : suggestions()) {
        auto *chip = new ui::Chip(text, chips);
        chip->setTone(ui::ChipTone::outline);
        chip->setChipHeight(34);
        chip->setFontSize(13);
        // The text is captured by value, so each chip emits its own suggestion after the loop
        // variable is gone.
        connect(chip, &QAbstractButton::clicked, this, [this, text] { Q_EMIT suggestionChosen(text); });
        flow->addWidget(chip);
    }
    column->addWidget(chips);

    auto *centre = new QHBoxLayout;
    centre->addStretch(1);
    // As in the guide, the 1:100:1 stretches give the column nearly all spare width up to its
    // maximum and keep it centred.
    centre->addWidget(m_column, 100);
    centre->addStretch(1);
    outer->addLayout(centre);
    outer->addStretch(1);
    setWidget(m_page);
    placeColumn();
}

void ChatEmptyState::setCaseName(const std::optional<QString> &name)
{
    // No name hides the line and clears its text; an empty name still shows the line with only the
    // "当前案件：" prefix.
    m_caseHint->setVisible(name.has_value());
    m_caseText->setText(name ? QStringLiteral("当前案件：") + *name : QString());
}

QString ChatEmptyState::caseHintText() const
{
    // isVisibleTo(m_column) reports the line's own shown state even while the scroll area itself
    // is not on screen, where isVisible would be false.
    return m_caseHint->isVisibleTo(m_column) ? m_caseText->text() : QString();
}

void ChatEmptyState::setMaxContentWidth(int width)
{
    m_maxWidth = width;
    placeColumn();
}

void ChatEmptyState::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    placeColumn();
}

void ChatEmptyState::placeColumn()
{
    m_column->setMaximumWidth(m_maxWidth);
    // A viewport 600 pixels high gives the page a minimum of 528; one below 72 pixels high gives 0
    // rather than a negative height.
    m_page->setMinimumHeight(std::max(0, viewport()->height() - kHeightAllowance));
}
