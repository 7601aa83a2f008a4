#pragma once
// The legal data endpoints behind the case search and provision search cards.
// Stateless: every call is one request through the service API client (whose
// list of sealed paths holds all five). Failures reach the caller unchanged:
// RequestException for service codes, HttpClientException for transport, and
// ResultCardBusinessError when a search reply says "success": false.
#include "features/result_cards/models/legal_data_records.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>
#include <stdexcept>

// A search reply that carried "success": false.
class ResultCardBusinessError : public std::runtime_error {
public:
    explicit ResultCardBusinessError(const QString &message)
        : std::runtime_error(message.toStdString()), message(message)
    {}
    QString message;
};

class ResultCardDetailApi {
public:
    static constexpr int kPageSize = 10;

    static QCoro::Task<CaseSearchPage> fetchCases(QString fetchId, int pageNum, Json conditions);
    static QCoro::Task<CaseDetailInfo> fetchCaseDetail(QString caseId);
    static QCoro::Task<QList<SimilarCaseItem>> fetchSimilarCases(QString caseId);
    static QCoro::Task<LegalProvisionPage> fetchProvisions(QString taskId, int pageNum, Json conditions);
    static QCoro::Task<LegalProvisionContent> fetchLegalContent(QString lawId);

    // The selection (keys "category__value", in the order chosen) as the
    // service's conditions: one single-entry map per category, categories in
    // the order of their first key. Keys without "__", or with an empty
    // category, are skipped; no selection gives [].
    static Json buildConditions(const QStringList &selectedKeys);

    // Throws ResultCardBusinessError ("msg", else "message", else "检索失败")
    // when the reply's "success" is the boolean false.
    static void throwIfBusinessError(const Json &reply);

    static QString caseContentSearchPath() { return QStringLiteral("/lawCaseSearch/caseContentSearch"); }
    static QString caseDetailSearchPath() { return QStringLiteral("/lawCaseSearch/caseDetailSearch"); }
    static QString caseSimilarPath() { return QStringLiteral("/lawCaseSearch/caseSimilarRecommendation"); }
    static QString provisionSearchPath() { return QStringLiteral("/legalSearch/queryLegalSearchResult"); }
    static QString legalContentPath() { return QStringLiteral("/legalSearch/getAllLegalContent"); }
};
