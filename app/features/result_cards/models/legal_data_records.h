#pragma once
// What the legal data service answers for case and provision searches. Every
// reply is read leniently: a missing or mistyped value gives an empty text, an
// empty list, 0 or an empty object, never a failure. Lists and maps keep the
// reply's order (filter categories and values, case detail sections).
#include "core/util/json.h"

#include <QList>
#include <QString>
#include <QStringList>

// State of a search task that runs on the service. Pending and running mean
// "ask again"; canceled, failed and unknown are failures.
enum class LargeModelTaskStatus {
    canceled,
    pending,
    running,
    failed,
    succeeded,
    unknown
};

// The value as text, trimmed and upper-cased; anything but the five names is unknown.
LargeModelTaskStatus parseLargeModelTaskStatus(const Json &value);
inline bool isTaskStillWorking(LargeModelTaskStatus s)
{
    return s == LargeModelTaskStatus::pending || s == LargeModelTaskStatus::running;
}

// One value of a filter category with its hit count.
struct FilterValueCount {
    QString value;
    qint64 count = 0;
    bool operator==(const FilterValueCount &) const = default;
};

struct FilterCategory {
    QString name;
    QList<FilterValueCount> values;
    bool operator==(const FilterCategory &) const = default;
};

// Category -> (value -> count), in the reply's order.
using ResultCardFilter = QList<FilterCategory>;

struct CaseSearchItem {
    QString caseId;
    QString caseName;
    QString courtName;
    QString judgeDate;
    QString program;
    QString hitParagraph; // markdown; matched words inside <mark>...</mark>
    QStringList keywords;

    static CaseSearchItem fromJson(const Json &object);
    bool operator==(const CaseSearchItem &) const = default;
};

struct CaseSearchPage {
    LargeModelTaskStatus status = LargeModelTaskStatus::unknown;
    QList<CaseSearchItem> items;
    ResultCardFilter filter;
    bool isEnd = false;
    qint64 total = 0;

    static CaseSearchPage fromJson(const Json &object);
};

struct CaseDetailSection {
    QString title;
    QString content;
    QString summary;
};

struct CaseDetailInfo {
    QString caseId;
    QString caseName;
    QString courtName;
    QString judgeDate;
    QStringList keywords;
    QList<CaseDetailSection> sections;

    static CaseDetailInfo fromJson(const Json &object);
};

struct SimilarCaseItem {
    QString caseId;
    QString caseName;
    QString courtName;
    QString judgeDate;
    QStringList keywords;

    static SimilarCaseItem fromJson(const Json &object);
    bool operator==(const SimilarCaseItem &) const = default;
};

struct LegalProvisionItem {
    QString lawId;
    QString lawName;
    QString articleLabel; // e.g. 第十二条
    QString articleText;
    QString validity;
    QString level;
    QString issuingBody;
    QString publishDate;
    QString implementDate;

    static LegalProvisionItem fromJson(const Json &object);
    bool operator==(const LegalProvisionItem &) const = default;
};

struct LegalProvisionPage {
    LargeModelTaskStatus status = LargeModelTaskStatus::unknown;
    QList<LegalProvisionItem> items;
    ResultCardFilter filter;
    qint64 total = 0;

    static LegalProvisionPage fromJson(const Json &object);
};

struct LegalArticle {
    QString label;
    QString text;
};

struct LegalProvisionContent {
    QString lawName;
    QString level;
    QString validity;
    QString publishDate;
    QString implementDate;
    QString issuingBody;
    QList<LegalArticle> articles;

    static LegalProvisionContent fromJson(const Json &object);
};

// The lenient conversions every field goes through.
namespace legaldata {

// Missing or null: ""; any other value: its text form, not trimmed.
QString textOf(const Json &object, const char *key);
// Not a list: empty; each element's text trimmed, empty ones dropped.
QStringList keywordList(const Json &value);
// Integers as they are, other numbers truncated toward zero, anything else
// parsed from its text as a decimal or 0x-hexadecimal literal (optional sign,
// blanks around; a leading 0 is still decimal); 0 when that fails. Values
// beyond the 64-bit range are clamped.
qint64 toInt(const Json &value);
// Not an object: an empty object.
Json asMap(const Json &value);
// Not an object: empty; categories whose value is not an object are left out.
ResultCardFilter parseFilter(const Json &value);

} // namespace legaldata
