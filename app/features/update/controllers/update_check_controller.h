#pragma once
// The manual update check card's logic: one unforced check, then "已是最新版本"
// or the failure for 3 s, or an immediate close when the reminder takes over.
// Its state is a provider the card watches.
#include "core/state/provider.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <qcoro/qcorotask.h>

class QTimer;
class UpdateNotifier;

enum class UpdateCheckPhase {
    Checking,
    UpToDate,
    Error
};

struct UpdateCheckState {
    UpdateCheckPhase phase = UpdateCheckPhase::Checking;
    QString error; // the failure's text, in the error phase

    bool operator==(const UpdateCheckState &) const = default;
};

class UpdateCheckController : public QObject {
    Q_OBJECT
public:
    using Phase = UpdateCheckPhase;

    explicit UpdateCheckController(UpdateNotifier &notifier, QObject *parent = nullptr);

    // Runs once the card has slid in.
    QCoro::Task<> runCheck();

    // The card is closing: its 3 s close timer no longer runs.
    void cancelCloseTimer();

    const UpdateCheckState &state() const { return m_state.value(); }
    // The same state to watch: every step publishes one new value.
    ValueProvider<UpdateCheckState> &stateProvider() { return m_state; }

    Phase phase() const { return state().phase; }
    QString title() const;
    QString body() const;

    void setCloseDelayForTesting(std::chrono::milliseconds delay) { m_closeDelay = delay; }

Q_SIGNALS:
    // The card should close (after its own slide-out).
    void closeRequested();

private:
    UpdateNotifier &m_notifier;
    StateProvider<UpdateCheckState> m_state;
    QTimer *m_closeTimer = nullptr;
    std::chrono::milliseconds m_closeDelay{3000};
};
