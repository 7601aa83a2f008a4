#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

// The process-wide navigator of the signed-in view: it tracks the dialogs and
// pages opened over the root view so a logout can close them all.
class AppNavigator : public QObject {
    Q_OBJECT
public:
    static AppNavigator &instance();

    // Tracks an opened route; it leaves the stack when it is closed or destroyed.
    void push(QWidget *route);
    // Closes the top route; false when only the root remains.
    bool pop();
    // Closes every tracked route, newest first (back to the first route).
    void popUntilFirst();

    bool canPop() const { return depth() > 0; }
    int depth() const;
    QWidget *top() const;

Q_SIGNALS:
    void stackChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void prune();
    QList<QPointer<QWidget>> m_routes;
};
