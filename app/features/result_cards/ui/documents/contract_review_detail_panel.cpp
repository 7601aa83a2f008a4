/*
 * Builds the contract-review card body from a ContractReviewData that the constructor parses once.
 * The body has a files section of ResultCardFileCard rows, a heading with the risk count and an AI
 * note, and then either an empty state or a scrolling list of RiskCard widgets. Only the files
 * section depends on the workspace folder: rebuildFiles tears down and recreates its cards when
 * setWorkspaceDir changes the folder, while the risk list is built once. File cards ask the panel
 * to open or reveal a path. The panel forwards these requests to result_card_files and shows any
 * failure text as a snack bar.
 */
#include "features/result_cards/ui/documents/contract_review_detail_panel.h"

#include "features/result_cards/services/result_card_file_actions.h"
#include "features/result_cards/ui/result_card_detail_states.h"
#include "features/result_cards/ui/result_card_file_card.h"
#include "features/result_cards/ui/result_card_style.h"
#include "ui/widgets/card_frame.h"
#include "ui/widgets/divider.h"
#include "ui/widgets/text_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// Horizontal margin shared by the files section, the risk heading row and the risk list, so their
// edges line up.
constexpr int kSide = 16;

// The revision as rich text runs in a selectable label.
QString revisionHtml(const QList<RevisionRun> &runs)
{
    QString html;
    for (const RevisionRun &run : runs) {
        // The text is escaped before anything else, so text such as a < b cannot turn into markup.
        // Newlines then become <br>, because rich text ignores plain line breaks.
        const QString text = run.text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"));
        switch (run.kind) {
        case RevisionRun::Kind::normal:
            html += text;
            break;
        // Each run becomes its own span. For example, the runs normal "pay ", removed "30" and
        // inserted "15" render as pay, then a struck 30, then a coloured 15, all on one line.
        case RevisionRun::Kind::removed:
            html += QStringLiteral("<span style=\"color:%1; text-decoration:line-through;\">%2</span>")
                        .arg(QColor(result_card_style::diffRemoved).name(), text);
            break;
        case RevisionRun::Kind::inserted:
            html += QStringLiteral("<span style=\"color:%1;\">%2</span>")
                        .arg(QColor(result_card_style::diffInserted).name(), text);
            break;
        }
    }
    return html;
}

// A small rounded caption chip. Its padding, fill and radius go through the same text-role helper
// that the labels use.
class TypeBadge : public QLabel {
public:
    TypeBadge(const QString &text, theme::Color color, theme::Color fill, QWidget *parent) : QLabel(text, parent)
    {
        setObjectName(QStringLiteral("typeBadge"));
        ui::setTextRole(this, {theme::font::ui(theme::font::kCaption, QFont::Medium), color},
                        {.padding = QMargins(6, 1, 6, 1), .fill = fill, .radius = 4});
    }
};

class RiskCard : public QWidget {
public:
    RiskCard(const ContractRevisionItem &item, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("riskCard"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(14, 12, 14, 14);
        column->setSpacing(6);
        auto *top = new QHBoxLayout;
        top->setSpacing(8);
        // A missing question falls back to a generic heading, so the card never has an empty
        // title.
        auto *question = makeResultCardLabel(item.question.isEmpty() ? QStringLiteral("风险项") : item.question,
                                             theme::font::kText, QFont::DemiBold, theme::palette::textDark, this, true);
        question->setObjectName(QStringLiteral("riskQuestion"));
        top->addWidget(question, 1);
        // typeLabel decides whether a badge appears at all. An empty label leaves the row with
        // only the question.
        const QString label = contract_review::typeLabel(item.type);
        if (!label.isEmpty()) {
            // modify and delete each have their own colour pair. Every other type that has a label
            // takes the add pair.
            const bool modify = item.type == QLatin1String("modify");
            const bool remove = item.type == QLatin1String("delete");
            top->addWidget(new TypeBadge(label,
                                         modify   ? result_card_style::badgeModify
                                         : remove ? result_card_style::badgeDelete
                                                  : result_card_style::badgeAdd,
                                         modify   ? result_card_style::badgeModifyFill
                                         : remove ? result_card_style::badgeDeleteFill
                                                  : result_card_style::badgeAddFill,
                                         this),
                           0, Qt::AlignTop);
        }
        column->addLayout(top);
        if (!item.analysis.isEmpty()) {
            column->addSpacing(2);
            column->addWidget(caption(QStringLiteral("风险提示：")));
            auto *analysis = makeResultCardLabel(item.analysis, theme::font::kBody, QFont::Normal,
                                                 theme::palette::textBody, this, true);
            analysis->setObjectName(QStringLiteral("riskAnalysis"));
            analysis->setTextInteractionFlags(Qt::TextSelectableByMouse);
            column->addWidget(analysis);
        }
        // hasRevision gates this whole block, so a card with neither analysis nor revision shows
        // only its top row.
        if (item.hasRevision()) {
            column->addSpacing(2);
            column->addWidget(caption(QStringLiteral("修改意见：")));
            auto *revision =
                makeResultCardLabel(QString(), theme::font::kBody, QFont::Normal, theme::palette::textBody, this, true);
            revision->setObjectName(QStringLiteral("riskRevision"));
            // Rich text is set explicitly, so the span markup is always rendered rather than left
            // to format detection.
            revision->setTextFormat(Qt::RichText);
            revision->setText(revisionHtml(contract_review::revisionRuns(item)));
            revision->setTextInteractionFlags(Qt::TextSelectableByMouse);
            column->addWidget(revision);
        }
    }

protected:
    // The card paints its own frame with radius 10 and a white fill.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        ui::paintCardFrame(p, rect(), 10, theme::resultCard::cardBorder, QColor(theme::palette::white));
    }

private:
    QLabel *caption(const QString &text)
    {
        return makeResultCardLabel(text, theme::font::kSmall, QFont::Normal, result_card_style::caption, this);
    }
};

