/*
 * Keeps the chat page's entries, one per normalised session ref, plus the active ref, and replays
 * each rebuild's inputs through step in a fixed order. That order is: a changed new-session count
 * switches to the draft, a changed recycle count prunes ended task sessions, every current task
 * session gains an entry, the open key becomes active, and, once the plain list has loaded,
 * entries outside it are dropped. promote re-keys an entry in place. Ids come from an increasing
 * counter and are never handed out twice.
 */
#include "features/chat/controllers/chat_workspace_entries.h"

#include <algorithm>

namespace {

// The draft ref is left out, so a blank key in the task set is never added or recycled as a task
// session.
SessionKeySet normalizedWithoutDraft(const SessionKeySet &keys)
{
    SessionKeySet refs;
    for (const QString &key : keys) {
        const QString ref = ChatWorkspaceEntries::normalize(key);
        if (ref != kDraftSessionKey)
            refs.insert(ref);
    }
    return refs;
}

SessionKeySet normalized(const SessionKeySet &keys)
{
    SessionKeySet refs;
    for (const QString &key : keys)
        refs.insert(ChatWorkspaceEntries::normalize(key));
    return refs;
}

} // namespace

QString ChatWorkspaceEntries::normalize(const QString &key)
{
    const QString trimmed = key.trimmed();
    return trimmed.isEmpty() ? kDraftSessionKey : trimmed;
}

ChatWorkspaceEntries::ChatWorkspaceEntries(const QString &sessionKey, int newSessionSignal, int recycleSignal,
                                           const SessionKeySet &taskSessions)
    : m_activeRef(normalize(sessionKey)), m_lastNewSessionSignal(newSessionSignal), m_lastRecycleSignal(recycleSignal),
      m_taskSessionRefs(normalizedWithoutDraft(taskSessions))
{
    // The open session has an entry from the start, so visibleEntry can return it.
    ensureEntry(m_activeRef);
}

const ChatWorkspaceEntries::Entry *ChatWorkspaceEntries::find(const QString &ref) const
{
    const auto it =
        std::find_if(m_entries.begin(), m_entries.end(), [&ref](const Entry &e) { return e.sessionRef == ref; });
    return it == m_entries.end() ? nullptr : &*it;
}

const ChatWorkspaceEntries::Entry *ChatWorkspaceEntries::visibleEntry() const
{
    if (const Entry *active = find(m_activeRef))
        return active;
    // Fallback for an active ref without an entry; null only when no entry exists at all.
    return m_entries.empty() ? nullptr : &m_entries.front();
}

void ChatWorkspaceEntries::ensureEntry(const QString &ref)
{
    // A ref that already has an entry keeps it and its id; only new refs take the next id.
    if (!find(ref))
        m_entries.push_back(Entry{m_nextId++, ref});
}

void ChatWorkspaceEntries::switchTo(const QString &key)
{
    const QString ref = normalize(key);
    ensureEntry(ref);
    m_activeRef = ref;
}

void ChatWorkspaceEntries::removeWhere(const std::function<bool(const Entry &)> &drop)
{
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), drop), m_entries.end());
}

ChatWorkspaceEntries::Outcome ChatWorkspaceEntries::step(const Inputs &inputs)
{
    Outcome outcome;
    const QString key = normalize(inputs.sessionKey);
    // The counts are compared for any difference, not for growth, so several events heard between
    // two rebuilds act once.
    if (inputs.newSessionSignal != m_lastNewSessionSignal) {
        m_lastNewSessionSignal = inputs.newSessionSignal;
        switchTo(kDraftSessionKey);
        outcome.resetKeyToDraft = true;
    }
    if (inputs.recycleSignal != m_lastRecycleSignal) {
        m_lastRecycleSignal = inputs.recycleSignal;
        // The raw open key goes along so cleanupRecycled can fall back to it if the active entry
        // is pruned.
        cleanupRecycled(inputs.taskSessions, inputs.streamingSessions, key);
    }
    // In a fixed order: a set's order changes from run to run.
    QStringList taskRefs = normalizedWithoutDraft(inputs.taskSessions).values();
    std::sort(taskRefs.begin(), taskRefs.end());
    for (const QString &ref : std::as_const(taskRefs))
        ensureEntry(ref);
    if (key != m_activeRef)
        switchTo(key);
    // Before the plain list has loaded, nothing is judged deleted.
    if (inputs.plainSessions)
        cleanupDeleted(*inputs.plainSessions, inputs.streamingSessions);
    return outcome;
}

