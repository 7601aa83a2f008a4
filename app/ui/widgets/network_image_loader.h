#pragma once
// One loader for pictures from network addresses (expert avatars, the login
// QR code, model icons). Only http and https; the body may not exceed a size
// cap; the picture is decoded on a worker thread and kept in an in-memory
// cache; concurrent askers for one address share one request. Any failure
// (other scheme, HTTP error, too large, not a picture) gives none, and the
// widget shows its fallback.
#include "core/state/provider.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QNetworkAccessManager>
#include <QObject>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace ui {

namespace detail {
class PendingImage;
} // namespace detail

class NetworkImageLoader : public QObject {
    Q_OBJECT
public:
    struct Limits {
        qint64 maxBytes = 4 * 1024 * 1024; // body size cap
        int maxDimension = 4096;           // width and height cap of the decoded picture
        int transferTimeoutMs = 20000;
        qint64 cacheBytes = 48 * 1024 * 1024; // decoded pictures kept
    };

    explicit NetworkImageLoader(QObject *parent = nullptr);
    NetworkImageLoader(Limits limits, QObject *parent = nullptr);
    ~NetworkImageLoader() override;

    QCoro::Task<std::optional<QImage>> load(QString address);
    // The cached picture of `address`, without loading.
    std::optional<QImage> cached(const QString &address) const;

private:
    QCoro::Task<std::optional<QImage>> fetch(QUrl url);

    Limits m_limits;
    QNetworkAccessManager m_network;
    QCache<QString, QImage> m_cache;
    QHash<QString, std::shared_ptr<detail::PendingImage>> m_pending;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The application's loader; a test can set() one of its own (the provider
// owns only the one it made).
class NetworkImageLoaderProvider : public StateProvider<NetworkImageLoader *> {
public:
    NetworkImageLoaderProvider();

private:
    std::unique_ptr<NetworkImageLoader> m_own;
};
NetworkImageLoaderProvider &networkImageLoaderProvider();

} // namespace ui
