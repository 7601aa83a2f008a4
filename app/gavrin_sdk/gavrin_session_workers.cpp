/*
 * Keeps one turn sub-worker per session key on the engine worker thread. runTurn picks a key (the
 * session id, or a fresh ephemeral key). startSubworker then reuses a running handle, queues
 * behind a pending start, or spawns a thread; that thread's inbox announcement or the start
 * timeout settles the start in finishStart. dispatchTurn posts the turn with a one-shot reply
 * inbox, and finishTurn answers the caller, moves an ephemeral worker to the session id the engine
 * returned and arms an idle timer. endSubworker answers turns still in flight, and finished
 * threads are deleted by serial in reclaimSubworker or joinSubworkers.
 */
#include "gavrin_sdk/gavrin_session_workers.h"

#include "gavrin_sdk/gavrin_failure.h"
#include "gavrin_sdk/gavrin_session_subworker.h"

#include <QTimer>

namespace {
// The counter makes each key distinct; for example, the third session-less turn runs under
// __gavrin_ephemeral_session_3.
const QString kEphemeralPrefix = QStringLiteral("__gavrin_ephemeral_session_");
const QString kTurnContext = QStringLiteral("Message processing failed");
const QString kSubworkerEnded = QStringLiteral("Session worker ended before the turn finished");
} // namespace

GavrinSessionWorkers::GavrinSessionWorkers(GavrinTimeouts timeouts, QObject *parent)
    : QObject(parent), m_timeouts(timeouts)
{}

void GavrinSessionWorkers::dispose(const QString &sessionId) { disposeSessionWorker(sessionId); }

void GavrinSessionWorkers::endAll()
{
    for (const QString &key : m_sessionWorkers.keys())
        disposeSessionWorker(key);
    // Moved out first, so this copy keeps every PendingStart alive while finishStart runs; with
    // the map now empty, stillWanted is false for each, so every thread is ended and its waiters
    // get kSubworkerEnded.
    const auto pending = std::exchange(m_pendingSessionWorkers, {});
    for (auto it = pending.cbegin(); it != pending.cend(); ++it)
        finishStart(it.value(), it.key(), nullptr, kSubworkerEnded);
}

void GavrinSessionWorkers::join() { joinSubworkers(); }

QString GavrinSessionWorkers::allocateEphemeralSessionWorkerKey()
{
    return kEphemeralPrefix + QString::number(++m_ephemeralSessionCounter);
}

void GavrinSessionWorkers::runTurn(TurnRequest request, void *ctx, TurnDone done)
{
    const bool named = !request.sessionId.isEmpty();
    const QString key = named ? request.sessionId : allocateEphemeralSessionWorkerKey();
    // The waiter may run before startSubworker returns, when a worker for the key is already
    // running, or later from finishStart.
    startSubworker(key, [this, key, named, request = std::move(request), ctx, done](Handle handle, QString error) {
        if (!handle) {
            done(std::nullopt, error);
            return;
        }
        // A reused worker may still have the idle timer armed by its previous turn; stopping it
        // keeps the worker from being disposed under the new turn.
        cancelSessionWorkerIdleTimer(key);
        dispatchTurn(key, named, handle, request, ctx, done);
    });
}

void GavrinSessionWorkers::startSubworker(const QString &key, StartWaiter waiter)
{
    if (Handle running = m_sessionWorkers.value(key)) {
        waiter(running, QString());
        return;
    }
    // A second turn for a key whose start is still pending joins its waiters instead of spawning
    // another thread.
    if (auto pending = m_pendingSessionWorkers.value(key)) {
        pending->waiters.append(std::move(waiter));
        return;
    }
    auto start = std::make_shared<PendingStart>();
    start->waiters.append(std::move(waiter));
    m_pendingSessionWorkers.insert(key, start);

    // Both callbacks hold only a weak pointer, so an announcement or timeout arriving after the
    // start was settled and released does nothing.
    std::weak_ptr<PendingStart> weak = start;
    start->startupInbox = GavrinInbox::open(this, [this, weak, key](GavrinInboxMessage &&message) {
        if (auto s = weak.lock()) {
            if (GavrinInboxHandle *announced = message.as<GavrinInboxHandle>())
                finishStart(s, key, *announced, QString());
            else
                finishStart(s, key, nullptr, QStringLiteral("Session worker sent an unexpected first message"));
        }
    });
    start->timer = new QTimer(this);
    start->timer->setSingleShot(true);
    connect(start->timer, &QTimer::timeout, this, [this, weak, key] {
        if (auto s = weak.lock()) {
            finishStart(s, key, nullptr,
                        QStringLiteral("Timed out after %1 ms waiting for the session worker to start")
                            .arg(m_timeouts.subworkerStart.count()));
        }
    });
    start->thread = new GavrinSessionSubworker(start->startupInbox);
    // Threads are tracked by serial rather than pointer because a deleted thread's address can be
    // reused.
    const quint64 serial = ++m_subworkerSerial;
    m_subworkerThreads.insert(serial, start->thread);
    // Queued, so reclaimSubworker runs on this object's thread after finished, never on the
    // sub-worker thread itself.
    connect(
        start->thread, &QThread::finished, this, [this, serial] { reclaimSubworker(serial); }, Qt::QueuedConnection);
    start->thread->start();
    start->timer->start(m_timeouts.subworkerStart);
}

