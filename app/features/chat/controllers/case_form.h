#pragma once
// The case dialog's rules, apart from its widgets: the initial texts, when
// the primary button is enabled and the draft it answers with.
#include "features/cases/models/case_draft.h"
#include "features/cases/models/case_info.h"

#include <QString>
#include <optional>

class CaseForm {
public:
    // Limits in user-perceived characters.
    static constexpr int kNameMaxLength = 50;
    static constexpr int kTagsMaxLength = 200;

    // Edits `initial` when given, else creates a case.
    explicit CaseForm(std::optional<CaseInfo> initial = std::nullopt);

    bool isEditing() const { return m_initial.has_value(); }
    QString title() const;
    QString submitText() const;

    QString nameText() const { return m_name; }
    QString tagsText() const { return m_tags; }
    // The chosen folder; none until one is chosen (present from the start when editing).
    std::optional<QString> chosenFolder() const { return m_folder; }

    void setNameText(const QString &text) { m_name = text; }
    void setTagsText(const QString &text) { m_tags = text; }
    // What the folder picker returned; an empty path (a cancelled picker) keeps the folder chosen before.
    void chooseFolder(const QString &path);

    // A name and a folder that are not blank.
    bool canSubmit() const;
    // The draft to answer with; none while canSubmit() is false.
    std::optional<CaseDraft> draft() const;

private:
    std::optional<CaseInfo> m_initial;
    QString m_name;
    QString m_tags;
    std::optional<QString> m_folder;
};
