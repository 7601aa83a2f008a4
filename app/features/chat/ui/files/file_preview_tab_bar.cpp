/*
 * Draws one custom-painted button per opened file in a row that scrolls sideways, and turns clicks
 * into index-based signals. FilePreviewTab paints its background, elided name, active underline
 * and close mark, and turns a release on the close mark into closeRequested instead of a click.
 * FilePreviewTabBar rebuilds its tabs only when the names or paths change, marks the active tab,
 * and scrolls it into view: queued after setFiles, and again when the scroll range or the bar's
 * size changes. The signals carry the index a tab was built with.
 */
#include "features/chat/ui/files/file_preview_tab_bar.h"

#include "ui/look/icons.h"
#include "ui/look/theme.h"
#include "ui/widgets/scroll_edge_fade.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

namespace {
// Height of both the bar and each tab.
constexpr int kBarHeight = 28;
// Widest a name may take in the size hint; longer names are elided when painted.
constexpr int kNameMaxWidth = 120;
constexpr int kPadding = 10;
constexpr int kCloseSize = 14;
constexpr int kGap = 6;
constexpr int kActiveLine = 2;

// The active tab's text is DemiBold and so wider; sizeHint and paintEvent use the same font so the
// measured width matches the painted one.
QFont tabFont(bool active) { return theme::font::ui(theme::font::kCaption, active ? QFont::DemiBold : QFont::Normal); }
} // namespace

FilePreviewTab::FilePreviewTab(const QString &name, QWidget *parent) : QAbstractButton(parent)
{
    setText(name);
    setToolTip(name);
    setCursor(Qt::PointingHandCursor);
    // WA_Hover makes HoverMove events reach event(), which tracks whether the pointer is over the
    // close mark.
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void FilePreviewTab::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    // The bolder active font changes the size hint, so the layout must query it again.
    updateGeometry();
    update();
}

QSize FilePreviewTab::sizeHint() const
{
    const QFontMetrics fm(tabFont(m_active));
    // One pixel of slack over the measured advance, capped at kNameMaxWidth. Example: a 200 px
    // name is capped to 120, giving 10 + 120 + 6 + 14 + 10 - 4 = 156 px.
    const int name = qMin(fm.horizontalAdvance(text()) + 1, kNameMaxWidth);
    return QSize(kPadding + name + kGap + kCloseSize + kPadding - 4, kBarHeight);
}

QRect FilePreviewTab::closeRect() const
{
    // The close mark sits 6 px from the right edge and is vertically centred: on a 156 x 28 tab it
    // covers x 136 to 149, y 7 to 20.
    return QRect(width() - kPadding + 4 - kCloseSize, (height() - kCloseSize) / 2, kCloseSize, kCloseSize);
}

void FilePreviewTab::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), m_active ? QColor(theme::palette::white) : QColor(theme::chat::inactiveTab));
    // A 2 px underline along the bottom; the text rectangle below leaves it out so the name is
    // centred above it.
    if (m_active)
        p.fillRect(QRect(0, height() - kActiveLine, width(), kActiveLine), QColor(theme::chat::activeTabLine));
    const QFont font = tabFont(m_active);
    const QFontMetrics fm(font);
    p.setFont(font);
    p.setPen(QColor(m_active ? theme::palette::textDark : theme::palette::textTertiary));
    // The name gets the space between the left padding and kGap before the close mark: 136 - 6 -
    // 10 = 120 on the example tab.
    const int available = closeRect().left() - kGap - kPadding;
    p.drawText(QRect(kPadding, 0, available, height() - (m_active ? kActiveLine : 0)), Qt::AlignVCenter | Qt::AlignLeft,
               fm.elidedText(text(), Qt::ElideRight, available));
    const QRect close = closeRect();
    if (m_closeHovered) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(theme::palette::border));
        p.drawRoundedRect(QRectF(close), 3, 3);
    }
    ui::paintIcon(p, "close"_icon, theme::palette::textTertiary, QRectF(close).adjusted(2, 2, -2, -2));
}

