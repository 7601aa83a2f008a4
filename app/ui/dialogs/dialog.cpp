/*
 * Shows modal dialogs inside a window rather than as separate windows. DialogShell is the card: a
 * header, a scrolling body and an optional footer. DialogOverlay dims the whole window, keeps the
 * card centred and sized to its content, and handles Escape, barrier taps and Tab. runDialog puts
 * the shell in an overlay and waits for finished, or for the parent or overlay to be destroyed,
 * then maps that to a DialogStatus. confirm builds a ConfirmDialog on top and answers true only
 * when it is accepted.
 */
#include "ui/dialogs/dialog.h"

#include "core/logging/app_logger.h"
#include "core/util/async.h"
#include "core/util/exception_text.h"
#include "core/util/next_signal.h"
#include "ui/look/text_role.h"
#include "ui/shell/shell_providers.h"
#include "ui/widgets/button.h"
#include "ui/widgets/corner_clip.h"
#include "ui/widgets/divider.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/icon_tile.h"
#include "ui/widgets/overlay_scroll_bar.h"
#include "ui/widgets/scroll_edge_fade.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ui {
namespace {

constexpr int kMargin = theme::metrics::kDialogMargin;
constexpr int kPadding = 20;

// The layer over a window that dims it and holds one dialog card in its middle.
class DialogOverlay : public QWidget {
public:
    DialogOverlay(QWidget *window, DialogShell *dialog) : QWidget(window), m_dialog(dialog)
    {
        setObjectName(QStringLiteral("dialogOverlay"));
        // Clicks on the dim layer stop here rather than reaching the window beneath it.
        setAttribute(Qt::WA_NoMousePropagation);
        setFocusPolicy(Qt::NoFocus);
        // The overlay now owns the card, so deleting the overlay deletes the dialog with it.
        dialog->setParent(this);
        // Following the window's resizes keeps the overlay covering it and the card centred.
        window->installEventFilter(this);
        setGeometry(window->rect());
        place();
        raise();
        windowOverlaysProvider().get().add(this, OverlayKind::covering);
        show();
        dialog->show();
        focusFirst();
    }

    DialogShell *dialog() const { return m_dialog; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A resize or a layout request of the window refits the overlay to the window's full rect
        // and places the card again.
        if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
            setGeometry(parentWidget()->rect());
            place();
        }
        return QWidget::eventFilter(watched, event);
    }

