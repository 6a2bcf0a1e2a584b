// Panel previews: one 4032 x 3024 region into a 300 px canvas, and a 4 x 4 grid of such
// images redrawn after one more load.
#include <sys/resource.h>

#include <cstdlib>
#include <algorithm>
#include <memory>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>

#include "velkaro/app/dialogs/dialogs.h"
#include "velkaro/app/model/figure_model.h"
#include "velkaro/app/common/idle.h"
#include "velkaro/app/panels/panel_grid.h"
#include "velkaro/app/panels/panel_widget.h"
#include "velkaro/app/window/startup.h"
#include "velkaro/app/toolbar/toolbar.h"
#include "velkaro/app/window/velkaro_app.h"
#include "bench_support.h"

namespace velkaro {
namespace {

using bench::CpuCounter;

std::shared_ptr<const RgbImage> photo(std::uint8_t seed) {
    RgbImage img = RgbImage::uninitialized(4032, 3024);
    for (int y = 0; y < img.height(); ++y) {
        std::uint8_t* row = img.row(y);
        for (int x = 0; x < img.width(); ++x) {
            row[3 * x] = static_cast<std::uint8_t>(x + seed);
            row[3 * x + 1] = static_cast<std::uint8_t>(y ^ x);
            row[3 * x + 2] = static_cast<std::uint8_t>(y + seed);
        }
    }
    return std::make_shared<const RgbImage>(std::move(img));
}

// A panel holding the whole of a shared picture.
PanelContent holding(std::shared_ptr<const RgbImage> img) {
    PanelContent p;
    p.crop = CropRect{0, 0, img->width(), img->height()};
    p.image = std::move(img);
    p.path = "photo.jpg";
    return p;
}

// One panel: every iteration shows a different image, so nothing comes from the cache.
void BM_PanelPreview4032To300(benchmark::State& st) {
    FigureModel model;
    FigureSettings one;
    one.cols = 1;
    one.rows = 1;
    model.reset(figure_with_empty_grid(one, std::nullopt), true);
    PanelOptions opts;
    PanelWidget panel(nullptr, &model, opts);
    panel.canvas()->setFixedSize(300, 300);
    panel.show();
    flush_idle();
    panel.get_export_cell_size = [] { return std::make_pair(4032, 4032); };
    const std::shared_ptr<const RgbImage> images[2] = {photo(0), photo(1)};
    int k = 0;
    CpuCounter cpu(st);
    for (auto _ : st) {
        model.load_image(0, holding(images[k++ & 1]));
        panel._refresh_display();
    }
    st.counters["preview_w"] = panel.preview_size()->first;
}
BENCHMARK(BM_PanelPreview4032To300)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Grid {
    Grid() : dialogs(std::make_shared<QtDialogs>()),
             app(config_for_home(QDir::tempPath(), false), dialogs) {
        app.resize(1300, 1300);
        app.show();
        app.toolbar()->cols_entry()->setText("4");
        app.toolbar()->rows_entry()->setText("4");
        app.grid()->_apply_layout(false);
        flush_idle();
        Figure f = app.model()->figure();
        for (std::size_t i = 0; i + 1 < f.panels.size(); ++i) f.panels[i] = holding(first[i % 2]);
        app.model()->change_figure(std::move(f));
        flush_idle();
    }
    std::shared_ptr<QtDialogs> dialogs;
    VelkaroApp app;
    std::shared_ptr<const RgbImage> first[2] = {photo(2), photo(3)};
};

// Fifteen panels hold photos; the sixteenth receives one more and every panel redraws as a
// load makes them do: the new one at once, all sixteen when idle.
void BM_GridRefreshAfterOneMoreLoad(benchmark::State& st) {
    Grid g;
    PanelWidget* last = g.app.grid()->panels().back();
    const std::shared_ptr<const RgbImage> next[2] = {photo(4), photo(5)};
    int k = 0;
    CpuCounter cpu(st);
    for (auto _ : st) {
        // A load: the new panel at once, every panel when idle.
        g.app.model()->load_image(last->panel_index(), holding(next[k++ & 1]));
        flush_idle();
    }
    st.counters["canvas_w"] = last->canvas_size().first;
}
BENCHMARK(BM_GridRefreshAfterOneMoreLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// The worst case: every one of the sixteen previews has to be made again (a new reference
// cell after a larger image, or every canvas resized).
void BM_GridRefreshAllSixteenMadeAgain(benchmark::State& st) {
    Grid g;
    int cell = 4032;
    CpuCounter cpu(st);
    for (auto _ : st) {
        cell = cell == 4032 ? 4100 : 4032;
        const int c = cell;
        for (PanelWidget* p : g.app.grid()->panels()) p->get_export_cell_size = [c] { return std::make_pair(c, c); };
        g.app.model()->load_image(g.app.grid()->panels().back()->panel_index(), holding(g.first[0]));
        flush_idle();
    }
}
BENCHMARK(BM_GridRefreshAllSixteenMadeAgain)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velkaro

#include "qt_bench_main.h"
