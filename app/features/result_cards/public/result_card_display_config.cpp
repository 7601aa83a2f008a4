/*
 * Maps card types to their icon, fallback label and accent colour through one static table built
 * on first use, with a generic entry for any type not in the table.
 */
#include "features/result_cards/public/result_card_display_config.h"

#include <QHash>

namespace {

const QHash<QString, ResultCardTypeMeta> &typeTable()
{
    static const QHash<QString, ResultCardTypeMeta> table{
        {QStringLiteral("written_records"),
         {"description_outlined"_icon, QStringLiteral("文书已生成"), theme::resultCard::writtenRecords}},
        {QStringLiteral("legal_consult"),
         {"gavel_outlined"_icon, QStringLiteral("法律咨询已生成"), theme::resultCard::legalConsult}},
        {QStringLiteral("case_search"),
         {"manage_search_outlined"_icon, QStringLiteral("类案检索"), theme::resultCard::caseSearch}},
        {QStringLiteral("contract_review"),
         {"fact_check_outlined"_icon, QStringLiteral("合同智审结果"), theme::resultCard::contractReview}},
        {QStringLiteral("fact_search"),
         {"menu_book_outlined"_icon, QStringLiteral("法条检索完成"), theme::resultCard::factSearch}},
    };
    return table;
}

} // namespace

const ResultCardTypeMeta &resolveResultCardTypeMeta(const QString &cardType)
{
    static const ResultCardTypeMeta generic{"auto_awesome_outlined"_icon, QStringLiteral("技能结果"),
                                            theme::resultCard::generic};
    const auto &table = typeTable();
    // The keys are lower-case, so the lookup trims and lower-cases first: " Case_Search " finds
    // the case_search entry.
    auto it = table.constFind(cardType.trimmed().toLower());
    // The generic entry is a function-local static, so the returned reference stays valid after
    // the call.
    return it == table.constEnd() ? generic : it.value();
}

bool isSupportedResultCardDetailType(const QString &cardType)
{
    // This checks the same keys as the table, so exactly its five types count as supported.
    return typeTable().contains(cardType.trimmed().toLower());
}