    // The dialog's size hint changed (its body, title or footer did): it is
    // placed again, so its height keeps following the content.
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            place();
        return QWidget::event(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(theme::palette::barrier));
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        // The press is accepted in every case so it never reaches what lies below. Only a press
        // outside the card, with closeOnBarrierTap set, rejects.
        event->accept();
        if (m_dialog && !m_dialog->geometry().contains(event->position().toPoint()) &&
            m_dialog->options().closeOnBarrierTap)
            m_dialog->reject();
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        // Escape rejects only when closeOnEscape allows it; other keys, and Escape when it is off,
        // get the default handling.
        if (event->key() == Qt::Key_Escape && m_dialog && m_dialog->options().closeOnEscape) {
            m_dialog->reject();
            return;
        }
        QWidget::keyPressEvent(event);
    }

    // Tab stays inside the dialog while it is open.
    bool focusNextPrevChild(bool next) override
    {
        QList<QWidget *> chain;
        for (QWidget *w : m_dialog->findChildren<QWidget *>())
            if (w->isVisibleTo(m_dialog) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
                chain << w;
        if (chain.isEmpty())
            return true;
        // Example with three stops: from the first, back-tab gives (0 + 2) % 3 = 2, the last;
        // forward from the last gives 0. Focus outside the chain goes to the first stop. An empty
        // chain still returns true, so Tab never leaves the dialog.
        const qsizetype at = chain.indexOf(QApplication::focusWidget());
        const qsizetype n = chain.size();
        const qsizetype to = at < 0 ? 0 : (at + (next ? 1 : n - 1)) % n;
        chain.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }

private:
    void place()
    {
        if (!m_dialog)
            return;
        const DialogOptions &o = m_dialog->options();
        // The requested width, narrowed to leave kMargin on each side and never negative.
        const int width = qMax(0, qMin(o.width, this->width() - 2 * kMargin));
        // The height cap is the smallest of the overlay height minus margins, maxHeight and the
        // factor's share. Example: an overlay 700 high with factor 0.8 caps at 560 when the
        // margins leave more. A content height of 800 then gets 560, the body scrolls, and the
        // card sits at y = 70.
        int maxHeight = this->height() - 2 * kMargin;
        if (o.maxHeight > 0)
            maxHeight = qMin(maxHeight, o.maxHeight);
        if (o.maxHeightFactor > 0)
            maxHeight = qMin(maxHeight, int(this->height() * o.maxHeightFactor));
        // A fixedHeight, when set, replaces the content height but is still capped.
        const int wanted = o.fixedHeight > 0 ? o.fixedHeight : m_dialog->preferredHeight(width);
        const int height = qMax(0, qMin(wanted, maxHeight));
        m_dialog->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
    }

    void focusFirst()
    {
        // The first enabled tab stop that is not an icon button takes the focus, so the close
        // button is not focused when the dialog opens.
        for (QWidget *w : m_dialog->findChildren<QWidget *>())
            if (w->isVisibleTo(m_dialog) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
                !qobject_cast<IconButton *>(w)) {
                w->setFocus(Qt::PopupFocusReason);
                return;
            }
        // With no such stop the overlay takes focus itself, so Escape still reaches keyPressEvent.
        setFocusPolicy(Qt::StrongFocus);
        setFocus(Qt::PopupFocusReason);
    }

    QPointer<DialogShell> m_dialog;
};

// Lives in the coroutine frame of runDialog; the queued end signal resumes it
// once whatever closed the dialog has finished.
class DialogWatch : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void ended();
};

} // namespace

