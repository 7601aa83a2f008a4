/*
 * Shows the single document a written-records card names. The raw path is read from the detail
 * once. rebuild resolves it against the workspace folder into m_path, then lays out either an
 * empty state or a file card with open and open-folder buttons. setWorkspaceDir re-runs rebuild
 * only when the folder actually changes. Both the card's click and the open button go to openFile,
 * while the folder button goes to revealFile.
 */
#include "features/result_cards/ui/documents/written_records_detail_panel.h"

#include "features/result_cards/services/result_card_file_actions.h"
#include "features/result_cards/ui/result_card_detail_states.h"
#include "features/result_cards/ui/result_card_file_card.h"
#include "ui/widgets/button.h"

#include <QScrollArea>
#include <QVBoxLayout>

WrittenRecordsDetailPanel::WrittenRecordsDetailPanel(const Json &detail, QString workspaceDir, QWidget *parent)
    : QWidget(parent), m_rawPath(rawPath(detail)), m_workspaceDir(std::move(workspaceDir))
{
    setObjectName(QStringLiteral("writtenRecordsDetailPanel"));
    // The layout is reached through layout() from here on, so rebuild can clear and refill it on
    // every call.
    new QVBoxLayout(this);
    layout()->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

QString WrittenRecordsDetailPanel::rawPath(const Json &detail)
{
    if (detail.is_string())
        return json::text(detail).trimmed();
    if (!detail.is_object())
        return QString();
    // The keys are tried in this order, and the first non-null value wins even when its text is
    // empty.
    for (const char *key : {"detail", "path", "url"})
        if (const Json *v = json::find(detail, key); v && !v->is_null())
            return json::text(*v).trimmed();
    return QString();
}

void WrittenRecordsDetailPanel::setWorkspaceDir(const QString &dir)
{
    if (dir == m_workspaceDir)
        return;
    m_workspaceDir = dir;
    rebuild();
}

void WrittenRecordsDetailPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_card)
        m_card->refresh();
}

void WrittenRecordsDetailPanel::rebuild()
{
    while (QLayoutItem *item = layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The empty state depends on the raw text, not on the resolved path. An empty raw path also
    // leaves m_path empty.
    const QString &raw = m_rawPath;
    m_path = result_card_files::resolvePath(raw, m_workspaceDir);
    if (raw.isEmpty()) {
        layout()->addWidget(
            new ResultCardDetailEmpty(QStringLiteral("暂无文书文件"), "description_outlined"_icon, this));
        return;
    }
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    // m_card is a QPointer, so it turns null when a later rebuild deletes the card. showEvent and
    // openFile then skip it.
    m_card = new ResultCardFileCard(m_path, theme::resultCard::writtenRecords, ResultCardFileCard::Variant::document,
                                    content);
    connect(m_card, &ResultCardFileCard::openRequested, this, &WrittenRecordsDetailPanel::openFile);
    column->addWidget(m_card);
    column->addSpacing(16);
    auto *open = new ui::Button(ui::ButtonStyle::filled, QStringLiteral("在本机打开文书"), content);
    open->setObjectName(QStringLiteral("openDocumentButton"));
    open->setLeadingIcon("open_in_new"_icon);
    open->setAccent(theme::resultCard::writtenRecords);
    open->setExpanding(true);
    connect(open, &QAbstractButton::clicked, this, &WrittenRecordsDetailPanel::openFile);
    column->addWidget(open);
    column->addSpacing(8);
    auto *folder = new ui::Button(ui::ButtonStyle::outlined, QStringLiteral("打开所在文件夹"), content);
    folder->setObjectName(QStringLiteral("openFolderButton"));
    folder->setLeadingIcon("folder_open_outlined"_icon);
    folder->setExpanding(true);
    connect(folder, &QAbstractButton::clicked, this, &WrittenRecordsDetailPanel::openFolder);
    column->addWidget(folder);
    column->addStretch(1);
    scroll->setWidget(content);
    layout()->addWidget(scroll);
}

void WrittenRecordsDetailPanel::openFile()
{
    // Refreshing first brings the card's missing-file warning in line with the check that openFile
    // is about to make.
    if (m_card)
        m_card->refresh();
    const QString failure = result_card_files::openFile(m_path);
    if (!failure.isEmpty())
        showResultCardSnack(this, failure);
}

void WrittenRecordsDetailPanel::openFolder()
{
    QPointer<WrittenRecordsDetailPanel> self(this);
    // The reveal's failure can arrive after the panel is deleted or hidden; in that case the snack
    // is dropped.
    result_card_files::revealFile(m_path, [self](const QString &failure) { showResultCardSnack(self, failure); });
}
