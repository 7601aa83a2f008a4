/*
 * Maps a card type to its icon, fallback title and ARGB accent through one static hash, built on
 * first use and shared by both functions. Both functions trim and lower-case the type before
 * looking it up. An unknown type gets a generic entry, and a type has a detail view exactly when
 * it has its own entry.
 */
#include "features/chat/constants/result_card_display_config.h"

#include <QHash>

namespace {

const QHash<QString, ResultCardTypeMeta> &typeTable()
{
    static const QHash<QString, ResultCardTypeMeta> table{
        {QStringLiteral("written_records"),
         {QStringLiteral("description_outlined"), QStringLiteral("文书已生成"), 0xFF4D6BFE}},
        {QStringLiteral("legal_consult"),
         {QStringLiteral("gavel_outlined"), QStringLiteral("法律咨询已生成"), 0xFF1EA26E}},
        {QStringLiteral("case_search"),
         {QStringLiteral("manage_search_outlined"), QStringLiteral("类案检索"), 0xFFE63D7A}},
        {QStringLiteral("contract_review"),
         {QStringLiteral("fact_check_outlined"), QStringLiteral("合同智审结果"), 0xFFE26F1F}},
        {QStringLiteral("fact_search"),
         {QStringLiteral("menu_book_outlined"), QStringLiteral("法条检索完成"), 0xFF7C5BD9}},
    };
    return table;
}

} // namespace

const ResultCardTypeMeta &resolveResultCardTypeMeta(const QString &cardType)
{
    // A static, so the reference returned for an unknown type stays valid for the life of the
    // process.
    static const ResultCardTypeMeta generic{QStringLiteral("auto_awesome_outlined"), QStringLiteral("技能结果"),
                                            0xFF667085};
    const auto &table = typeTable();
    // For example, " Case_Search" becomes "case_search" and finds its entry, while an empty or
    // unknown type finds none and gets the generic entry.
    auto it = table.constFind(cardType.trimmed().toLower());
    return it == table.constEnd() ? generic : it.value();
}

bool isSupportedResultCardDetailType(const QString &cardType)
{
    return typeTable().contains(cardType.trimmed().toLower());
}
