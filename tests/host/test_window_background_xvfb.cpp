// The host's window on a real X server (xcb, no window manager, so a shown
// window is on the screen at once): where it is shown before its first frame
// is drawn (a window manager maps the frame as soon as it likes), it is the
// window's white, never black.
#include "main_window.h"
#include "support/test_main.h"

#include <QGuiApplication>
#include <QScreen>

class TestWindowBackgroundXvfb : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void anUndrawnWindowIsWhite()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        MainWindow window;
        window.move(100, 100);
        window.prepareNativeWindow();
        window.show();
        // No turn of the event loop yet: nothing is drawn, the server shows the window as it is.
        const QImage shown = QGuiApplication::primaryScreen()->grabWindow(0, 100, 100, 400, 300).toImage();
        for (const QPoint at : {QPoint(10, 10), QPoint(200, 150), QPoint(390, 290)})
            QCOMPARE(shown.pixelColor(at), QColor(Qt::white));
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
};

ORVANTA_TEST_MAIN(TestWindowBackgroundXvfb)
#include "test_window_background_xvfb.moc"
