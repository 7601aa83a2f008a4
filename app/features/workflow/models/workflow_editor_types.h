#pragma once
// Transient values of the editor's interaction state.
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

// Selected node ids in the order they were selected, each once.
using WorkflowNodeSelection = QStringList;

// A lasso drag, in canvas pixels (not world units).
struct WorkflowLasso {
    QPointF start;
    QPointF current;

    // The rectangle the two points span.
    QRectF rect() const { return QRectF(start, current).normalized(); }
    bool operator==(const WorkflowLasso &) const = default;
};

// A connection being dragged from a node's output port; the end point is in
// world units.
struct WorkflowDraftConnection {
    static inline const QString kSourcePort = QStringLiteral("out");

    QString fromNodeId;
    QString fromPortId = kSourcePort;
    QPointF end;

    WorkflowDraftConnection copyWith(QPointF newEnd) const { return {fromNodeId, kSourcePort, newEnd}; }
    bool operator==(const WorkflowDraftConnection &) const = default;
};

// Run status texts of a node; a node without an entry counts as idle.
namespace workflow_status {
inline const QString kIdle = QStringLiteral("idle");
inline const QString kRunning = QStringLiteral("running");
inline const QString kSuccess = QStringLiteral("success");
inline const QString kFailed = QStringLiteral("failed");
} // namespace workflow_status
