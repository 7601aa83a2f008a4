/*
 * Shows a picture fetched by a NetworkImageLoader, moving through four states: empty (no address),
 * loading, loaded and failed. setAddress takes a cached picture at once or starts run() as a
 * detached coroutine, and each call bumps a generation counter so only the newest request may set
 * the picture. paintEvent draws nothing while loading, the fallback painter when empty or failed,
 * and otherwise the picture centred and scaled to cover or to fit, clipped to the corner radius.
 */
#include "ui/widgets/network_image.h"

#include "core/util/async.h"
#include "ui/look/icons.h"
#include "ui/look/theme.h"

#include <QPainter>
#include <QPainterPath>

namespace ui {

// Without a loader argument the provider's current loader is used; if that is null, every
// non-blank address ends in the failed state.
NetworkImage::NetworkImage(QWidget *parent, NetworkImageLoader *loader)
    : QWidget(parent), m_loader(loader ? loader : networkImageLoaderProvider().value())
{
    // A neutral picture mark unless the screen gives its own fallback.
    m_fallback = [](QPainter &p, const QRect &r) {
        p.fillRect(r, QColor(theme::palette::fillGrey));
        const int side = qMin(r.width(), r.height()) / 2;
        paintIcon(p, "broken_image_outlined"_icon, theme::palette::textHint,
                  QRectF(r.center().x() - side / 2.0 + 0.5, r.center().y() - side / 2.0 + 0.5, side, side));
    };
}

void NetworkImage::setAddress(const QString &address)
{
    // The same address again is ignored unless the state is empty, so repeated calls neither
    // restart a load nor drop a shown picture.
    if (address == m_address && m_state != State::empty)
        return;
    m_address = address;
    m_image = QImage();
    // Bumping the generation makes any run() still waiting on an earlier address discard its
    // result.
    const quint64 generation = ++m_generation;
    if (address.trimmed().isEmpty() || !m_loader) {
        setState(address.trimmed().isEmpty() ? State::empty : State::failed);
        return;
    }
    // A cached picture skips the loading state, so no blank frame appears between addresses.
    if (const std::optional<QImage> cached = m_loader->cached(address)) {
        m_image = *cached;
        setState(State::loaded);
        return;
    }
    setState(State::loading);
    async::detach(run(generation, address), QStringLiteral("[NetworkImage]"));
}

QCoro::Task<> NetworkImage::run(quint64 generation, QString address)
{
    // The widget may be destroyed while the load is awaited; self then becomes null.
    QPointer<NetworkImage> self(this);
    QPointer<NetworkImageLoader> loader = m_loader;
    if (!loader)
        co_return;
    auto loading = loader->load(address);
    std::optional<QImage> image = co_await std::move(loading);
    // A later setAddress moved the generation on, so this result belongs to an older address.
    if (!self || generation != self->m_generation)
        co_return;
    if (image) {
        self->m_image = *image;
        self->setState(State::loaded);
    } else {
        self->setState(State::failed);
    }
}

void NetworkImage::setState(State state)
{
    // Repaints even when the state is unchanged, as loaded to loaded with a new picture;
    // stateChanged fires only on a real change.
    const bool changed = state != m_state;
    m_state = state;
    update();
    if (changed)
        Q_EMIT stateChanged(state);
}

void NetworkImage::setFallback(Painter fallback)
{
    m_fallback = std::move(fallback);
    update();
}

void NetworkImage::setCornerRadius(qreal radius)
{
    m_radius = radius;
    update();
}

void NetworkImage::setFit(Fit fit)
{
    m_fit = fit;
    update();
}

void NetworkImage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_radius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        p.setClipPath(clip);
    }
    switch (m_state) {
    case State::loading:
        return;
    case State::empty:
    case State::failed:
        if (m_fallback)
            m_fallback(p, rect());
        return;
    case State::loaded:
        break;
    }
    // A 400×200 picture in a 100×100 widget scales to 200×100 under cover, drawn at x = −50 and
    // clipped; under contain it becomes 100×50 at y = 25.
    QSizeF scaled = QSizeF(m_image.size())
                        .scaled(size(), m_fit == Fit::cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    const QRectF target((width() - scaled.width()) / 2.0, (height() - scaled.height()) / 2.0, scaled.width(),
                        scaled.height());
    p.drawImage(target, m_image);
}

} // namespace ui