bool ChatWorkspaceEntries::promote(const QString &oldKey, const QString &newKey)
{
    const QString from = normalize(oldKey);
    const QString to = normalize(newKey);
    // Same ref on both sides: nothing moves and false is returned.
    if (from == to)
        return false;
    const auto it =
        std::find_if(m_entries.begin(), m_entries.end(), [&from](const Entry &e) { return e.sessionRef == from; });
    if (it != m_entries.end()) {
        // The copy keeps the id, so the host keeps the same screen under the new key.
        Entry moved = *it;
        moved.sessionRef = to;
        // An entry already under the new key makes way: its position is kept
        // for the moved one, as storing under a present key does.
        const auto existing =
            std::find_if(m_entries.begin(), m_entries.end(), [&to](const Entry &e) { return e.sessionRef == to; });
        // Example: [A#1, draft#2, B#3] with draft promoted to B: B's slot takes draft#2 renamed to
        // B, the draft entry is erased, giving [A#1, B#2].
        if (existing != m_entries.end()) {
            *existing = moved;
            // The source is found by both old ref and id, so only the moved entry is erased.
            m_entries.erase(std::find_if(m_entries.begin(), m_entries.end(), [&moved, &from](const Entry &e) {
                return e.sessionRef == from && e.id == moved.id;
            }));
        } else {
            m_entries.erase(it);
            // Without a clash the entry goes to the end, as if it were opened last.
            m_entries.push_back(moved);
        }
    } else {
        // Nothing under the old key: the new key gets its own entry with a fresh id.
        ensureEntry(to);
    }
    if (m_activeRef == from)
        m_activeRef = to;
    return true;
}

void ChatWorkspaceEntries::cleanupRecycled(const SessionKeySet &taskSessions, const SessionKeySet &streaming,
                                           const QString &sessionKey)
{
    const SessionKeySet current = normalizedWithoutDraft(taskSessions);
    // gone holds the task refs known last time that are missing now; the known set then becomes
    // the current one.
    SessionKeySet gone = m_taskSessionRefs;
    gone.subtract(current);
    m_taskSessionRefs = current;
    if (gone.isEmpty())
        return;
    const SessionKeySet busy = normalized(streaming);
    const std::size_t before = m_entries.size();
    // Entries still streaming survive even though their task ended.
    removeWhere([&](const Entry &e) { return gone.contains(e.sessionRef) && !busy.contains(e.sessionRef); });
    if (m_entries.size() == before)
        return;
    // If the active entry was removed, the open key becomes active and gets an entry if it needs
    // one.
    if (!find(m_activeRef)) {
        m_activeRef = normalize(sessionKey);
        ensureEntry(m_activeRef);
    }
}

void ChatWorkspaceEntries::cleanupDeleted(const ChatHistorySessionList &sessions, const SessionKeySet &streaming)
{
    // Kept: streaming sessions, every listed session, the draft and the active ref; every other
    // entry is dropped.
    SessionKeySet keep = normalized(streaming);
    for (const ChatHistorySession &session : sessions)
        keep.insert(normalize(session.sessionKey));
    keep.insert(kDraftSessionKey);
    keep.insert(m_activeRef);
    removeWhere([&keep](const Entry &e) { return !keep.contains(e.sessionRef); });
}
