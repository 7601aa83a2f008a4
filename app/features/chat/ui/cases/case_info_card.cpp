/*
 * Builds the case card: a title row (folder icon, elided name, badge, edit button), a clickable
 * folder row, the knowledge status banner and a wrapping tag list drawn by the local TagChips
 * widget. setCaseInfo pushes a CaseInfo into these widgets and calls fitTitleRow. resizeEvent
 * calls fitTitleRow too, so the badge and icon hide or reappear as the width changes. Releases on
 * the folder row reach eventFilter, which opens the folder through the desktop services. The edit
 * button calls the onEdit callback when one was given.
 */
#include "features/chat/ui/cases/case_info_card.h"

#include "features/chat/ui/cases/lumeo_knowledge_status_banner.h"
#include "ui/look/icons.h"
#include "ui/look/theme.h"
#include "ui/widgets/card_frame.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/text_box.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The same gap is used between chips on a row and between rows, both in advancing x and in
// stepping y.
constexpr int kChipGap = 6;
// Shared by the title layout and fitTitleRow's width arithmetic, so the measured room matches the
// real spacing.
constexpr int kTitleSpacing = 6;

// The tags as small chips that wrap onto further lines.
class TagChips : public QWidget {
public:
    explicit TagChips(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("caseTags"));
        // Height-for-width makes the parent layout ask heightForWidth, so the widget gets as many
        // rows of height as the width needs.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    void setTags(const QStringList &tags)
    {
        // The old chips are deleted before the new ones are made, so calling setTags again never
        // stacks labels.
        qDeleteAll(m_chips);
        m_chips.clear();
        for (const QString &tag : tags) {
            auto *chip = new QLabel(tag, this);
            chip->setObjectName(QStringLiteral("caseTag"));
            ui::setTextRole(chip, {theme::font::ui(theme::font::kCaption), theme::cases::accent},
                            {.padding = QMargins(8, 1, 8, 1),
                             .fill = theme::palette::white,
                             .border = theme::cases::chipBorder,
                             .radius = 9});
            chip->show();
            m_chips << chip;
        }
        // updateGeometry makes the layout ask for the height again; place(width()) positions the
        // new chips at once instead of waiting for a resize.
        updateGeometry();
        place(width());
    }

    QStringList texts() const
    {
        QStringList out;
        for (const QLabel *chip : m_chips)
            out << chip->text();
        return out;
    }

    bool hasHeightForWidth() const override { return true; }
    // Runs place with apply false, so nothing moves and only the height is measured; the
    // const_cast is needed because place is not const.
    int heightForWidth(int width) const override { return const_cast<TagChips *>(this)->place(width, false); }
    // The hint is the height the chips would need at a nominal 200 px width.
    QSize sizeHint() const override { return QSize(200, heightForWidth(200)); }
    // With a zero minimum the card can squeeze the chip area; the chips then wrap onto more rows
    // instead of holding the width.
    QSize minimumSizeHint() const override { return QSize(0, 0); }

protected:
    // Each resize re-flows the chips into the new width.
    void resizeEvent(QResizeEvent *) override { place(width()); }

private:
    // Lays the chips out in rows within `width`; the height used.
    int place(int width, bool apply = true)
    {
        int x = 0, y = 0, rowHeight = 0;
        for (QLabel *chip : m_chips) {
            // A chip wider than the row is clamped to the row width, but never below 40 px.
            // Example: at a width of 30, a 90 px chip becomes 40 wide, while a 25 px chip keeps
            // its 25.
            const QSize size = chip->sizeHint().boundedTo(QSize(qMax(40, width), 1000));
            // Wraps only when the row already holds a chip, so an oversized chip takes a row of
            // its own. Example: width 100, chips of 60 and 50. The first goes at x 0 and x becomes
            // 66; 66 + 50 > 100, so the second starts a new row at x 0, with y equal to the first
            // row's height plus 6.
            if (x > 0 && x + size.width() > width) {
                x = 0;
                y += rowHeight + kChipGap;
                rowHeight = 0;
            }
            if (apply)
                chip->setGeometry(QRect(QPoint(x, y), size));
            x += size.width() + kChipGap;
            rowHeight = qMax(rowHeight, size.height());
        }
        // An empty list reports height 0; otherwise the result is the bottom of the last row, with
        // no trailing gap.
        return m_chips.isEmpty() ? 0 : y + rowHeight;
    }

    QList<QLabel *> m_chips;
};

} // namespace

