#pragma once
// The page the main frame builds for each navigation item. This is the one
// place a screen is added as it lands; an item without its own case shows a
// plain placeholder with its label.
#include "core/navigation/navigation_item.h"

class QWidget;

// Chat and case chat get the chat host; the frame keeps that one instance
// while the user moves between the two.
QWidget *buildNavigationPage(NavigationItem item, QWidget *parent);
