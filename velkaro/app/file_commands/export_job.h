// An export running off the GUI thread: the planned figure is written on a worker while a
// window-modal progress dialog shows the bands written and offers Cancel. The figure and its
// pictures were taken when the export started, so nothing the window does meanwhile reaches
// the file.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <QObject>
#include <QPointer>
#include <QString>

class QProgressBar;
class QProgressDialog;
class QTimer;
template <typename T>
class QFutureWatcher;

namespace velkaro {

class StreamedFigure;

class ExportJob : public QObject {
    Q_OBJECT
public:
    // How the write ended: written, cancelled, or failed with the reason to show.
    struct Outcome {
        bool cancelled = false;
        QString error;  // empty when written or cancelled
    };
    using Finished = std::function<void(const Outcome&)>;

    // Starts writing at once; `finished` runs on the GUI thread when the write has ended.
    ExportJob(QWidget* window, std::shared_ptr<StreamedFigure> figure, const QString& path, int dpi,
              Finished finished);
    // Cancels a write still running and waits for it: no file is left behind.
    ~ExportJob() override;

    bool running() const;
    void cancel();
    // The dialog; shown once the write has run for a moment.
    QProgressDialog* dialog() const { return dialog_; }

    // The dialog appears only for writes that take longer than this.
    static constexpr int kShowAfterMs = 250;

private:
    void update_dialog();
    void on_finished();

    std::shared_ptr<StreamedFigure> figure_;
    QString name_;
    Finished finished_;
    std::atomic<int> written_{0};
    std::atomic<int> total_{0};
    std::atomic<bool> cancel_{false};
    QPointer<QProgressDialog> dialog_;
    QProgressBar* bar_ = nullptr;
    QTimer* poll_ = nullptr;
    QFutureWatcher<Outcome>* watcher_ = nullptr;
    bool done_ = false;
};

}  // namespace velkaro
