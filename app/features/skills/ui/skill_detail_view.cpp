/*
 * Shows one skill in the skill centre: a back button, a title with an overflow menu, version and
 * source chips, a description of up to four lines, and a scrollable card whose stacked body shows
 * a spinner, rendered markdown or an empty note. The owner calls showEntry whenever the entry or
 * its loading state changes. showEntry stores the entry and the menu permissions that openMenu
 * reads when it builds the popup. Choices come back as openFolderRequested, uninstallRequested and
 * backRequested.
 */
#include "features/skills/ui/skill_detail_view.h"

#include "core/util/async.h"
#include "ui/dialogs/popup_menu.h"
#include "ui/look/icons.h"
#include "ui/look/theme_stores.h"
#include "ui/markdown/markdown_view.h"
#include "ui/widgets/button.h"
#include "ui/widgets/chip.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/overlay_scroll_bar.h"
#include "ui/widgets/spinner.h"
#include "ui/widgets/text_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Menu entries carry these values as ints; openMenu maps the answer back.
enum class MenuAction {
    openFolder,
    uninstall
};

// Display-only chips 24 px high; showEntry sets their text and visibility.
ui::Chip *metaChip(ui::IconName icon, QWidget *parent)
{
    auto *chip = new ui::Chip(QString(), parent);
    chip->setLeadingIcon(icon);
    chip->setInteractive(false);
    chip->setChipHeight(24);
    return chip;
}

// A chip is at most the width less 8, kept within 120 to 400.
int chipTextWidth(int available) { return qBound(120, available - 8, 400) - 40; }

} // namespace

