#pragma once
// For the start-up benchmarks: reports the first painted frame, then leaves
// (or stays, for the idle benchmark). Built into the host and into the empty
// baseline window, so both report alike.
//
// ORVANTA_BENCH_FIRST_FRAME names the widget whose first paint counts ("1":
// any widget); a paint of a widget inside it counts too. ORVANTA_BENCH_STAY
// keeps the process running after the report. The report, on stdout:
//   FIRST_FRAME
//   RSS_ANON <kB>          private memory now
//   PEAK_RSS <kB>          resident peak so far
//   HEAVY_LIBS <names|->   web engine, Qt Quick/OpenGL and GL driver libraries mapped now
#include <QObject>
#include <QString>
#include <QStringList>

class FirstFrameProbe : public QObject {
public:
    explicit FirstFrameProbe(QString target, bool stay);

    // Installs a probe on the application when the environment asks for one.
    static void installFromEnvironment();
    // The libraries named in a /proc/<pid>/maps text that only a web page
    // needs: the web engine, Qt Quick and Qt's OpenGL modules it pulls in,
    // and the GL driver a context loads. Sorted, each once.
    static QStringList heavyLibraries(const QByteArray &maps);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isTarget(QObject *watched) const;
    void report();

    QString m_target;
    bool m_stay = false;
    bool m_done = false;
};
