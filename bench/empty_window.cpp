// Baseline for the start-up benchmarks: an empty window that reports its first
// painted frame the same way the host does.
#include "first_frame_probe.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    FirstFrameProbe::installFromEnvironment();
    QWidget w;
    // The size the host's window opens at, so both fill the same pixels.
    w.resize(1280, 720);
    w.show();
    return app.exec();
}