DialogShell::DialogShell(DialogOptions options, QWidget *parent) : QWidget(parent), m_options(std::move(options))
{
    setObjectName(QStringLiteral("dialogShell"));
    // The card's background comes from paintEvent as a rounded shape, not from the style.
    setAttribute(Qt::WA_StyledBackground, false);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(32);
    shadow->setOffset(0, 8);
    shadow->setColor(theme::palette::dialogShadow);
    setGraphicsEffect(shadow);
    new CornerClip(this, theme::metrics::kRadiusCard);

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    m_header = new QWidget(this);
    auto *header = new QHBoxLayout(m_header);
    header->setContentsMargins(kPadding, 16, 12, 16);
    header->setSpacing(10);
    if (m_options.icon) {
        auto *tile = new IconTile(*m_options.icon, m_options.accent, 32, 18, m_header);
        tile->setObjectName(QStringLiteral("dialogIcon"));
        header->addWidget(tile, 0, Qt::AlignTop);
    }
    m_title = new QLabel(m_header);
    m_title->setObjectName(QStringLiteral("dialogTitle"));
    ui::setTextRole(m_title, {theme::font::ui(theme::font::kHeading, QFont::DemiBold), theme::palette::textStrong});
    m_title->setWordWrap(true);
    m_title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    header->addWidget(m_title, 1, Qt::AlignVCenter);
    if (m_options.showCloseButton) {
        auto *close = new IconButton("close"_icon, QStringLiteral("关闭"), 28, m_header);
        close->setObjectName(QStringLiteral("dialogClose"));
        // The close button rejects, so the dialog reports closed rather than answered.
        connect(close, &QAbstractButton::clicked, this, &DialogShell::reject);
        header->addWidget(close, 0, Qt::AlignTop);
        m_close = close;
    }
    m_column->addWidget(m_header);
    if (m_options.showDivider) {
        m_divider = horizontalDivider(this);
        m_column->addWidget(m_divider);
    }
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("dialogScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_scroll->viewport()->setAutoFillBackground(false);
    // The body's own height decides: the area's minimum (room for its scroll
    // bar) would otherwise squeeze the footer's buttons of a short dialog.
    m_scroll->setMinimumHeight(1);
    m_column->addWidget(m_scroll, 1);
    // A body taller than the card fades out where it is cut; its bar floats,
    // so the body is as wide as the header and the footer.
    new ScrollEdgeFade(m_scroll, Qt::Vertical, theme::palette::white);
    // Clear of the card's rounded bottom corners when no footer follows.
    OverlayScrollBar::install(m_scroll, theme::metrics::kRadiusCard / 3);
    // The body sits in the scroll area's viewport, which has no layout: its
    // size changes arrive there and go no further unless passed on.
    m_scroll->viewport()->installEventFilter(this);
    // Goes through setTitle so the first title is shortened the same way as later ones.
    setTitle(m_options.title);
}

void DialogShell::setTitle(const QString &title)
{
    m_options.title = title;
    // At most `titleLines` lines, then an ellipsis.
    const QFontMetrics fm(m_title->font());
    // Example: a width of 480 gives 480 - 40 - 80 = 360 pixels per line. With titleLines 2, a
    // title wider than 720 is cut to 720 minus the width of a 'W'.
    const int lineWidth = qMax(120, m_options.width - 2 * kPadding - 80);
    QString shown = title;
    if (fm.horizontalAdvance(title) > lineWidth * m_options.titleLines)
        shown = fm.elidedText(title, Qt::ElideRight,
                              lineWidth * m_options.titleLines - fm.horizontalAdvance(QLatin1Char('W')));
    m_title->setText(shown);
    // The full title becomes a tooltip only when the shown text was shortened.
    m_title->setToolTip(shown == title ? QString() : title);
}

void DialogShell::setBody(QWidget *body)
{
    m_body = body;
    // The scroll area takes ownership of the body and, being widget-resizable, sizes it to the
    // viewport.
    m_scroll->setWidget(body);
    // After setWidget, which turns it on: a filled body would square off the
    // card's lower corners when no footer sits below it.
    body->setAutoFillBackground(false);
    // The overlay has no layout, so updateGeometry posts a LayoutRequest to it, and its event()
    // places the card again for the new body.
    updateGeometry();
}

void DialogShell::setFooter(QWidget *footer)
{
    // The previous footer is deleted later, and the new one is appended, so the column ends with
    // the new footer.
    if (m_footer)
        m_footer->deleteLater();
    m_footer = footer;
    footer->setParent(this);
    footer->setContentsMargins(kPadding, 12, kPadding, 16);
    m_column->addWidget(footer);
    updateGeometry();
}

void DialogShell::addHeaderWidget(QWidget *widget)
{
    auto *row = static_cast<QHBoxLayout *>(m_header->layout());
    widget->setParent(m_header);
    const int closeAt = m_close ? row->indexOf(m_close) : -1;
    // Inserted just before the close button so that button stays at the end of the row; without
    // one the widget goes last.
    row->insertWidget(closeAt >= 0 ? closeAt : row->count(), widget, 0, Qt::AlignVCenter);
}

int DialogShell::preferredHeight(int width) const
{
    // Each part counts its height for the given width, or its size hint when it has none, kept
    // within its minimum and maximum; the divider adds one pixel.
    auto heightOf = [](const QWidget *w, int at) {
        if (!w)
            return 0;
        const int forWidth = w->heightForWidth(at);
        return qBound(w->minimumHeight(), forWidth >= 0 ? forWidth : w->sizeHint().height(), w->maximumHeight());
    };
    // The scroll bar floats over the body: the body always has the full width.
    return heightOf(m_header, width) + (m_divider ? 1 : 0) + heightOf(m_body, width) + heightOf(m_footer, width);
}

bool DialogShell::eventFilter(QObject *watched, QEvent *event)
{
    // The body's size changes arrive here through the viewport, and updateGeometry passes them on
    // to the overlay, which places the card again.
    if (watched == m_scroll->viewport() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QWidget::eventFilter(watched, event);
}

void DialogShell::accept()
{
    // Ignored after the dialog has finished and while a save runs, so repeated clicks start one
    // save at most.
    if (m_finished || m_saving)
        return;
    if (m_save) {
        // With a save hook set, the dialog finishes only after the save reports success.
        async::detach(saveThenAccept(), QStringLiteral("[Dialog] 保存"));
        return;
    }
    finish(true);
}

void DialogShell::reject() { finish(false); }

void DialogShell::finish(bool accepted)
{
    if (m_finished)
        return;
    // Set before the signal, so a slot that calls accept or reject again finds the dialog finished
    // and emits nothing more.
    m_finished = true;
    Q_EMIT finished(accepted);
}

void DialogShell::saveBeforeAccepting(std::function<QCoro::Task<bool>()> save) { m_save = std::move(save); }

QCoro::Task<> DialogShell::saveThenAccept()
{
    QPointer<DialogShell> self(this);
    // Kept here: the dialog (and its copy) may go while the save runs.
    const std::function<QCoro::Task<bool>()> save = m_save;
    QPointer<QWidget> focused(QApplication::focusWidget());
    m_saving = true;
    if (m_footer)
        m_footer->setEnabled(false);
    bool saved = false;
    try {
        auto saving = save();
        // A thrown exception is logged and counts as a failed save.
        saved = co_await std::move(saving);
    } catch (...) {
        AppLogger::warning(QStringLiteral("[Dialog] 保存失败"), exceptionText(std::current_exception()));
    }
    // The dialog may have been deleted during the save; then nothing of it is touched.
    if (!self)
        co_return;
    m_saving = false;
    if (saved) {
        finish(true);
        co_return;
    }
    if (m_footer)
        m_footer->setEnabled(true);
    // Disabling the footer took the focus from its button: it goes back.
    if (focused && isAncestorOf(focused))
        focused->setFocus();
}

void DialogShell::closeEvent(QCloseEvent *event)
{
    // A close request counts as a rejection and is reported through finished like any other.
    reject();
    QWidget::closeEvent(event);
}

void DialogShell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), theme::metrics::kRadiusCard, theme::metrics::kRadiusCard);
    p.fillPath(card, QColor(theme::palette::white));
}

