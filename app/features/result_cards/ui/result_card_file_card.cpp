/*
 * Draws one file row for the result-card bodies: the base name, the full path in a monospace font,
 * and then either a chevron or separate open and open-folder buttons. In the document variant,
 * clicking anywhere on the card asks to open the file; the contract variant uses the two buttons
 * instead. The card only emits openRequested or revealRequested, and the owning panel does the
 * opening. refresh re-runs fileExists on the stored path and toggles the hint and the missing-file
 * warning. It is called at construction and again by owners when they are shown or before opening.
 */
#include "features/result_cards/ui/result_card_file_card.h"

#include "features/result_cards/services/result_card_file_actions.h"
#include "features/result_cards/ui/result_card_detail_states.h"
#include "features/result_cards/ui/result_card_style.h"
#include "ui/widgets/card_frame.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/icon_tile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <optional>

namespace {

// The icon is optional; without one, the text starts at the row's left edge.
QWidget *noteRow(std::optional<ui::IconName> icon, theme::Color color, const QString &text, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    if (icon)
        layout->addWidget(new ResultCardIcon(*icon, color, 14, row), 0, Qt::AlignTop);
    layout->addWidget(makeResultCardLabel(text, theme::font::kSmall, QFont::Normal, color, row, true), 1);
    return row;
}

} // namespace

ResultCardFileCard::ResultCardFileCard(const QString &path, theme::Color accent, Variant variant, QWidget *parent)
    : QWidget(parent), m_path(path), m_variant(variant)
{
    setObjectName(QStringLiteral("resultCardFileCard"));
    // Only the document variant is clickable as a whole, so only it gets the hand cursor.
    if (variant == Variant::document)
        setCursor(Qt::PointingHandCursor);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto *top = new QHBoxLayout;
    top->setSpacing(10);
    top->addWidget(new ui::IconTile("description_outlined"_icon, accent, 36, 20, this), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = new ui::ElidedLabel(result_card_files::baseName(path), 2, this);
    name->setObjectName(QStringLiteral("fileName"));
    name->setFont(theme::font::ui(theme::font::kText, QFont::DemiBold));
    name->setColor(theme::palette::textDark);
    texts->addWidget(name);
    // The document variant allows three lines for the full path and the contract variant two.
    auto *full = new ui::ElidedLabel(path, variant == Variant::document ? 3 : 2, this);
    full->setObjectName(QStringLiteral("filePath"));
    full->setFont(theme::font::mono(11));
    full->setColor(result_card_style::filePath);
    texts->addWidget(full);
    top->addLayout(texts, 1);
    if (variant == Variant::document) {
        top->addWidget(new ResultCardIcon("chevron_right"_icon, theme::palette::iconGrey, 20, this), 0,
                       Qt::AlignVCenter);
    } else {
        auto *open = new ui::IconButton("open_in_new"_icon, QStringLiteral("打开"), 28, this);
        open->setObjectName(QStringLiteral("openFileButton"));
        open->setIconColor(accent);
        connect(open, &QAbstractButton::clicked, this, &ResultCardFileCard::openRequested);
        auto *folder = new ui::IconButton("folder_open_outlined"_icon, QStringLiteral("打开所在文件夹"), 28, this);
        folder->setObjectName(QStringLiteral("openFolderButton"));
        connect(folder, &QAbstractButton::clicked, this, &ResultCardFileCard::revealRequested);
        top->addWidget(open, 0, Qt::AlignTop);
        top->addWidget(folder, 0, Qt::AlignTop);
    }
    column->addLayout(top);

    if (variant == Variant::document) {
        // m_hint exists only for documents, which is why refresh checks it for null.
        m_hint =
            noteRow(std::nullopt, result_card_style::fileHint, QStringLiteral("点击文件可在本机用默认应用打开"), this);
        m_hint->setObjectName(QStringLiteral("fileHint"));
        column->addWidget(m_hint);
    }
    // The warning is built for both variants; the refresh call below sets whether it shows.
    m_warning = noteRow("error_outline"_icon, result_card_style::fileMissing,
                        QStringLiteral("文件未找到，可能尚未生成或已被移动"), this);
    m_warning->setObjectName(QStringLiteral("fileMissingWarning"));
    column->addWidget(m_warning);
    refresh();
}

void ResultCardFileCard::refresh()
{
    // Existence means a regular file at an absolute path, so a relative or empty path always shows
    // the warning.
    m_exists = result_card_files::fileExists(m_path);
    if (m_hint)
        m_hint->setVisible(m_exists);
    m_warning->setVisible(!m_exists);
}

void ResultCardFileCard::mouseReleaseEvent(QMouseEvent *event)
{
    // The release must be the left button and still inside the card, so dragging off the card
    // before releasing cancels the open.
    if (m_variant == Variant::document && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint())) {
        Q_EMIT openRequested();
        return;
    }
    // Every other release goes to the base class for normal handling.
    QWidget::mouseReleaseEvent(event);
}

void ResultCardFileCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The radius is two less than the theme's card radius, with the same border and white fill as
    // the risk cards.
    ui::paintCardFrame(p, rect(), theme::metrics::kRadiusCard - 2, theme::resultCard::cardBorder,
                       QColor(theme::palette::white));
}
