#pragma once
// The manual update check card's logic: one unforced check, then "已是最新版本"
// or the failure for 3 s, or an immediate close when the reminder takes over.
#include <QObject>
#include <QString>
#include <chrono>
#include <qcoro/qcorotask.h>

class QTimer;
class UpdateNotifier;

class UpdateCheckController : public QObject {
    Q_OBJECT
public:
    enum class Phase { Checking, UpToDate, Error };

    explicit UpdateCheckController(UpdateNotifier &notifier, QObject *parent = nullptr);

    // Runs once the card has slid in.
    QCoro::Task<> runCheck();

    // The card is closing: its 3 s close timer no longer runs.
    void cancelCloseTimer();

    Phase phase() const { return m_phase; }
    QString title() const;
    QString body() const;

    void setCloseDelayForTesting(std::chrono::milliseconds delay) { m_closeDelay = delay; }

Q_SIGNALS:
    void changed();
    // The card should close (after its own slide-out).
    void closeRequested();

private:
    UpdateNotifier &m_notifier;
    Phase m_phase = Phase::Checking;
    QString m_error;
    QTimer *m_closeTimer = nullptr;
    std::chrono::milliseconds m_closeDelay{3000};
};