namespace detail {

QCoro::Task<DialogStatus> runDialog(QWidget *parent, DialogShell *dialog, std::function<void()> onAccepted)
{
    if (!parent || !parent->window()) {
        // Without a window to cover, the dialog is deleted here and never shown.
        delete dialog;
        co_return DialogStatus::dismissed;
    }
    struct State {
        DialogStatus status = DialogStatus::dismissed;
        bool done = false;
    };
    auto state = std::make_shared<State>();
    DialogWatch watch;
    // The overlay is a child of the top-level window and takes ownership of the dialog.
    QPointer<DialogOverlay> overlay = new DialogOverlay(parent->window(), dialog);
    QPointer<DialogWatch> watcher(&watch);

    auto end = [state, overlay, watcher](DialogStatus status) {
        if (state->done)
            return;
        // Only the first cause counts. Deleting the overlay later emits destroyed, which comes
        // back here and is ignored.
        state->done = true;
        state->status = status;
        if (overlay)
            overlay->deleteLater();
        // The signal is queued, so the coroutine resumes after the emitter has returned, never
        // inside the dialog's own signal.
        if (watcher)
            QMetaObject::invokeMethod(watcher.data(), &DialogWatch::ended, Qt::QueuedConnection);
    };
    // An accepted dialog runs onAccepted first and ends as answered; a rejection ends as closed.
    QObject::connect(dialog, &DialogShell::finished, &watch, [end, onAccepted](bool accepted) {
        if (accepted && onAccepted)
            onAccepted();
        end(accepted ? DialogStatus::answered : DialogStatus::closed);
    });
    // The parent, or the window holding the overlay, goes away first.
    QObject::connect(parent, &QObject::destroyed, &watch, [end] { end(DialogStatus::dismissed); });
    QObject::connect(overlay.data(), &QObject::destroyed, &watch, [end] { end(DialogStatus::dismissed); });
    appNavigatorProvider().get().push(dialog);

    // watch lives in this frame, so the connections made with it as context go when the coroutine
    // ends.
    co_await nextSignal(&watch, &DialogWatch::ended);
    co_return state->status;
}

} // namespace detail

