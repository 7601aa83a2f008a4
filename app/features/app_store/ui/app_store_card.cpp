/*
 * Paints an app store card and its pill-shaped action buttons. An installed app's card gets an
 * open and an uninstall button, and any other card gets an install button. A busy button shows a
 * spinner and a busy label, and the card stops growing under the pointer while an action runs.
 * place() lays out the buttons on every resize and decides whether the pair stacks; paintEvent
 * reads that through actionsHeight() to fit the icon, name and description above them. Hover
 * drives a progress value from 0 to 1 that scales the card and deepens its shadow.
 */
#include "features/app_store/ui/app_store_card.h"

#include "features/app_store/models/app_store_rules.h"
#include "ui/look/motion.h"
#include "ui/look/theme_stores.h"
#include "ui/widgets/elided_lines_cache.h"
#include "ui/widgets/spinner.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <cmath>

namespace {

constexpr int kPadding = 10;
constexpr int kButtonHeight = 22;
constexpr int kButtonGap = 6;
constexpr int kLabelInset = 4;   // the pill's round ends keep the label this far in
constexpr int kSpinnerRoom = 14; // the spinner and its gap before a busy label

} // namespace

AppStoreActionButton::AppStoreActionButton(const QString &label, const QColor &color, QWidget *parent)
    : QAbstractButton(parent), m_color(color), m_spinner(new ui::Spinner(10, this))
{
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFont(theme::font::ui(theme::font::kCaption, QFont::DemiBold));
    // The spinner takes the label's colour and stays hidden until setBusy turns it on.
    m_spinner->setColor(color);
    m_spinner->setStrokeWidth(1.5);
    m_spinner->hide();
}

// The busy label replaces the text only while busy and only when one was given; an empty busy
// label keeps the normal text.
QString AppStoreActionButton::shownLabel() const { return m_busy && !m_busyLabel.isEmpty() ? m_busyLabel : text(); }

void AppStoreActionButton::setBusy(bool busy, const QString &busyLabel)
{
    m_busy = busy;
    m_busyLabel = busyLabel;
    m_spinner->setVisible(busy);
    // The spinner is moved now because the shown label, and with it the centred content, changes
    // with the busy state.
    m_spinner->setGeometry(contentLeft(fittedLabel()), (height() - 10) / 2, 10, 10);
    // Announces the new sizeHint, which grows by the spinner's room while busy.
    updateGeometry();
    update();
}

void AppStoreActionButton::setInert(bool inert)
{
    // An inert button lets clicks pass through and shows the plain arrow, as the open button does
    // while the app is uninstalling.
    setAttribute(Qt::WA_TransparentForMouseEvents, inert);
    setCursor(inert ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

QSize AppStoreActionButton::sizeHint() const
{
    // Rounded up: elidedText() measures fractional advances.
    const int text = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(shownLabel())));
    // For example, a label 23.4 wide rounds up to 24, plus 8 for the insets and 14 when busy,
    // giving 46 by 22.
    return QSize(text + 2 * kLabelInset + (m_busy ? kSpinnerRoom : 0), kButtonHeight);
}

// The label as it fits beside the spinner inside the pill (the card gives
// each pill the room its label needs: see AppStoreCard::place).
QString AppStoreActionButton::fittedLabel() const
{
    // A negative room is clamped to 0 before it reaches elidedText.
    const int room = width() - 2 * kLabelInset - (m_busy ? kSpinnerRoom : 0);
    return fontMetrics().elidedText(shownLabel(), Qt::ElideRight, qMax(0, room));
}

int AppStoreActionButton::contentLeft(const QString &label) const
{
    const int contentWidth = fontMetrics().horizontalAdvance(label) + (m_busy ? kSpinnerRoom : 0);
    // Centres the label and spinner together; for example, width 60 and content 24 + 14 = 38 start
    // at 11, and the start is never closer to the edge than 4.
    return qMax(kLabelInset, (width() - contentWidth) / 2);
}

void AppStoreActionButton::resizeEvent(QResizeEvent *)
{
    // The spinner follows the centred content whenever the width changes.
    m_spinner->setGeometry(contentLeft(fittedLabel()), (height() - 10) / 2, 10, 10);
}

void AppStoreActionButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // A radius of half the height gives fully round ends.
    path.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    p.fillPath(path, QColor(theme::appStore::actionFill).toRgb());
    const QString label = fittedLabel();
    // While busy, the label starts after the spinner's room, since the spinner itself sits at
    // contentLeft.
    const int left = contentLeft(label) + (m_busy ? kSpinnerRoom : 0);
    p.setPen(m_color);
    // The text box ends 4 short of the right edge, matching the inset that fittedLabel reserved.
    p.drawText(QRect(left, 0, width() - kLabelInset - left, height()), Qt::AlignLeft | Qt::AlignVCenter, label);
}

