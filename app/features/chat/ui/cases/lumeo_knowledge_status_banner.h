#pragma once
// The state of the case folder's knowledge index in one rounded line: green
// with a check mark when idle, blue with a spinner and a moving bar while
// busy; the file being processed below the label; when idle with files the
// index could not take, a note that opens on a tap; orange with what to do
// when the folder is gone. It takes no space while no folder is indexed.
#include "services/lumeo_workspace/lumeo_knowledge_ui_state.h"

#include <QWidget>
#include <optional>

class QLabel;
namespace ui {
class ElidedLabel;
class LinearProgress;
class Spinner;
} // namespace ui

class LumeoKnowledgeStatusBanner : public QWidget {
    Q_OBJECT
public:
    // Follows lumeoKnowledgeUiStateProvider.
    explicit LumeoKnowledgeStatusBanner(QWidget *parent = nullptr);

    // Shows `state` (none: hidden); the provider's next change replaces it.
    void setState(const std::optional<LumeoKnowledgeUiState> &state);
    const std::optional<LumeoKnowledgeUiState> &state() const { return m_state; }

    bool isNoteExpanded() const { return m_noteExpanded; }
    void toggleNote();

    QString labelText() const;
    QString detailText() const;
    bool isDetailShown() const;
    // The advice under a missing folder's label ("" while hidden).
    QString adviceText() const;
    bool isFailedNoteShown() const;
    bool isNoteParagraphShown() const;
    QString noteParagraphText() const;
    QWidget *noteToggle() const { return m_noteToggle; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();

    std::optional<LumeoKnowledgeUiState> m_state;
    bool m_noteExpanded = false;
    QLabel *m_check = nullptr;
    QLabel *m_missing = nullptr;
    ui::Spinner *m_spinner = nullptr;
    ui::ElidedLabel *m_label = nullptr;
    ui::ElidedLabel *m_detail = nullptr;
    QLabel *m_advice = nullptr;
    QWidget *m_noteToggle = nullptr;
    QLabel *m_noteText = nullptr;
    QLabel *m_noteArrow = nullptr;
    QLabel *m_noteParagraph = nullptr;
    ui::LinearProgress *m_bar = nullptr;
};