CaseInfoCard::CaseInfoCard(CaseInfo caseInfo, std::function<void()> onEdit, QWidget *parent)
    : QWidget(parent), m_onEdit(std::move(onEdit))
{
    setObjectName(QStringLiteral("caseInfoCard"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 12);
    column->setSpacing(6);

    auto *title = new QHBoxLayout;
    title->setSpacing(kTitleSpacing);
    auto *folderIcon = new QLabel(this);
    // Kept so fitTitleRow can hide the icon on a narrow card.
    m_folderIcon = folderIcon;
    folderIcon->setPixmap(
        ui::iconPixmap("folder_outlined"_icon, theme::cases::accent, theme::metrics::kIconLarge, devicePixelRatioF()));
    title->addWidget(folderIcon);
    m_name = ui::ElidedLabel::rowLabel(this);
    m_name->setObjectName(QStringLiteral("caseCardName"));
    m_name->setFont(theme::font::ui(theme::font::kText, QFont::Bold));
    m_name->setColor(theme::palette::textStrong);
    title->addWidget(m_name, 1);
    auto *badge = new QLabel(QStringLiteral("案件"), this);
    m_badge = badge;
    badge->setObjectName(QStringLiteral("caseCardBadge"));
    ui::setTextRole(badge, {theme::font::ui(theme::font::kCaption, QFont::Medium), theme::cases::accent},
                    {.padding = QMargins(6, 1, 6, 1), .fill = theme::cases::badgeFill, .radius = 4});
    title->addWidget(badge);
    m_edit = new ui::IconButton("edit_outlined"_icon, QStringLiteral("编辑案件"), 24, this);
    m_edit->setObjectName(QStringLiteral("caseCardEdit"));
    m_edit->setIconSize(14);
    title->addWidget(m_edit);
    column->addLayout(title);
    // The callback is checked on each click, so a card built without onEdit ignores the edit
    // button.
    connect(m_edit, &QAbstractButton::clicked, this, [this] {
        if (m_onEdit)
            m_onEdit();
    });

    m_folderRow = new QWidget(this);
    m_folderRow->setObjectName(QStringLiteral("caseCardFolder"));
    m_folderRow->setCursor(Qt::PointingHandCursor);
    // The filter lets the card react to releases on this plain widget; see eventFilter.
    m_folderRow->installEventFilter(this);
    auto *folderLine = new QHBoxLayout(m_folderRow);
    folderLine->setContentsMargins(0, 0, 0, 0);
    folderLine->setSpacing(6);
    auto *smallFolder = new QLabel(m_folderRow);
    smallFolder->setPixmap(ui::iconPixmap("folder_open_outlined"_icon, theme::palette::textTertiary,
                                          theme::metrics::kIconSmall, devicePixelRatioF()));
    folderLine->addWidget(smallFolder);
    m_folder = ui::ElidedLabel::rowLabel(m_folderRow);
    m_folder->setFont(theme::font::mono(theme::font::kSmall));
    m_folder->setColor(theme::palette::textSecondary);
    folderLine->addWidget(m_folder, 1);
    column->addWidget(m_folderRow);

    column->addSpacing(2); // the banner sits 8 below the folder
    m_banner = new LumeoKnowledgeStatusBanner(this);
    column->addWidget(m_banner);

    m_tags = new TagChips(this);
    column->addWidget(m_tags);
    // The stretch keeps the content at the top when the card is taller than it needs.
    column->addStretch(1);
    // Construction and later updates fill the widgets through the same path.
    setCaseInfo(caseInfo);
}

void CaseInfoCard::setCaseInfo(const CaseInfo &caseInfo)
{
    m_case = caseInfo;
    m_name->setText(caseInfo.name);
    // A new name changes its text width, so the title row's parts are checked again.
    fitTitleRow();
    m_folder->setText(caseInfo.workspaceDir);
    static_cast<TagChips *>(m_tags)->setTags(caseInfo.tags);
    // A case without tags hides the chip area, so it takes no space.
    m_tags->setVisible(!caseInfo.tags.isEmpty());
}

void CaseInfoCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The room for the name depends on the width, so each resize checks the title row again.
    fitTitleRow();
}

// Beside an open preview the card is as narrow as the tree column (180 px),
// where the badge and the icon would leave the name a character or two: they
// give way, the badge first, while the name would get less than it needs
// (the whole name, or at least a few characters).
void CaseInfoCard::fitTitleRow()
{
    constexpr int kMinNameChars = 6;
    const QMargins margins = layout()->contentsMargins();
    const int spacing = kTitleSpacing;
    // The room is the width minus the left and right margins, the edit button and one spacing.
    const int room = width() - margins.left() - margins.right() - m_edit->sizeHint().width() - spacing;
    const QFontMetrics metrics = m_name->fontMetrics();
    // The name needs the smaller of its own full width and the width of six copies of a fixed
    // character, so a short name asks only for what it uses.
    const int wanted = qMin(metrics.horizontalAdvance(m_name->text()),
                            metrics.horizontalAdvance(QString(kMinNameChars, QChar(0x6848))));
    const int icon = m_folderIcon->sizeHint().width() + spacing;
    const int badge = m_badge->sizeHint().width() + spacing;
    // The badge test subtracts both icon and badge, the icon test only the icon, so the badge goes
    // first. Example: room 120, icon 22, badge 40, wanted 70. 120 − 22 − 40 = 58 < 70 hides the
    // badge; 120 − 22 = 98 ≥ 70 keeps the icon.
    m_badge->setVisible(room - icon - badge >= wanted);
    m_folderIcon->setVisible(room - icon >= wanted);
}

QString CaseInfoCard::nameText() const { return m_name->text(); }
QString CaseInfoCard::folderText() const { return m_folder->text(); }
QStringList CaseInfoCard::tagTexts() const { return static_cast<TagChips *>(m_tags)->texts(); }
QWidget *CaseInfoCard::editButton() const { return m_edit; }

void CaseInfoCard::openWorkspace()
{
    // With an empty folder path no URL is built and nothing is opened.
    if (m_case.workspaceDir.isEmpty())
        return;
    // The platform's "open": the folder goes to the file manager; whether it
    // managed is not reported.
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_case.workspaceDir));
}

void CaseInfoCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The card's rounded frame is painted under the child widgets, which draw on top of it.
    ui::paintCardFrame(p, rect(), theme::metrics::kRadiusCard, theme::cases::cardBorder,
                       QColor(theme::cases::cardFill));
}

bool CaseInfoCard::eventFilter(QObject *watched, QEvent *event)
{
    // Only a left-button release on the folder row opens the folder, and returning true consumes
    // it; every other event goes on to the base class.
    if (watched == m_folderRow && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        openWorkspace();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
