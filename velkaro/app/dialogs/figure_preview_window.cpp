#include "velkaro/app/dialogs/figure_preview_window.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <exception>
#include <new>
#include <utility>

#include <QComboBox>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "velkaro/app/model/figure_model.h"
#include "velkaro/app/common/qt_image.h"
#include "velkaro/app/toolbar/stored_value.h"
#include "velkaro/app/toolbar/toolbar.h"
#include "velkaro/figure/figure_preview.h"
#include "velkaro/figure/print_size.h"

namespace velkaro {
namespace {

const QString kNothingToShow = QStringLiteral("Add at least one image to a panel to see the figure.");

// The worker's part: plan as the export does, draw to fit `size`.
FigurePreviewResult compose_for_preview(std::uint64_t generation, Figure figure, GridSize grid, QSize size) {
    FigurePreviewResult out;
    out.generation = generation;
    // The pictures are shared read-only, never copied.
    const std::vector<std::optional<PanelRegion>> regions = panel_regions(figure);
    if (std::none_of(regions.begin(), regions.end(), [](const auto& r) { return r.has_value(); })) {
        out.error = kNothingToShow;
        return out;
    }
    try {
        const FigurePreview preview =
            compose_figure_preview(figure_request_of(figure, grid), regions, size.width(), size.height());
        out.figure_size = QSize(static_cast<int>(std::min<long long>(preview.width, INT_MAX)),
                                static_cast<int>(std::min<long long>(preview.height, INT_MAX)));
        out.image = qimage_of(preview.image);
    } catch (const std::bad_alloc&) {
        out.error = QStringLiteral("There is not enough memory to compose the figure.");
    } catch (const std::exception& e) {
        out.error = QString::fromStdString(e.what());
    }
    return out;
}

}  // namespace

FigurePreviewWindow::FigurePreviewWindow(QWidget* parent, FigureModel* model, Toolbar* toolbar,
                                         ComposeLimits limits)
    : QWidget(parent, Qt::Window), model_(model), toolbar_(toolbar), limits_(limits) {
    setWindowTitle(QStringLiteral("Figure preview"));
    setMinimumSize(200, 200);
    resize(640, 640);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // How readers with a colour-vision deficiency see the figure; nothing is written.
    auto* controls = new QHBoxLayout();
    controls->setContentsMargins(6, 4, 6, 4);
    controls->addWidget(new QLabel(QStringLiteral("Simulate:"), this));
    simulate_ = new QComboBox(this);
    simulate_->setObjectName(QStringLiteral("simulate_combo"));
    for (const ColourVision v : kColourVisions) {
        const std::string_view name = colour_vision_name(v);
        simulate_->addItem(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    }
    simulate_->setToolTip(QStringLiteral(
        "The figure as readers with a colour-vision deficiency see it (computed in linear RGB); "
        "the export is not changed"));
    controls->addWidget(simulate_);
    controls->addStretch(1);
    layout->addLayout(controls);
    connect(simulate_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0 || index >= static_cast<int>(kColourVisions.size())) return;
        vision_ = kColourVisions[static_cast<std::size_t>(index)];
        simulate_shown();
        show_result();
    });
    view_ = new QLabel(this);
    view_->setAlignment(Qt::AlignCenter);
    view_->setMinimumSize(1, 1);
    view_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    view_->setWordWrap(true);
    layout->addWidget(view_);

    debounce_ = new QTimer(this);
    debounce_->setSingleShot(true);
    debounce_->setInterval(kDebounceMs);
    connect(debounce_, &QTimer::timeout, this, [this] { start_compose(); });
    watcher_ = new QFutureWatcher<FigurePreviewResult>(this);
    connect(watcher_, &QFutureWatcher<FigurePreviewResult>::finished, this, [this] { on_composed(); });
    // The figure and the grid typed into the fields are what it shows.
    connect(model_, &FigureModel::changed, this, [this] { check_for_change(); });
    connect(toolbar_->cols_var(), &StoredValue::written, this, [this] { check_for_change(); });
    connect(toolbar_->rows_var(), &StoredValue::written, this, [this] { check_for_change(); });
}

// A composition still running keeps its own copies and ends on its own; its result is dropped.
FigurePreviewWindow::~FigurePreviewWindow() = default;

