// A window beside the main one that shows the figure itself: planned exactly as "Export
// figure…" plans it, then drawn at the window's size, each picture resampled once straight to
// its place. It follows every change of the figure, composing on a worker thread, and never
// writes a file.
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

#include "velkaro/app/panel_state.h"
#include "velkaro/figure/compositor.h"

class QLabel;
class QTimer;
template <typename T>
class QFutureWatcher;

namespace velkaro {

class VelkaroApp;

// What a composition for the preview gives back.
struct FigurePreviewResult {
    std::uint64_t generation = 0;
    QImage image;         // the figure drawn to fit the size it was composed for
    QSize figure_size;    // the figure's full size in pixels
    QString error;        // why there is no figure; empty when there is one
};

class FigurePreviewWindow : public QWidget {
    Q_OBJECT
public:
    explicit FigurePreviewWindow(VelkaroApp* app);
    ~FigurePreviewWindow() override;

    // Looks at the figure now; composes again (after the debounce) when it has changed.
    void check_for_change();

    // What is shown: the reduced figure, its full size, or the reason there is none.
    const QImage& shown_image() const { return shown_.image; }
    QSize figure_size() const { return shown_.figure_size; }
    QString message() const { return shown_.error; }
    // Compositions finished and shown so far; stale ones are not counted.
    int shown_count() const { return shown_count_; }
    bool composing() const { return running_; }

    // The size the figure is drawn to fit now: the view's, in device pixels, at most
    // kMaxPreviewEdge a side.
    QSize compose_size() const;
    // The largest edge of a composed figure.
    static constexpr int kMaxPreviewEdge = 2048;
    // A change is composed this long after the last one.
    static constexpr int kDebounceMs = 250;
    // How often the window looks for changes while it is shown.
    static constexpr int kCheckMs = 200;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Everything the figure depends on, cheap to take and compare: the request's settings and
    // each panel's image and crop.
    struct Inputs {
        std::string settings;
        std::vector<std::weak_ptr<const RgbImage>> images;
        std::vector<std::optional<CropRect>> crops;
        QSize size;
    };
    Inputs current_inputs() const;
    static bool same_inputs(const std::optional<Inputs>& before, const Inputs& now);
    void start_compose();
    void on_composed();
    void show_result();

    VelkaroApp* app_;
    QLabel* view_ = nullptr;
    QTimer* check_timer_ = nullptr;
    QTimer* debounce_ = nullptr;
    QFutureWatcher<FigurePreviewResult>* watcher_ = nullptr;
    std::optional<Inputs> composed_inputs_;  // what the latest composition was started from
    std::optional<Inputs> seen_inputs_;      // the latest change the debounce waits for
    std::uint64_t generation_ = 0;
    bool running_ = false;
    bool again_ = false;  // a change arrived while composing
    FigurePreviewResult shown_;
    int shown_count_ = 0;
};

}  // namespace velkaro
