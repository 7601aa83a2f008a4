/*
 * Runs one update check for the check card and publishes its outcome as a state: a found update
 * closes the card at once, while up to date or an error stays shown until a single-shot timer
 * emits closeRequested.
 */
#include "features/update/controllers/update_check_controller.h"

#include "services/update/update_notifier.h"

#include <QPointer>
#include <QTimer>

UpdateCheckController::UpdateCheckController(UpdateNotifier &notifier, QObject *parent)
    : QObject(parent), m_notifier(notifier)
{}

QCoro::Task<> UpdateCheckController::runCheck()
{
    // Only runs from Checking; once the state has moved to UpToDate or Error, another call does
    // nothing.
    if (phase() != Phase::Checking)
        co_return;
    QPointer<UpdateCheckController> self(this);
    QPointer<UpdateNotifier> notifier(&m_notifier);
    co_await m_notifier.checkForUpdate(false);
    // If the controller or the notifier is destroyed during the check, nothing more happens.
    if (!self || !notifier)
        co_return;
    const UpdateState &state = notifier->value();
    if (state.updateInfo) {
        Q_EMIT closeRequested();
        co_return;
    }
    // An error in the update state gives Error with its text; otherwise UpToDate with an empty
    // error.
    m_state.set({state.checkError ? Phase::Error : Phase::UpToDate, state.checkError.value_or(QString())});
    // The timer is parented to the controller; cancelCloseTimer() stops it before it fires.
    m_closeTimer = new QTimer(this);
    m_closeTimer->setSingleShot(true);
    connect(m_closeTimer, &QTimer::timeout, this, &UpdateCheckController::closeRequested);
    m_closeTimer->start(m_closeDelay);
}

void UpdateCheckController::cancelCloseTimer()
{
    if (m_closeTimer)
        m_closeTimer->stop();
}

QString UpdateCheckController::title() const
{
    switch (phase()) {
    case Phase::Checking:
        return QStringLiteral("正在检测更新...");
    case Phase::UpToDate:
        return QStringLiteral("已是最新版本");
    case Phase::Error:
        return QStringLiteral("检测更新失败");
    }
    return QString();
}

QString UpdateCheckController::body() const
{
    switch (phase()) {
    case Phase::Checking:
        return QStringLiteral("请稍候...");
    case Phase::UpToDate:
        return QStringLiteral("当前已是最新版本，无需更新。");
    case Phase::Error:
        // An empty error falls back to a generic retry message.
        return state().error.isEmpty() ? QStringLiteral("检查更新失败，请稍后重试") : state().error;
    }
    return QString();
}
