// The texts of the Help menu: "About Velkaro" and "Keyboard shortcuts".
#pragma once

#include <QString>

class QWidget;

namespace velkaro {

// The program's version, then the toolkit's and each library's as they run now.
QString about_text();

// Every shortcut of the window's menus (read from the menu items themselves, so the list follows
// them), then the keys of the fields.
QString keyboard_shortcuts_text(const QWidget* window);

}  // namespace velkaro