SkillDetailView::SkillDetailView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("skillDetailView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 24);
    column->setSpacing(12);

    auto *back = new ui::Button(ui::ButtonStyle::text, QStringLiteral("技能"), this);
    back->setObjectName(QStringLiteral("skillDetailBack"));
    back->setLeadingIcon("chevron_left"_icon);
    connect(back, &QAbstractButton::clicked, this, &SkillDetailView::backRequested);
    column->addWidget(back, 0, Qt::AlignLeft);

    auto *heading = new QHBoxLayout;
    heading->setSpacing(8);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("skillDetailTitle"));
    ui::setTextRole(m_title, {theme::font::ui(22, QFont::Bold), theme::palette::textStrong});
    m_title->setWordWrap(true);
    heading->addWidget(m_title, 1);
    m_menu = new ui::IconButton("more_horiz"_icon, QString(), 32, this);
    m_menu->setObjectName(QStringLiteral("skillDetailMenu"));
    connect(m_menu, &QAbstractButton::clicked, this, &SkillDetailView::openMenu);
    heading->addWidget(m_menu, 0, Qt::AlignTop);
    column->addLayout(heading);

    m_chips = new QWidget(this);
    auto *chips = new QHBoxLayout(m_chips);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(8);
    m_version = metaChip("local_offer_outlined"_icon, m_chips);
    m_version->setObjectName(QStringLiteral("skillVersionChip"));
    m_source = metaChip("link"_icon, m_chips);
    m_source->setObjectName(QStringLiteral("skillSourceChip"));
    chips->addWidget(m_version);
    chips->addWidget(m_source);
    chips->addStretch(1);
    column->addWidget(m_chips);

    m_description = new ui::ElidedLabel(QString(), 4, this);
    m_description->setObjectName(QStringLiteral("skillDetailDescription"));
    m_description->setFont(theme::font::ui(theme::font::kText));
    column->addWidget(m_description);

    auto *card = new QWidget(this);
    card->setObjectName(QStringLiteral("skillDetailCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(
        QStringLiteral("#skillDetailCard { background: %1; border: 1px solid %2; border-radius: %3px; }")
            .arg(theme::palette::white.css(), theme::skills::cardBorder.css())
            .arg(theme::metrics::kRadiusCard));
    auto *cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(1, 1, 1, 1);
    m_scroll = new QScrollArea(card);
    m_scroll->setObjectName(QStringLiteral("skillDetailScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_scroll->viewport()->setAutoFillBackground(false);
    // Over the body's right margin, shown for as long as the body is taller
    // than the card; clear of the card's rounded corners.
    ui::OverlayScrollBar::install(m_scroll, theme::metrics::kRadiusCard / 3);

    // Page order matters: loading is 0, markdown 1 and empty 2, and showEntry selects the markdown
    // page by index. Made without a parent; setWidget reparents it into the scroll area.
    m_body = new QStackedWidget;
    m_loading = new QWidget;
    auto *loading = new QVBoxLayout(m_loading);
    loading->setContentsMargins(0, 40, 0, 40);
    loading->addWidget(new ui::Spinner(theme::metrics::kIconLarge, m_loading), 0, Qt::AlignCenter);
    m_body->addWidget(m_loading);

    auto *markdownPage = new QWidget;
    auto *markdownColumn = new QVBoxLayout(markdownPage);
    markdownColumn->setContentsMargins(20, 16, 20, 20);
    m_markdown = new MarkdownView(nullptr, markdownPage);
    m_markdown->setObjectName(QStringLiteral("skillDetailMarkdown"));
    markdownColumn->addWidget(m_markdown);
    // The stretch keeps a short document at the top of the card.
    markdownColumn->addStretch(1);
    m_body->addWidget(markdownPage);

    m_empty = new QLabel(QStringLiteral("暂无技能详情。"));
    m_empty->setObjectName(QStringLiteral("skillDetailEmpty"));
    ui::setTextRole(m_empty, {theme::font::ui(theme::font::kText), theme::palette::textHint},
                    {.padding = QMargins(20, 20, 20, 20)});
    m_empty->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_body->addWidget(m_empty);

    m_scroll->setWidget(m_body);
    cardColumn->addWidget(m_scroll);
    column->addWidget(card, 1);
}

void SkillDetailView::showEntry(const SkillEntry &entry, bool ready, bool canOpenFolder, bool canUninstall)
{
    // The scroll position resets only on the first entry or a different id; refreshing the same
    // skill keeps it.
    if (!m_entry || m_entry->id != entry.id)
        m_scroll->verticalScrollBar()->setValue(0);
    m_entry = entry;
    m_canOpenFolder = canOpenFolder;
    m_canUninstall = canUninstall;

    m_title->setText(entry.name);
    // With neither action allowed, the menu button is hidden.
    m_menu->setVisible(canOpenFolder || canUninstall);

    // Before the first layout the width is 0, so 600 is assumed. 600 gives qBound(120, 592, 400) -
    // 40 = 360; a width of 100 gives 120 - 40 = 80.
    const int chipWidth = chipTextWidth(width() > 0 ? width() : 600);
    const QString version = entry.version.trimmed();
    const QString source = entry.source.trimmed();
    m_version->setText(version);
    m_version->setMaxTextWidth(chipWidth);
    m_version->setAccessibleName(QStringLiteral("版本 ") + version);
    m_version->setVisible(!version.isEmpty());
    m_source->setText(source);
    m_source->setMaxTextWidth(chipWidth);
    m_source->setAccessibleName(QStringLiteral("来源 ") + source);
    m_source->setVisible(!source.isEmpty());
    // The whole chip row hides when both are blank, so the column leaves no empty gap.
    m_chips->setVisible(!version.isEmpty() || !source.isEmpty());

    const QString description = entry.description.trimmed();
    m_description->setText(description.isEmpty() ? QStringLiteral("（无描述）") : description);
    m_description->setColor(description.isEmpty() ? theme::palette::textHint : theme::palette::textSecondary);

    // Header fields are filled first so they show while the body loads; not ready means the
    // spinner even when a body exists.
    if (!ready) {
        m_body->setCurrentWidget(m_loading);
        return;
    }
    if (entry.body.trimmed().isEmpty()) {
        m_body->setCurrentWidget(m_empty);
        return;
    }
    // The markdown is re-rendered only when the body text changed, so repeated calls for the same
    // body skip layout.
    if (m_shownBody != entry.body) {
        m_shownBody = entry.body;
        m_markdown->setMarkdown(entry.body);
    }
    m_body->setCurrentIndex(1);
}

void SkillDetailView::openMenu()
{
    // The menu is parented to the view and lists only the permitted actions.
    auto *menu = new ui::PopupMenu(this);
    if (m_canOpenFolder)
        menu->addEntry(QStringLiteral("打开文件夹"), int(MenuAction::openFolder), "folder_open_outlined"_icon);
    if (m_canUninstall)
        menu->addEntry(QStringLiteral("卸载"), int(MenuAction::uninstall), "delete_outline"_icon,
                       ui::MenuEntryStyle::danger);
    // Anchored at the button's bottom-right, then shifted left by the menu's width so their right
    // edges line up.
    const QPoint at = m_menu->mapToGlobal(QPoint(m_menu->width(), m_menu->height()));
    // The coroutine outlives this call; if the view is destroyed while the menu is open, self
    // becomes null and nothing is emitted.
    QPointer<SkillDetailView> self(this);
    async::detach(
        [](QPointer<SkillDetailView> self, QMenu *menu, QPoint at) -> QCoro::Task<> {
            const auto chosen = co_await ui::openMenu(menu, at);
            // A dismissed menu has no answer and does nothing.
            if (!self || !chosen.answered())
                co_return;
            // Any answer other than openFolder means uninstall, as the menu holds only these two
            // entries.
            if (chosen.value->toInt() == int(MenuAction::openFolder))
                Q_EMIT self->openFolderRequested();
            else
                Q_EMIT self->uninstallRequested();
        }(self, menu, at - QPoint(menu->sizeHint().width(), 0)),
        QStringLiteral("[Skills] 详情菜单"));
}
