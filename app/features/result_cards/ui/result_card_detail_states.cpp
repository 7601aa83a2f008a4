/*
 * Builds the shared pieces of result-card bodies: a label factory, a snack bar guarded by
 * visibility, a fixed-size painted icon and three state widgets. The empty, loading and error
 * views all start from centredColumn, which opens with a stretch. Each view adds its own closing
 * stretch, so its icon or spinner and its message sit in the middle of the space. Each view keeps
 * its message label, so message() reads back exactly what is shown.
 */
#include "features/result_cards/ui/result_card_detail_states.h"

#include "features/result_cards/ui/result_card_style.h"
#include "ui/look/icons.h"
#include "ui/shell/shell_providers.h"
#include "ui/widgets/button.h"
#include "ui/widgets/spinner.h"

#include "ui/look/text_role.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

QLabel *messageLabel(const QString &text, QWidget *parent)
{
    // Message labels wrap and are centred, so long texts break over several centred lines.
    auto *label =
        makeResultCardLabel(text, theme::font::kBody, QFont::Normal, result_card_style::stateText, parent, true);
    label->setObjectName(QStringLiteral("stateMessage"));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QVBoxLayout *centredColumn(QWidget *owner)
{
    auto *column = new QVBoxLayout(owner);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    // This leading stretch pairs with the one each caller adds last; without it, the content would
    // hang from the top.
    column->addStretch(1);
    return column;
}

} // namespace

QLabel *makeResultCardLabel(const QString &text, int pixelSize, QFont::Weight weight, theme::Color color,
                            QWidget *parent, bool wrap)
{
    auto *label = new QLabel(text, parent);
    // The colour as a text role: a palette colour gives way to any style
    // sheet set on the label or around it.
    ui::setTextRole(label, {theme::font::ui(pixelSize, weight), color});
    label->setWordWrap(wrap);
    return label;
}

void showResultCardSnack(QWidget *from, const QString &message)
{
    // A null or hidden source shows nothing, so failures reported late for closed panels never
    // reach the snack bar.
    if (!from || !from->isVisible())
        return;
    snackBarHostProvider().get().showMessage(message);
}

ResultCardIcon::ResultCardIcon(ui::IconName icon, theme::Color color, int size, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_color(color), m_size(size)
{
    // The fixed size and sizeHint both use size, so layouts never stretch the icon.
    setFixedSize(size, size);
}

void ResultCardIcon::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The icon fills the whole widget rectangle in the stored colour.
    ui::paintIcon(p, m_icon, m_color, QRectF(rect()));
}

ResultCardDetailEmpty::ResultCardDetailEmpty(const QString &message, ui::IconName icon, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("resultCardDetailEmpty"));
    auto *column = centredColumn(this);
    column->addWidget(new ResultCardIcon(icon, result_card_style::stateIcon, result_card_style::kStateIconSize, this),
                      0, Qt::AlignHCenter);
    m_message = messageLabel(message, this);
    column->addWidget(m_message);
    column->addStretch(1);
}

QString ResultCardDetailEmpty::message() const { return m_message->text(); }

ResultCardDetailLoading::ResultCardDetailLoading(const QString &message, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("resultCardDetailLoading"));
    auto *column = centredColumn(this);
    auto *spinner = new ui::Spinner(22, this);
    spinner->setColor(theme::palette::primary);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    m_message = messageLabel(message, this);
    column->addWidget(m_message);
    column->addStretch(1);
}

QString ResultCardDetailLoading::message() const { return m_message->text(); }

ResultCardDetailError::ResultCardDetailError(const QString &message, std::function<void()> onRetry, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("resultCardDetailError"));
    auto *column = centredColumn(this);
    column->addWidget(new ResultCardIcon("error_outline"_icon, result_card_style::errorIcon, 36, this), 0,
                      Qt::AlignHCenter);
    m_message = messageLabel(message, this);
    column->addWidget(m_message);
    auto *retry = new ui::Button(ui::ButtonStyle::outlined, QStringLiteral("重试"), this);
    retry->setObjectName(QStringLiteral("retryButton"));
    retry->setButtonSize(ui::ButtonSize::small);
    // The retry callback is moved into the lambda; an empty function makes the button do nothing.
    connect(retry, &QAbstractButton::clicked, this, [onRetry = std::move(onRetry)] {
        if (onRetry)
            onRetry();
    });
    column->addWidget(retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

QString ResultCardDetailError::message() const { return m_message->text(); }
