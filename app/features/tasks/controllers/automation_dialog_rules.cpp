/*
 * Pure helpers behind the task dialog that need no window: they decode the stored model list, pick
 * which model to preselect, shorten model ids and folder paths for display, build the frequency
 * choices and place pop-ups inside the window. None of them keeps state. The form calls
 * readModelOptions and then chooseModel, and later runs the label and icon lookups against the
 * same list.
 */
#include "features/tasks/controllers/automation_dialog_rules.h"

#include "core/util/json.h"
#include "features/tasks/models/automation_schedule.h"

#include <QSet>
#include <algorithm>

namespace automation_dialog {
namespace {

// A member as text; "" when absent or null; nothing when of another kind.
std::optional<QString> textMember(const Json &map, const char *key)
{
    // An absent or null member reads as "", so a missing name or icon never stops
    // readModelOptions. Only a member of another kind, such as a number, gives nothing.
    const Json *value = json::find(map, key);
    if (!value || value->is_null())
        return QString();
    if (!value->is_string())
        return std::nullopt;
    return json::text(*value).trimmed();
}

// Linear scan with an exact, case-sensitive match; the first match wins. The pointer points into
// `options` and is valid only while that list is unchanged.
const AutomationModelOption *find(const QList<AutomationModelOption> &options, const QString &id)
{
    for (const AutomationModelOption &option : options) {
        if (option.id == id)
            return &option;
    }
    return nullptr;
}

} // namespace

QList<AutomationModelOption> readModelOptions(const QString &storedList)
{
    QList<AutomationModelOption> options;
    if (storedList.isEmpty())
        return options;
    const std::optional<Json> decoded = json::parse(storedList);
    // Text that does not parse, or JSON that is not an array, gives an empty list rather than a
    // partial one.
    if (!decoded || !decoded->is_array())
        return options;
    QSet<QString> seen;
    for (const Json &entry : *decoded) {
        // Entries that are not objects are skipped, and reading goes on.
        if (!entry.is_object())
            continue;
        const auto id = textMember(entry, "id");
        const auto name = textMember(entry, "name");
        const auto icon = textMember(entry, "modelIconUrl");
        // Stops the whole loop, not just this entry. For example,
        // [{"id":"a",…},{"id":3},{"id":"b",…}] yields only "a".
        if (!id || !name || !icon)
            break;
        // The first entry with a given id wins; later duplicates and empty ids are dropped.
        if (id->isEmpty() || seen.contains(*id))
            continue;
        seen.insert(*id);
        options.append({*id, *name, *icon});
    }
    return options;
}

std::optional<QString> chooseModel(const QList<AutomationModelOption> &options, const QString &current,
                                   const QString &stored)
{
    // Option ids are stored trimmed, so both inputs are trimmed before matching.
    if (find(options, current.trimmed()))
        return current.trimmed();
    if (find(options, stored.trimmed()))
        return stored.trimmed();
    if (!options.isEmpty())
        return options.first().id;
    return std::nullopt;
}

QString normalizeModelId(const QString &value)
{
    const QString trimmed = value.trimmed();
    const qsizetype slash = trimmed.indexOf(QLatin1Char('/'));
    // Cuts at the first slash, and only when something follows it: "p/a/b" gives "a/b", "/x" gives
    // "x", and "abc/" stays "abc/".
    if (slash >= 0 && slash < trimmed.size() - 1)
        return trimmed.mid(slash + 1);
    return trimmed;
}

QString displayWorkspaceName(const std::optional<QString> &path)
{
    if (!path || path->isEmpty())
        return QString();
    QString cleaned = *path;
    // Trailing slashes are dropped, but a lone "/" is kept. "/home/me/proj//" becomes
    // "/home/me/proj", and section() then gives "proj".
    while (cleaned.size() > 1 && cleaned.endsWith(QLatin1Char('/')))
        cleaned.chop(1);
    return cleaned.section(QLatin1Char('/'), -1);
}

QStringList scheduleOptions(const QString &selected)
{
    QStringList options{automation_labels::kDaily, automation_labels::kWorkdays, automation_labels::kWeekly};
    // A custom schedule label goes in front so it stays selectable. An empty selection adds
    // nothing.
    if (!selected.isEmpty() && !options.contains(selected))
        options.prepend(selected);
    return options;
}

QString modelCompactLabel(const QList<AutomationModelOption> &options, const std::optional<QString> &selectedId)
{
    if (!selectedId || selectedId->trimmed().isEmpty())
        return QStringLiteral("未选择模型");
    const AutomationModelOption *option = find(options, *selectedId);
    // Matches the untrimmed id. Falls back to the raw id when the model is not offered or its name
    // is blank.
    return option && !option->name.trimmed().isEmpty() ? option->name.trimmed() : *selectedId;
}

QString modelIconUrl(const QList<AutomationModelOption> &options, const std::optional<QString> &selectedId)
{
    const AutomationModelOption *option = selectedId ? find(options, *selectedId) : nullptr;
    return option ? option->modelIconUrl : QString();
}

QPoint resolvePopupPosition(const std::optional<QRect> &field, const QSize &window, const QSize &popup,
                            bool alignBottomToFieldTop, bool alignLeftToField)
{
    constexpr int kEdge = 12;
    constexpr int kGap = 6;
    const int w = window.width();
    const int h = window.height();
    int left = (w - popup.width()) / 2;
    if (field)
        left = alignLeftToField ? field->left() : field->left() + field->width() - popup.width();
    // std::max keeps the upper bound at or above 12, because std::clamp needs lo ≤ hi. For a
    // window 100 wide and a popup 90 wide the bound would be -2, so left becomes 12.
    left = std::clamp(left, kEdge, std::max(kEdge, w - popup.width() - kEdge));

    int top = 0;
    if (alignBottomToFieldTop && field) {
        top = field->top() - popup.height() - kGap;
    } else {
        const int below = field ? field->top() + field->height() + kGap : (h - popup.height()) / 2;
        const int above = field ? field->top() - popup.height() - kGap : (h - popup.height()) / 2;
        // Flips above only when below overflows and above fits. With h = 600, field top 500, field
        // height 30 and popup height 100: below = 536, 636 > 588, above = 394, so the result is
        // 394.
        top = below + popup.height() > h - kEdge && above >= kEdge ? above : below;
    }
    // In the alignBottomToFieldTop case the top can come out negative; this clamp raises it to 12.
    top = std::clamp(top, kEdge, std::max(kEdge, h - popup.height() - kEdge));
    return {left, top};
}

} // namespace automation_dialog
