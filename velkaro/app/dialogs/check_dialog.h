// "Check figure…": what the journal the figure is set for (or the general rules) would object
// to, one finding a line, each naming its panel or mark and what to change. A view: it shows
// the findings it is given and asks for them again on "Check again".
#pragma once

#include <functional>
#include <vector>

#include <QDialog>
#include <QString>

#include "velkaro/state/figure_check.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace velkaro {

class CheckDialog : public QDialog {
    Q_OBJECT
public:
    // `recheck` gives the basis and the findings of the figure as it is now.
    using Recheck = std::function<std::pair<QString, std::vector<Finding>>()>;
    CheckDialog(QWidget* parent, Recheck recheck);

    // The findings of the figure now, shown.
    void check_again();

    QListWidget* finding_list() const { return list_; }
    QLabel* basis_label() const { return basis_; }
    QLabel* summary_label() const { return summary_; }
    QPushButton* check_again_button() const { return again_; }

private:
    Recheck recheck_;
    QLabel* basis_ = nullptr;
    QLabel* summary_ = nullptr;
    QListWidget* list_ = nullptr;
    QPushButton* again_ = nullptr;
};

}  // namespace velkaro
