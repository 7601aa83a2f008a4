#include "features/workflow/models/workflow_node_index.h"

WorkflowNodeIndex::WorkflowNodeIndex(const QList<WorkflowNode> &nodes) : m_nodes(nodes)
{
    m_positions.reserve(m_nodes.size());
    for (qsizetype i = 0; i < m_nodes.size(); ++i) {
        // Ids may repeat: the first one counts.
        if (!m_positions.contains(m_nodes.at(i).id))
            m_positions.insert(m_nodes.at(i).id, i);
    }
}

bool WorkflowNodeIndex::indexes(const QList<WorkflowNode> &nodes) const
{
    // While this holds the list, its data cannot be freed and reused, so the
    // same address means the same nodes.
    return nodes.size() == m_nodes.size() && nodes.constData() == m_nodes.constData();
}

const WorkflowNode *WorkflowNodeIndex::find(const QString &nodeId) const
{
    const auto it = m_positions.constFind(nodeId);
    return it == m_positions.cend() ? nullptr : &m_nodes.at(*it);
}
