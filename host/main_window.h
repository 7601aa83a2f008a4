#pragma once
#include "orvanta/method_channel.h"

#include <QMainWindow>
#include <QPointer>

// The host's main window. Until App takes over close handling (window
// management installs its own close filter), a user close is turned into
// "requestClose" and the window stays; "exitApp" lets it close for good.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);

    // The host's end of the lifecycle channel; the window answers its calls.
    void attachLifecycleChannel(orvanta::MethodChannel *channel);

    bool isClosingFromApp() const { return m_closingFromApp; }

    // Dock-reopen equivalent: restore, raise and activate.
    void reopen();

    // Makes the native window now, filled with the window's white wherever
    // it is shown before being drawn: a window manager may show the frame
    // before its first paint, black otherwise (on X a window has no
    // background of its own). Call before the first show.
    void prepareNativeWindow();

    // Quitting without the tray (Ctrl+Q, the desktop session's end): App runs
    // the tray exit's clean-up and answers with "exitApp". Without App to ask,
    // the window lets the process end at once.
    void requestQuit();

Q_SIGNALS:
    void exitRequested();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    friend void handleHostLifecycleCall(QPointer<MainWindow>, const QString &, const orvanta::ReplyCallback &);
    orvanta::MethodChannel *m_lifecycle = nullptr;
    bool m_closingFromApp = false;
    bool m_quitRequested = false;
};

// Answers one lifecycle call for the host. The window is held weakly: a call
// after it is gone gets "window_unavailable".
void handleHostLifecycleCall(QPointer<MainWindow> window, const QString &method, const orvanta::ReplyCallback &reply);
