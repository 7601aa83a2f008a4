// Pictures from network addresses, against the stand-in service: what each
// failure shows, one request per address, the cache and the size cap.
#include "support/async_wait.h"
#include "support/standin_service_process.h"
#include "support/test_main.h"
#include "ui/widgets/network_image.h"
#include "ui/widgets/network_image_loader.h"

#include <QPainter>
#include <QSignalSpy>

namespace {

// Turns the event loop for up to 10 seconds until the widget reaches the state, and returns false
// on timeout, so a test fails instead of hanging.
bool waitForState(ui::NetworkImage &view, ui::NetworkImage::State state)
{
    return QTest::qWaitFor([&] { return view.state() == state; }, 10000);
}

} // namespace

class TestNetworkImage : public QObject {
    Q_OBJECT
private:
    // One service process shared by every test in the class; it serves the pictures and records
    // each request it gets, so counts are taken per path or compared with a count read before.
    testsupport::StandinServiceProcess m_service;

    // Paths are passed here without a leading slash but to requestsTo with one, so baseUrl is
    // taken to end in a slash.
    QString address(const QString &path) const { return m_service.baseUrl() + path; }
    // Counts by path alone: concurrentAskersShareOneRequest sets an address with ?delay=300 and
    // counts its path without the query.
    int requestsTo(const QString &path) const { return int(m_service.requestsTo(path).size()); }

private Q_SLOTS:
    // Every other test needs the service; a failure here stops the class before any of them runs.
    void initTestCase() { QVERIFY(m_service.isRunning()); }

    void loadsAndCachesAPicture()
    {
        ui::NetworkImageLoader loader;
        ui::NetworkImage view(nullptr, &loader);
        view.resize(40, 40);
        view.setAddress(address(QStringLiteral("images/solid-E63D7A-64.png")));
        // setAddress sets the loading state at once, before any answer arrives.
        QCOMPARE(view.state(), ui::NetworkImage::State::loading);
        QVERIFY(waitForState(view, ui::NetworkImage::State::loaded));
        // The file name holds the expected colour and edge: solid-E63D7A-64 gives a 64x64 picture
        // of colour E63D7A.
        QCOMPARE(view.image().size(), QSize(64, 64));
        QCOMPARE(view.image().pixelColor(10, 10), QColor(0xE6, 0x3D, 0x7A));
        QCOMPARE(requestsTo(QStringLiteral("/images/solid-E63D7A-64.png")), 1);

        // A second widget gets it from the cache at once, with no request.
        ui::NetworkImage again(nullptr, &loader);
        again.setAddress(address(QStringLiteral("images/solid-E63D7A-64.png")));
        // A cached address is answered at once: the state is loaded right after setAddress, with
        // no wait.
        QCOMPARE(again.state(), ui::NetworkImage::State::loaded);
        QCOMPARE(requestsTo(QStringLiteral("/images/solid-E63D7A-64.png")), 1);
    }

    // Every failure shows the fallback; an address of another scheme is not
    // even requested.
    void failuresShowTheFallback_data()
    {
        // A value containing ':' is used as a whole address; any other is appended to the
        // service's base address.
        QTest::addColumn<QString>("path"); // under the service, or a whole address
        QTest::addColumn<bool>("requested");
        QTest::newRow("404") << "images/missing.png" << true;
        QTest::newRow("not a picture") << "images/not-an-image.png" << true;
        // This picture is larger than the 64 KB maxBytes set below, so it is requested and then
        // refused.
        QTest::newRow("over the size cap") << "images/noise-200.png" << true;
        QTest::newRow("file scheme") << "file:///etc/hostname" << false;
        QTest::newRow("ftp scheme") << "ftp://127.0.0.1/a.png" << false;
        QTest::newRow("not an address") << "::::" << false;
    }
    void failuresShowTheFallback()
    {
        QFETCH(QString, path);
        QFETCH(bool, requested);
        ui::NetworkImageLoader::Limits limits;
        limits.maxBytes = 64 * 1024; // the noise picture is about 160 KB
        ui::NetworkImageLoader loader(limits);
        ui::NetworkImage view(nullptr, &loader);
        view.resize(40, 40);
        int fallbackDrawn = 0;
        view.setFallback([&](QPainter &p, const QRect &r) {
            ++fallbackDrawn;
            p.fillRect(r, Qt::green);
        });
        // Every service path here lacks a colon and every whole address has one, so "::::" is
        // taken as whole and never requested.
        const bool whole = path.contains(QLatin1Char(':'));
        // The count is read before the address is set, because the service's request log holds the
        // requests of all earlier tests.
        const int before = int(m_service.requests().size());
        view.setAddress(whole ? path : address(path));
        QVERIFY(waitForState(view, ui::NetworkImage::State::failed));
        // grab() renders the widget even though it was never shown, so the fallback painter runs
        // and its green fill can be read back.
        const QImage shown = view.grab().toImage();
        QCOMPARE(shown.pixelColor(20, 20), QColor(Qt::green));
        QVERIFY(fallbackDrawn > 0);
        QCOMPARE(int(m_service.requests().size()) > before, requested);
        // A failed load leaves nothing in the cache under its address.
        QVERIFY(!loader.cached(whole ? path : address(path)));
    }

