/*
 * Shows a centred column of folder tile, title, message and button on a page-coloured background,
 * with the message and button text chosen by whether casesProvider currently lists any case. The
 * constructor builds the column once and watches casesProvider; each change it reports runs
 * refresh, which sets both texts and then rebalances the message. resizeEvent rebalances too,
 * because the room for the message changes with the guide's width. A click on the button goes
 * through createCase to startCreatingCase with this guide as the caller.
 */
#include "features/chat/ui/cases/empty_case_guide.h"

#include "core/state/watch.h"
#include "features/cases/providers/cases_providers.h"
#include "features/chat/ui/cases/case_prompts.h"
#include "ui/look/text_role.h"
#include "ui/look/theme.h"
#include "ui/widgets/balanced_wrap.h"
#include "ui/widgets/button.h"
#include "ui/widgets/icon_tile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

EmptyCaseGuide::EmptyCaseGuide(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("emptyCaseGuide"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);
    auto *column = new QWidget(this);
    column->setMaximumWidth(theme::cases::kGuideMaxWidth);
    auto *inner = new QVBoxLayout(column);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);

    auto *tile =
        new ui::IconTile("folder_outlined"_icon, theme::cases::accent, theme::cases::kGuideTileSize, 36, column);
    tile->setCornerRadius(18);
    inner->addWidget(tile, 0, Qt::AlignHCenter);
    inner->addSpacing(20);
    auto *title = new QLabel(QStringLiteral("案件任务"), column);
    title->setObjectName(QStringLiteral("emptyCaseGuideTitle"));
    ui::setTextRole(title, {theme::font::ui(theme::font::kTitle, QFont::DemiBold), theme::palette::textStrong});
    title->setAlignment(Qt::AlignHCenter);
    inner->addWidget(title);
    inner->addSpacing(10);
    m_message = new QLabel(column);
    m_message->setObjectName(QStringLiteral("emptyCaseGuideMessage"));
    ui::setTextRole(m_message, {theme::font::ui(theme::font::kText), theme::palette::textSecondary});
    m_message->setAlignment(Qt::AlignHCenter);
    m_message->setWordWrap(true);
    inner->addWidget(m_message, 0, Qt::AlignHCenter);
    inner->addSpacing(24);
    m_button = new ui::Button(ui::ButtonStyle::filled, QString(), column);
    m_button->setObjectName(QStringLiteral("emptyCaseGuideButton"));
    m_button->setAccent(theme::cases::guideButton);
    m_button->setLeadingIcon("add"_icon);
    m_button->setButtonSize(ui::ButtonSize::large);
    inner->addWidget(m_button, 0, Qt::AlignHCenter);

    // As wide as the page allows, at most the column's width, centred.
    auto *centred = new QHBoxLayout;
    centred->addStretch(1);
    // The 1:100:1 stretch factors give the column nearly all spare width until it reaches its
    // maximum, and the two stretches share the rest so it stays centred.
    centred->addWidget(column, 100);
    centred->addStretch(1);
    outer->addLayout(centred);
    outer->addStretch(1);
    // The button holds no case logic of its own; the click only runs createCase, so tests can call
    // createCase directly and get the same path.
    connect(m_button, &QAbstractButton::clicked, this, &EmptyCaseGuide::createCase);
    // A list still loading or failed counts as no cases.
    watch(casesProvider, this, [this] { refresh(!casesProvider().currentCases().isEmpty()); });
}

QString EmptyCaseGuide::messageText() const { return m_message->text(); }
QString EmptyCaseGuide::buttonText() const { return m_button->text(); }

void EmptyCaseGuide::refresh(bool hasCases)
{
    // The two texts differ in length, so the balanced width computed for one no longer fits the
    // other, which is why balanceMessage runs again after the texts change.
    m_message->setText(
        hasCases ? QStringLiteral("请从左侧案件列表中选择一个案件开始对话，或新建一个新案件。")
                 : QStringLiteral("案件用于绑定本地工作目录，案件下的所有对话与产出会自动归档到工作目录中。"));
    m_button->setText(hasCases ? QStringLiteral("新建案件") : QStringLiteral("新建第一个案件"));
    // The new button text changes its size hint, and the layout is asked to measure it again so
    // the label is not clipped or left with extra padding.
    m_button->updateGeometry();
    balanceMessage();
}

void EmptyCaseGuide::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    balanceMessage();
}

void EmptyCaseGuide::balanceMessage()
{
    const QMargins margins = layout()->contentsMargins();
    // The room is the guide's width minus the layout's side margins, capped at the column's
    // maximum: a 400-pixel-wide guide with 24-pixel margins leaves 352. A guide narrower than its
    // margins gives a negative room, and the qMax below keeps the fixed width at least 1.
    const int room = qMin(theme::cases::kGuideMaxWidth, width() - margins.left() - margins.right());
    // A fixed width, not a maximum: the centred label's height is then asked
    // for the width it really gets, so no line is cut off.
    m_message->setFixedWidth(qMax(1, ui::balancedWrapWidth(m_message->text(), m_message->font(), room) + 1));
}

// The guide is passed as the caller, so the case prompt opens relative to this widget.
void EmptyCaseGuide::createCase() { startCreatingCase(this); }

// Fills the whole rect with the page colour on every paint, since nothing else gives this QWidget
// a background.
void EmptyCaseGuide::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(theme::palette::page));
}
