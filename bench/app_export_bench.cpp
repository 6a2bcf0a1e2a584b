// "Export figure…" of the window for a 6 x 6 grid of 12 MP photographs (4032 x 3024; four
// pictures, each shown by nine panels, held decoded as the window holds them), written as JPEG
// on the export's worker while the main thread waits in its event loop. Counters: the peak
// memory the export adds to the pictures already held (MiB) and the process CPU time; whether
// huge pages were on is printed in the context.
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QProgressBar>
#include <QProgressDialog>

#include "velkaro/app/dialogs/dialogs.h"
#include "velkaro/app/file_commands/export_command.h"
#include "velkaro/app/file_commands/export_job.h"
#include "velkaro/app/model/figure_model.h"
#include "velkaro/app/common/idle.h"
#include "velkaro/app/panels/panel_grid.h"
#include "velkaro/app/window/startup.h"
#include "velkaro/app/toolbar/toolbar.h"
#include "velkaro/app/window/velkaro_app.h"
#include "bench_measure.h"
#include "velkaro/image/codec.h"

namespace velkaro {
namespace {

namespace fs = std::filesystem;
using namespace velkaro::bench;

// Answers the save dialog with a fixed path; every message is taken silently.
class BenchDialogs : public Dialogs {
public:
    QString path;
    std::optional<QString> open_file(QWidget*, const QString&, const FileFilters&) override { return {}; }
    std::optional<QString> save_file(QWidget*, const QString&, const FileFilters&, const QString&,
                                     const QString&, const QString&) override {
        return path;
    }
    std::optional<QString> choose_color(QWidget*, const QString&, const QString&) override { return {}; }
    void information(QWidget*, const QString&, const QString&) override {}
    void error(QWidget*, const QString&, const QString& text) override { last_error = text; }
    bool ask_yes_no(QWidget*, const QString&, const QString&) override { return true; }
    SaveChoice ask_save_changes(QWidget*, const QString&, const QString&) override { return SaveChoice::Discard; }
    QString last_error;
};

void BM_WindowExport6x6PhotosJpeg(benchmark::State& st) {
    const fs::path dir = fs::temp_directory_path() / ("velkaro_export_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto dialogs = std::make_shared<BenchDialogs>();
    dialogs->path = QString::fromStdString((dir / "figure.jpg").string());
    VelkaroApp app(config_for_home(QString::fromStdString(dir.string()), false), dialogs);
    app.show();
    app.toolbar()->cols_entry()->setText("6");
    app.toolbar()->rows_entry()->setText("6");
    app.grid()->_apply_layout();
    flush_idle();
    std::shared_ptr<const RgbImage> pictures[4];
    for (unsigned k = 0; k < 4; ++k) pictures[k] = std::make_shared<const RgbImage>(photo(k));
    Figure f = app.model()->figure();
    for (std::size_t i = 0; i < f.panels.size(); ++i) {
        PanelContent& p = f.panels[i];
        p.image = pictures[i % 4];
        p.path = "photo" + std::to_string(i % 4) + ".jpg";
        p.crop = CropRect{0, 0, p.image->width(), p.image->height()};
    }
    app.model()->change_figure(std::move(f));
    flush_idle();

    reset_peak();
    const long held_kib = status_kib("VmRSS:");
    const double cpu0 = process_cpu_ms();
    for (auto _ : st) {
        app.exporter()->_export();
        // Waits in an event loop, as the window does, until the finished job is deleted: the
        // thread sleeps between events instead of polling for them.
        if (ExportJob* job = app.exporter()->job()) {
            QEventLoop loop;
            QObject::connect(job, &QObject::destroyed, &loop, &QEventLoop::quit);
            loop.exec();
        }
    }
    st.counters["peak_extra_MiB"] = static_cast<double>(status_kib("VmHWM:") - held_kib) / 1024.0;
    st.counters["held_MiB"] = static_cast<double>(held_kib) / 1024.0;
    st.counters["process_cpu_ms"] = (process_cpu_ms() - cpu0) / static_cast<double>(st.iterations());
    if (!dialogs->last_error.isEmpty()) st.SkipWithError(dialogs->last_error.toStdString().c_str());
    fs::remove_all(dir);
}
BENCHMARK(BM_WindowExport6x6PhotosJpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)
    ->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace velkaro

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    velkaro::codec_init(argc > 0 ? argv[0] : nullptr);
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("transparent_hugepage", velkaro::bench::huge_pages());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