    void emptyAddressShowsTheFallbackWithoutLoading()
    {
        ui::NetworkImageLoader loader;
        ui::NetworkImage view(nullptr, &loader);
        // An address of only spaces counts as empty: the state goes straight to empty without
        // passing through loading.
        view.setAddress(QStringLiteral("   "));
        QCOMPARE(view.state(), ui::NetworkImage::State::empty);
    }

    void concurrentAskersShareOneRequest()
    {
        ui::NetworkImageLoader loader;
        // The delay keeps the first answer pending while the other two widgets ask for the same
        // address.
        const QString url = address(QStringLiteral("images/solid-1EA26E-32.png?delay=300"));
        // Several wait for the first one's answer: each gets the picture.
        ui::NetworkImage first(nullptr, &loader);
        ui::NetworkImage second(nullptr, &loader);
        ui::NetworkImage third(nullptr, &loader);
        first.setAddress(url);
        second.setAddress(url);
        third.setAddress(url);
        QVERIFY(waitForState(first, ui::NetworkImage::State::loaded));
        QVERIFY(waitForState(second, ui::NetworkImage::State::loaded));
        QVERIFY(waitForState(third, ui::NetworkImage::State::loaded));
        // Three askers, one request to the path.
        QCOMPARE(requestsTo(QStringLiteral("/images/solid-1EA26E-32.png")), 1);
        QVERIFY(!first.image().isNull());
        QCOMPARE(second.image(), first.image());
        QCOMPARE(third.image(), first.image());
    }

    void aNewAddressReplacesAnOlderLoad()
    {
        ui::NetworkImageLoader loader;
        ui::NetworkImage view(nullptr, &loader);
        // The red load is delayed, so the blue one finishes first and the later red answer must
        // not replace it.
        view.setAddress(address(QStringLiteral("images/solid-FF0000-8.png?delay=400")));
        view.setAddress(address(QStringLiteral("images/solid-0000FF-8.png")));
        QVERIFY(waitForState(view, ui::NetworkImage::State::loaded));
        // Waits past the red answer's delay, so a red answer that had been applied would show in
        // the pixel check below.
        QTest::qWait(600); // the older answer arrives and is dropped
        QCOMPARE(view.image().pixelColor(1, 1), QColor(Qt::blue));
    }

    void widgetGoneBeforeTheAnswerIsHarmless()
    {
        ui::NetworkImageLoader loader;
        auto view = std::make_unique<ui::NetworkImage>(nullptr, &loader);
        const QString url = address(QStringLiteral("images/solid-00FF00-8.png?delay=200"));
        view->setAddress(url);
        // Destroying the widget mid-load does not stop the loader: its answer still reaches the
        // cache.
        view.reset();
        QVERIFY(QTest::qWaitFor([&] { return loader.cached(url).has_value(); }, 5000));
    }

    void loaderGoneBeforeTheAnswerFailsTheWidget()
    {
        auto loader = std::make_unique<ui::NetworkImageLoader>();
        ui::NetworkImage view(nullptr, loader.get());
        view.setAddress(address(QStringLiteral("images/solid-00FF00-9.png?delay=300")));
        // With the loader destroyed while the request is pending, the widget ends in failed
        // instead of staying in loading.
        loader.reset();
        QVERIFY(waitForState(view, ui::NetworkImage::State::failed));
    }

    void loaderComesFromItsProvider()
    {
        ui::NetworkImageLoader mine;
        // The provider's current loader, kept so that it can be put back at the end.
        ui::NetworkImageLoader *own = ui::networkImageLoaderProvider().value();
        QVERIFY(own);
        ui::networkImageLoaderProvider().set(&mine);
        // A view built without a loader takes the provider's current one, here mine.
        ui::NetworkImage view;
        const QString url = address(QStringLiteral("images/solid-123456-4.png"));
        view.setAddress(url);
        QVERIFY(waitForState(view, ui::NetworkImage::State::loaded));
        QVERIFY(mine.cached(url));
        QVERIFY(!own->cached(url));
        // Puts the saved loader back; a failed QVERIFY above returns from the test before this
        // line.
        ui::networkImageLoaderProvider().set(own);
    }
};

ORVANTA_TEST_MAIN(TestNetworkImage)
#include "test_network_image.moc"
