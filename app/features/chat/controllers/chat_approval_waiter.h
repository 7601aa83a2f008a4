#pragma once
// One approval decision being waited for: completed by the user's click, or
// with 2 (time-out) when its time runs out. It does not belong to a screen, so
// the time-out still answers the engine after the screen is gone.
#include <QObject>
#include <QTimer>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

class ChatApprovalWaiter : public QObject {
    Q_OBJECT
public:
    static constexpr int kRun = 0;
    static constexpr int kReject = 1;
    static constexpr int kTimeout = 2;

    explicit ChatApprovalWaiter(std::chrono::milliseconds timeout);

    // The first decision counts; later ones change nothing.
    void complete(int decision);
    bool isDone() const { return m_decision.has_value(); }

    // The decision, once there is one.
    QCoro::Task<int> decision();

Q_SIGNALS:
    void decided(int decision);

private:
    QTimer m_timer;
    std::optional<int> m_decision;
};
