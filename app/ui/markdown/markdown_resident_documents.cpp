/*
 * Puts a built or used block document at the front of the most-recently-used list and, while the
 * total weight is over the bound, lets go of the oldest ones it may release.
 */
#include "ui/markdown/markdown_resident_documents.h"

#include "ui/markdown/markdown_block_document.h"

MarkdownResidentDocuments::Entry MarkdownResidentDocuments::use(MarkdownBlockDocument *document, Entry entry,
                                                                bool resident, int weight, quint32 &paintStamp)
{
    if (resident) {
        m_used.splice(m_used.begin(), m_used, entry);
    } else {
        m_used.push_front(document);
        m_weight += weight;
    }
    if (m_painting)
        paintStamp = m_paint;
    // Letting go of one erases its entry only: `at` stays valid.
    auto at = m_used.end();
    while (m_weight > m_mostWeight && at != m_used.begin()) {
        const auto last = std::prev(at);
        MarkdownBlockDocument *older = *last;
        // Skipped ones only move `at` back past them, so the loop also stops at the list's front
        // when every remaining document is protected.
        if (older == document || older->m_paintStamp == m_paint) {
            at = last;
            continue;
        }
        older->release();
    }
    return m_used.begin();
}
