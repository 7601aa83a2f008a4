#pragma once
// The rules of the create/edit task dialog that do not need a window: the
// model list it offers, which model it preselects, how names are shown, the
// frequency choices and where its pop-ups go.
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

struct AutomationModelOption {
    QString id;
    QString name;
    QString modelIconUrl;

    bool operator==(const AutomationModelOption &) const = default;
};

namespace automation_dialog {

// The stored model list (JSON text): its objects in order, each with a
// trimmed, non-empty id not seen before. A value that is not text (or text
// that is not JSON) ends the reading; what was read before stays.
QList<AutomationModelOption> readModelOptions(const QString &storedList);

// The current choice when it is offered, else the stored selection when
// offered, else the first option; nothing without options.
std::optional<QString> chooseModel(const QList<AutomationModelOption> &options, const QString &current,
                                   const QString &stored);

// "openai-compatible/abc" gives "abc"; a text without an inner slash stays (trimmed).
QString normalizeModelId(const QString &value);
// The last component of a folder path; "" for none or "".
QString displayWorkspaceName(const std::optional<QString> &path);

// "每天", "工作日", "每周"; a selection outside these (a custom schedule) in front.
QStringList scheduleOptions(const QString &selected);

// "未选择模型", the option's trimmed name, or the id.
QString modelCompactLabel(const QList<AutomationModelOption> &options, const std::optional<QString> &selectedId);
// The option's icon address; "" when none is selected or it is not offered.
QString modelIconUrl(const QList<AutomationModelOption> &options, const std::optional<QString> &selectedId);

// Top-left corner of a pop-up in a window of `window` size, placed by the
// field it belongs to (nothing when the field's box is unknown): right edges
// aligned (or left edges), below the field unless that runs out of the
// window while there is room above; kept 12 from every edge.
QPoint resolvePopupPosition(const std::optional<QRect> &field, const QSize &window, const QSize &popup,
                            bool alignBottomToFieldTop = false, bool alignLeftToField = false);

} // namespace automation_dialog
