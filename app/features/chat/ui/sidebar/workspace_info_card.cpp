/*
 * Draws the no-case workspace card: a bold heading with a folder icon, then a clickable path row.
 * setFolder keeps the raw folder in m_folder for opening, while the elided label shows either that
 * folder or a placeholder. An event filter on the path row turns a left-button release into
 * openFolder. The rounded frame is painted in paintEvent.
 */
#include "features/chat/ui/sidebar/workspace_info_card.h"

#include "core/platform/desktop_opener.h"
#include "ui/look/icons.h"
#include "ui/look/text_role.h"
#include "ui/look/theme.h"
#include "ui/widgets/card_frame.h"
#include "ui/widgets/elided_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

WorkspaceInfoCard::WorkspaceInfoCard(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("workspaceInfoCard"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 12);
    column->setSpacing(6);

    auto *title = new QHBoxLayout;
    title->setSpacing(6);
    auto *icon = new QLabel(this);
    // The pixmap is rendered once, at the widget's device pixel ratio at construction time.
    icon->setPixmap(ui::iconPixmap("folder_outlined"_icon, theme::chat::folderIcon, theme::metrics::kIconLarge,
                                   devicePixelRatioF()));
    title->addWidget(icon);
    auto *heading = new QLabel(QStringLiteral("当前工作区"), this);
    ui::setTextRole(heading, {theme::font::ui(theme::font::kText, QFont::Bold), theme::palette::textStrong});
    title->addWidget(heading, 1);
    column->addLayout(title);

    m_pathRow = new QWidget(this);
    m_pathRow->setObjectName(QStringLiteral("workspaceCardPath"));
    m_pathRow->setCursor(Qt::PointingHandCursor);
    // The row has no click handling of its own; a release on it is handled in this card's
    // eventFilter.
    m_pathRow->installEventFilter(this);
    auto *line = new QHBoxLayout(m_pathRow);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto *small = new QLabel(m_pathRow);
    small->setPixmap(ui::iconPixmap("folder_open_outlined"_icon, theme::palette::textTertiary,
                                    theme::metrics::kIconSmall, devicePixelRatioF()));
    line->addWidget(small);
    m_path = new ui::ElidedLabel(QString(), 1, m_pathRow);
    m_path->setFont(theme::font::mono(theme::font::kSmall));
    m_path->setColor(theme::palette::textSecondary);
    line->addWidget(m_path, 1);
    column->addWidget(m_pathRow);
    // Starts on the placeholder text until a folder is supplied.
    setFolder(QString());
}

void WorkspaceInfoCard::setFolder(const QString &folder)
{
    m_folder = folder;
    // A whitespace-only folder shows the placeholder, yet the tooltip still gets the raw string.
    m_path->setText(folder.trimmed().isEmpty() ? QStringLiteral("未设置工作区") : folder);
    m_path->setToolTip(folder);
}

QString WorkspaceInfoCard::pathText() const { return m_path->text(); }

void WorkspaceInfoCard::openFolder()
{
    // The path is opened trimmed, so surrounding spaces stored by setFolder do not reach the file
    // manager.
    const QString folder = m_folder.trimmed();
    if (folder.isEmpty())
        return;
    // The file manager shows the folder; whether it could is not reported.
    (void)DesktopOpener::openPath(folder);
}

bool WorkspaceInfoCard::eventFilter(QObject *watched, QEvent *event)
{
    // Any left release delivered to the row opens the folder; the release position is not checked.
    // Returning true consumes the event.
    if (watched == m_pathRow && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        openFolder();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void WorkspaceInfoCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The frame uses the page colour as its fill and the border colour as its outline.
    ui::paintCardFrame(p, rect(), theme::metrics::kRadiusCard, theme::palette::border, QColor(theme::palette::page));
}
