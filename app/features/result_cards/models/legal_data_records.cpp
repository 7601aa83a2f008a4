/*
 * Parses the legal data service's replies into the record structs through lenient helpers that
 * turn missing or mistyped values into empty text, empty lists or 0. Task statuses are matched by
 * name. Search pages gather a status, an item list, a filter of counted values and a total; case
 * details flatten a list of objects into titled sections; provision content gathers its articles.
 * Integer fields go through toInt, which clamps to the signed 64-bit range instead of wrapping.
 */
#include "features/result_cards/models/legal_data_records.h"

#include <cmath>
#include <limits>

namespace legaldata {

namespace {

// Clamping bounds for toInt and parseLiteral.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// An integer literal: optional sign, then decimal digits or 0x and hex digits.
qint64 parseLiteral(const QString &raw)
{
    // Surrounding blanks are dropped and one sign is allowed: " -0x1F " becomes negative and base
    // 16 over "1F", giving 31 and then -31.
    QStringView s = QStringView(raw).trimmed();
    bool negative = false;
    if (!s.isEmpty() && (s.front() == u'+' || s.front() == u'-')) {
        negative = s.front() == u'-';
        s = s.mid(1);
    }
    int base = 10;
    // More than two characters are needed, so a lone "0x" stays base 10 and its 'x' then fails as
    // a digit, giving 0; "010" is read as decimal 10.
    if (s.size() > 2 && s.front() == u'0' && (s[1] == u'x' || s[1] == u'X')) {
        base = 16;
        s = s.mid(2);
    }
    // A bare sign, or blank text, gives 0.
    if (s.isEmpty())
        return 0;
    // Accumulate the magnitude as unsigned and clamp once at the end.
    quint64 magnitude = 0;
    bool overflow = false;
    for (QChar c : s) {
        // Any character that is not a digit of the base, such as an inner blank or a second sign,
        // makes the whole literal 0, even after an overflow.
        int digit = -1;
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (base == 16 && u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (base == 16 && u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        if (digit < 0)
            return 0;
        if (!overflow) {
            // Overflow is flagged when magnitude * base + digit would exceed the unsigned maximum.
            // Later digits are still checked, but the magnitude stops growing.
            if (magnitude > (std::numeric_limits<quint64>::max() - quint64(digit)) / quint64(base))
                overflow = true;
            else
                magnitude = magnitude * quint64(base) + quint64(digit);
        }
    }
    if (negative) {
        // A magnitude of exactly 2^63 is kMin itself; it is returned directly because it cannot be
        // negated as a qint64. Anything larger clamps to kMin.
        if (overflow || magnitude > quint64(kMax) + 1)
            return kMin;
        return magnitude == quint64(kMax) + 1 ? kMin : -qint64(magnitude);
    }
    // Positives beyond kMax clamp to kMax, so "0xFFFFFFFFFFFFFFFF" gives kMax.
    if (overflow || magnitude > quint64(kMax))
        return kMax;
    return qint64(magnitude);
}

} // namespace

QString textOf(const Json &object, const char *key) { return json::textAt(object, key); }

QStringList keywordList(const Json &value)
{
    QStringList out;
    if (!value.is_array())
        return out;
    for (const Json &element : value) {
        const QString text = json::text(element).trimmed();
        if (!text.isEmpty())
            out << text;
    }
    return out;
}

qint64 toInt(const Json &value)
{
    // This check comes first because is_number_integer also holds for unsigned values, and 2^64 -
    // 1 must clamp to kMax rather than be read as signed.
    if (value.is_number_unsigned()) {
        const auto u = value.get<quint64>();
        return u > quint64(kMax) ? kMax : qint64(u);
    }
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        // Truncation goes toward zero, so -2.7 gives -2. The upper literal rounds to 2^63 as a
        // double, so >= catches every value that would not fit, and infinities clamp at either
        // end.
        const double d = std::trunc(value.get<double>());
        if (std::isnan(d))
            return 0;
        if (d >= 9223372036854775807.0)
            return kMax;
        if (d <= -9223372036854775808.0)
            return kMin;
        return qint64(d);
    }
    // Null gives 0 before the text path; strings and other values are parsed from their text.
    if (value.is_null())
        return 0;
    return parseLiteral(json::text(value));
}

Json asMap(const Json &value) { return value.is_object() ? value : Json::object(); }

ResultCardFilter parseFilter(const Json &value)
{
    ResultCardFilter filter;
    if (!value.is_object())
        return filter;
    // Entries whose value is not an object are skipped. Each inner entry becomes a value counted
    // by toInt, so {"court": {"A": "3"}} gives category "court" with A = 3.
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!it.value().is_object())
            continue;
        FilterCategory category{json::toQString(it.key()), {}};
        for (auto v = it.value().begin(); v != it.value().end(); ++v)
            category.values << FilterValueCount{json::toQString(v.key()), toInt(v.value())};
        filter << std::move(category);
    }
    return filter;
}

} // namespace legaldata

using namespace legaldata;

