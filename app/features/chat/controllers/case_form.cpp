#include "features/chat/controllers/case_form.h"

CaseForm::CaseForm(std::optional<CaseInfo> initial) : m_initial(std::move(initial))
{
    if (m_initial) {
        m_name = m_initial->name;
        m_tags = joinCaseTags(m_initial->tags);
        m_folder = m_initial->workspaceDir;
    }
}

QString CaseForm::title() const { return isEditing() ? QStringLiteral("编辑案件") : QStringLiteral("新建案件"); }

QString CaseForm::submitText() const { return isEditing() ? QStringLiteral("保存") : QStringLiteral("创建"); }

void CaseForm::chooseFolder(const QString &path)
{
    if (!path.isEmpty())
        m_folder = path;
}

bool CaseForm::canSubmit() const { return !m_name.trimmed().isEmpty() && m_folder && !m_folder->trimmed().isEmpty(); }

std::optional<CaseDraft> CaseForm::draft() const
{
    if (!canSubmit())
        return std::nullopt;
    CaseDraft draft;
    draft.name = m_name.trimmed();
    draft.workspaceDir = m_folder->trimmed();
    // An untouched tags field gives the stored tags back as they are: splitting
    // the joined text again would break a stored tag that holds a comma.
    if (m_initial && m_tags == joinCaseTags(m_initial->tags))
        draft.tags = m_initial->tags;
    else
        draft.tags = parseCaseTags(m_tags);
    return draft;
}