void GavrinSessionWorkers::finishStart(const std::shared_ptr<PendingStart> &start, const QString &key,
                                       GavrinInboxHandle inbox, const QString &error)
{
    // Both the announcement and the timeout lead here; closing the startup inbox and stopping the
    // timer keep the other one from settling the start a second time.
    start->startupInbox->close();
    start->timer->stop();
    start->timer->deleteLater();
    // A start already removed from the pending map, by disposeSessionWorker or endAll, is no
    // longer wanted even if its thread announced.
    const bool stillWanted = m_pendingSessionWorkers.value(key) == start;
    if (stillWanted)
        m_pendingSessionWorkers.remove(key);
    const QList<StartWaiter> waiters = std::move(start->waiters);
    start->waiters.clear();

    if (!inbox || !stillWanted) {
        // Not started in time, or abandoned meanwhile (session deleted, shutdown).
        if (inbox)
            inbox->close();
        start->thread->end();
        // An announced but abandoned start has an empty error, so its waiters are given
        // kSubworkerEnded instead.
        const QString text = inbox ? kSubworkerEnded : error;
        for (const StartWaiter &w : waiters)
            w(nullptr, text);
        return;
    }
    auto handle = std::make_shared<SubworkerHandle>();
    handle->thread = start->thread;
    handle->inbox = std::move(inbox);
    m_sessionWorkers.insert(key, handle);
    for (const StartWaiter &w : waiters)
        w(handle, QString());
}

void GavrinSessionWorkers::dispatchTurn(const QString &key, bool named, const Handle &handle,
                                        const TurnRequest &request, void *ctx, TurnDone done)
{
    const quint64 turnId = ++m_turnCounter;
    // finishTurn ignores an id that is no longer in m_turns, so a reply arriving after
    // endSubworker has answered the turn is dropped.
    GavrinInboxHandle replyInbox = GavrinInbox::open(this, [this, turnId](GavrinInboxMessage &&message) {
        if (GavrinTurnReply *reply = message.as<GavrinTurnReply>())
            finishTurn(turnId, std::move(*reply));
    });
    m_turns.insert(turnId, InFlightTurn{key, named, handle, replyInbox, std::move(done)});
    // post fails once the sub-worker's inbox is closed; the turn is then answered at once with
    // kSubworkerEnded.
    if (!handle->inbox->post(GavrinTurnMessage{ctx, request, replyInbox}))
        finishTurn(turnId, GavrinTurnReply{std::nullopt, kSubworkerEnded});
}

void GavrinSessionWorkers::finishTurn(quint64 turnId, GavrinTurnReply reply)
{
    auto it = m_turns.find(turnId);
    if (it == m_turns.end())
        return;
    // Erased before the idle-reap calls below, which would otherwise still count this turn as
    // keeping the worker busy.
    const InFlightTurn turn = std::move(it.value());
    m_turns.erase(it);
    turn.replyInbox->close();
    try {
        if (!reply.response)
            throw GavrinFailure::operation(reply.error);
        const QString returnedId = reply.response->sessionId;
        // Example: an ephemeral turn under __gavrin_ephemeral_session_2 that returns sessionId
        // "s1" moves its worker to "s1" and arms the idle timer there; if it returns no id, no
        // session will reuse the worker, so it ends.
        if (!turn.named) {
            if (returnedId.isEmpty()) {
                disposeSessionWorker(turn.key);
            } else {
                adoptSessionWorker(turn.key, returnedId);
                scheduleSessionWorkerIdleReap(returnedId);
            }
        } else if (!returnedId.isEmpty()) {
            adoptSessionWorker(turn.key, returnedId);
            scheduleSessionWorkerIdleReap(returnedId);
        } else {
            scheduleSessionWorkerIdleReap(turn.key);
        }
        turn.done(std::move(reply.response), QString());
    } catch (const GavrinFailure &failure) {
        // After a failure an ephemeral worker has no session to serve and ends; a named one waits
        // for the session's next turn until the idle timer fires.
        if (!turn.named)
            disposeSessionWorker(turn.key);
        else
            scheduleSessionWorkerIdleReap(turn.key);
        turn.done(std::nullopt, gavrin::compactError(failure.text(), kTurnContext));
    }
}