QWidget *heading(const QString &text, QWidget *parent)
{
    auto *label = makeResultCardLabel(text, theme::font::kText, QFont::DemiBold, theme::palette::textDark, parent);
    label->setObjectName(QStringLiteral("sectionHeading"));
    return label;
}

} // namespace

// The detail JSON is parsed once into m_data. After that, the panel changes only through
// setWorkspaceDir.
ContractReviewDetailPanel::ContractReviewDetailPanel(const Json &detail, QString workspaceDir, QWidget *parent)
    : QWidget(parent), m_data(ContractReviewData::fromDetail(detail)), m_workspaceDir(std::move(workspaceDir))
{
    setObjectName(QStringLiteral("contractReviewDetailPanel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_filesSection = new QWidget(this);
    m_filesColumn = new QVBoxLayout(m_filesSection);
    m_filesColumn->setContentsMargins(kSide, 12, kSide, 12);
    m_filesColumn->setSpacing(8);
    column->addWidget(m_filesSection);
    // The files section must exist before rebuildFiles, which fills it and sets its visibility.
    // The divider after it is added once, here, and later rebuilds keep the same file list.
    rebuildFiles();
    if (!m_data.files.isEmpty())
        column->addWidget(ui::horizontalDivider(this));

    auto *risks = new QWidget(this);
    auto *risksRow = new QHBoxLayout(risks);
    risksRow->setContentsMargins(kSide, 12, kSide, 12);
    risksRow->setSpacing(10);
    // The count is the number of parsed items; for example, three risks give 风险审查 (3).
    risksRow->addWidget(heading(QStringLiteral("风险审查 (%1)").arg(m_data.items.size()), risks));
    auto *note = makeResultCardLabel(QStringLiteral("内容由AI生成，请仔细甄别"), theme::font::kSmall, QFont::Normal,
                                     result_card_style::sectionNote, risks);
    note->setObjectName(QStringLiteral("aiNote"));
    // An Ignored horizontal policy lets the note shrink to whatever width remains instead of
    // widening the row.
    note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    risksRow->addWidget(note, 1);
    column->addWidget(risks);
    column->addWidget(ui::horizontalDivider(this));

    // With no risks, the empty state takes the stretch and the constructor returns before any
    // scroll area is created.
    if (m_data.items.isEmpty()) {
        column->addWidget(new ResultCardDetailEmpty(QStringLiteral("暂无风险点"), "inbox_outlined"_icon, this), 1);
        return;
    }
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("riskList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list is created without a parent; setWidget hands it to the scroll area.
    auto *list = new QWidget;
    auto *listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(kSide, 12, kSide, 16);
    listColumn->setSpacing(12);
    for (const ContractRevisionItem &item : m_data.items)
        listColumn->addWidget(new RiskCard(item, list));
    // The trailing stretch keeps the cards packed at the top when they are shorter than the view.
    listColumn->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
}

QStringList ContractReviewDetailPanel::resolvedFiles() const
{
    QStringList out;
    // Produces one entry per raw file, in order. resolvePath turns a blank entry into an empty
    // string rather than dropping it.
    for (const QString &raw : m_data.files)
        out << result_card_files::resolvePath(raw, m_workspaceDir);
    return out;
}

void ContractReviewDetailPanel::setWorkspaceDir(const QString &dir)
{
    // An unchanged folder skips the rebuild, so repeated calls do not recreate the cards.
    if (dir == m_workspaceDir)
        return;
    m_workspaceDir = dir;
    rebuildFiles();
}

void ContractReviewDetailPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each file card re-checks its file, so files created or moved since the last check are
    // reflected. Entries are QPointers and may be null, hence the test.
    for (const auto &card : m_fileCards)
        if (card)
            card->refresh();
}

void ContractReviewDetailPanel::rebuildFiles()
{
    // Each layout item is taken out and its widget deleted. The heading label is removed together
    // with the cards.
    while (QLayoutItem *item = m_filesColumn->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Cleared right after the deletions, so showEvent never walks entries from the old cards.
    m_fileCards.clear();
    m_filesSection->setVisible(!m_data.files.isEmpty());
    if (m_data.files.isEmpty())
        return;
    m_filesColumn->addWidget(heading(QStringLiteral("合同文件 (%1)").arg(m_data.files.size()), m_filesSection));
    for (const QString &path : resolvedFiles()) {
        auto *card = new ResultCardFileCard(path, theme::resultCard::contractReview,
                                            ResultCardFileCard::Variant::contract, m_filesSection);
        // The resolved path is captured by value, so each card opens exactly the path it was built
        // with.
        connect(card, &ResultCardFileCard::openRequested, this, [this, path] { openFile(path); });
        connect(card, &ResultCardFileCard::revealRequested, this, [this, path] { openFolder(path); });
        m_filesColumn->addWidget(card);
        m_fileCards << card;
    }
}

void ContractReviewDetailPanel::openFile(const QString &path)
{
    const QString failure = result_card_files::openFile(path);
    if (!failure.isEmpty())
        showResultCardSnack(this, failure);
}

void ContractReviewDetailPanel::openFolder(const QString &path)
{
    // The reveal may report failure after the panel is gone. The QPointer then reads null, and
    // showResultCardSnack returns without showing anything.
    QPointer<ContractReviewDetailPanel> self(this);
    result_card_files::revealFile(path, [self](const QString &failure) { showResultCardSnack(self, failure); });
}
