#include "velkaro/app/dialogs/check_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace velkaro {

CheckDialog::CheckDialog(QWidget* parent, Recheck recheck) : QDialog(parent), recheck_(std::move(recheck)) {
    setWindowTitle(QStringLiteral("Check figure"));
    setObjectName(QStringLiteral("check_dialog"));
    resize(720, 360);
    auto* layout = new QVBoxLayout(this);
    summary_ = new QLabel(this);
    summary_->setWordWrap(true);
    QFont bold = summary_->font();
    bold.setBold(true);
    summary_->setFont(bold);
    layout->addWidget(summary_);
    basis_ = new QLabel(this);
    basis_->setWordWrap(true);
    basis_->setStyleSheet(QStringLiteral("color: gray;"));
    basis_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(basis_);
    list_ = new QListWidget(this);
    list_->setWordWrap(true);
    list_->setAlternatingRowColors(true);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(list_, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    again_ = buttons->addButton(QStringLiteral("Check again"), QDialogButtonBox::ActionRole);
    connect(again_, &QPushButton::clicked, this, [this] { check_again(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    check_again();
}

void CheckDialog::check_again() {
    const auto [basis, findings] = recheck_();
    basis_->setText(basis);
    list_->clear();
    for (const Finding& f : findings) {
        auto* item = new QListWidgetItem(QString::fromStdString(finding_line(f)), list_);
        item->setToolTip(item->text());
    }
    summary_->setText(findings.empty() ? QStringLiteral("No findings: the figure meets every rule it was checked against.")
                                       : findings.size() == 1 ? QStringLiteral("1 finding:")
                                                              : QStringLiteral("%1 findings:").arg(findings.size()));
    list_->setVisible(!findings.empty());
}

}  // namespace velkaro
