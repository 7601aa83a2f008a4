/*
 * Makes shared, read-only card details, either whole or as a head kept beside the text it was read
 * from.
 */
#include "features/result_cards/models/result_card_detail.h"

std::shared_ptr<const ResultCardDetail> ResultCardDetail::of(Json value)
{
    return std::shared_ptr<const ResultCardDetail>(new ResultCardDetail(std::move(value), QByteArray(), nullptr));
}

std::shared_ptr<const ResultCardDetail> ResultCardDetail::ofHead(Json head, QByteArray text, Reader reader)
{
    // Without a reader the text is dropped, so isWhole() holds and whole() never calls a null
    // reader.
    if (!reader)
        text.clear();
    return std::shared_ptr<const ResultCardDetail>(new ResultCardDetail(std::move(head), std::move(text), reader));
}

Json ResultCardDetail::whole() const
{
    if (isWhole())
        return m_value;
    return m_reader(m_text);
}