namespace {

const Json &member(const Json &object, const char *key)
{
    // A static null lets a reference be returned for a missing key; the callers' type checks then
    // treat it as absent.
    static const Json null;
    const Json *v = json::find(object, key);
    return v ? *v : null;
}

// Objects of a list, in order; other elements are skipped.
template <typename Record>
QList<Record> recordList(const Json &value)
{
    QList<Record> out;
    if (!value.is_array())
        return out;
    // Elements that are not objects leave no placeholder, so the item count can be below the
    // list's length.
    for (const Json &element : value)
        if (element.is_object())
            out << Record::fromJson(element);
    return out;
}

} // namespace

LargeModelTaskStatus parseLargeModelTaskStatus(const Json &value)
{
    // Trimmed and upper-cased first, so " running " matches RUNNING.
    const QString name = json::text(value).trimmed().toUpper();
    if (name == QLatin1String("CANCELED"))
        return LargeModelTaskStatus::canceled;
    if (name == QLatin1String("PENDING"))
        return LargeModelTaskStatus::pending;
    if (name == QLatin1String("RUNNING"))
        return LargeModelTaskStatus::running;
    if (name == QLatin1String("FAILED"))
        return LargeModelTaskStatus::failed;
    if (name == QLatin1String("SUCCEEDED"))
        return LargeModelTaskStatus::succeeded;
    return LargeModelTaskStatus::unknown;
}

CaseSearchItem CaseSearchItem::fromJson(const Json &o)
{
    return {textOf(o, "case_id"),
            textOf(o, "case_name"),
            textOf(o, "court_name"),
            textOf(o, "judge_date"),
            textOf(o, "program"),
            textOf(o, "hit_paragraph"),
            keywordList(member(o, "key_words"))};
}

CaseSearchPage CaseSearchPage::fromJson(const Json &o)
{
    CaseSearchPage page;
    page.status = parseLargeModelTaskStatus(member(o, "status"));
    page.items = recordList<CaseSearchItem>(member(o, "data"));
    page.filter = parseFilter(member(o, "filter"));
    const Json &end = member(o, "is_end");
    // Only a JSON boolean counts, so the string "true" or the number 1 gives false.
    page.isEnd = end.is_boolean() && end.get<bool>();
    // Case pages read "total_num", while provision pages read "totalNum".
    page.total = toInt(member(o, "total_num"));
    return page;
}

CaseDetailInfo CaseDetailInfo::fromJson(const Json &o)
{
    CaseDetailInfo info{textOf(o, "case_id"),
                        textOf(o, "case_name"),
                        textOf(o, "court_name"),
                        textOf(o, "judge_date"),
                        keywordList(member(o, "key_words")),
                        {}};
    const Json &detail = member(o, "detail");
    // A missing or non-list detail leaves only the header fields.
    if (!detail.is_array())
        return info;
    // Each element contributes its entries in its own order, one section each.
    for (const Json &element : detail) {
        if (!element.is_object())
            continue;
        for (auto it = element.begin(); it != element.end(); ++it) {
            // Each key becomes a section title. A value that is not an object leaves content and
            // summary empty, so [{"A": {...}, "B": "x"}] gives two sections, with B's texts empty.
            CaseDetailSection section{json::toQString(it.key()), {}, {}};
            if (it.value().is_object()) {
                section.content = textOf(it.value(), "content");
                section.summary = textOf(it.value(), "summary");
            }
            info.sections << std::move(section);
        }
    }
    return info;
}

SimilarCaseItem SimilarCaseItem::fromJson(const Json &o)
{
    return {textOf(o, "case_id"), textOf(o, "case_name"), textOf(o, "court_name"), textOf(o, "judge_date"),
            keywordList(member(o, "key_words"))};
}

LegalProvisionItem LegalProvisionItem::fromJson(const Json &o)
{
    // Provision records use camelCase keys, unlike the case records.
    return {textOf(o, "factId"),       textOf(o, "factName"),  textOf(o, "factOrder"),         textOf(o, "content"),
            textOf(o, "state"),        textOf(o, "factLevel"), textOf(o, "publishDepartment"), textOf(o, "publishDate"),
            textOf(o, "implementDate")};
}

LegalProvisionPage LegalProvisionPage::fromJson(const Json &o)
{
    LegalProvisionPage page;
    page.status = parseLargeModelTaskStatus(member(o, "status"));
    page.items = recordList<LegalProvisionItem>(member(o, "data"));
    page.filter = parseFilter(member(o, "filter"));
    page.total = toInt(member(o, "totalNum"));
    return page;
}

LegalProvisionContent LegalProvisionContent::fromJson(const Json &o)
{
    LegalProvisionContent content{textOf(o, "factName"),
                                  textOf(o, "factLevel"),
                                  textOf(o, "state"),
                                  textOf(o, "publishDate"),
                                  textOf(o, "implementDate"),
                                  textOf(o, "publishDepartment"),
                                  {}};
    const Json &articles = member(o, "data");
    // Elements of the article list that are not objects are skipped.
    if (articles.is_array())
        for (const Json &element : articles)
            if (element.is_object())
                content.articles << LegalArticle{textOf(element, "factOrder"), textOf(element, "content")};
    return content;
}
