// Panel previews: one 4032 x 3024 region into a 300 px canvas, and a 4 x 4 grid of such
// images redrawn after one more load.
#include <sys/resource.h>

#include <cstdlib>
#include <algorithm>
#include <memory>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>

#include "velkaro/app/dialogs.h"
#include "velkaro/app/idle.h"
#include "velkaro/app/panel_widget.h"
#include "velkaro/app/startup.h"
#include "velkaro/app/velkaro_app.h"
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

// One panel: every iteration shows a different image, so nothing comes from the cache.
void BM_PanelPreview4032To300(benchmark::State& st) {
    PanelOptions opts;
    PanelWidget panel(nullptr, [] {}, opts);
    panel.canvas->setFixedSize(300, 300);
    panel.show();
    flush_idle();
    panel.get_export_cell_size = [] { return std::make_pair(4032, 4032); };
    const std::shared_ptr<const RgbImage> images[2] = {photo(0), photo(1)};
    int k = 0;
    CpuCounter cpu(st);
    for (auto _ : st) {
        panel.state.image = images[k++ & 1];
        panel.state.set_full_crop();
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
        app._cols_entry->setText("4");
        app._rows_entry->setText("4");
        app._apply_layout(false);
        flush_idle();
        for (std::size_t i = 0; i + 1 < app.panels.size(); ++i) {
            app.panels[i]->state.image = first[i % 2];
            app.panels[i]->state.set_full_crop();
        }
        app._on_panel_update();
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
    PanelWidget* last = g.app.panels.back();
    const std::shared_ptr<const RgbImage> next[2] = {photo(4), photo(5)};
    int k = 0;
    CpuCounter cpu(st);
    for (auto _ : st) {
        last->state.image = next[k++ & 1];
        last->state.set_full_crop();
        last->_refresh_display();
        g.app._on_panel_update();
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
        for (PanelWidget* p : g.app.panels) p->get_export_cell_size = [c] { return std::make_pair(c, c); };
        g.app.panels.back()->state.image = g.first[0];
        g.app.panels.back()->state.set_full_crop();
        g.app._on_panel_update();
        flush_idle();
    }
}
BENCHMARK(BM_GridRefreshAllSixteenMadeAgain)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velkaro

#include "qt_bench_main.h"
