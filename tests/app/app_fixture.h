// Shared pieces of the window tests: scripted dialogs, a window on a temporary home folder,
// and small PNG files written for the test.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QColor>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QPushButton>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include "velkaro/app/dialogs/dialogs.h"
#include "velkaro/app/file_commands/export_command.h"
#include "velkaro/app/file_commands/figure_file_actions.h"
#include "velkaro/app/model/figure_model.h"
#include "velkaro/app/common/idle.h"
#include "velkaro/app/file_commands/layout_files.h"
#include "velkaro/app/window/main_menus.h"
#include "velkaro/app/panels/panel_grid.h"
#include "velkaro/app/panels/panel_widget.h"
#include "velkaro/app/window/startup.h"
#include "velkaro/app/toolbar/toolbar.h"
#include "velkaro/app/window/velkaro_app.h"
#include "velkaro/app/window/window_persistence.h"
#include "velkaro/state/figure.h"

namespace velkaro::test {

// Answers every modal window from a script and records what was asked.
class FakeDialogs : public Dialogs {
public:
    struct Call {
        std::string kind;
        QString title;
        QString text;  // message text, or the initial colour of a chooser
    };

    // Scripted answers in order; a null QString (or none left) is a cancel.
    std::deque<QString> open_answers;
    std::deque<QString> color_answers;
    std::vector<Call> calls;
    FileFilters last_filters;

    std::optional<QString> open_file(QWidget*, const QString& title,
                                     const FileFilters& filters) override {
        calls.push_back({"open", title, {}});
        last_filters = filters;
        return pop(open_answers);
    }
    // Scripted answers to the save dialog; a null QString (or none left) is a cancel.
    std::deque<QString> save_answers;
    std::optional<QString> save_file(QWidget*, const QString& title, const FileFilters&,
                                     const QString&, const QString&, const QString&) override {
        calls.push_back({"save", title, {}});
        return pop(save_answers);
    }
    std::optional<QString> choose_color(QWidget*, const QString& initial,
                                        const QString& title) override {
        calls.push_back({"color", title, initial});
        return pop(color_answers);
    }
    void information(QWidget*, const QString& title, const QString& text) override {
        calls.push_back({"info", title, text});
    }
    void error(QWidget*, const QString& title, const QString& text) override {
        calls.push_back({"error", title, text});
    }
    bool ask_yes_no(QWidget*, const QString& title, const QString& text) override {
        calls.push_back({"ask", title, text});
        return false;
    }
    // Scripted answers to "Save changes…?"; none left is Cancel.
    std::deque<SaveChoice> save_choices;
    SaveChoice ask_save_changes(QWidget*, const QString& title, const QString& text) override {
        calls.push_back({"save_changes", title, text});
        if (save_choices.empty()) return SaveChoice::Cancel;
        const SaveChoice c = save_choices.front();
        save_choices.pop_front();
        return c;
    }