QCoro::Task<DialogStatus> showDialog(QWidget *parent, DialogShell *dialog)
{
    // There is no accept callback; the caller reads the outcome from the returned status.
    auto running = detail::runDialog(parent, dialog, {});
    co_return co_await std::move(running);
}

namespace {

DialogOptions shellOptions(const ConfirmOptions &o)
{
    DialogOptions options;
    options.title = o.title;
    options.width = o.width;
    options.closeOnBarrierTap = o.closeOnBarrierTap;
    // Confirmation dialogs have no close button and no divider, so the footer's buttons and the
    // overlay's dismissals are the ways out.
    options.showCloseButton = false;
    options.showDivider = false;
    return options;
}

class ConfirmDialog : public DialogShell {
public:
    explicit ConfirmDialog(const ConfirmOptions &o) : DialogShell(shellOptions(o))
    {
        setObjectName(QStringLiteral("confirmDialog"));
        auto *body = new QWidget;
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(kPadding, 0, kPadding, 4);
        column->setSpacing(6);
        auto *message = new QLabel(o.message, body);
        message->setObjectName(QStringLiteral("confirmMessage"));
        message->setWordWrap(true);
        ui::setTextRole(message, {theme::font::ui(theme::font::kText), theme::palette::textBody});
        column->addWidget(message);
        if (!o.detail.isEmpty()) {
            auto *detail = new QLabel(o.detail, body);
            detail->setObjectName(QStringLiteral("confirmDetail"));
            detail->setWordWrap(true);
            ui::setTextRole(detail, {theme::font::ui(theme::font::kBody), theme::palette::textTertiary});
            column->addWidget(detail);
        }
        setBody(body);

        auto *footer = new QWidget;
        auto *row = new QHBoxLayout(footer);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addStretch(1);
        auto *cancel = new Button(ButtonStyle::text, o.cancelText, footer);
        cancel->setObjectName(QStringLiteral("confirmCancel"));
        row->addWidget(cancel);
        auto *ok = new Button(o.confirmFilled ? ButtonStyle::filled : ButtonStyle::text, o.confirmText, footer);
        ok->setObjectName(QStringLiteral("confirmAccept"));
        // Destructive confirmations tint the confirm button red.
        if (o.destructive)
            ok->setAccent(theme::palette::redDanger);
        row->addWidget(ok);
        connect(cancel, &QAbstractButton::clicked, this, &DialogShell::reject);
        // No save hook is set, so accept finishes at once.
        connect(ok, &QAbstractButton::clicked, this, &DialogShell::accept);
        setFooter(footer);
    }
};

} // namespace

QCoro::Task<bool> confirm(QWidget *parent, ConfirmOptions options)
{
    auto running = showDialog(parent, static_cast<DialogShell *>(new ConfirmDialog(options)));
    const DialogStatus status = co_await std::move(running);
    // Only an accepted dialog is a yes; a rejection or a dismissal is a no.
    co_return status == DialogStatus::answered;
}

} // namespace ui

#include "dialog.moc"
