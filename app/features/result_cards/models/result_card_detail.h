#pragma once
// The detail of a result card, made once and shared by every copy of the
// card (the transcript, the timeline's rows, the history chips, the selected
// card), so copying a card costs its texts, whatever its detail holds.
//
// A large detail is held as its head (json_head.h): every member, and below
// each at most kValuesPerMember values. What the chat shows of a card reads
// no further than that (an id, a path, a text, a list's start); as values,
// the items of a long list cost several times their text. The text the head
// was read from stays beside it, and whole() reads all of it again.
#include "core/util/json.h"

#include <QByteArray>
#include <memory>

class ResultCardDetail {
public:
    // Values kept below each member of a large detail.
    static constexpr std::size_t kValuesPerMember = 4096;

    // Reads the whole detail again from the text a head was read from.
    using Reader = Json (*)(const QByteArray &text);

    // A detail read whole.
    static std::shared_ptr<const ResultCardDetail> of(Json value);
    // A detail read as its head from `text`, which `reader` reads it from
    // again; an empty text: `head` is the whole detail.
    static std::shared_ptr<const ResultCardDetail> ofHead(Json head, QByteArray text, Reader reader);

    // What was read: the whole detail, or its head.
    const Json &value() const { return m_value; }
    bool isWhole() const { return m_text.isEmpty(); }
    // Everything, read again from the text when value() is a head (as long
    // as reading a document that size takes).
    Json whole() const;

private:
    ResultCardDetail(Json value, QByteArray text, Reader reader)
        : m_value(std::move(value)), m_text(std::move(text)), m_reader(reader)
    {}

    Json m_value;
    QByteArray m_text;
    Reader m_reader = nullptr;
};
