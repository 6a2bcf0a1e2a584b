// A window beside the main one that shows the figure itself: planned exactly as "Export
// figure…" plans it, then drawn at the window's size, each picture resampled once straight to
// its place. A view of the figure: it follows every change, composing on a worker thread, and
// never writes a file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>

#include "velkaro/state/figure.h"
#include "velkaro/figure/compositor.h"
#include "velkaro/image/colour_vision.h"

class QComboBox;
class QLabel;
class QTimer;
template <typename T>
class QFutureWatcher;

namespace velkaro {

class FigureModel;
class Toolbar;

// What a composition for the preview gives back.
struct FigurePreviewResult {
    std::uint64_t generation = 0;
    QImage image;         // the figure reduced to fit within the preview's largest size
    QSize figure_size;    // the figure's full size in pixels
    QString error;        // why there is no figure; empty when there is one
};

class FigurePreviewWindow : public QWidget {
    Q_OBJECT
public:
    FigurePreviewWindow(QWidget* parent, FigureModel* model, Toolbar* toolbar, ComposeLimits limits = {});
    ~FigurePreviewWindow() override;

    // Looks at the figure now; composes again (after the debounce) when it has changed.
    void check_for_change();
    void set_compose_limits(const ComposeLimits& limits) { limits_ = limits; }

    // What is shown: the reduced figure, its full size, or the reason there is none.
    const QImage& shown_image() const { return shown_.image; }
    // The figure as the chosen reader sees it: "Simulate: normal / protanopia / …".
    QComboBox* simulate_combo() const { return simulate_; }
    ColourVision simulation() const { return vision_; }
    const QImage& simulated_image() const { return simulated_; }
    QSize figure_size() const { return shown_.figure_size; }
    QString message() const { return shown_.error; }
    // Compositions finished and shown so far; stale ones are not counted.
    int shown_count() const { return shown_count_; }
    bool composing() const { return running_; }
    // True when what is shown was composed from the figure as it is now.
    bool is_current() const;

    // The size the figure is drawn to fit now: the view's, in device pixels, at most
    // kMaxPreviewEdge a side.
    QSize compose_size() const;
    // The largest edge of a composed figure.
    static constexpr int kMaxPreviewEdge = 2048;
    // A change is composed this long after the last one.
    static constexpr int kDebounceMs = 250;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Everything the composition depends on, cheap to take and compare: the figure (its
    // pictures are shared), the grid the fields say and the size it is drawn at.
    struct Inputs {
        Figure figure;
        GridSize grid;
        QSize size;
        friend bool operator==(const Inputs&, const Inputs&) = default;
    };
    Inputs current_inputs() const;
    static bool same_inputs(const std::optional<Inputs>& before, const Inputs& now);
    void start_compose();
    void on_composed();
    void show_result();
    void simulate_shown();

    FigureModel* model_;
    Toolbar* toolbar_;
    ComposeLimits limits_;
    QLabel* view_ = nullptr;
    QComboBox* simulate_ = nullptr;
    ColourVision vision_ = ColourVision::normal;
    QImage simulated_;  // the shown figure under vision_
    QTimer* debounce_ = nullptr;
    QFutureWatcher<FigurePreviewResult>* watcher_ = nullptr;
    std::optional<Inputs> composed_inputs_;  // what the latest composition was started from
    std::optional<Inputs> seen_inputs_;      // the latest change the debounce waits for
    std::optional<Inputs> shown_inputs_;     // what the shown composition was made from
    std::uint64_t generation_ = 0;
    bool running_ = false;
    bool again_ = false;  // a change arrived while composing
    FigurePreviewResult shown_;
    int shown_count_ = 0;
};

}  // namespace velkaro