AppStoreCard::AppStoreCard(const StoreAppItem &app, bool installed, bool installing, bool uninstalling, QWidget *parent)
    : QWidget(parent), m_app(app), m_palette(AppStorePalette::fromSeed(app.appId)), m_busy(installing || uninstalling),
      m_hoverAnimation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("appStoreCard"));
    setAttribute(Qt::WA_Hover);
    setToolTip(ui::toolTipText(app.toolName));
    m_iconLetter = appstore::iconLetter(app.toolName);
    m_nameLine.setText(app.toolName);
    // The lines trim the text themselves: no copy of a long description.
    m_descriptionLines.setText(ui::isBlank(app.toolDec) ? QStringLiteral("暂无描述") : app.toolDec);
    m_hoverAnimation->setDuration(theme::appStore::kHoverMs);
    m_hoverAnimation->setEasingCurve(QEasingCurve::OutCubic);
    // Each animation step stores the progress and repaints; paintEvent reads that value for the
    // scale and the shadow.
    connect(m_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_hoverProgress = value.toDouble();
        update();
    });
    if (installed) {
        m_open = new AppStoreActionButton(QStringLiteral("打开"), m_palette.actionText, this);
        m_open->setObjectName(QStringLiteral("appOpen"));
        // During an uninstall, the open button ignores the pointer instead of running alongside
        // it.
        m_open->setInert(uninstalling);
        connect(m_open, &QAbstractButton::clicked, this, &AppStoreCard::openRequested);
        m_uninstall = new AppStoreActionButton(QStringLiteral("卸载"), m_palette.uninstallText, this);
        m_uninstall->setObjectName(QStringLiteral("appUninstall"));
        m_uninstall->setBusy(uninstalling, QStringLiteral("卸载中"));
        connect(m_uninstall, &QAbstractButton::clicked, this, &AppStoreCard::uninstallRequested);
    } else {
        m_install = new AppStoreActionButton(QStringLiteral("安装"), m_palette.actionText, this);
        m_install->setObjectName(QStringLiteral("appInstall"));
        m_install->setBusy(installing, QStringLiteral("安装中"));
        connect(m_install, &QAbstractButton::clicked, this, &AppStoreCard::installRequested);
    }
}

QRectF AppStoreCard::cardRect() const
{
    const int m = theme::appStore::kCardMargin;
    // The painted card is inset by the margin on every side, and both place() and paintEvent
    // measure from this rect.
    return QRectF(rect()).adjusted(m, m, -m, -m);
}

void AppStoreCard::resizeEvent(QResizeEvent *) { place(); }

void AppStoreCard::place()
{
    const QRect card = cardRect().toRect();
    const int inner = card.width() - 2 * kPadding;
    // QRect::bottom() is one less than top + height, hence the + 1.
    const int bottom = card.bottom() + 1 - kPadding;
    if (m_install) {
        // An install card has one full-width button and never stacks.
        m_install->setGeometry(card.left() + kPadding, bottom - kButtonHeight, inner, kButtonHeight);
        return;
    }
    // Side by side in halves while both labels fit there; else each gets
    // what its label needs and the rest is shared; on a card too narrow even
    // for that the two stand one above the other.
    const int openNeed = m_open->sizeHint().width();
    const int uninstallNeed = m_uninstall->sizeHint().width();
    const int room = inner - kButtonGap;
    // For example, inner 84 leaves room 78; needs of 32 and 50 sum to 82, so the buttons stack.
    m_stacked = openNeed + uninstallNeed > room;
    if (m_stacked) {
        m_open->setGeometry(card.left() + kPadding, bottom - 2 * kButtonHeight - kButtonGap, inner, kButtonHeight);
        m_uninstall->setGeometry(card.left() + kPadding, bottom - kButtonHeight, inner, kButtonHeight);
        return;
    }
    int openWidth = room / 2;
    // For example, needs of 30 and 40 in room 78: a half of 39 is too small for 40, so the spare 8
    // is split and the buttons get 34 and 44.
    if (openNeed > openWidth || uninstallNeed > room - openWidth) {
        const int spare = room - openNeed - uninstallNeed;
        openWidth = openNeed + spare / 2;
    }
    m_open->setGeometry(card.left() + kPadding, bottom - kButtonHeight, openWidth, kButtonHeight);
    // The uninstall button takes what is left, so the pair fills the room exactly.
    m_uninstall->setGeometry(card.left() + kPadding + openWidth + kButtonGap, bottom - kButtonHeight, room - openWidth,
                             kButtonHeight);
}

// paintEvent reads this, so it reflects the last place() call.
int AppStoreCard::actionsHeight() const { return m_stacked ? 2 * kButtonHeight + kButtonGap : kButtonHeight; }

void AppStoreCard::animateHover(bool hovered)
{
    m_hovered = hovered;
    // Restarting from the current progress lets a quick leave smoothly reverse a half-done grow.
    m_hoverAnimation->stop();
    // With animations frozen, the card jumps straight to its end state.
    if (ui::animationsFrozen()) {
        m_hoverProgress = hovered ? 1.0 : 0.0;
        update();
        return;
    }
    m_hoverAnimation->setStartValue(m_hoverProgress);
    m_hoverAnimation->setEndValue(hovered ? 1.0 : 0.0);
    m_hoverAnimation->start();
}

