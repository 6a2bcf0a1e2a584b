// Tab follows the screen: the controls of a window in reading order, as the user sees them.
#pragma once

#include <vector>

class QWidget;

namespace velkaro {

// The widgets under root that Tab can reach, in reading order: root's children are read in
// lines from top to bottom, each line from left to right, and a child that is not itself a
// control is read whole (its own children in the same way) before the next one. So a group of
// fields, or a panel, is finished before Tab goes on to the next. Hidden widgets and scroll bars
// are left out; so are the inner parts of a control that takes the focus itself.
std::vector<QWidget*> reading_order(QWidget* root);

// Sets the Tab chain of the widgets under root to their reading order.
void set_tab_order_by_screen(QWidget* root);

}  // namespace velkaro
