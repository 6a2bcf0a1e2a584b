#include "velkaro/app/window/figure_menu.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include "velkaro/app/dialogs/dialogs.h"
#include "velkaro/app/model/figure_model.h"
#include "velkaro/app/toolbar/toolbar.h"

namespace velkaro {

FigureMenu::FigureMenu(QMainWindow* window, QAction* before) : QObject(window), window_(window) {
    menu_ = new QMenu(QStringLiteral("Fi&gure"), window_->menuBar());
    window_->menuBar()->insertMenu(before, menu_);
    headers_ = menu_->addAction(QStringLiteral("Headers\u2026"));
    headers_->setToolTip(QStringLiteral("Texts over the columns and beside the rows"));
    headers_->setEnabled(false);
}

void FigureMenu::attach(FigureModel* model, Toolbar* toolbar, std::shared_ptr<Dialogs> dialogs) {
    model_ = model;
    toolbar_ = toolbar;
    dialogs_ = std::move(dialogs);
    connect(headers_, &QAction::triggered, this, &FigureMenu::edit_headers);
    headers_->setEnabled(true);
}

void FigureMenu::edit_headers() {
    if (!model_ || !dialogs_) return;
    // What the fields hold counts first, so that the step is the headers' alone.
    toolbar_->commit_edits();
    const QPointer<FigureMenu> self(this);
    const Figure& f = model_->figure();
    const auto edited = dialogs_->edit_headers(window_, header_settings_of(f.settings), grid_of(f));
    if (!self || !edited) return;
    model_->change_settings(with_header_settings(model_->figure().settings, *edited));
}

}  // namespace velkaro