void GavrinSessionWorkers::adoptSessionWorker(const QString &fromKey, const QString &toKey)
{
    if (fromKey == toKey)
        return;
    // When the session already has a worker, that one is kept and the ephemeral worker ends;
    // otherwise the handle, with its thread and idle timer, moves under the new key.
    if (!m_sessionWorkers.contains(toKey)) {
        if (Handle moved = m_sessionWorkers.take(fromKey))
            m_sessionWorkers.insert(toKey, moved);
        return;
    }
    disposeSessionWorker(fromKey);
}

void GavrinSessionWorkers::disposeSessionWorker(const QString &key)
{
    m_pendingSessionWorkers.remove(key);
    if (Handle handle = m_sessionWorkers.take(key))
        endSubworker(handle);
}

void GavrinSessionWorkers::endSubworker(const Handle &handle)
{
    // Deleting the idle timer keeps it from firing for a handle that has already ended.
    if (handle->idleTimer) {
        handle->idleTimer->stop();
        handle->idleTimer->deleteLater();
        handle->idleTimer = nullptr;
    }
    // The inbox is closed before end() so that later posts fail at once; end() does not wait for
    // the thread.
    handle->inbox->close();
    handle->thread->end();
    // Its turns get no reply from the ended thread: answer them now.
    QList<quint64> orphaned;
    // Ids are collected first because finishTurn erases entries from m_turns.
    for (auto it = m_turns.cbegin(); it != m_turns.cend(); ++it) {
        if (it->handle == handle)
            orphaned.append(it.key());
    }
    for (quint64 id : orphaned)
        finishTurn(id, GavrinTurnReply{std::nullopt, kSubworkerEnded});
}

void GavrinSessionWorkers::reclaimSubworker(quint64 serial)
{
    // Looked up by serial, not address: the thread may already have been joined
    // by joinSubworkers and its address reused.
    if (GavrinSessionSubworker *thread = m_subworkerThreads.take(serial)) {
        thread->wait(); // `finished` comes just before the thread's last steps
        delete thread;
    }
}

void GavrinSessionWorkers::joinSubworkers()
{
    // Taken out so that a queued reclaimSubworker arriving later finds no entry and deletes
    // nothing twice.
    const auto threads = std::exchange(m_subworkerThreads, {});
    // Every thread is told to end before any wait, so they wind down in parallel.
    for (GavrinSessionSubworker *thread : threads)
        thread->end();
    // One deadline is shared by all threads: with release at 10000 ms, if the first thread takes 7
    // s, the rest together get the remaining 3 s.
    const QDeadlineTimer deadline(m_timeouts.release.count());
    for (GavrinSessionSubworker *thread : threads) {
        // One still stuck in the engine is left running rather than deleted.
        if (thread->wait(deadline))
            delete thread;
    }
}

void GavrinSessionWorkers::scheduleSessionWorkerIdleReap(const QString &key)
{
    Handle handle = m_sessionWorkers.value(key);
    if (!handle)
        return;
    // A worker with a turn still in flight gets no timer; finishTurn calls this again after
    // erasing its last turn.
    for (const InFlightTurn &turn : std::as_const(m_turns)) {
        if (turn.handle == handle)
            return; // still busy: armed when its last turn ends
    }
    if (!handle->idleTimer) {
        handle->idleTimer = new QTimer(this);
        handle->idleTimer->setSingleShot(true);
    }
    // The timer is reused for each handle, so its old connection is dropped before reconnecting;
    // otherwise each re-arm would add another timeout slot.
    handle->idleTimer->disconnect();
    std::weak_ptr<SubworkerHandle> weak = handle;
    connect(handle->idleTimer, &QTimer::timeout, this, [this, weak, key] {
        Handle current = weak.lock();
        // The captured key may since name another worker or none at all; only the very same handle
        // is disposed.
        if (current && m_sessionWorkers.value(key) == current)
            disposeSessionWorker(key);
    });
    handle->idleTimer->start(m_timeouts.subworkerIdle);
}

void GavrinSessionWorkers::cancelSessionWorkerIdleTimer(const QString &key)
{
    if (Handle handle = m_sessionWorkers.value(key); handle && handle->idleTimer)
        handle->idleTimer->stop();
}
