/*
 * Reads contract review details leniently from JSON and turns a revision item into marked runs for
 * display. fromDetail collects file paths and items, with tryParse dropping any item that has
 * nothing to show. revisionRuns picks the drawing by the item's type and falls to diffRuns for
 * modifications, which compares texts by code point so a character outside the basic plane is
 * never split between runs.
 */
#include "features/result_cards/models/contract_review_data.h"

namespace {

QString trimmedText(const Json &object, const char *key) { return json::textAt(object, key).trimmed(); }

// The code points in [from, to) as a QString; an empty or reversed range gives an empty string.
QString fromCodePoints(const QList<uint> &points, qsizetype from, qsizetype to)
{
    if (to <= from)
        return QString();
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData() + from), to - from);
}

} // namespace

std::optional<ContractRevisionItem> ContractRevisionItem::tryParse(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    // Every field is trimmed, and the type is also lower-cased, so " Modify " becomes "modify" and
    // matches the exact names compared in typeLabel and revisionRuns.
    ContractRevisionItem item{trimmedText(value, "question"), trimmedText(value, "analysis"),
                              trimmedText(value, "type").toLower(), trimmedText(value, "locate_content"),
                              trimmedText(value, "modify_content")};
    // A type alone says nothing to show.
    if (item.question.isEmpty() && item.analysis.isEmpty() && item.locatedText.isEmpty() && item.revisedText.isEmpty())
        return std::nullopt;
    return item;
}

ContractReviewData ContractReviewData::fromDetail(const Json &detail)
{
    ContractReviewData data;
    const Json *items = nullptr;
    if (detail.is_object()) {
        // Each element's text, trimmed; blank ones are skipped.
        if (const Json *files = json::find(detail, "files"); files && files->is_array())
            for (const Json &f : *files) {
                const QString path = json::text(f).trimmed();
                if (!path.isEmpty())
                    data.files << path;
            }
        // A "data" that is missing or not a list leaves no items, while the files are still kept.
        if (const Json *list = json::find(detail, "data"); list && list->is_array())
            items = list;
    } else if (detail.is_array()) {
        items = &detail;
    }
    if (items)
        for (const Json &element : *items)
            if (auto item = ContractRevisionItem::tryParse(element))
                data.items << std::move(*item);
    return data;
}

namespace contract_review {

QString typeLabel(const QString &type)
{
    if (type == QLatin1String("modify"))
        return QStringLiteral("修改");
    if (type == QLatin1String("delete"))
        return QStringLiteral("删除");
    if (type == QLatin1String("add"))
        return QStringLiteral("新增");
    // Any other type, the empty one included, gets no badge.
    return QString();
}

QList<RevisionRun> diffRuns(const QString &oldText, const QString &newText)
{
    // Equal texts give one unmarked run, or no run when both are empty.
    if (oldText == newText)
        return oldText.isEmpty() ? QList<RevisionRun>{} : QList<RevisionRun>{{oldText, RevisionRun::Kind::normal}};
    const QList<uint> a = oldText.toUcs4();
    const QList<uint> b = newText.toUcs4();
    qsizetype p = 0;
    const qsizetype shorter = std::min(a.size(), b.size());
    // p ends as the length of the common prefix.
    while (p < shorter && a[p] == b[p])
        ++p;
    qsizetype e1 = a.size();
    qsizetype e2 = b.size();
    // The suffix scan stops at p in both texts, so prefix and suffix never overlap. Tracing "aba"
    // to "aa": p = 1, then e1 = 2 and e2 = 1, which yields an unmarked "a", a removed "b" and an
    // unmarked "a", with no inserted run.
    while (e1 > p && e2 > p && a[e1 - 1] == b[e2 - 1]) {
        --e1;
        --e2;
    }
    QList<RevisionRun> runs;
    auto add = [&runs](const QString &text, RevisionRun::Kind kind) {
        if (!text.isEmpty())
            runs << RevisionRun{text, kind};
    };
    add(fromCodePoints(a, 0, p), RevisionRun::Kind::normal);
    add(fromCodePoints(a, p, e1), RevisionRun::Kind::removed);
    add(fromCodePoints(b, p, e2), RevisionRun::Kind::inserted);
    // The suffix is read from the old text; its code points equal those of the new text's suffix.
    add(fromCodePoints(a, e1, a.size()), RevisionRun::Kind::normal);
    return runs;
}

QList<RevisionRun> revisionRuns(const ContractRevisionItem &item)
{
    if (item.type == QLatin1String("delete"))
        return item.locatedText.isEmpty() ? QList<RevisionRun>{}
                                          : QList<RevisionRun>{{item.locatedText, RevisionRun::Kind::removed}};
    if (item.type == QLatin1String("add"))
        return item.revisedText.isEmpty() ? QList<RevisionRun>{}
                                          : QList<RevisionRun>{{item.revisedText, RevisionRun::Kind::inserted}};
    if (item.type == QLatin1String("modify"))
        return diffRuns(item.locatedText, item.revisedText);
    // Any other type shows the revised text unmarked, or the located text when there is no revised
    // text.
    const QString text = item.revisedText.isEmpty() ? item.locatedText : item.revisedText;
    return text.isEmpty() ? QList<RevisionRun>{} : QList<RevisionRun>{{text, RevisionRun::Kind::normal}};
}

} // namespace contract_review
