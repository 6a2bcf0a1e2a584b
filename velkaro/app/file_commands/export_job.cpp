#include "velkaro/app/file_commands/export_job.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <new>
#include <string>

#include <QFileInfo>
#include <QFutureWatcher>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "velkaro/app/common/qt_text.h"
#include "velkaro/figure/export_file.h"
#include "velkaro/figure/streamed_export.h"

namespace velkaro {
namespace {

constexpr int kPollMs = 100;

ExportJob::Outcome write_figure(StreamedFigure& figure, const std::string& path, int dpi,
                                const WriteProgress& progress) {
    ExportJob::Outcome out;
    try {
        figure.write(path, dpi, progress);
    } catch (const WriteCancelled&) {
        out.cancelled = true;
    } catch (const WriteError& e) {
        out.error = QString::fromStdString(export_error_message(e));
    } catch (const std::bad_alloc&) {
        out.error = QStringLiteral("Not enough memory to write the figure.");
    } catch (const std::exception& e) {
        out.error = QString::fromStdString(e.what());
    }
    return out;
}

}  // namespace

ExportJob::ExportJob(QWidget* window, std::shared_ptr<StreamedFigure> figure, const QString& path,
                     int dpi, Finished finished)
    : QObject(window), figure_(std::move(figure)), name_(QFileInfo(path).fileName()),
      finished_(std::move(finished)) {
    dialog_ = new QProgressDialog(window);
    dialog_->setWindowTitle(QStringLiteral("Export"));
    dialog_->setWindowModality(Qt::WindowModal);
    // The bar is updated directly: QProgressDialog::setValue of a modal dialog would run a
    // nested event loop inside the update.
    bar_ = new QProgressBar(dialog_);
    bar_->setRange(0, 0);
    dialog_->setBar(bar_);
    dialog_->setLabelText(QStringLiteral("Writing %1\u2026").arg(name_));
    dialog_->setCancelButtonText(QStringLiteral("Cancel"));
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    // The dialog's own show timer is stopped: it would show the dialog after its default 4 s
    // whatever the write is doing. This job's timer shows it while the write still runs.
    dialog_->reset();
    connect(dialog_, &QProgressDialog::canceled, this, &ExportJob::cancel);
    QTimer::singleShot(kShowAfterMs, this, [this] {
        if (!done_ && dialog_) dialog_->show();
    });

    poll_ = new QTimer(this);
    poll_->setInterval(kPollMs);
    connect(poll_, &QTimer::timeout, this, &ExportJob::update_dialog);
    poll_->start();

    watcher_ = new QFutureWatcher<Outcome>(this);
    connect(watcher_, &QFutureWatcher<Outcome>::finished, this, &ExportJob::on_finished);
    WriteProgress progress;
    progress.on_band = [this](int written, int total) {
        total_.store(total);
        written_.store(written);
    };
    progress.cancelled = [this] { return cancel_.load(); };
    watcher_->setFuture(QtConcurrent::run(
        [figure = figure_, target = native_file_name(path), dpi, progress] {
            return write_figure(*figure, target, dpi, progress);
        }));
}

ExportJob::~ExportJob() {
    // The worker reads this object's counters: it must be over before they go.
    if (!done_) {
        cancel_.store(true);
        watcher_->waitForFinished();
    }
    if (dialog_) delete dialog_.data();
}

bool ExportJob::running() const { return !done_; }

void ExportJob::cancel() {
    cancel_.store(true);
    if (dialog_) dialog_->setLabelText(QStringLiteral("Cancelling\u2026"));
}

void ExportJob::update_dialog() {
    if (!dialog_ || cancel_.load()) return;
    const int total = total_.load();
    if (total <= 0) return;
    const int written = std::min(written_.load(), total);
    bar_->setRange(0, total);
    bar_->setValue(written);
    dialog_->setLabelText(
        QStringLiteral("Writing %1\u2026\n%2 of %3 bands written").arg(name_).arg(written).arg(total));
}

void ExportJob::on_finished() {
    done_ = true;
    poll_->stop();
    const Outcome outcome = watcher_->result();
    // Gone before the outcome is shown: a message box's own event loop would otherwise let
    // the dialog's show timer bring it back over the message.
    if (dialog_) {
        dialog_->reset();
        dialog_->hide();
        delete dialog_.data();
    }
    if (finished_) finished_(outcome);
}

}  // namespace velkaro