void AppStoreCard::enterEvent(QEnterEvent *) { animateHover(true); }

void AppStoreCard::leaveEvent(QEvent *) { animateHover(false); }

void AppStoreCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    const double radius = theme::appStore::kCardRadius;
    // Grown a little under the pointer, unless an action is busy.
    if (!m_busy && m_hoverProgress > 0) {
        // The card is scaled about its centre, from 1 at rest to kHoverScale when fully hovered.
        const double scale = 1.0 + (theme::appStore::kHoverScale - 1.0) * m_hoverProgress;
        p.translate(card.center());
        p.scale(scale, scale);
        p.translate(-card.center());
    }

    // A soft shadow in the dark shade, deeper while hovered.
    const double lift = 2 + 3 * m_hoverProgress;
    // Three rings, the outermost faintest: at rest their alphas are 0.033, 0.05 and 0.10, all
    // shifted down by lift (2 at rest, 5 when hovered).
    for (int i = 3; i >= 1; --i) {
        QColor shade = m_palette.dark;
        shade.setAlphaF((0.10 + 0.06 * m_hoverProgress) / i);
        QPainterPath shadow;
        shadow.addRoundedRect(card.adjusted(-i, -i + lift, i, i + lift), radius + i, radius + i);
        p.fillPath(shadow, shade);
    }

    QPainterPath path;
    path.addRoundedRect(card, radius, radius);
    QLinearGradient fill(card.topLeft(), card.bottomRight());
    fill.setColorAt(0, m_palette.light);
    fill.setColorAt(1, m_palette.base);
    p.fillPath(path, fill);

    const QFont nameFont = theme::font::ui(theme::font::kSmall, QFont::DemiBold);
    const QFont descFont = theme::font::ui(theme::font::kCaption);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics descMetrics(descFont);
    const int inner = int(card.width()) - 2 * kPadding;
    const QStringList lines = m_descriptionLines.lines(descFont, inner);
    // Laid out from the bottom up: the buttons, then two description lines with 8 above them, then
    // the name 2 above those.
    const double buttonsTop = card.bottom() - kPadding - actionsHeight();
    const double descTop = buttonsTop - 8 - 2 * descMetrics.lineSpacing();
    const double nameTop = descTop - 2 - nameMetrics.height();

    // The icon, centred in the room above the name.
    const int icon = theme::appStore::kIconSize;
    // The vertical offset centres the icon between the card's top and the top of the name.
    const QRectF iconRect(card.center().x() - icon / 2.0, card.top() + (nameTop - card.top() - icon) / 2.0, icon, icon);
    QPainterPath iconPath;
    iconPath.addRoundedRect(iconRect, theme::appStore::kIconRadius, theme::appStore::kIconRadius);
    QLinearGradient iconFill(iconRect.topLeft(), iconRect.bottomRight());
    iconFill.setColorAt(0, m_palette.light);
    iconFill.setColorAt(0.5, m_palette.base);
    iconFill.setColorAt(1, m_palette.dark);
    p.fillPath(iconPath, iconFill);
    p.setPen(QPen(QColor(theme::appStore::iconRing), 1));
    p.drawPath(iconPath);
    p.setFont(theme::font::ui(theme::font::kHeading, QFont::Bold));
    p.setPen(QColor(theme::appStore::cardText));
    p.drawText(iconRect, Qt::AlignCenter, m_iconLetter);

    // The texts and actions stand on a band of the card's colour darkened
    // for contrast: white on the light gradient of an orange or green card
    // would be faint.
    const double bandTop = nameTop - 6;
    p.save();
    // Clipped to the card's rounded outline, so the band keeps the bottom corners.
    p.setClipPath(path);
    p.fillRect(QRectF(card.left(), bandTop, card.width(), card.bottom() - bandTop), m_palette.textBackdrop);
    p.restore();
    const auto drawCentred = [&](const QRectF &box, const QString &text, const QColor &color) {
        p.setPen(color);
        p.drawText(box, Qt::AlignHCenter | Qt::AlignVCenter, text);
    };
    p.setFont(nameFont);
    // Only the name's first line is drawn; value(0) gives an empty text when there is none.
    drawCentred(QRectF(card.left() + kPadding, nameTop, inner, nameMetrics.height()),
                m_nameLine.lines(nameFont, inner).value(0), QColor(theme::appStore::cardText));
    p.setFont(descFont);
    double y = descTop;
    // Each description line is centred in a box one line spacing high, stepping down from descTop.
    for (const QString &line : lines) {
        drawCentred(QRectF(card.left() + kPadding, y, inner, descMetrics.lineSpacing()), line,
                    QColor(theme::appStore::cardTextSoft));
        y += descMetrics.lineSpacing();
    }
}
