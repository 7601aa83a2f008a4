/*
 * Shows picture attachments as a wrapping row of tiles: one Thumbnail per path, each with a
 * CloseMark child, then an AddTile when adding is allowed. setPictures destroys all tiles and
 * builds them again whenever its inputs change. Clicks are reported as removeRequested(path) or
 * addRequested, and the row never edits its own list; the caller passes the new list back through
 * setPictures.
 */
#include "features/feedback/ui/feedback_picture_row.h"

#include "ui/lists/flow_layout.h"
#include "ui/look/icons.h"
#include "ui/look/theme.h"

#include <QAbstractButton>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kTile = theme::feedback::kThumbSize;
constexpr int kClose = theme::feedback::kThumbCloseSize;

// Used both as the clip for the picture and as the border path, so the two always match.
QPainterPath tileShape(const QRectF &rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, theme::metrics::kRadius, theme::metrics::kRadius);
    return path;
}

// A chosen picture, cropped to the square; a picture that cannot be read
// shows the broken-picture placeholder.
class Thumbnail : public QWidget {
public:
    // Decodes at twice the tile size for sharp high-DPI drawing. Expanding keeps the shorter side
    // full: with a 76 px tile, a 4000×3000 image becomes about 203×152. The path is kept as the
    // tooltip.
    Thumbnail(const QString &path, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("feedbackThumbnail"));
        setFixedSize(kTile, kTile);
        setToolTip(path);
        QImageReader reader(path);
        // Applies the image's stored orientation, so rotated photos appear upright.
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        // The size is invalid when the reader cannot tell it in advance; the image is then decoded
        // at full size and scaled afterwards.
        if (size.isValid())
            reader.setScaledSize(size.scaled(kTile * 2, kTile * 2, Qt::KeepAspectRatioByExpanding));
        const QImage image = reader.read();
        // The second scale covers readers that ignore setScaledSize. An unreadable file leaves the
        // pixmap null, which draws the placeholder.
        if (!image.isNull())
            m_picture = QPixmap::fromImage(
                image.scaled(kTile * 2, kTile * 2, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    }
    bool isBroken() const { return m_picture.isNull(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Inset by half a pixel, so the 1 px border falls on whole pixels.
        const QRectF box(0.5, 0.5, width() - 1, height() - 1);
        p.setClipPath(tileShape(box));
        if (m_picture.isNull()) {
            p.fillRect(rect(), QColor(theme::feedback::tileFill));
            ui::paintIcon(p, "broken_image_outlined"_icon, theme::feedback::tileContent,
                          QRect((width() - 28) / 2, (height() - 28) / 2, 28, 28));
        } else {
            // Crops to the tile by centring an over-sized rectangle. For example, a 203×152 pixmap
            // in a 76×76 tile is shown at about 101.5×76 from x −12.75, so both sides are cut
            // evenly.
            const QSizeF shown = QSizeF(m_picture.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
            const QRectF target((width() - shown.width()) / 2, (height() - shown.height()) / 2, shown.width(),
                                shown.height());
            p.drawPixmap(target, m_picture, QRectF(m_picture.rect()));
        }
        // Clipping is turned off before the stroke so the border is not cut in half.
        p.setClipping(false);
        p.setPen(QPen(QColor(theme::feedback::fieldBorder), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tileShape(box));
    }

private:
    QPixmap m_picture;
};

// The small round close mark in a thumbnail's top right corner.
class CloseMark : public QAbstractButton {
public:
    // Only fixes its size and look; setPictures positions it and connects its click.
    explicit CloseMark(QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("feedbackThumbnailRemove"));
        setFixedSize(kClose, kClose);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("移除"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Faded while the row is inactive.
        p.setBrush(QColor(isEnabled() ? theme::feedback::thumbClose : theme::feedback::thumbClose.withOpacity(0.4)));
        p.drawEllipse(rect());
        ui::paintIcon(p, "close"_icon, theme::palette::white, rect().adjusted(3, 3, -3, -3));
    }
};

// The dashed tile that opens the picture chooser.
class AddTile : public QAbstractButton {
public:
    explicit AddTile(QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("feedbackAddPicture"));
        setFixedSize(kTile, kTile);
        setCursor(Qt::PointingHandCursor);
        setText(QStringLiteral("添加图片"));
    }

protected:
    // The icon at y 16 and the caption band at y 42 are fixed offsets within the tile. The content
    // turns to the hint colour when disabled.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor content = isEnabled() ? QColor(theme::feedback::tileContent) : QColor(theme::palette::textHint);
        p.setPen(QPen(QColor(theme::feedback::tileBorder), 1, Qt::DashLine));
        p.setBrush(QColor(theme::feedback::tileFill));
        p.drawPath(tileShape(QRectF(0.5, 0.5, width() - 1, height() - 1)));
        ui::paintIcon(p, "photo_camera_outlined"_icon, content, QRect((width() - 22) / 2, 16, 22, 22));
        p.setPen(content);
        p.setFont(theme::font::ui(theme::font::kCaption));
        p.drawText(QRect(0, 42, width(), 18), Qt::AlignHCenter | Qt::AlignTop, text());
    }
};

} // namespace

FeedbackPictureRow::FeedbackPictureRow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("feedbackPictures"));
    // The layout installs itself on this widget, which is why layout() returns it below.
    new ui::FlowLayout(this, 10, 10);
    layout()->setContentsMargins(0, 0, 0, 0);
}

// m_built makes the first call always build; otherwise empty paths with matching defaults would
// skip it. Any change to the list or either flag rebuilds every tile.
void FeedbackPictureRow::setPictures(const QStringList &paths, bool canAdd, bool active)
{
    if (m_built && paths == m_paths && canAdd == m_canAdd && active == m_active)
        return;
    m_built = true;
    m_paths = paths;
    m_canAdd = canAdd;
    m_active = active;
    // Every item is removed, including ones with no widget, before anything is added.
    while (QLayoutItem *item = layout()->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Out of the row at once; deleted later, as a close mark may be mid-click.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    for (const QString &path : paths) {
        auto *thumb = new Thumbnail(path, this);
        auto *close = new CloseMark(thumb);
        close->move(kTile - kClose - 4, 4);
        close->setEnabled(active);
        // The path is captured by value, so the signal names the right picture even after m_paths
        // changes.
        connect(close, &QAbstractButton::clicked, this, [this, path] { Q_EMIT removeRequested(path); });
        layout()->addWidget(thumb);
    }
    if (canAdd) {
        auto *add = new AddTile(this);
        add->setEnabled(active);
        connect(add, &QAbstractButton::clicked, this, &FeedbackPictureRow::addRequested);
        layout()->addWidget(add);
    }
    // The tile count changes the row's size hint, so the parent layout must ask again.
    updateGeometry();
}
