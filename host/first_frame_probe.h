#pragma once
// For the start-up benchmarks: reports the first painted frame, then leaves
// (or stays, for the idle benchmark). Built into the host and into the
// benchmark's baseline programs, so all report alike.
//
// ORVANTA_BENCH_FIRST_FRAME names the widget whose first paint counts ("1":
// any widget); a paint of a widget inside it counts too. ORVANTA_BENCH_STAY
// keeps the process running after the report.
//
// ORVANTA_BENCH_CLICK names a widget to click, as a user would a moment after
// it first shows: then only a frame painted after the click counts, and only
// once the top third of the named frame widget shows more than one colour on
// the screen (a page drawn, not the blank view before it).
//
// The report, on stdout:
//   FIRST_FRAME
//   CLICK_TO_FRAME <ms>    with a click: from the click to that frame
//   RSS_ANON <kB>          private memory now
//   PEAK_RSS <kB>          resident peak so far
//   HEAVY_LIBS <names|->   web engine, Qt Quick/OpenGL and GL driver libraries mapped now
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QWidget;

class FirstFrameProbe : public QObject {
public:
    explicit FirstFrameProbe(QString target, bool stay, QString click = {});

    // Installs a probe on the application when the environment asks for one.
    static void installFromEnvironment();
    // The libraries named in a /proc/<pid>/maps text that only a web page
    // needs: the web engine, Qt Quick and Qt's OpenGL modules it pulls in,
    // and the GL driver a context loads. Sorted, each once.
    static QStringList heavyLibraries(const QByteArray &maps);
    // Whether the top third of `widget`, as the screen shows it, holds more
    // than one colour.
    static bool showsContent(QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *namedWidget(QObject *watched, const QString &name) const;
    void clickLater(QWidget *widget);
    void checkContent();
    void report();

    QString m_target;
    QString m_click;
    bool m_stay = false;
    bool m_done = false;
    bool m_clickPlanned = false;
    bool m_clicked = false;
    QPointer<QWidget> m_pending; // the frame widget whose paint awaits a look
    QElapsedTimer m_sinceClick;
    double m_clickToFrameMs = -1;
};
