/*
 * Builds one centred, inline-styled title label in a vertical layout; the widget does nothing
 * else.
 */
#include "screens/placeholder_root_view.h"

#include <QLabel>
#include <QVBoxLayout>

PlaceholderRootView::PlaceholderRootView(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("Miravel 法律助手"), this);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 24px; color: #1f2937;"));
    layout->addWidget(title);
}
