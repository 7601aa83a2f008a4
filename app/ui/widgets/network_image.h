#pragma once
// A picture from a network address, scaled to cover (or fit) the widget and
// clipped to rounded corners. Nothing is drawn while it loads; the fallback is
// drawn when there is no address or loading fails for any reason.
#include "ui/widgets/network_image_loader.h"

#include <QPointer>
#include <QWidget>
#include <functional>

namespace ui {

class NetworkImage : public QWidget {
    Q_OBJECT
public:
    enum class State {
        empty,
        loading,
        loaded,
        failed
    };
    enum class Fit {
        cover,
        contain
    };
    using Painter = std::function<void(QPainter &, const QRect &)>;

    // `loader` defaults to the application's (networkImageLoaderProvider).
    explicit NetworkImage(QWidget *parent = nullptr, NetworkImageLoader *loader = nullptr);

    void setAddress(const QString &address);
    QString address() const { return m_address; }
    State state() const { return m_state; }
    QImage image() const { return m_image; }

    // Drawn in place of the picture when there is none (no address, failure).
    void setFallback(Painter fallback);
    void setCornerRadius(qreal radius);
    void setFit(Fit fit);

Q_SIGNALS:
    void stateChanged(ui::NetworkImage::State state);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<> run(quint64 generation, QString address);
    void setState(State state);

    QPointer<NetworkImageLoader> m_loader;
    QString m_address;
    QImage m_image;
    State m_state = State::empty;
    Painter m_fallback;
    qreal m_radius = 0;
    Fit m_fit = Fit::cover;
    quint64 m_generation = 0;
};

} // namespace ui
