/*
 * Builds the properties panel as a two-page stack, with a centred hint on page 0 and a scrolling
 * form on page 1, and re-renders it whenever the graph or the node selection changes. Edits go out
 * through the graph controller only when Enter is pressed or the delete button is clicked, and
 * they come back through the graph watch. render picks the page and decides, through
 * m_shownNodeId, whether the text fields are refilled.
 */
#include "features/workflow/ui/node_properties_panel.h"

#include "core/state/watch.h"
#include "core/util/json.h"
#include "features/workflow/controllers/workflow_graph_controller.h"
#include "features/workflow/providers/workflow_providers.h"
#include "ui/look/text_field_style.h"
#include "ui/look/text_role.h"
#include "ui/look/theme.h"
#include "ui/widgets/button.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Creates a label owned by parent, with the given size, weight and colour applied as its text
// role.
QLabel *label(const QString &text, QWidget *parent, int size, QFont::Weight weight, theme::Color color)
{
    auto *l = new QLabel(text, parent);
    ui::setTextRole(l, {theme::font::ui(size, weight), color});
    return l;
}

// The object name lets the field be found by name; the placeholder shows only while the field is
// empty.
QLineEdit *field(const QString &hint, const char *name, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setPlaceholderText(hint);
    edit->setFont(theme::font::ui(theme::font::kBody));
    edit->setMinimumHeight(36);
    edit->setStyleSheet(ui::textFieldStyle(
        {.border = theme::palette::borderStrong, .text = theme::palette::textStrong, .sidePadding = 10}));
    return edit;
}

} // namespace

NodePropertiesPanel::NodePropertiesPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("nodePropertiesPanel"));
    setFixedWidth(theme::workflow::kPanelWidth);
    setAttribute(Qt::WA_StyledBackground);
    // Each .arg fills the lowest remaining marker, so %1 is the border colour, %2 the radius and
    // %3 the white background, even though %3 comes first in the sheet.
    setStyleSheet(QStringLiteral("#nodePropertiesPanel { background: %3; border: 1px solid %1; border-radius: %2px; }")
                      .arg(theme::palette::border.css())
                      .arg(theme::metrics::kRadiusCard)
                      .arg(theme::palette::white.css()));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->addWidget(
        label(QStringLiteral("节点属性"), this, theme::font::kText, QFont::DemiBold, theme::palette::textStrong));

    // Index 0 holds the hint and index 1 the form; render relies on this order when it calls
    // setCurrentIndex.
    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages, 1);

    auto *hint = label(QStringLiteral("选择一个节点后，可在这里编辑参数。"), m_pages, theme::font::kBody, QFont::Normal,
                       theme::palette::textTertiary);
    hint->setObjectName(QStringLiteral("nodePropertiesHint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    m_pages->addWidget(hint);

    auto *scroll = new QScrollArea(m_pages);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area and its content widget are made transparent so the panel's white background
    // shows through.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *form = new QWidget(scroll);
    auto *rows = new QVBoxLayout(form);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    // Each caption gets 4 px of extra space above it on top of the 6 px layout spacing.
    auto addCaption = [&](const QString &text) {
        rows->addSpacing(4);
        rows->addWidget(label(text, form, theme::font::kSmall, QFont::Medium, theme::palette::textSecondary));
    };
    // Read-only values can be selected and copied with the mouse but not edited.
    auto readOnly = [&](const char *name) {
        auto *value = label(QString(), form, theme::font::kBody, QFont::Normal, theme::palette::textStrong);
        value->setObjectName(QString::fromLatin1(name));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setWordWrap(true);
        rows->addWidget(value);
        return value;
    };
    addCaption(QStringLiteral("节点 ID"));
    m_nodeId = readOnly("nodePropertiesId");
    addCaption(QStringLiteral("节点类型"));
    m_nodeType = readOnly("nodePropertiesType");
    addCaption(QStringLiteral("标题（回车保存）"));
    m_title = field(QStringLiteral("输入节点标题"), "nodePropertiesTitle", form);
    rows->addWidget(m_title);
    addCaption(QStringLiteral("参数 value（回车保存）"));
    m_value = field(QStringLiteral("输入参数值"), "nodePropertiesValue", form);
    rows->addWidget(m_value);
    rows->addSpacing(12);
    auto *remove = new ui::Button(ui::ButtonStyle::outlined, QStringLiteral("删除节点"), form);
    remove->setObjectName(QStringLiteral("nodePropertiesDelete"));
    remove->setLeadingIcon("delete_outline"_icon);
    remove->setAccent(theme::palette::redDanger);
    remove->setExpanding(true);
    rows->addWidget(remove);
    rows->addStretch(1);
    scroll->setWidget(form);
    m_pages->addWidget(scroll);

    // With no node shown nothing is written; the typed title is sent exactly as it stands.
    connect(m_title, &QLineEdit::returnPressed, this, [this] {
        if (m_shownNodeId)
            workflowGraphController().updateNodeTitle(*m_shownNodeId, m_title->text());
    });
    connect(m_value, &QLineEdit::returnPressed, this, [this] {
        if (m_shownNodeId)
            workflowGraphController().updateNodeParam(*m_shownNodeId, QStringLiteral("value"), m_value->text());
    });
    // The id is copied first because removeNode changes the graph, after which render() may clear
    // m_shownNodeId; the selection is then emptied so the panel falls back to the hint.
    connect(remove, &QAbstractButton::clicked, this, [this] {
        if (!m_shownNodeId)
            return;
        const QString id = *m_shownNodeId;
        workflowGraphController().removeNode(id);
        workflowSelectedNodeIdsProvider().set({});
    });

    // Both watches call the same render, so any graph change, including one made on the canvas,
    // refreshes the labels.
    watch(workflowGraphProvider, this, [this] { render(); });
    watch(workflowSelectedNodeIdsProvider, this, [this] { render(); });
}

void NodePropertiesPanel::render()
{
    const WorkflowNodeSelection &selection = workflowSelectedNodeIdsProvider().value();
    // Only the first selected id is shown; an id that is no longer in the graph counts as no
    // selection.
    const WorkflowNode *node =
        selection.isEmpty() ? nullptr : workflowGraphProvider().value().findNode(selection.first());
    if (!node) {
        // Forgetting the node makes the next node shown, even one with the same id, refill the
        // fields.
        m_shownNodeId.reset();
        m_pages->setCurrentIndex(0);
        return;
    }
    // The labels are refreshed on every render, whatever the fields do.
    m_nodeId->setText(node->id);
    m_nodeType->setText(node->type);
    // The fields are refilled only when the shown node changes, so a graph update while the user
    // types, such as another node moving, keeps the unsaved text.
    if (m_shownNodeId != node->id) {
        m_shownNodeId = node->id;
        m_title->setText(node->title);
        m_value->setText(json::textAt(node->params, "value"));
    }
    m_pages->setCurrentIndex(1);
}
