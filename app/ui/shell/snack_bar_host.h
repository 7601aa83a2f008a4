#pragma once
#include <QObject>
#include <QPointer>
#include <QString>

class QLabel;
class QTimer;
class QWidget;

// The process-wide snack-bar host: one short message at a time at the bottom
// of the attached view. A new message replaces the one shown. The message
// lies above everything laid over the view's window (dialogs and their
// barrier, pop-up layers), also those that open after it.
class SnackBarHost : public QObject {
    Q_OBJECT
public:
    static SnackBarHost &instance();

    // The view the messages are laid over (the signed-in application view).
    void attach(QWidget *view);

    void showMessage(const QString &text, int durationMs = 4000);
    void hideCurrent();

    // The message shown now; empty when none.
    QString currentMessage() const { return m_current; }

Q_SIGNALS:
    void messageShown(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    SnackBarHost();
    void place();
    void makeLabel(QWidget *window);

    QPointer<QWidget> m_view;
    QPointer<QLabel> m_label;
    QTimer *m_timer = nullptr;
    QString m_current;
};
