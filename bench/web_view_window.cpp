// Baseline for the start-up benchmark's web page row: a window with one
// button that opens a bare web view at the window's place, loading the page
// given as the argument. It reports, as the host does, the first frame the
// view draws with the page in it after the button's click.
#include "first_frame_probe.h"

#include <QApplication>
#include <QPushButton>
#include <QUrl>
#include <QtWebEngineWidgets/QWebEngineView>

int main(int argc, char *argv[])
{
    // What the web engine asks of an application that shows a view.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    FirstFrameProbe::installFromEnvironment();
    const QUrl page = QUrl(app.arguments().value(1));
    QWidget window;
    // The size the host's window opens at.
    window.resize(1280, 720);
    auto *open = new QPushButton(QStringLiteral("open"), &window);
    open->setObjectName(QStringLiteral("openPage"));
    // Below the top third, where the probe looks for the page.
    open->move(20, 600);
    QObject::connect(open, &QPushButton::clicked, &window, [&window, page] {
        auto *view = new QWebEngineView;
        view->setObjectName(QStringLiteral("webView"));
        view->setAttribute(Qt::WA_DeleteOnClose);
        view->setGeometry(window.geometry());
        view->load(page);
        view->show();
    });
    window.show();
    return app.exec();
}
