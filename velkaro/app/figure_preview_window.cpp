#include "velkaro/app/figure_preview_window.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <exception>
#include <new>
#include <utility>

#include <QFutureWatcher>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "velkaro/app/qt_image.h"
#include "velkaro/app/velkaro_app.h"
#include "velkaro/figure/figure_preview.h"

namespace velkaro {
namespace {

const QString kNothingToShow = QStringLiteral("Add at least one image to a panel to see the figure.");

void add_field(std::string& key, const std::string& v) {
    key += std::to_string(v.size());
    key += ':';
    key += v;
}

// Every setting of the request in one comparable text.
std::string settings_key(const FigureRequest& r) {
    std::string key;
    key += std::to_string(r.cols) + 'x' + std::to_string(r.rows) + ';';
    for (const std::string* s :
         {&r.background_color, &r.boundary_color, &r.boundary_width_text, &r.label_color,
          &r.label_corner, &r.scale_bar_panel, &r.scale_bar_length_text,
          &r.scale_bar_height_text, &r.scale_bar_label, &r.scale_bar_corner}) {
        add_field(key, *s);
    }
    key += r.labels_shown ? 'L' : 'l';
    key += r.scale_bar_shown ? 'S' : 's';
    {
        const PrintSettings& p = r.print;
        char buf[160];
        std::snprintf(buf, sizeof buf, "%d;%.17g;%.17g;%.17g;%.17g;%.17g;", r.dpi,
                      p.width_mm.value_or(0.0), p.letter_pt, p.label_pt, p.bar_thickness_pt,
                      p.line_width_pt);
        key += buf;
    }
    if (r.scale_bar_pos_frac) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g,%.17g", r.scale_bar_pos_frac->first,
                      r.scale_bar_pos_frac->second);
        key += buf;
    }
    return key;
}

// The worker's part: plan as the export does, draw to fit `size`.
FigurePreviewResult compose_for_preview(std::uint64_t generation, FigureRequest request,
                                        std::vector<std::optional<PanelRegion>> regions, QSize size) {
    FigurePreviewResult out;
    out.generation = generation;
    if (std::none_of(regions.begin(), regions.end(), [](const auto& r) { return r.has_value(); })) {
        out.error = kNothingToShow;
        return out;
    }
    try {
        const FigurePreview preview = compose_figure_preview(request, regions, size.width(), size.height());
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

FigurePreviewWindow::FigurePreviewWindow(VelkaroApp* app)
    : QWidget(app, Qt::Window), app_(app) {
    setWindowTitle(QStringLiteral("Figure preview"));
    setMinimumSize(200, 200);
    resize(640, 640);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new QLabel(this);
    view_->setAlignment(Qt::AlignCenter);
    view_->setMinimumSize(1, 1);
    view_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    view_->setWordWrap(true);
    layout->addWidget(view_);

    check_timer_ = new QTimer(this);
    check_timer_->setInterval(kCheckMs);
    connect(check_timer_, &QTimer::timeout, this, [this] { check_for_change(); });
    debounce_ = new QTimer(this);
    debounce_->setSingleShot(true);
    debounce_->setInterval(kDebounceMs);
    connect(debounce_, &QTimer::timeout, this, [this] { start_compose(); });
    watcher_ = new QFutureWatcher<FigurePreviewResult>(this);
    connect(watcher_, &QFutureWatcher<FigurePreviewResult>::finished, this,
            [this] { on_composed(); });
}

// A composition still running keeps its own copies and ends on its own; its result is dropped.
FigurePreviewWindow::~FigurePreviewWindow() = default;

QSize FigurePreviewWindow::compose_size() const {
    const QSize view = view_->size() * view_->devicePixelRatioF();
    return view.expandedTo(QSize(1, 1)).boundedTo(QSize(kMaxPreviewEdge, kMaxPreviewEdge));
}

FigurePreviewWindow::Inputs FigurePreviewWindow::current_inputs() const {
    Inputs in;
    in.settings = settings_key(app_->_figure_request_settings());
    for (const PanelWidget* p : app_->panels) {
        in.images.push_back(p->state.image);
        in.crops.push_back(p->state.crop_rect);
    }
    in.size = compose_size();
    return in;
}

bool FigurePreviewWindow::same_inputs(const std::optional<Inputs>& before, const Inputs& now) {
    if (!before) return false;
    const Inputs& was = *before;
    if (was.settings != now.settings || was.crops != now.crops || was.size != now.size ||
        was.images.size() != now.images.size()) {
        return false;
    }
    for (std::size_t i = 0; i < now.images.size(); ++i) {
        // An image that is gone never equals a new one, even at the same address.
        if (was.images[i].lock() != now.images[i].lock()) return false;
    }
    return true;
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
    FigureRequest request = app_->_figure_request_settings();
    // The pictures are shared read-only, never copied.
    std::vector<std::optional<PanelRegion>> regions;
    regions.reserve(app_->panels.size());
    for (const PanelWidget* p : app_->panels) regions.push_back(panel_region(p->state));
    const QSize size = in.size;
    seen_inputs_ = in;
    composed_inputs_ = std::move(in);
    running_ = true;
    again_ = false;
    watcher_->setFuture(QtConcurrent::run(compose_for_preview, ++generation_, std::move(request),
                                          std::move(regions), size));
}

void FigurePreviewWindow::on_composed() {
    running_ = false;
    FigurePreviewResult result = watcher_->result();
    // Something changed while it ran: that figure is already out of date.
    const bool stale = again_ || !same_inputs(composed_inputs_, current_inputs());
    if (result.generation == generation_ && !stale) {
        shown_ = std::move(result);
        ++shown_count_;
        show_result();
        return;
    }
    if (isVisible()) debounce_->start();
}

void FigurePreviewWindow::show_result() {
    if (!shown_.error.isEmpty() || shown_.image.isNull()) {
        setWindowTitle(QStringLiteral("Figure preview"));
        view_->setPixmap(QPixmap());
        view_->setText(shown_.error);
        return;
    }
    setWindowTitle(QStringLiteral("Figure preview \u2014 %1 \u00d7 %2 px")
                       .arg(shown_.figure_size.width())
                       .arg(shown_.figure_size.height()));
    const QSize room = view_->size().boundedTo(shown_.image.size() * 4);
    view_->setPixmap(QPixmap::fromImage(shown_.image.scaled(
        room.isEmpty() ? shown_.image.size() : room, Qt::KeepAspectRatio,
        Qt::SmoothTransformation)));
}

void FigurePreviewWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!shown_.image.isNull()) show_result();
}

void FigurePreviewWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    check_timer_->start();
    // Opening shows the figure at once; later changes wait for the debounce.
    if (!same_inputs(composed_inputs_, current_inputs())) start_compose();
}

void FigurePreviewWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    check_timer_->stop();
    debounce_->stop();
}

void VelkaroApp::_show_figure_preview() {
    if (!_figure_preview) _figure_preview = new FigurePreviewWindow(this);
    _figure_preview->show();
    _figure_preview->raise();
    _figure_preview->activateWindow();
}

}  // namespace velkaro
