// The preview while a window handle of "Adjust display…" is dragged, for a 12 MP 16-bit
// panel of two channels: every mouse move on the histogram is one update — the dialog reports
// the settings, the reduced copy of the data is mapped, scaled into a 400 px canvas and made a
// pixmap, and the dialog repaints. updates/s must stay at 30 or more.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>

#include "support/stack_tiff.h"
#include "velkaro/app/dialogs/display_dialog.h"
#include "velkaro/image/panel_source.h"
#include "velkaro/image/resample.h"

namespace velkaro {
namespace {

constexpr int kW = 4000, kH = 3000, kCanvas = 400;

const PanelSource& source() {
    static const PanelSource s = [] {
        codec_init("app_display_bench");
        testing::StackTiff t;
        t.description = testing::ome_description(2, 1, 1, "XYCZT", {16711935, -16711681});
        t.pages.push_back(testing::page_of_values(kW, kH, testing::Samples::u16, testing::nuclei_values(kW, kH, 1)));
        t.pages.push_back(testing::page_of_values(kW, kH, testing::Samples::u16, testing::nuclei_values(kW, kH, 2, 300, 2500)));
        const std::string path = "/tmp/velkaro_display_dialog_bench_" + std::to_string(getpid()) + ".ome.tif";
        testing::write_file(path, testing::write_stack_tiff(t));
        PanelSource loaded = load_panel_source(path);
        ::unlink(path.c_str());
        return loaded;
    }();
    return s;
}

// What the panel does with a "previewing" report.
QPixmap preview_pixmap(const PanelSource& src, const DisplaySettings& s) {
    const RgbImage mapped = preview_region(src, s, 0, 0, kW, kH);
    const RgbImage fitted = resample_lanczos(mapped, kCanvas, kCanvas * kH / kW);
    const QImage view(fitted.data(), fitted.width(), fitted.height(), static_cast<qsizetype>(fitted.stride()),
                      QImage::Format_RGB888);
    return QPixmap::fromImage(view);
}

void send_mouse(QWidget* w, QEvent::Type type, QPointF pos) {
    QMouseEvent e(type, pos, w->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void BM_DragWindowHandle12MP(benchmark::State& st) {
    const PanelSource& src = source();
    DisplayDialogData data;
    data.type = src.info.type;
    data.width = kW;
    data.height = kH;
    data.histograms = src.planes->histograms;
    DisplayDialog dialog(nullptr, default_display_of(src), data);
    dialog.resize(640, 520);
    dialog.show();
    QPixmap shown;
    int updates = 0;
    QObject::connect(&dialog, &DisplayDialog::previewing, [&](const DisplaySettings& s) {
        shown = preview_pixmap(src, s);
        ++updates;
    });
    HistogramView* view = dialog.histogram_view();
    const double y = view->plot_rect().center().y();
    const double x0 = view->x_of(dialog.settings().channels[0].window->end);
    send_mouse(view, QEvent::MouseButtonPress, {x0, y});
    int k = 0;
    for (auto _ : st) {
        // Back and forth over 60 px, one pixel per event, as a hand drags.
        const int step = k++ % 120;
        send_mouse(view, QEvent::MouseMove, {x0 - (step < 60 ? step : 120 - step) - 1, y});
        QApplication::processEvents();  // the histogram and the fields repaint
    }
    send_mouse(view, QEvent::MouseButtonRelease, {x0, y});
    st.counters["updates/s"] = benchmark::Counter(static_cast<double>(updates), benchmark::Counter::kIsRate);
    st.counters["preview_w"] = shown.width();
}
BENCHMARK(BM_DragWindowHandle12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same update mapped from the full-resolution planes, for comparison: what a preview
// without the reduced copy would cost.
void BM_FullResolutionUpdate12MP(benchmark::State& st) {
    const PanelSource& src = source();
    DisplaySettings s = default_display_of(src);
    for (auto _ : st) {
        s.channels[0].window->end -= 1;
        const RgbImage mapped = display_region(src, s, 0, 0, kW, kH);
        benchmark::DoNotOptimize(resample_lanczos(mapped, kCanvas, kCanvas * kH / kW).data());
    }
}
BENCHMARK(BM_FullResolutionUpdate12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velkaro

#include "qt_bench_main.h"
