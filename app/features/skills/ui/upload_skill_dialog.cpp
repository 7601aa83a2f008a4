/*
 * Shows the upload dialog, in which a drop or a picked file becomes one SkillFileSelection in
 * m_selection and then closes the dialog with accept(). Both routes return early once m_selection
 * is set, so the first choice wins and a later one is ignored. SkillDropZone paints itself,
 * switches colours while a drag is over it, and emits dropped with the dragged URLs or clicked on
 * a left-button release inside it.
 */
#include "features/skills/ui/upload_skill_dialog.h"

#include "core/util/async.h"
#include "ui/dialogs/file_picker.h"
#include "ui/look/icons.h"
#include "ui/look/text_role.h"
#include "ui/look/theme_stores.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace {

ui::DialogOptions dialogOptions()
{
    ui::DialogOptions options;
    options.title = QStringLiteral("上传技能");
    options.width = theme::skills::kUploadDialogWidth;
    options.showDivider = false;
    return options;
}

QLabel *bullet(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(QStringLiteral("•  ") + text, parent);
    label->setObjectName(QStringLiteral("skillUploadBullet"));
    ui::setTextRole(label, {theme::font::ui(theme::font::kBody), theme::palette::textSecondary});
    label->setWordWrap(true);
    return label;
}

// The item's own name, or the last segment of its path (backslashes read as slashes).
QString nameOf(const QString &path)
{
    // For "/a/b/" the file name is empty because of the trailing slash, so the segments are "a"
    // and "b" and the result is "b".
    const QString own = QFileInfo(path).fileName().trimmed();
    if (!own.isEmpty())
        return own;
    const QStringList segments =
        QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return segments.isEmpty() ? QString() : segments.last();
}

} // namespace

UploadSkillDialog::UploadSkillDialog(QWidget *parent) : ui::DialogShell(dialogOptions(), parent)
{
    setObjectName(QStringLiteral("uploadSkillDialog"));
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 4, 20, 20);
    column->setSpacing(10);

    m_zone = new SkillDropZone(body);
    connect(m_zone, &SkillDropZone::clicked, this, &UploadSkillDialog::pickFile);
    connect(m_zone, &SkillDropZone::dropped, this, &UploadSkillDialog::handleDroppedUrls);
    column->addWidget(m_zone);
    column->addSpacing(6);

    auto *heading = new QLabel(QStringLiteral("文件要求"), body);
    ui::setTextRole(heading, {theme::font::ui(theme::font::kText, QFont::DemiBold), theme::palette::textDark});
    column->addWidget(heading);
    column->addWidget(bullet(QStringLiteral("文件夹或者 .zip 需要包含 SKILL.md 文件"), body));
    column->addWidget(bullet(QStringLiteral(".md 文件需包含 YAML 格式的技能名称和描述"), body));
    setBody(body);
}

// Only the first URL is used. A non-local URL contributes its path part, and the name comes from
// nameOf, so a folder dropped with a trailing slash still gets a name.
void UploadSkillDialog::handleDroppedUrls(const QList<QUrl> &urls)
{
    if (urls.isEmpty() || m_selection)
        return;
    const QUrl &first = urls.first();
    const QString path = first.isLocalFile() ? first.toLocalFile() : first.path();
    m_selection = SkillFileSelection{path, nameOf(path)};
    accept();
}

// The coroutine receives the guard as a parameter, which is copied into the coroutine frame; a
// lambda capture would dangle once the temporary lambda is destroyed. The guard covers the dialog
// being closed while the picker is still open.
void UploadSkillDialog::pickFile()
{
    QPointer<UploadSkillDialog> self(this);
    async::detach(
        [](QPointer<UploadSkillDialog> self) -> QCoro::Task<> {
            const QStringList types{QStringLiteral("md"), QStringLiteral("zip")};
            auto picking = file_picker::openFileOfTypes(self, QStringLiteral("上传技能"), types);
            const std::optional<QString> picked = co_await std::move(picking);
            // A blank pick is dropped, and a selection made by a drop while the picker was open
            // takes precedence.
            if (!self || !picked || picked->trimmed().isEmpty() || self->m_selection)
                co_return;
            self->m_selection = SkillFileSelection{picked->trimmed(), QFileInfo(*picked).fileName()};
            self->accept();
        }(self),
        QStringLiteral("[Skills] 选择文件"));
}

SkillDropZone::SkillDropZone(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("skillDropZone"));
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(theme::skills::kDropZoneHeight);
}

void SkillDropZone::setDragging(bool dragging)
{
    // Repaints only when the state actually changes.
    if (m_dragging == dragging)
        return;
    m_dragging = dragging;
    update();
}

void SkillDropZone::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = m_dragging ? theme::skills::dropZoneActive : theme::skills::dropZoneIdle;
    QPainterPath path;
    // The 1px inset keeps the 1.5px dashed pen from being clipped at the widget's edge.
    path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), theme::metrics::kRadiusCard,
                        theme::metrics::kRadiusCard);
    p.fillPath(path, QColor(m_dragging ? theme::skills::dropZoneActiveFill : theme::skills::dropZoneIdleFill));
    QPen pen(m_dragging ? accent : QColor(theme::skills::dropZoneIdleBorder), 1.5);
    pen.setStyle(Qt::DashLine);
    p.setPen(pen);
    p.drawPath(path);

    const int icon = 36;
    // The icon is centred horizontally with its bottom 2px above the vertical middle, and the
    // caption starts 6px below the middle.
    const QRectF iconRect((width() - icon) / 2.0, height() / 2.0 - icon - 2, icon, icon);
    ui::paintIcon(p, "cloud_upload_outlined"_icon, accent, iconRect);
    p.setFont(theme::font::ui(theme::font::kBody));
    p.setPen(m_dragging ? accent : QColor(theme::palette::textTertiary));
    p.drawText(QRect(0, height() / 2 + 6, width(), 24), Qt::AlignHCenter | Qt::AlignTop,
               QStringLiteral("拖拽文件或点击上传"));
}

void SkillDropZone::dragEnterEvent(QDragEnterEvent *event)
{
    // Any drag is accepted without checking its contents. A drop with no URLs arrives as an empty
    // list, which handleDroppedUrls ignores, leaving the dialog open.
    event->acceptProposedAction();
    setDragging(true);
}

void SkillDropZone::dragMoveEvent(QDragMoveEvent *event) { event->acceptProposedAction(); }

void SkillDropZone::dragLeaveEvent(QDragLeaveEvent *) { setDragging(false); }

void SkillDropZone::dropEvent(QDropEvent *event)
{
    setDragging(false);
    const QList<QUrl> urls = event->mimeData() ? event->mimeData()->urls() : QList<QUrl>();
    event->acceptProposedAction();
    Q_EMIT dropped(urls);
}

void SkillDropZone::mouseReleaseEvent(QMouseEvent *event)
{
    // A click fires on release, and only inside the zone, so pressing and then dragging out
    // cancels it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}