    // Scripted answers to "Headers…", a panel's text and a list of panels to tick; none left is
    // a cancel. What each was asked with is kept.
    std::deque<HeaderSettings> header_answers;
    std::vector<HeaderSettings> headers_asked;
    std::optional<HeaderSettings> edit_headers(QWidget*, const HeaderSettings& initial, GridSize) override {
        calls.push_back({"headers", QStringLiteral("Headers"), {}});
        headers_asked.push_back(initial);
        return pop_any(header_answers);
    }
    std::deque<PanelText> panel_text_answers;
    std::vector<PanelText> texts_asked;
    std::vector<PanelTextContext> text_contexts;
    std::optional<PanelText> edit_panel_text(QWidget*, const QString& title, const PanelText& initial,
                                             const PanelTextContext& context) override {
        calls.push_back({"text", title, {}});
        texts_asked.push_back(initial);
        text_contexts.push_back(context);
        return pop_any(panel_text_answers);
    }
    std::deque<std::vector<int>> tick_answers;
    std::vector<std::vector<int>> ticked_asked;
    std::optional<std::vector<int>> tick_panels(QWidget*, const QString& title, const QString&, const QStringList&,
                                                const std::vector<int>& ticked) override {
        calls.push_back({"tick", title, {}});
        ticked_asked.push_back(ticked);
        return pop_any(tick_answers);
    }

private:
    template <typename T>
    static std::optional<T> pop_any(std::deque<T>& q) {
        if (q.empty()) return std::nullopt;
        T v = std::move(q.front());
        q.pop_front();
        return v;
    }
    static std::optional<QString> pop(std::deque<QString>& q) {
        if (q.empty()) return std::nullopt;
        const QString v = q.front();
        q.pop_front();
        if (v.isNull()) return std::nullopt;
        return v;
    }
};

// ---------------------------------------------------------------- the window from outside

// The figure the window holds, and one panel of it.
inline const Figure& figure_of(const VelkaroApp& app) { return app.model()->figure(); }
inline const FigureSettings& settings_of(const VelkaroApp& app) { return app.model()->figure().settings; }
inline const PanelContent& content_of(const VelkaroApp& app, std::size_t i) {
    return app.model()->figure().panels.at(i);
}
// The view of panel i.
inline PanelWidget* panel_of(const VelkaroApp& app, std::size_t i) { return app.grid()->panels().at(i); }
inline std::size_t panel_count(const VelkaroApp& app) { return app.grid()->panels().size(); }

// A change of the settings as one step, as the toolbar makes it.
template <typename F>
void change_settings(VelkaroApp& app, F&& change) {
    FigureSettings s = app.model()->figure().settings;
    change(s);
    app.model()->change_settings(std::move(s));
    flush_idle();
}

// Panel i's content changed, as a command on the figure does it.
template <typename F>
void change_panel(VelkaroApp& app, std::size_t i, F&& change) {
    Figure f = app.model()->figure();
    change(f.panels.at(i));
    app.model()->change_figure(std::move(f));
    flush_idle();
}

// A decoded picture put into panel i, as a load does it.
inline void give_picture(VelkaroApp& app, std::size_t i, RgbImage img, const std::string& path = "test.png") {
    app.model()->load_image(static_cast<int>(i), loaded_panel(path, std::move(img), std::nullopt));
    flush_idle();
}

// The scale bar dragged to these fractions and released.
inline void drag_scale_bar_to(VelkaroApp& app, double fx, double fy) {
    app.grid()->_on_scale_bar_drag(fx, fy);
    app.model()->end_merge();
    flush_idle();
}

// The figure as "Export figure…" would compose it now.
inline RgbImage composed_figure(const VelkaroApp& app, const ComposeLimits& limits = {}) {
    const Figure f = app.exporter()->figure_to_export();
    FigureRequest r = figure_request_of(f, app.exporter()->grid_to_export());
    for (const PanelContent& p : f.panels) r.contents.push_back(p.display_region());
    return _compose_figure(std::move(r), limits);
}

// The request "Export figure…" fills now, pictures included.
inline FigureRequest export_request(const VelkaroApp& app) {
    const Figure f = app.exporter()->figure_to_export();
    FigureRequest r = figure_request_of(f, app.exporter()->grid_to_export());
    for (const PanelContent& p : f.panels) r.contents.push_back(p.display_region());
    return r;
}

// The window size a new grid asks for: the nominal grid, at least as wide as the toolbar's
// rows where the screen has room.
inline QSize window_for_grid(const VelkaroApp& app, int cols, int rows, int chrome, const QRect& avail) {
    QSize size = window_size_for_layout(cols, rows, chrome, avail.width(), avail.height());
    size.setWidth(std::max(size.width(), std::min(app.toolbar()->sizeHint().width(), avail.width() - 50)));
    return size;
}

inline QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// "Export figure…", waiting until the write on its worker has ended (written, failed or
// cancelled) and its message has been shown.
inline void export_and_wait(VelkaroApp& app) {
    app.exporter()->_export();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !app.exporter()->export_running(); }, 120000));
}

// A w x h PNG of one colour, written as name in dir.
inline QString write_solid_png(const QTemporaryDir& dir, const QString& name, int w, int h,
                               QColor color = QColor(200, 40, 40)) {
    QImage img(w, h, QImage::Format_RGB888);
    img.fill(color);
    const QString path = dir.filePath(name);
    EXPECT_TRUE(img.save(path, "PNG"));
    return path;
}

// A window on a temporary home folder whose modal windows a D answers (FakeDialogs or a test's
// own kind of it). Base is the test class (a parameterised one too). A fixture adds its own
// files, helpers and steps around SetUp; one whose window needs another configuration
// overrides window_config.
template <typename D = FakeDialogs, typename Base = ::testing::Test>
class WindowTest : public Base {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        open_window();
        // Tests begin once the start-up pass has tidied the fields, not while its timer waits.
        app->finish_startup();
    }
    void TearDown() override { app.reset(); }

    // A new window, as a new run of the program on the same home folder makes it; the open one
    // is closed first. Fresh dialogs have recorded nothing; otherwise the same ones answer on.
    void open_window(bool fresh_dialogs = true) {
        app.reset();
        if (fresh_dialogs || !dialogs) dialogs = std::make_shared<D>();
        app = std::make_unique<VelkaroApp>(window_config(), dialogs);
        app->show();
        flush_idle();
    }
    virtual AppConfig window_config() const { return config_for_home(dir.path(), false); }

    // Exports the figure as `name` in the temporary folder, chosen in the save dialog.
    QString export_to(const QString& name) {
        const QString path = dir.filePath(name);
        dialogs->save_answers.push_back(path);
        export_and_wait(*app);
        return path;
    }

    // A w x h PNG of one colour in the temporary folder.
    QString write_png(const QString& name, int w, int h, QColor color = QColor(200, 40, 40)) {
        return write_solid_png(dir, name, w, h, color);
    }

    QTemporaryDir dir;
    std::shared_ptr<D> dialogs;
    std::unique_ptr<VelkaroApp> app;
};

using AppTest = WindowTest<>;

}  // namespace velkaro::test