FigurePreviewWindow::Inputs FigurePreviewWindow::current_inputs() const {
    return Inputs{model_->figure(), toolbar_->typed_grid(), compose_size()};
}

QSize FigurePreviewWindow::compose_size() const {
    const QSize view = view_->size() * view_->devicePixelRatioF();
    return view.expandedTo(QSize(1, 1)).boundedTo(QSize(kMaxPreviewEdge, kMaxPreviewEdge));
}

bool FigurePreviewWindow::same_inputs(const std::optional<Inputs>& before, const Inputs& now) {
    return before && *before == now;
}

void FigurePreviewWindow::check_for_change() {
    if (!isVisible()) return;
    Inputs now = current_inputs();
    if (same_inputs(composed_inputs_, now)) return;
    // The debounce runs from the latest change, not from every look at the same one.
    if (same_inputs(seen_inputs_, now)) return;
    seen_inputs_ = std::move(now);
    if (running_) {
        again_ = true;
        return;
    }
    debounce_->start();  // restarting cancels the pending one
}

void FigurePreviewWindow::start_compose() {
    if (running_) {
        again_ = true;
        return;
    }
    Inputs in = current_inputs();
    seen_inputs_ = in;
    composed_inputs_ = in;
    running_ = true;
    again_ = false;
    watcher_->setFuture(QtConcurrent::run(compose_for_preview, ++generation_, std::move(in.figure), in.grid, in.size));
}

void FigurePreviewWindow::on_composed() {
    running_ = false;
    FigurePreviewResult result = watcher_->result();
    // Something changed while it ran: that figure is already out of date.
    const bool stale = again_ || !same_inputs(composed_inputs_, current_inputs());
    if (result.generation == generation_ && !stale) {
        shown_inputs_ = composed_inputs_;
        shown_ = std::move(result);
        ++shown_count_;
        simulate_shown();
        show_result();
        return;
    }
    // Dropped: should the figure go back to what this one was made from, it is composed again.
    composed_inputs_.reset();
    if (isVisible()) debounce_->start();
}

void FigurePreviewWindow::simulate_shown() {
    if (vision_ == ColourVision::normal || shown_.image.isNull()) {
        simulated_ = shown_.image;
        return;
    }
    RgbImage seen = rgb_image_of(shown_.image);
    simulate_colour_vision(seen, vision_);
    simulated_ = qimage_of(seen);
}

bool FigurePreviewWindow::is_current() const {
    return !running_ && same_inputs(shown_inputs_, current_inputs());
}

void FigurePreviewWindow::show_result() {
    if (!shown_.error.isEmpty() || shown_.image.isNull()) {
        setWindowTitle(QStringLiteral("Figure preview"));
        view_->setPixmap(QPixmap());
        view_->setText(shown_.error);
        return;
    }
    const FigureSettings* s = shown_inputs_ ? &shown_inputs_->figure.settings : nullptr;
    if (s != nullptr && !s->print.natural()) {
        // At a print width the figure is shown as it prints: its size in mm comes first.
        setWindowTitle(QStringLiteral("Figure preview \u2014 ") +
                       QString::fromStdString(figure_size_text(shown_.figure_size.width(), shown_.figure_size.height(),
                                                               static_cast<int>(s->export_dpi.value))));
    } else {
        setWindowTitle(QStringLiteral("Figure preview \u2014 %1 \u00d7 %2 px")
                           .arg(shown_.figure_size.width())
                           .arg(shown_.figure_size.height()));
    }
    if (vision_ != ColourVision::normal) {
        const std::string_view name = colour_vision_name(vision_);
        setWindowTitle(windowTitle() + QStringLiteral(" \u2014 as seen with ") +
                       QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    }
    const QSize room = view_->size().boundedTo(simulated_.size() * 4);
    view_->setPixmap(QPixmap::fromImage(simulated_.scaled(
        room.isEmpty() ? simulated_.size() : room, Qt::KeepAspectRatio,
        Qt::SmoothTransformation)));
}

void FigurePreviewWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!shown_.image.isNull()) show_result();
    // The figure is drawn at the window's size: a new size is a new composition.
    check_for_change();
}

void FigurePreviewWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Opening shows the figure at once; later changes wait for the debounce.
    if (!same_inputs(composed_inputs_, current_inputs())) start_compose();
}

void FigurePreviewWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    debounce_->stop();
}

}  // namespace velkaro