void FilePreviewTab::mouseReleaseEvent(QMouseEvent *event)
{
    // A release up to 3 px around the close mark, wider than the hover area, closes the tab.
    // setDown(false) clears the pressed look, and returning before the base handler keeps clicked
    // from being emitted.
    if (event->button() == Qt::LeftButton && closeRect().adjusted(-3, -3, 3, 3).contains(event->position().toPoint())) {
        setDown(false);
        event->accept();
        Q_EMIT closeRequested();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void FilePreviewTab::leaveEvent(QEvent *event)
{
    // No further HoverMove arrives once the pointer has left, so the highlight is cleared here.
    m_closeHovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

bool FilePreviewTab::event(QEvent *event)
{
    if (event->type() == QEvent::HoverMove) {
        const bool over = closeRect().contains(static_cast<QHoverEvent *>(event)->position().toPoint());
        // Repaints only when the pointer crosses the close mark's edge, not on every move.
        if (over != m_closeHovered) {
            m_closeHovered = over;
            update();
        }
    }
    return QAbstractButton::event(event);
}

FilePreviewTabBar::FilePreviewTabBar(QWidget *parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("filePreviewTabBar"));
    setFixedHeight(kBarHeight);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A resizable row is at least as wide as the bar; the stretch added below keeps the tabs
    // packed to the left.
    setWidgetResizable(true);
    m_row = new QWidget(this);
    // The space after the last tab is filled with the inactive tab colour.
    m_row->setAutoFillBackground(true);
    QPalette palette = m_row->palette();
    palette.setColor(QPalette::Window, theme::chat::inactiveTab);
    m_row->setPalette(palette);
    auto *layout = new QHBoxLayout(m_row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    setWidget(m_row);
    // The row is laid out after the tabs change and only then grows wider than
    // the bar: the active tab can be brought into view once its place is known.
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, &FilePreviewTabBar::revealActive);
    // Tabs beyond either edge: that edge fades out.
    new ui::ScrollEdgeFade(this, Qt::Horizontal, theme::chat::inactiveTab, 28);
}

void FilePreviewTabBar::setFiles(const QList<OpenedFilePreview> &files, std::optional<int> active)
{
    // The cast holds because the constructor gave m_row a QHBoxLayout.
    auto *layout = static_cast<QHBoxLayout *>(m_row->layout());
    // Tabs are cheap and few: rebuild the row when the files change.
    bool same = m_tabs.size() == files.size();
    // Tabs are compared pairwise by name and path; any difference, including a different count,
    // rebuilds every tab.
    for (int i = 0; same && i < files.size(); ++i)
        same =
            m_tabs.at(i)->text() == files.at(i).name && m_tabs.at(i)->property("path").toString() == files.at(i).path;
    if (!same) {
        // Later: the tab whose close mark asked for this is still in its click.
        for (FilePreviewTab *tab : std::as_const(m_tabs)) {
            // Taken out of the layout and hidden now, so the new row is laid out without it before
            // the deferred delete.
            layout->removeWidget(tab);
            tab->hide();
            tab->deleteLater();
        }
        m_tabs.clear();
        for (int i = 0; i < files.size(); ++i) {
            auto *tab = new FilePreviewTab(files.at(i).name, m_row);
            tab->setObjectName(QStringLiteral("filePreviewTab"));
            tab->setProperty("path", files.at(i).path);
            // The index is captured at build time; because any change to the list rebuilds all
            // tabs, it stays the tab's position.
            connect(tab, &QAbstractButton::clicked, this, [this, i] { Q_EMIT tabActivated(i); });
            connect(tab, &FilePreviewTab::closeRequested, this, [this, i] { Q_EMIT tabCloseRequested(i); });
            // Inserted at position i, ahead of the stretch, which stays last.
            layout->insertWidget(i, tab);
            m_tabs << tab;
        }
    }
    for (int i = 0; i < m_tabs.size(); ++i)
        m_tabs.at(i)->setActive(active == i);
    m_active = active;
    // After the row has been laid out again: new tabs have no place yet.
    QMetaObject::invokeMethod(this, &FilePreviewTabBar::revealActive, Qt::QueuedConnection);
}

void FilePreviewTabBar::revealActive()
{
    // Skips when no tab is active or when the index lies past the tabs.
    if (m_active && *m_active < m_tabs.size())
        ensureWidgetVisible(m_tabs.at(*m_active), 0, 0);
}

void FilePreviewTabBar::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    revealActive();
}

void FilePreviewTabBar::wheelEvent(QWheelEvent *event)
{
    // The row only scrolls sideways: an upright wheel moves it too.
    const QPoint delta = event->angleDelta();
    // A sideways delta wins; otherwise the vertical delta drives the horizontal scroll.
    const int steps = delta.x() != 0 ? delta.x() : delta.y();
    QScrollBar *bar = horizontalScrollBar();
    // Example: a 120 notch with a single step of 20 moves 120 * 20 / 40 = 60 px; a positive delta
    // scrolls toward the start.
    bar->setValue(bar->value() - steps * bar->singleStep() / 40);
    event->accept();
}
