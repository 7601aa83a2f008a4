#pragma once
// Which block documents of a view hold their text documents built, the most
// recently used first. A text document costs some 20 KB before its text, so
// a view keeps only so much built: the others keep what they measured, their
// text and their packed blocks, and build their documents again when they
// are painted or hit. What the last paint showed stays built until the next
// paint, however much it was, so a view showing more than the most kept does
// not build its blocks again at every paint.
#include <QtGlobal>
#include <list>

class MarkdownBlockDocument;

class MarkdownResidentDocuments {
public:
    // What a document built weighs: its text blocks (lines, table cells),
    // and about as much again as this many of them for itself.
    static constexpr int kDocumentWeight = 24;
    static constexpr int weight(int textBlocks) { return kDocumentWeight + textBlocks; }

    // At most `mostWeight` kept built, so at most mostWeight / kDocumentWeight documents.
    explicit MarkdownResidentDocuments(int mostWeight) : m_mostWeight(mostWeight) {}
    MarkdownResidentDocuments(const MarkdownResidentDocuments &) = delete;
    MarkdownResidentDocuments &operator=(const MarkdownResidentDocuments &) = delete;

    int count() const { return int(m_used.size()); }
    // Documents used between these two are what a paint shows.
    void startPaint()
    {
        ++m_paint;
        m_painting = true;
    }
    void endPaint() { m_painting = false; }

private:
    friend class MarkdownBlockDocument;
    using Entry = std::list<MarkdownBlockDocument *>::iterator;

    // A document of `weight` was built (not `resident` yet) or used: it goes
    // first; past the most kept, the least recently used are let go of
    // (never `document` itself, nor what the last paint showed).
    Entry use(MarkdownBlockDocument *document, Entry entry, bool resident, int weight, quint32 &paintStamp);
    void remove(Entry entry, int weight)
    {
        m_used.erase(entry);
        m_weight -= weight;
    }

    std::list<MarkdownBlockDocument *> m_used;
    int m_mostWeight;
    int m_weight = 0;
    quint32 m_paint = 1;
    bool m_painting = false;
};
