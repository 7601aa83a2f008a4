#pragma once
// The body of a legal_consult card: the consultation text as markdown.
#include "core/util/json.h"

#include <QWidget>

class LegalConsultDetailPanel : public QWidget {
    Q_OBJECT
public:
    explicit LegalConsultDetailPanel(const Json &detail, QWidget *parent = nullptr);

    // A text: itself; an object: its "content" as text unless null; trimmed. Anything else: "".
    static QString content(const Json &detail);
};
