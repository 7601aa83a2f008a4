/*
 * Fetches pictures over http or https and hands out decoded QImage values. load() answers from the
 * QCache first, then joins an in-flight PendingImage for the same trimmed address, and otherwise
 * runs fetch(), which downloads under a byte cap and timeout and decodes on a worker thread. The
 * first asker removes its PendingImage, caches a success and finishes it, which wakes the others.
 * A shared alive flag, copied into each coroutine, lets code resuming after the loader is gone
 * return none without touching its members.
 */
#include "ui/widgets/network_image_loader.h"

#include "core/util/next_signal.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkReply>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

namespace ui {

namespace detail {
// One address being fetched; later askers wait for its `done`.
class PendingImage : public QObject {
    Q_OBJECT
public:
    bool finished = false;
    std::optional<QImage> result;
    // Stores the result before emitting done, so waiters resumed by the signal can read it.
    void finish(std::optional<QImage> image)
    {
        result = std::move(image);
        finished = true;
        Q_EMIT done();
    }
Q_SIGNALS:
    void done();
};
} // namespace detail

namespace {

constexpr int kMaxRedirects = 5;

bool allowedScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // A URL without a host, or with any other scheme, is refused.
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// Runs on a worker thread: a picture within the dimension cap, or a null image.
QImage decode(const QByteArray &bytes, int maxDimension)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // The header size is checked before the pixels are read; the check after read() also covers
    // formats whose size is not known in advance.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > maxDimension || size.height() > maxDimension))
        return QImage();
    QImage image = reader.read();
    if (image.width() > maxDimension || image.height() > maxDimension)
        return QImage();
    return image;
}

} // namespace

NetworkImageLoader::NetworkImageLoader(QObject *parent) : NetworkImageLoader(Limits{}, parent) {}

NetworkImageLoader::NetworkImageLoader(Limits limits, QObject *parent) : QObject(parent), m_limits(limits)
{
    // Cost is counted in KiB: the default 48 MiB gives a maximum cost of 49152, and a picture of
    // 4,000,000 bytes costs 3906.
    m_cache.setMaxCost(qMax<qint64>(1, m_limits.cacheBytes / 1024));
    // Redirects from https to http are not followed.
    m_network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

NetworkImageLoader::~NetworkImageLoader()
{
    // Waiting askers resume with none; the replies end with the manager.
    *m_alive = false;
    // m_pending is emptied first, and the copy keeps each PendingImage alive while its waiters are
    // resumed.
    const auto pending = m_pending;
    m_pending.clear();
    for (const auto &p : pending)
        if (!p->finished)
            p->finish(std::nullopt);
    // Each fetch waiting on a reply resumes and, finding the alive flag false, returns none.
    for (QNetworkReply *reply : m_network.findChildren<QNetworkReply *>())
        reply->abort();
}

std::optional<QImage> NetworkImageLoader::cached(const QString &address) const
{
    // Trimmed to match the keys that load() uses.
    if (const QImage *image = m_cache.object(address.trimmed()))
        return *image;
    return std::nullopt;
}

QCoro::Task<std::optional<QImage>> NetworkImageLoader::load(QString address)
{
    const QString key = address.trimmed();
    const QUrl url(key);
    if (!allowedScheme(url))
        co_return std::nullopt;
    if (const QImage *image = m_cache.object(key))
        co_return *image;

    // Joining means one network request however many widgets ask for the same address at once.
    if (const auto it = m_pending.constFind(key); it != m_pending.constEnd()) {
        const std::shared_ptr<detail::PendingImage> shared = *it;
        // Waits only while the result is still missing, since done is emitted a single time.
        if (!shared->finished)
            co_await nextSignal(shared.get(), &detail::PendingImage::done);
        // A copy: `co_return` of an lvalue moves from it in the task's
        // promise, which would leave the next asker an empty picture.
        co_return std::optional<QImage>(shared->result);
    }

    auto pending = std::make_shared<detail::PendingImage>();
    m_pending.insert(key, pending);
    // Copied before suspending: after the await the loader may be gone, and only this copy can
    // tell.
    const std::shared_ptr<bool> alive = m_alive;
    auto fetching = fetch(url);
    std::optional<QImage> image = co_await std::move(fetching);
    // The loader was destroyed while fetching; its destructor has already finished the
    // PendingImage.
    if (!*alive)
        co_return std::nullopt;
    // The entry is removed on failure as well and failures are not cached, so a later request for
    // that address fetches again.
    m_pending.remove(key);
    if (image)
        m_cache.insert(key, new QImage(*image), int(qMax<qint64>(1, image->sizeInBytes() / 1024)));
    pending->finish(image);
    co_return image;
}

QCoro::Task<std::optional<QImage>> NetworkImageLoader::fetch(QUrl url)
{
    QNetworkRequest request(url);
    // Aborts the transfer when no data moves for this long, 20 s by default.
    request.setTransferTimeout(m_limits.transferTimeoutMs);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    QNetworkReply *reply = m_network.get(request);
    const qint64 cap = m_limits.maxBytes;
    auto tooLarge = std::make_shared<bool>(false);
    // Stop as soon as the announced or received size passes the cap.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, cap, tooLarge] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > cap) {
            *tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, cap, tooLarge](qint64 received, qint64) {
        if (received > cap) {
            *tooLarge = true;
            reply->abort();
        }
    });
    const std::shared_ptr<bool> alive = m_alive;
    co_await reply;
    reply->deleteLater();
    // The alive flag is checked first, so nothing else of a destroyed loader is read.
    if (!*alive || *tooLarge || reply->error() != QNetworkReply::NoError)
        co_return std::nullopt;
    const QByteArray bytes = reply->readAll();
    // An empty body fails here rather than in the decoder.
    if (bytes.size() > cap || bytes.isEmpty())
        co_return std::nullopt;
    // Copied into a local so the worker thread gets values rather than reading the loader's
    // members.
    const int maxDimension = m_limits.maxDimension;
    QFuture<QImage> decoding = QtConcurrent::run(decode, bytes, maxDimension);
    QImage image = co_await decoding;
    if (!*alive || image.isNull())
        co_return std::nullopt;
    co_return image;
}

// The provider owns a default loader and publishes it; set() elsewhere changes what value()
// returns without freeing this one.
NetworkImageLoaderProvider::NetworkImageLoaderProvider() : m_own(std::make_unique<NetworkImageLoader>())
{
    set(m_own.get());
}

ORVANTA_PROVIDER(NetworkImageLoaderProvider, networkImageLoaderProvider)

} // namespace ui

#include "network_image_loader.moc"
