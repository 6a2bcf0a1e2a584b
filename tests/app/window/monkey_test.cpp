// The monkey: seeded random sequences of what a user does to the window (loads, drops, crops,
// swaps, field edits, clicks on every control, menu commands, undo and redo, dialogs answered
// at random; the display dialog over microscope data, print sizes and their point fields,
// exports to every format, Open Recent; headers, a panel's texts, letter style, bold and font,
// scale bars on several panels and their colour, the cells' shape, gap, margin and lines,
// merging and splitting cells, splitting channels, marks and inset boxes, colour bars, enlarging
// without smoothing, channel names), with the figure's invariants checked as it goes:
//   - undoing everything returns the first figure exactly, redoing everything the last one;
//   - the window's export, the preview window, the figure file written and opened again, and
//     velkaro-render of that file all give the same pixels, and the same PDF or SVG bytes;
//   - the figure file opened and saved again is the same file.
// A short list of seeds runs in the normal suite; VELKARO_MONKEY_SEEDS (and _STEPS, _FIRST)
// run a longer range, as CI does under the sanitizers. A failure prints the steps that led to it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGraphicsItem>
#include <QGraphicsRectItem>
#include <QGraphicsView>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "support/calibrated_tiff.h"
#include "support/stack_tiff.h"
#include "velkaro/app/toolbar/color_swatch.h"
#include "velkaro/app/dialogs/crop_dialog.h"
#include "velkaro/app/dialogs/dialogs.h"
#include "velkaro/app/dialogs/display_dialog.h"
#include "velkaro/app/dialogs/words_edits.h"
#include "velkaro/app/panels/mark_tools.h"
#include "velkaro/app/panels/mark_overlay.h"
#include "velkaro/app/file_commands/export_command.h"
#include "velkaro/app/model/figure_model.h"
#include "velkaro/app/dialogs/figure_preview_window.h"
#include "velkaro/app/common/idle.h"
#include "velkaro/app/panels/panel_grid.h"
#include "velkaro/app/panels/panel_widget.h"
#include "velkaro/app/window/startup.h"
#include "velkaro/app/window/velkaro_app.h"
#include "velkaro/figure/cell_layout.h"
#include "velkaro/figure/figure_preview.h"
#include "velkaro/image/codec.h"
#include "velkaro/files/figure_document.h"

namespace velkaro::test {
namespace {

// ------------------------------------------------------------------------------------------
// The only places that know how the window holds the figure; everything else acts as a user.

Figure figure_now(VelkaroApp& app) { return app.model()->figure(); }
bool same(const Figure& a, const Figure& b) { return a == b; }
// What differs, for the failure message.
std::string difference(const Figure& a, const Figure& b) { return describe_change(a, b); }
std::size_t panel_count(const Figure& f) { return f.panels.size(); }
// The grid's panels: one a cell, a merged block of cells one panel.
int grid_cells(const Figure& f) {
    return static_cast<int>(grid_panels(f.settings.cols, f.settings.rows, f.settings.cells.spans).size());
}
std::vector<PanelWidget*> panels_of(VelkaroApp& app) { return app.grid()->panels(); }
FigurePreviewWindow* preview_of(VelkaroApp& app) { return app.figure_preview(); }
bool exporting(VelkaroApp& app) { return app.exporter()->export_running(); }
// The figure as the preview draws it to fit `size`.
RgbImage drawn_to_fit(VelkaroApp& app, QSize size) {
    const Figure f = app.exporter()->figure_to_export();
    return compose_figure_preview(figure_request_of(f, app.exporter()->grid_to_export()), panel_regions(f),
                                  size.width(), size.height())
        .image;
}

// ------------------------------------------------------------------------------------------

// Every modal question answered from the monkey's generator, or from answers the checks queue.
class MonkeyDialogs : public Dialogs {
public:
    explicit MonkeyDialogs(std::mt19937* rng) : rng_(rng) {}

    // Answers queued by the checks; they go before any random answer.
    std::deque<std::optional<QString>> forced_paths;
    // Candidates for random answers, by dialog title.
    std::vector<QString> images, layouts, figures;
    QString out_dir;
    // Export names offered: with PDF and SVG, or only the raster formats.
    bool vector_exports = false;
    std::vector<std::string>* log = nullptr;
    int errors = 0;
    int infos = 0;
    QString last_title, last_text;

    std::optional<QString> open_file(QWidget*, const QString& title, const FileFilters&) override {
        if (auto f = forced()) return *f;
        std::optional<QString> answer;
        if (pick(8) != 0) {
            const std::vector<QString>& from = title == QStringLiteral("Load layout")  ? layouts
                                               : title == QStringLiteral("Open figure") ? figures
                                                                                        : images;
            if (!from.empty()) answer = from[static_cast<std::size_t>(pick(static_cast<int>(from.size())))];
        }
        note("open " + title, answer);
        return answer;
    }
    std::optional<QString> save_file(QWidget*, const QString& title, const FileFilters&,
                                     const QString&, const QString&, const QString&) override {
        if (auto f = forced()) return *f;
        std::optional<QString> answer;
        if (pick(6) != 0) {
            static const char* const kExport[] = {"fig.png", "fig.jpg", "fig", "fig.final", "Fig.TIFF", "fig.pdf", "Fig.SVG"};
            if (title == QStringLiteral("Export figure")) {
                answer = out_dir + QStringLiteral("/") + QString::fromUtf8(kExport[pick(vector_exports ? 7 : 5)]);
            } else if (title == QStringLiteral("Save layout")) {
                answer = out_dir + QStringLiteral("/layout%1.json").arg(pick(3));
                layouts.push_back(*answer);
            } else {
                answer = out_dir + QStringLiteral("/random%1.velkaro").arg(pick(3));
                figures.push_back(*answer);
            }
        }
        note("save " + title, answer);
        return answer;
    }
    std::optional<QString> choose_color(QWidget*, const QString&, const QString& title) override {
        static const char* const kColors[] = {"#ff0000", "#00ff00", "#1a2b3c", "#ffffff", "#000000"};
        std::optional<QString> answer;
        if (pick(5) != 0) answer = QString::fromUtf8(kColors[pick(5)]);
        note("colour " + title, answer);
        return answer;
    }
    void information(QWidget*, const QString& title, const QString& text) override {
        ++infos;
        last_title = title;
        last_text = text;
    }
    void error(QWidget*, const QString& title, const QString& text) override {
        ++errors;
        last_title = title;
        last_text = text;
    }
    bool ask_yes_no(QWidget*, const QString& title, const QString&) override {
        const bool yes = pick(2) == 0;
        note("ask " + title, yes ? QStringLiteral("yes") : QStringLiteral("no"));
        return yes;
    }
    std::optional<QString> ask_text(QWidget*, const QString& title, const QString&, const QString&) override {
        static const char* const kSizes[] = {"0.5", "65 nm", "", "abc", "2 um", "-1"};
        std::optional<QString> answer;
        if (pick(5) != 0) answer = QString::fromUtf8(kSizes[pick(6)]);
        note("text " + title, answer);
        return answer;
    }
    // Scale bar → "Several…": a random few of the panels, or cancel.
    std::optional<std::vector<int>> tick_panels(QWidget*, const QString& title, const QString&, const QStringList& panels,
                                                const std::vector<int>&) override {
        std::optional<std::vector<int>> answer;
        if (pick(5) != 0) {
            std::vector<int> ticked;
            for (int i = 0; i < panels.size(); ++i)
                if (pick(2) == 0) ticked.push_back(i);
            if (!ticked.empty()) answer = ticked;
        }
        std::string said;
        if (answer)
            for (const int i : *answer) said += std::to_string(i) + " ";
        if (log) log->push_back("  tick " + title.toStdString() + " -> " + (answer ? said : std::string("cancel")));
        return answer;
    }
    // Figure → "Headers…": rows typed as a user types them (spans like "2-3", some that do not
    // read or overlap), read by the dialog's own rules; a table that does not read is cancelled
    // as the dialog keeps its OK from it.
    std::optional<HeaderSettings> edit_headers(QWidget*, const HeaderSettings& initial, GridSize grid) override {
        if (pick(5) == 0) {
            note("headers", std::nullopt);
            return std::nullopt;
        }
        static const char* const kSpans[] = {"1", "2", "1-2", "2-3", "3", "1-4", "5", "x", "", " 2 "};
        static const char* const kTexts[] = {"Control", "Treated µ", "", "  day 2 ", "{file}"};
        static const char* const kSizes[] = {"", "8pt", "12", "0", "abc", "30px"};
        HeaderSettings h = initial;
        std::string said;
        const auto table = [&](std::vector<HeaderText>& headers, int count, bool columns) {
            if (pick(3) == 0) return true;  // left as it was
            std::vector<HeaderRow> rows;
            for (int n = pick(4); n > 0; --n) rows.push_back({kSpans[pick(10)], kTexts[pick(5)]});
            for (const HeaderRow& r : rows) said += "[" + r.span + "|" + r.text + "]";
            const HeaderRowsRead read = read_header_rows(rows, count, columns);
            if (!read.error.empty()) return false;
            headers = read.headers;
            return true;
        };
        if (!table(h.column_headers, grid.cols, true) || !table(h.row_headers, grid.rows, false)) {
            if (log) log->push_back("  headers " + said + " -> does not read, cancel");
            return std::nullopt;
        }
        if (pick(3) == 0) h.row_headers_turned = !h.row_headers_turned;
        if (pick(3) == 0) h.header_bold = !h.header_bold;
        if (pick(3) == 0) {
            const TextSizeRead size = read_text_size_field(kSizes[pick(6)], "the letters");
            if (!size.error.empty()) {
                if (log) log->push_back("  headers " + said + " size does not read -> cancel");
                return std::nullopt;
            }
            h.header_size = size.size;
        }
        if (log)
            log->push_back("  headers " + said + (h.row_headers_turned ? " turned" : " level") + (h.header_bold ? " bold" : "") +
                           " size " + (h.header_size ? text_size_text(*h.header_size) : std::string("letters")));
        return h;
    }
    // A panel's "Add text…" / "Edit text…": a place, a text (placeholders among them), maybe
    // a size, a colour and the outline.
    std::optional<PanelText> edit_panel_text(QWidget*, const QString& title, const PanelText& initial,
                                             const PanelTextContext&) override {
        if (pick(5) == 0) {
            note(title, std::nullopt);
            return std::nullopt;
        }
        static const char* const kTexts[] = {"10 min", "{file}", "{channels}", "{z} {t}", "  x  ", "µm → left"};
        PanelText t = initial;
        if (pick(2) == 0) t.place = static_cast<TextPlace>(pick(9));
        if (pick(4) != 0 || t.text.empty()) t.text = kTexts[pick(6)];
        t = panel_text_setting(t.place, t.text);
        t.size = initial.size;
        t.color = initial.color;
        t.outline = initial.outline;
        if (pick(3) == 0) t.size = parse_text_size(pick(2) == 0 ? "7pt" : "20px");
        if (pick(4) == 0) t.color = ink_colour_setting(pick(2) == 0 ? "#ff0000" : "#ffffff");
        if (pick(3) == 0) t.outline = !t.outline;
        if (log) log->push_back("  " + title.toStdString() + " -> " + panel_text_entry(t) + (t.outline ? " outlined" : ""));
        return t;
    }
    SaveChoice ask_save_changes(QWidget*, const QString&, const QString&) override {
        const int k = pick(3);
        if (log) log->push_back("  save changes? " + std::string(k == 0 ? "Save" : k == 1 ? "Discard" : "Cancel"));
        return k == 0 ? SaveChoice::Save : k == 1 ? SaveChoice::Discard : SaveChoice::Cancel;
    }

private:
    std::optional<std::optional<QString>> forced() {
        if (forced_paths.empty()) return std::nullopt;
        auto f = forced_paths.front();
        forced_paths.pop_front();
        return f;
    }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(*rng_); }
    void note(const QString& what, const std::optional<QString>& answer) {
        if (log) log->push_back("  " + what.toStdString() + " -> " + (answer ? "'" + answer->toStdString() + "'" : std::string("cancel")));
    }
    std::mt19937* rng_;
};

// A button by its words, or by its name when a narrow panel shows only its icon.
QPushButton* button_in(QWidget* parent, const QString& text) {
    for (QPushButton* b : parent->findChildren<QPushButton*>())
        if (b->text() == text || (b->text().isEmpty() && b->accessibleName() == text)) return b;
    return nullptr;
}

QAction* menu_action(QMainWindow& w, const QString& prefix) {
    for (QAction* top : w.menuBar()->actions()) {
        if (!top->menu()) continue;
        for (QAction* a : top->menu()->actions())
            if (a->text().startsWith(prefix)) return a;
    }
    return nullptr;
}

QGraphicsView* canvas_of(PanelWidget* p) { return p->findChild<QGraphicsView*>(); }

bool wait_until(const std::function<bool()>& done, int ms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QTest::qWait(5);
    }
    return true;
}

// The figure as an RGB image from a QImage the preview shows.
std::optional<RgbImage> rgb_of(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    RgbImage out(rgb.width(), rgb.height());
    for (int y = 0; y < rgb.height(); ++y)
        std::copy_n(rgb.constScanLine(y), static_cast<std::size_t>(rgb.width()) * 3, out.row(y));
    return out;
}

// None also for a file too large to open again (a figure typed a metre wide): such a figure
// is not compared.
std::optional<RgbImage> decoded(const QString& path) {
    if (!QFile::exists(path)) return std::nullopt;
    try {
        return decode_image(QFile::encodeName(path).toStdString());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void write_photo(const QString& path, int w, int h, int seed, const char* format) {
    QImage img(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixelColor(x, y, QColor((x * 255 / w + seed * 40) % 256, (y * 255 / h) % 256,
                                           ((x ^ y) * 7 + seed * 13) % 256));
    ASSERT_TRUE(img.save(path, format));
}

struct MonkeyOptions {
    int steps = 40;
    int history_every = 12;  // undo and redo everything
    int outputs_every = 10;  // export, preview, figure file, renderer
    bool dpi_edits = true;
    // The display dialog, microscope data, print sizes, PDF and SVG, Open Recent. Off only for
    // the seeds kept from before the monkey knew them, so that they repeat their steps.
    bool all_actions = true;
};

class Monkey {
public:
    Monkey(unsigned seed, MonkeyOptions options) : seed_(seed), options_(options), rng_(seed) {}

    void run() {
        ASSERT_TRUE(dir_.isValid());
        // VELKARO_MONKEY_KEEP: the pictures, figure files and exports stay for a look.
        if (std::getenv("VELKARO_MONKEY_KEEP") != nullptr) {
            dir_.setAutoRemove(false);
            log_.push_back("files in " + dir_.path().toStdString());
        }
        make_inputs();
        dialogs_ = std::make_shared<MonkeyDialogs>(&rng_);
        dialogs_->log = &log_;
        dialogs_->out_dir = dir_.filePath(QStringLiteral("out"));
        dialogs_->vector_exports = options_.all_actions;
        dialogs_->images = images_;
        dialogs_->layouts = {bad_layout_};
        app_ = std::make_unique<VelkaroApp>(config_for_home(dir_.filePath(QStringLiteral("home")), false), dialogs_);
        app_->show();
        app_->activateWindow();
        // Focus moves (Tab, leaving a field) need the window to be the active one.
        EXPECT_TRUE(QTest::qWaitForWindowActive(app_.get()));
        flush_idle();
        QTest::qWait(200);  // the delayed push pass of the start-up
        flush_idle();
        first_ = figure_now(*app_);

        for (step_ = 1; step_ <= options_.steps; ++step_) {
            // As after any popup or dialog, the user is back in the main window.
            if (!app_->isActiveWindow()) {
                app_->activateWindow();
                EXPECT_TRUE(QTest::qWaitForWindowActive(app_.get()));
            }
            act();
            flush_idle();
            if (verbose_) {
                QAction* undo = menu_action(*app_, QStringLiteral("Undo"));
                QWidget* focus = QApplication::focusWidget();
                log_.push_back("  -> " + undo->text().toStdString() + ", " +
                               menu_action(*app_, QStringLiteral("Redo"))->text().toStdString() + ", " +
                               app_->windowTitle().toStdString() +
                               ", focus " + (focus ? focus->objectName().toStdString() + "/" + focus->metaObject()->className() : std::string("none")));
            }
            check_cheap();
            if (failed()) return report();
            if (step_ % options_.history_every == 0) check_history();
            if (failed()) return report();
            if (step_ % options_.outputs_every == 0) check_outputs();
            if (failed()) return report();
        }
        check_history();
        if (!failed()) check_outputs();
        if (failed() || verbose_) return report();
        app_->close();
        app_.reset();
    }

private:
    static int failures_so_far() {
        const ::testing::TestResult* r = ::testing::UnitTest::GetInstance()->current_test_info()->result();
        int n = 0;
        for (int i = 0; i < r->total_part_count(); ++i) n += r->GetTestPartResult(i).failed() ? 1 : 0;
        return n;
    }
    // Failures of this run only: the long run goes on with the next seed.
    bool failed() const { return failures_so_far() > failures_before_; }
    void report() {
        std::string text = "monkey seed " + std::to_string(seed_) + ", steps:\n";
        for (const std::string& line : log_) text += line + "\n";
        if (failed()) {
            ADD_FAILURE() << text;
        } else {
            std::printf("%s", text.c_str());
        }
        app_.reset();
    }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    template <typename T>
    const T& one_of(const std::vector<T>& v) { return v[static_cast<std::size_t>(pick(static_cast<int>(v.size())))]; }
    void say(const std::string& s) { log_.push_back(std::to_string(step_) + ": " + s); }

    void make_inputs() {
        QDir(dir_.path()).mkpath(QStringLiteral("img"));
        QDir(dir_.path()).mkpath(QStringLiteral("out"));
        QDir(dir_.path()).mkpath(QStringLiteral("home"));
        const auto in = [&](const char* name) { return dir_.filePath(QStringLiteral("img/") + QString::fromUtf8(name)); };
        write_photo(in("photo.png"), 180, 120, 1, "PNG");
        write_photo(in("portrait.jpg"), 90, 150, 2, "JPG");
        write_photo(in("tiny.png"), 3, 2, 3, "PNG");
        write_photo(in("strip.png"), 300, 12, 4, "PNG");
        velkaro::testing::TiffFields micro = velkaro::testing::imagej_tiff(160, 120, 0.5);
        micro.grey16 = true;
        velkaro::testing::write_tiff_file(in("micro16.tif").toStdString(), micro);
        QFile broken(in("broken.png"));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("\x89PNG\r\n\x1a\nthis is no picture");
        broken.close();
        QFile notes(in("notes.txt"));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("text");
        notes.close();
        images_ = {in("photo.png"), in("portrait.jpg"), in("tiny.png"), in("strip.png"),
                   in("micro16.tif"), in("broken.png")};
        if (options_.all_actions) {
            // Microscope data: two channels of one plane, and a stack of channels, slices and
            // time points.
            namespace t = velkaro::testing;
            t::StackTiff two;
            two.description = t::ome_description(2, 1, 1, "XYCZT", {16711935, -16711681});
            two.pages.push_back(t::page_of_values(80, 60, t::Samples::u16, t::nuclei_values(80, 60, 5)));
            two.pages.push_back(t::page_of_values(80, 60, t::Samples::u16, t::nuclei_values(80, 60, 6, 300, 2500)));
            t::write_file(in("two_channels.ome.tif").toStdString(), t::write_stack_tiff(two));
            t::StackTiff stack;
            stack.description = t::imagej_description(2, 3, 2);
            for (unsigned page = 0; page < 12; ++page)
                stack.pages.push_back(t::page_of_values(64, 48, t::Samples::u16, t::nuclei_values(64, 48, 10 + page)));
            t::write_file(in("hyperstack.tif").toStdString(), t::write_stack_tiff(stack));
            microscope_ = {in("two_channels.ome.tif"), in("hyperstack.tif"), in("micro16.tif")};
            images_.push_back(in("two_channels.ome.tif"));
            images_.push_back(in("hyperstack.tif"));
        }
        drops_ = images_;
        drops_.push_back(in("notes.txt"));
        bad_layout_ = dir_.filePath(QStringLiteral("out/bad.json"));
        QFile bad(bad_layout_);
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("[1, 2]");
    }

    // ------------------------------------------------------------------------- actions

    PanelWidget* some_panel() {
        const auto panels = panels_of(*app_);
        return panels[static_cast<std::size_t>(pick(static_cast<int>(panels.size())))];
    }
    template <typename W>
    W* control(const char* name) {
        W* w = app_->findChild<W*>(QString::fromUtf8(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    void act() {
        if (options_.all_actions) {
            const int j = pick(100);
            if (j < 9) return adjust_display();
            if (j < 14) return print_size();
            if (j < 17) return open_recent();
            if (j < 42) return newer_feature();
        }
        const int k = pick(100);
        if (k < 12) return load_by_button();
        if (k < 16) return panel_menu(QStringLiteral("Load image"));
        if (k < 22) return drop_file();
        if (k < 30) return crop();
        if (k < 33) return panel_menu(QStringLiteral("Pixel size\u2026"));
        if (k < 37) return swap();
        if (k < 52) return edit_field();
        if (k < 56) return grid();
        if (k < 60) return swatch();
        if (k < 65) return combo();
        if (k < 69) return check_button();
        if (k < 74) return drag_bar();
        if (k < 84) return undo_redo();
        if (k < 87) return layout_file();
        if (k < 92) return figure_file();
        if (k < 95) return export_figure();
        if (k < 98) return preview();
        return resize();
    }

    // The figure's words, the cells, marks and the panel's own picture settings.
    void newer_feature() {
        switch (pick(12)) {
            case 0: {
                say("Figure \u2192 Headers\u2026");
                QAction* a = menu_action(*app_, QStringLiteral("Headers"));
                EXPECT_TRUE(a);
                if (a && a->isEnabled()) a->trigger();
                return;
            }
            case 1: {
                const int k = pick(3);
                if (k == 0) return panel_menu(QStringLiteral("Add text\u2026"));
                PanelWidget* p = some_panel();
                const std::size_t i = static_cast<std::size_t>(p->panel_index());
                const Figure f = figure_now(*app_);
                if (i >= f.panels.size() || f.panels[i].texts.empty()) return panel_menu(QStringLiteral("Add text\u2026"), {}, p);
                const std::string entry = panel_text_entry(f.panels[i].texts[static_cast<std::size_t>(pick(static_cast<int>(f.panels[i].texts.size())))]);
                if (k == 1) return panel_menu(QStringLiteral("Edit text"), QString::fromStdString(entry) + QStringLiteral("\u2026"), p);
                return panel_menu(QStringLiteral("Remove text"), QString::fromStdString(entry), p);
            }
            case 2: {
                static const std::vector<const char*> names = {"letter_style_combo", "font_combo", "cell_shape_combo",
                                                               "scale_bar_panel_combo"};
                const char* name = one_of(names);
                QComboBox* c = control<QComboBox>(name);
                if (std::string(name) == "cell_shape_combo" && pick(2) == 0) {
                    static const std::vector<const char*> shapes = {"3:2", "1:3", "16:9", "0:1", "abc", "", "2 : 1", "100:1"};
                    const QString text = QString::fromUtf8(one_of(shapes));
                    say("type '" + text.toStdString() + "' into cell_shape_combo + Return");
                    type_into(c->lineEdit(), text);
                    return QTest::keyClick(c->lineEdit(), Qt::Key_Return);
                }
                const Qt::Key key = one_of(std::vector<Qt::Key>{Qt::Key_Down, Qt::Key_Up, Qt::Key_Home, Qt::Key_End});
                say(std::string("key ") + QKeySequence(key).toString().toStdString() + " on " + name);
                c->setFocus();
                return QTest::keyClick(c, key);
            }
            case 3: {
                static const std::vector<const char*> names = {"bold_letters_check", "cell_lines_check"};
                const char* name = one_of(names);
                QCheckBox* cb = control<QCheckBox>(name);
                say(std::string("click ") + name);
                if (cb->isEnabled() && cb->isVisible()) QTest::mouseClick(cb, Qt::LeftButton, {}, QPoint(4, cb->height() / 2));
                return;
            }
            case 4: {
                const char* name = pick(2) == 0 ? "cell_gap_entry" : "cell_margin_entry";
                static const std::vector<const char*> texts = {"0", "4", "10", "2pt", "1 mm", "abc", "", "500", "-3"};
                QLineEdit* e = control<QLineEdit>(name);
                const QString text = QString::fromUtf8(one_of(texts));
                const bool tab = pick(2) == 0;
                say("type '" + text.toStdString() + "' into " + name + (tab ? " + Tab" : " + Return"));
                if (e->isReadOnly() || !e->isVisible()) return;
                type_into(e, text);
                return QTest::keyClick(e, tab ? Qt::Key_Tab : Qt::Key_Return);
            }
            case 5:
                say("click scale_bar_swatch");
                return QTest::mouseClick(control<ColorSwatch>("scale_bar_swatch"), Qt::LeftButton);
            case 6: return select_cells();
            case 7: {
                const int k = pick(3);
                if (k == 0) return panel_menu(QStringLiteral("Merge cells"));
                if (k == 1) return panel_menu(QStringLiteral("Split cell"));
                return split_channels();
            }
            case 8:
            case 9: return mark();
            case 10:
                return panel_menu(QStringLiteral("Colour bar"),
                                  one_of(std::vector<QString>{QStringLiteral("None"), QStringLiteral("At the right edge"),
                                                              QStringLiteral("Along the bottom")}));
            default: return panel_menu(QStringLiteral("Enlarge without smoothing"));
        }
    }

    // A click on one canvas and a Shift+click on another, as a user selects cells to merge.
    void select_cells() {
        select_tool(MarkTool::select);
        PanelWidget* a = some_panel();
        PanelWidget* b = some_panel();
        say("select cells from panel " + std::to_string(a->panel_index()) + " to " + std::to_string(b->panel_index()));
        QWidget* va = canvas_of(a)->viewport();
        QWidget* vb = canvas_of(b)->viewport();
        QTest::mouseClick(va, Qt::LeftButton, {}, va->rect().center());
        QTest::mouseClick(vb, Qt::LeftButton, Qt::ShiftModifier, vb->rect().center());
    }

    void split_channels() {
        for (PanelWidget* p : panels_of(*app_))
            if (p->can_split_channels() && pick(2) == 0)
                return panel_menu(QStringLiteral("Split channels into panels"),
                                  pick(2) == 0 ? QStringLiteral("In their colours") : QStringLiteral("In grey"), p);
        // Several channels to split, loaded as a user would first.
        dialogs_->forced_paths = {one_of(microscope_)};
        load_by_button();
    }

    MarkBar* mark_bar() { return app_->findChild<MarkBar*>(); }
    void select_tool(MarkTool tool) {
        MarkBar* bar = mark_bar();
        EXPECT_TRUE(bar);
        if (!bar) return;
        QToolButton* b = bar->tool_button(tool);
        if (b && b->isVisible() && b->isEnabled() && !b->isChecked()) QTest::mouseClick(b, Qt::LeftButton);
    }

    // The Marks bar: a tool chosen, then a drag on a canvas (drawing, or choosing and moving
    // with the pointer tool), or the bar's Delete, colour, width and fill.
    void mark() {
        MarkBar* bar = mark_bar();
        EXPECT_TRUE(bar);
        if (!bar) return;
        const int k = pick(10);
        if (k < 6) {
            static const std::vector<MarkTool> tools = {MarkTool::select, MarkTool::arrow, MarkTool::double_arrow, MarkTool::line,
                                                        MarkTool::rect, MarkTool::ellipse, MarkTool::inset};
            const MarkTool tool = one_of(tools);
            select_tool(tool);
            PanelWidget* p = some_panel();
            QWidget* vp = canvas_of(p)->viewport();
            const auto at = [&] { return QPoint(pick(vp->width() + 20) - 10, pick(vp->height() + 20) - 10); };
            const QPoint from = at(), to = at();
            say("mark tool " + std::to_string(static_cast<int>(tool)) + ", drag on panel " + std::to_string(p->panel_index()) +
                " (" + std::to_string(from.x()) + "," + std::to_string(from.y()) + ")-(" + std::to_string(to.x()) + "," +
                std::to_string(to.y()) + ")");
            QTest::mousePress(vp, Qt::LeftButton, {}, from);
            QTest::mouseMove(vp, (from + to) / 2);
            QTest::mouseMove(vp, to);
            return QTest::mouseRelease(vp, Qt::LeftButton, {}, to);
        }
        if (k == 6) {
            say("Delete on the marks bar");
            if (QPushButton* d = button_in(bar, QStringLiteral("Delete")); d && d->isEnabled() && d->isVisible())
                QTest::mouseClick(d, Qt::LeftButton);
            return;
        }
        if (k == 7) {
            say("mark colour");
            return bar->choose_colour();
        }
        if (k == 8) {
            const QString text = QString::fromUtf8(one_of(std::vector<const char*>{"3", "1pt", "0", "wide", "", "40"}));
            say("type '" + text.toStdString() + "' into the mark width + Return");
            if (!bar->width_entry()->isEnabled() || !bar->width_entry()->isVisible()) return;
            type_into(bar->width_entry(), text);
            return QTest::keyClick(bar->width_entry(), Qt::Key_Return);
        }
        say("click Fill on the marks bar");
        if (bar->fill_box()->isEnabled() && bar->fill_box()->isVisible())
            QTest::mouseClick(bar->fill_box(), Qt::LeftButton, {}, QPoint(4, bar->fill_box()->height() / 2));
    }

    void load_by_button() {
        PanelWidget* p = some_panel();
        say("Load button of panel " + std::to_string(p->panel_index()));
        QTest::mouseClick(button_in(p, QStringLiteral("Load")), Qt::LeftButton);
    }

    // Opens the panel's right-click menu and picks an item (a submenu's item for swaps).
    void panel_menu(const QString& item, const QString& sub_item = {}, PanelWidget* on = nullptr) {
        PanelWidget* p = on != nullptr ? on : some_panel();
        say("right-click panel " + std::to_string(p->panel_index()) + ", " + item.toStdString() +
            (sub_item.isEmpty() ? "" : " " + sub_item.toStdString()));
        QWidget* vp = canvas_of(p)->viewport();
        QTest::mousePress(vp, Qt::RightButton, {}, QPoint(vp->width() / 2, vp->height() / 2));
        QTest::mouseRelease(vp, Qt::RightButton, {}, QPoint(vp->width() / 2, vp->height() / 2));
        QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->text() != item) continue;
            chosen = a;
            if (!sub_item.isEmpty() && a->menu()) {
                chosen = nullptr;
                for (QAction* s : a->menu()->actions())
                    if (s->text() == sub_item) chosen = s;
            }
        }
        menu->hide();
        const bool crop = item == QStringLiteral("Crop");
        std::unique_ptr<CropDriver> driver;
        if (crop) driver = std::make_unique<CropDriver>(this);
        if (chosen != nullptr && chosen->isEnabled()) chosen->trigger();
        if (menu) menu->deleteLater();
    }

    void swap() {
        const int n = static_cast<int>(panels_of(*app_).size());
        if (n < 2) return load_by_button();
        panel_menu(QStringLiteral("Swap with"), QString::fromStdString(_panel_label(pick(n))));
    }

    void drop_file() {
        PanelWidget* p = some_panel();
        const QString path = one_of(drops_);
        say("drop " + QFileInfo(path).fileName().toStdString() + " on panel " + std::to_string(p->panel_index()));
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        QWidget* vp = canvas_of(p)->viewport();
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &drop);
        flush_idle();
    }

    // Drives the modal crop dialog from inside its wait: a random selection, then OK, Cancel,
    // Reset and OK, or Escape.
    class CropDriver {
    public:
        explicit CropDriver(Monkey* m) : m_(m) {
            QObject::connect(&timer_, &QTimer::timeout, [this] {
                auto* d = qobject_cast<CropDialog*>(QApplication::activeModalWidget());
                if (!d || !d->isVisible()) return;
                timer_.stop();
                drive(*d);
            });
            timer_.start(5);
        }

    private:
        void drive(CropDialog& d) {
            QWidget* c = d.canvas();
            const auto at = [&] { return QPoint(m_->pick(c->width() + 40) - 20, m_->pick(c->height() + 40) - 20); };
            const QPoint from = at(), to = at();
            QTest::mousePress(c, Qt::LeftButton, {}, from);
            QTest::mouseMove(c, to);
            QTest::mouseRelease(c, Qt::LeftButton, {}, to);
            const int k = m_->pick(4);
            m_->log_.push_back("  crop dialog: (" + std::to_string(from.x()) + "," + std::to_string(from.y()) + ")-(" +
                               std::to_string(to.x()) + "," + std::to_string(to.y()) + ") " +
                               (k == 0 ? "OK" : k == 1 ? "Cancel" : k == 2 ? "Reset, OK" : "Escape"));
            if (k == 2) QTest::mouseClick(button_in(&d, QStringLiteral("Reset (full image)")), Qt::LeftButton);
            if (k == 0 || k == 2) QTest::mouseClick(button_in(&d, QStringLiteral("OK")), Qt::LeftButton);
            if (k == 1) QTest::mouseClick(button_in(&d, QStringLiteral("Cancel")), Qt::LeftButton);
            if (k == 3) QTest::keyClick(&d, Qt::Key_Escape);
        }
        Monkey* m_;
        QTimer timer_;
    };

    void crop() {
        if (pick(3) == 0) return panel_menu(QStringLiteral("Crop"));
        PanelWidget* p = some_panel();
        say("Crop button of panel " + std::to_string(p->panel_index()));
        QPushButton* b = button_in(p, QStringLiteral("Crop"));
        if (!b->isEnabled()) return;
        CropDriver driver(this);
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // Types into a field, then commits it (Return, Tab) or leaves it as typed.
    void type_into(QLineEdit* e, const QString& text) {
        // A user clicks into the field first: the window is active and the field has the focus
        // (a closed popup menu can leave no window active, and then no focus comes or goes).
        QApplication::setActiveWindow(e->window());
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClicks(e, text);
    }

    void edit_field() {
        struct Field {
            const char* name;
            std::vector<const char*> texts;
        };
        static const std::vector<Field> fields = {
            {"boundary_width_entry", {"1", "2", "5", "0", "250", " 7 ", "2.5", "abc", ""}},
            {"scale_bar_length_entry", {"50", "80", "12.5", "9999", "4", "abc", "", " 80 "}},
            {"scale_bar_height_entry", {"12", "1", "30", "x", ""}},
            {"scale_bar_label_entry", {"10 \u00b5m", "5 mm", "", "  x  ", "scale", "1 \u00b5m", "100 nm"}},
            {"export_dpi_entry", {"300", "600", "72", "abc", "0", "20000"}},
        };
        // At a print size: the letters and the label in points (the other fields turn to points
        // as well).
        static const std::vector<Field> point_fields = {
            {"letter_size_entry", {"8", "6", "4", "12.5", "0", "abc", "", "100", "101"}},
            {"label_size_entry", {"6", "5", "0.5", "x", "", " 7 "}},
        };
        const Field& f = options_.all_actions && pick(4) == 0 ? one_of(point_fields) : one_of(fields);
        if (!options_.dpi_edits && std::string(f.name) == "export_dpi_entry") return grid();
        QLineEdit* e = control<QLineEdit>(f.name);
        const QString text = QString::fromUtf8(one_of(f.texts));
        const int ending = pick(4);
        say(std::string("type '") + text.toStdString() + "' into " + f.name +
            (ending == 0 ? " + Return" : ending == 1 ? " + Tab" : ending == 2 ? " + focus elsewhere" : ""));
        if (e->isReadOnly() || !e->isVisible()) return;
        type_into(e, text);
        if (ending == 0) QTest::keyClick(e, Qt::Key_Return);
        if (ending == 1) QTest::keyClick(e, Qt::Key_Tab);
        if (ending == 2) control<QLineEdit>("cols_entry")->setFocus();
    }

    // Cols and Rows always end applied: a typed grid that is not applied is read by the export
    // (the figure keeps its panels in the typed grid) but is not yet part of the figure.
    void grid() {
        static const std::vector<const char*> texts = {"1", "2", "3", "4", " 3 ", "abc", "0", "-2", "3x", ""};
        const QString c = QString::fromUtf8(one_of(texts));
        const QString r = QString::fromUtf8(one_of(texts));
        const int how = pick(3);
        say("grid '" + c.toStdString() + "' x '" + r.toStdString() + "' " +
            (how == 0 ? "Update" : how == 1 ? "Return in Cols" : "Return in Rows"));
        type_into(control<QLineEdit>("cols_entry"), c);
        type_into(control<QLineEdit>("rows_entry"), r);
        if (how == 0) QTest::mouseClick(control<QPushButton>("update_button"), Qt::LeftButton);
        if (how == 1) QTest::keyClick(control<QLineEdit>("cols_entry"), Qt::Key_Return);
        if (how == 2) QTest::keyClick(control<QLineEdit>("rows_entry"), Qt::Key_Return);
    }

    void swatch() {
        static const std::vector<const char*> names = {"boundary_swatch", "background_swatch", "label_swatch"};
        const char* name = one_of(names);
        say(std::string("click ") + name);
        QTest::mouseClick(control<ColorSwatch>(name), Qt::LeftButton);
    }

    void combo() {
        static const std::vector<const char*> names = {"export_format_combo", "label_corner_combo",
                                                       "scale_bar_panel_combo", "scale_bar_corner_combo"};
        const char* name = one_of(names);
        QComboBox* c = control<QComboBox>(name);
        static const std::vector<Qt::Key> keys = {Qt::Key_Down, Qt::Key_Up, Qt::Key_Home, Qt::Key_End};
        const Qt::Key key = one_of(keys);
        say(std::string("key ") + QKeySequence(key).toString().toStdString() + " on " + name);
        c->setFocus();
        QTest::keyClick(c, key);
    }

    void check_button() {
        static const std::vector<const char*> names = {"labels_show_check", "scale_bar_show_check"};
        const char* name = one_of(names);
        QCheckBox* cb = control<QCheckBox>(name);
        const bool key = pick(2) == 0;
        say(std::string(key ? "space on " : "click ") + name);
        if (key) {
            cb->setFocus();
            QTest::keyClick(cb, Qt::Key_Space);
        } else {
            QTest::mouseClick(cb, Qt::LeftButton, {}, QPoint(4, cb->height() / 2));
        }
    }

    // Presses on the scale bar (when one is drawn), moves, releases.
    void drag_bar() {
        for (PanelWidget* p : panels_of(*app_)) {
            QGraphicsView* v = canvas_of(p);
            for (QGraphicsItem* it : v->scene()->items()) {
                if (!dynamic_cast<QGraphicsRectItem*>(it) || it->cursor().shape() != Qt::SizeAllCursor) continue;
                const QPoint from = v->mapFromScene(it->sceneBoundingRect().center());
                QWidget* vp = v->viewport();
                const QPoint to(pick(vp->width() + 60) - 30, pick(vp->height() + 60) - 30);
                say("drag the bar on panel " + std::to_string(p->panel_index()) + " to (" + std::to_string(to.x()) + "," +
                    std::to_string(to.y()) + ")");
                QTest::mousePress(vp, Qt::LeftButton, {}, from);
                QTest::mouseMove(vp, (from + to) / 2);
                QTest::mouseMove(vp, to);
                QTest::mouseRelease(vp, Qt::LeftButton, {}, to);
                return;
            }
        }
        say("no bar to drag");
    }

    void undo_redo() {
        const bool undo = pick(3) != 0;
        const int times = 1 + pick(3);
        say(std::string(undo ? "Undo" : "Redo") + " x" + std::to_string(times));
        QAction* a = menu_action(*app_, undo ? QStringLiteral("Undo") : QStringLiteral("Redo"));
        for (int i = 0; i < times; ++i) {
            if (a->isEnabled()) a->trigger();
            flush_idle();
        }
    }

    void layout_file() {
        const bool save = pick(2) == 0;
        say(save ? "Save layout…" : "Load layout…");
        QTest::mouseClick(control<QPushButton>(save ? "save_layout_button" : "load_layout_button"), Qt::LeftButton);
    }

    void figure_file() {
        const int k = pick(3);
        if (k == 2) {
            say("Open figure…");
            QAction* open = menu_action(*app_, QStringLiteral("Open figure"));
            open->trigger();
            flush_idle();
            // A figure opened in full starts a new history; its first figure is this one.
            QAction* undo = menu_action(*app_, QStringLiteral("Undo"));
            QAction* redo = menu_action(*app_, QStringLiteral("Redo"));
            if (!undo->isEnabled() && !redo->isEnabled()) first_ = figure_now(*app_);
            return;
        }
        say(k == 0 ? "Save figure" : "Save figure as…");
        menu_action(*app_, k == 0 ? QStringLiteral("Save figure") : QStringLiteral("Save figure as"))->trigger();
    }

    void export_figure() {
        say("Export figure…");
        QTest::mouseClick(control<QPushButton>("export_button"), Qt::LeftButton);
        // The window waits behind the export's progress dialog.
        EXPECT_TRUE(wait_until([&] { return !exporting(*app_); })) << "the export never ended";
    }

    void preview() {
        FigurePreviewWindow* p = preview_of(*app_);
        if (p && p->isVisible() && pick(2) == 0) {
            say("close the preview");
            p->close();
            return;
        }
        say("Preview…");
        QTest::mouseClick(control<QPushButton>("preview_button"), Qt::LeftButton);
    }

    // The display dialog of a panel: opened from the panel's menu, then used over several steps
    // while it stays open, as a user keeps it beside the window.
    void adjust_display() {
        for (PanelWidget* p : panels_of(*app_)) {
            DisplayDialog* d = p->display_dialog();
            if (d && d->isVisible()) return use_display_dialog(p, d);
        }
        // Mostly on a panel that has a picture, where the item is enabled.
        std::vector<PanelWidget*> with_picture;
        const Figure f = figure_now(*app_);
        for (PanelWidget* p : panels_of(*app_)) {
            const auto i = static_cast<std::size_t>(p->panel_index());
            if (i < f.panels.size() && f.panels[i].has_image()) with_picture.push_back(p);
        }
        if (with_picture.empty()) {
            // Microscope data to adjust, loaded as a user would first.
            dialogs_->forced_paths = {one_of(microscope_)};
            return load_by_button();
        }
        panel_menu(QStringLiteral("Adjust display\u2026"), {}, pick(6) == 0 ? nullptr : one_of(with_picture));
    }

    void use_display_dialog(PanelWidget* p, DisplayDialog* d) {
        const std::string on = " in the display dialog of panel " + std::to_string(p->panel_index());
        const auto type = [&](QAbstractSpinBox* box, const char* text) {
            say(std::string("type '") + text + "' into " + box->objectName().toStdString() + on);
            box->setFocus();
            box->selectAll();
            QTest::keyClick(box, Qt::Key_Backspace);
            QTest::keyClicks(box, QString::fromUtf8(text));
            QTest::keyClick(box, Qt::Key_Return);
        };
        switch (pick(11)) {
            case 9: {
                const char* name = one_of(std::vector<const char*>{"DAPI", "", "GFP 488", "  x  "});
                say(std::string("name the channel '") + name + "'" + on);
                QLineEdit* e = d->name_field();
                if (!e->isEnabled() || !e->isVisible()) return;
                e->setFocus();
                e->selectAll();
                QTest::keyClick(e, Qt::Key_Backspace);
                QTest::keyClicks(e, QString::fromUtf8(name));
                return QTest::keyClick(e, Qt::Key_Return);
            }
            case 0: return type(d->start_field(), one_of(std::vector<const char*>{"0", "100", "2500", "-5", "abc", "1e9"}));
            case 1: return type(d->end_field(), one_of(std::vector<const char*>{"255", "4095", "300", "0", "65535", ""}));
            case 2: return type(d->gamma_field(), one_of(std::vector<const char*>{"0.5", "1", "2.2", "10", "0.05"}));
            case 3:
                say("click Invert" + on);
                return QTest::mouseClick(d->invert_box(), Qt::LeftButton, {}, QPoint(4, d->invert_box()->height() / 2));
            case 4: {
                const Qt::Key key = pick(2) == 0 ? Qt::Key_Down : Qt::Key_Up;
                say(std::string("key ") + (key == Qt::Key_Down ? "Down" : "Up") + " on the table" + on);
                d->lut_box()->setFocus();
                return QTest::keyClick(d->lut_box(), key);
            }
            case 5: {
                QListWidget* list = d->channel_list();
                if (list->count() == 0) return;
                QListWidgetItem* item = list->item(pick(list->count()));
                say("tick or untick channel '" + item->text().toStdString() + "'" + on);
                return item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
            }
            case 6: {
                const QString name = one_of(std::vector<QString>{QStringLiteral("Auto"), QStringLiteral("Min/Max"),
                                                                  QStringLiteral("Full range")});
                say("click " + name.toStdString() + on);
                if (QPushButton* b = button_in(d, name); b && b->isEnabled()) QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
            case 7: {
                QSpinBox* box = pick(2) == 0 ? d->z_field() : d->t_field();
                const Qt::Key key = pick(2) == 0 ? Qt::Key_Up : Qt::Key_Down;
                say(std::string("key ") + (key == Qt::Key_Up ? "Up" : "Down") + " on " +
                    (box == d->z_field() ? "Z" : "T") + on);
                if (!box->isEnabled() || !box->isVisible()) return;
                box->setFocus();
                return QTest::keyClick(box, key);
            }
            case 8: {
                // The end handle of the histogram, dragged and released.
                HistogramView* view = d->histogram_view();
                const QRect plot = view->plot_rect();
                const QPoint from(plot.right() - pick(plot.width() / 2 + 1), plot.center().y());
                const QPoint to(plot.left() + pick(plot.width() + 1), plot.center().y());
                say("drag in the histogram from " + std::to_string(from.x()) + " to " + std::to_string(to.x()) + on);
                QTest::mousePress(view, Qt::LeftButton, {}, from);
                QTest::mouseMove(view, (from + to) / 2);
                QTest::mouseMove(view, to);
                return QTest::mouseRelease(view, Qt::LeftButton, {}, to);
            }
            default: {
                const bool escape = pick(2) == 0;
                say(std::string(escape ? "Escape" : "Close") + on);
                if (escape) return QTest::keyClick(d, Qt::Key_Escape);
                QDialogButtonBox* box = d->findChild<QDialogButtonBox*>();
                return QTest::mouseClick(box->button(QDialogButtonBox::Close), Qt::LeftButton);
            }
        }
    }

    // The figure's width in print: the list's entries, or a width typed.
    void print_size() {
        QComboBox* c = control<QComboBox>("print_size_combo");
        if (pick(2) == 0) {
            const Qt::Key key = one_of(std::vector<Qt::Key>{Qt::Key_Down, Qt::Key_Up, Qt::Key_Home});
            say(std::string("key ") + QKeySequence(key).toString().toStdString() + " on the print size");
            c->setFocus();
            return QTest::keyClick(c, key);
        }
        static const std::vector<const char*> texts = {"40", "60 mm", "3 in", "89", "Natural size", "abc", "700", "", "2 cm"};
        const QString text = QString::fromUtf8(one_of(texts));
        const bool tab = pick(2) == 0;
        say("type '" + text.toStdString() + "' into the print size" + (tab ? " + Tab" : " + Return"));
        type_into(c->lineEdit(), text);
        QTest::keyClick(c->lineEdit(), tab ? Qt::Key_Tab : Qt::Key_Return);
    }

    // File → Open Recent: one of the figures saved or opened before, or Clear list.
    void open_recent() {
        QAction* recent = menu_action(*app_, QStringLiteral("Open &Recent"));
        EXPECT_TRUE(recent && recent->menu());
        if (!recent || !recent->menu()) return;
        Q_EMIT recent->menu()->aboutToShow();
        std::vector<QAction*> items;
        for (QAction* a : recent->menu()->actions())
            if (!a->isSeparator() && a->isEnabled()) items.push_back(a);
        if (items.empty()) return say("Open Recent: nothing to choose");
        QAction* chosen = one_of(items);
        say("Open Recent: " + chosen->text().toStdString());
        chosen->trigger();
        flush_idle();
        // A figure opened in full starts a new history; its first figure is this one.
        QAction* undo = menu_action(*app_, QStringLiteral("Undo"));
        QAction* redo = menu_action(*app_, QStringLiteral("Redo"));
        if (!undo->isEnabled() && !redo->isEnabled()) first_ = figure_now(*app_);
    }

    void resize() {
        const QSize s(600 + pick(600), 500 + pick(500));
        say("resize to " + std::to_string(s.width()) + "x" + std::to_string(s.height()));
        app_->resize(s);
    }

    // ------------------------------------------------------------------------- checks

    void check_cheap() {
        const Figure f = figure_now(*app_);
        EXPECT_EQ(panel_count(f), panels_of(*app_).size());
        EXPECT_EQ(static_cast<int>(panel_count(f)), grid_cells(f));
        EXPECT_FALSE(QApplication::activeModalWidget()) << "a dialog was left open";
    }

    // Redo everything (the last figure), undo everything (the first), redo everything again,
    // then undo back to where the monkey was.
    void check_history() {
        say("check: undo everything, redo everything");
        QAction* undo = menu_action(*app_, QStringLiteral("Undo"));
        QAction* redo = menu_action(*app_, QStringLiteral("Redo"));
        const auto repeat = [](QAction* a) {
            int n = 0;
            while (a->isEnabled() && n < 500) {
                a->trigger();
                flush_idle();
                ++n;
            }
            return n;
        };
        // A field left as typed is committed first, as leaving it does: a pending edit that Redo
        // counted first would be a new step, which ends the redo history.
        control<QPushButton>("preview_button")->setFocus();
        flush_idle();
        const Figure now = figure_now(*app_);
        const int ahead = repeat(redo);
        const Figure last = figure_now(*app_);
        const int undone = repeat(undo);
        EXPECT_TRUE(same(figure_now(*app_), first_))
            << "undoing " << undone << " steps: " << difference(first_, figure_now(*app_));
        const int redone = repeat(redo);
        EXPECT_EQ(redone, undone);
        EXPECT_TRUE(same(figure_now(*app_), last))
            << "redoing " << redone << " steps: " << difference(last, figure_now(*app_));
        for (int i = 0; i < ahead; ++i) {
            undo->trigger();
            flush_idle();
        }
        EXPECT_TRUE(same(figure_now(*app_), now))
            << "undoing the " << ahead << " steps that were undone before: " << difference(now, figure_now(*app_));
    }

    // The export, the preview, the figure file opened again and the renderer agree.
    void check_outputs() {
        ++checks_;
        say("check: export, preview, figure file, renderer");
        const QString tag = QString::number(checks_);
        const QString out = dir_.filePath(QStringLiteral("out/check%1.png").arg(tag));
        dialogs_->forced_paths = {out};
        QTest::mouseClick(control<QPushButton>("export_button"), Qt::LeftButton);
        ASSERT_TRUE(wait_until([&] { return !exporting(*app_); })) << "the export never ended";
        dialogs_->forced_paths.clear();
        const std::optional<RgbImage> exported = decoded(out);
        if (!exported && QFile::exists(out)) return say("  the export is too large to compare");
        // Without a file, the reason the export gave (nothing to export, a bar that does not fit).
        const std::string reason = exported ? std::string() : dialogs_->last_text.toStdString();
        if (!exported) {
            EXPECT_FALSE(reason.empty()) << "no file and no reason";
        }

        // The preview window shows the same figure (up to its largest edge), or the same reason.
        QTest::mouseClick(control<QPushButton>("preview_button"), Qt::LeftButton);
        FigurePreviewWindow* p = preview_of(*app_);
        ASSERT_TRUE(p);
        p->hide();
        p->show();
        ASSERT_TRUE(wait_until([&] { return p->is_current(); })) << "the preview never caught up";
        flush_idle();
        if (exported) {
            // Drawn at the window's size from the export's plan; the figure itself when it fits.
            const std::optional<RgbImage> shown = rgb_of(p->shown_image());
            ASSERT_TRUE(shown) << p->message().toStdString();
            const QSize room = p->compose_size();
            if (exported->width() <= room.width() && exported->height() <= room.height()) {
                EXPECT_TRUE(*shown == *exported) << "the preview differs from the export";
            } else {
                EXPECT_TRUE(*shown == drawn_to_fit(*app_, room)) << "the preview differs from the export's plan";
            }
        } else {
            EXPECT_TRUE(p->shown_image().isNull());
            const std::string shown = p->message().toStdString();
            const bool nothing = reason == "Add at least one image to a panel to export.";
            EXPECT_TRUE(nothing ? shown == "Add at least one image to a panel to see the figure." : shown == reason)
                << "the preview says: " << shown << "\nthe export said: " << reason;
        }
        if (pick(2) == 0) p->close();

        // The figure file, written and read back.
        const QString file = dir_.filePath(QStringLiteral("out/check%1.velkaro").arg(tag));
        dialogs_->forced_paths = {file};
        menu_action(*app_, QStringLiteral("Save figure as"))->trigger();
        dialogs_->forced_paths.clear();
        ASSERT_TRUE(QFile::exists(file));
        dialogs_->figures.push_back(file);
        std::string why;
        const auto read = load_figure_file(QFile::encodeName(file).toStdString(), &why);
        ASSERT_TRUE(read) << why;
        EXPECT_TRUE(read->problems.empty());
        QFile written(file);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll().toStdString(),
                  figure_document_text(read->doc, QFile::encodeName(file).toStdString()))
            << "the figure file does not read back to the same text";

        // velkaro-render of that file.
        const QString cli_out = dir_.filePath(QStringLiteral("out/cli%1.png").arg(tag));
        QProcess render;
        render.start(QStringLiteral(VELKARO_RENDER_EXE), {QStringLiteral("--figure"), file, QStringLiteral("-o"), cli_out});
        ASSERT_TRUE(render.waitForFinished(60000));
        const std::string cli_error = render.readAllStandardError().toStdString();
        EXPECT_EQ(render.exitCode() == 0, exported.has_value()) << cli_error;
        if (!exported) {
            EXPECT_NE(cli_error.find(reason), std::string::npos) << cli_error << "\nthe export said: " << reason;
        }
        const std::optional<RgbImage> rendered = decoded(cli_out);
        EXPECT_EQ(rendered.has_value(), exported.has_value());
        if (rendered && exported) {
            EXPECT_TRUE(*rendered == *exported) << "velkaro-render differs from the export";
        }
        if (options_.all_actions && exported) check_vector_export(file, tag);

        // The file opened in a second window, exported from there.
        auto other_dialogs = std::make_shared<MonkeyDialogs>(&rng_);
        QTemporaryDir other_home;
        {
            VelkaroApp other(config_for_home(other_home.path(), false), other_dialogs);
            other.show();
            flush_idle();
            other_dialogs->forced_paths = {file};
            menu_action(other, QStringLiteral("Open figure"))->trigger();
            flush_idle();
            EXPECT_EQ(other_dialogs->errors, 0) << other_dialogs->last_text.toStdString();
            other_dialogs->errors = 0;
            // Saved again from there, the figure file is the same text: nothing was lost or
            // changed on the way through.
            const QString resaved = dir_.filePath(QStringLiteral("out/resaved%1.velkaro").arg(tag));
            other_dialogs->forced_paths = {resaved};
            menu_action(other, QStringLiteral("Save figure as"))->trigger();
            other_dialogs->forced_paths.clear();
            QFile first_file(file), second_file(resaved);
            EXPECT_TRUE(first_file.open(QIODevice::ReadOnly) && second_file.open(QIODevice::ReadOnly));
            // The window's own size and place aside.
            const auto figure_text = [](QFile& f) {
                QString text = QString::fromUtf8(f.readAll());
                text.remove(QRegularExpression(QStringLiteral("\"window_geometry\": \"[^\"]*\",")));
                return text.toStdString();
            };
            EXPECT_EQ(figure_text(first_file), figure_text(second_file)) << "the figure saved again after opening it differs";
            const QString again = dir_.filePath(QStringLiteral("out/reopened%1.png").arg(tag));
            other_dialogs->forced_paths = {again};
            QTest::mouseClick(other.findChild<QPushButton*>(QStringLiteral("export_button")), Qt::LeftButton);
            EXPECT_TRUE(wait_until([&] { return !exporting(other); })) << "the export never ended";
            other_dialogs->forced_paths.clear();
            const std::optional<RgbImage> reopened = decoded(again);
            EXPECT_EQ(reopened.has_value(), exported.has_value());
            if (!exported) {
                EXPECT_EQ(other_dialogs->last_text.toStdString(), reason);
            }
            if (reopened && exported) {
                EXPECT_TRUE(*reopened == *exported) << "the reopened figure exports differently";
            }
            other.close();
        }
        flush_idle();
    }

    // A PDF or an SVG of the figure from the window: the same bytes as velkaro-render writes
    // from the figure file.
    void check_vector_export(const QString& figure_file, const QString& tag) {
        const QString suffix = pick(2) == 0 ? QStringLiteral("pdf") : QStringLiteral("svg");
        const QString out = dir_.filePath(QStringLiteral("out/check%1.%2").arg(tag, suffix));
        dialogs_->forced_paths = {out};
        QTest::mouseClick(control<QPushButton>("export_button"), Qt::LeftButton);
        ASSERT_TRUE(wait_until([&] { return !exporting(*app_); })) << "the export never ended";
        dialogs_->forced_paths.clear();
        QFile written(out);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << suffix.toStdString() << ": " << dialogs_->last_text.toStdString();
        const QByteArray bytes = written.readAll();
        const QString cli_out = dir_.filePath(QStringLiteral("out/cli%1.%2").arg(tag, suffix));
        QProcess render;
        render.start(QStringLiteral(VELKARO_RENDER_EXE), {QStringLiteral("--figure"), figure_file, QStringLiteral("-o"), cli_out});
        ASSERT_TRUE(render.waitForFinished(60000));
        EXPECT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
        QFile rendered(cli_out);
        ASSERT_TRUE(rendered.open(QIODevice::ReadOnly));
        EXPECT_TRUE(rendered.readAll() == bytes) << "velkaro-render's " << suffix.toStdString() << " differs from the export";
    }

    unsigned seed_;
    MonkeyOptions options_;
    std::mt19937 rng_;
    QTemporaryDir dir_;
    std::vector<QString> images_, drops_, microscope_;
    QString bad_layout_;
    std::shared_ptr<MonkeyDialogs> dialogs_;
    std::unique_ptr<VelkaroApp> app_;
    Figure first_;
    std::vector<std::string> log_;
    int step_ = 0;
    int checks_ = 0;
    int failures_before_ = failures_so_far();
    // VELKARO_MONKEY_VERBOSE: the steps and the Undo item after each, also when all is well.
    bool verbose_ = std::getenv("VELKARO_MONKEY_VERBOSE") != nullptr;
};

int env_int(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

// Seeds kept for faults found before the monkey used the display dialog, microscope data,
// print sizes, PDF, SVG and Open Recent: they run the actions they ran then, step for step.
// 1024: a label with blanks around it came back trimmed from the figure file;
// 1048: the preview kept showing a composition it had dropped as out of date;
// 1026: a DPI edit was no undo step of its own;
// 2005: a field typed into while no window was active never lost its focus, so its text stayed
//       out of the figure (the monkey now makes the window active, as a click into it does).
MonkeyOptions options_for(unsigned seed) {
    MonkeyOptions o;
    o.all_actions = seed != 1024 && seed != 1048 && seed != 1026 && seed != 2005;
    return o;
}

class MonkeySeeds : public ::testing::TestWithParam<unsigned> {};

TEST_P(MonkeySeeds, KeepsTheFigureConsistent) { Monkey(GetParam(), options_for(GetParam())).run(); }

INSTANTIATE_TEST_SUITE_P(Monkey, MonkeySeeds, ::testing::Values(1u, 2u, 3u, 4u, 5u, 1024u, 1048u, 2005u));

TEST(MonkeyFixedSeeds, DpiEditIsAnUndoStep) {
    MonkeyOptions o = options_for(1026);
    o.steps = 60;
    Monkey(1026, o).run();
}

// The long run (ctest's monkey_long_run, with CI's sanitizers): VELKARO_MONKEY_SEEDS seeds from
// VELKARO_MONKEY_FIRST, VELKARO_MONKEY_STEPS each; skipped without VELKARO_MONKEY_SEEDS.
TEST(MonkeyLongRun, DISABLED_ManySeeds) {
    const int seeds = env_int("VELKARO_MONKEY_SEEDS", 0);
    if (seeds <= 0) GTEST_SKIP() << "set VELKARO_MONKEY_SEEDS to run";
    const int first = env_int("VELKARO_MONKEY_FIRST", 1000);
    MonkeyOptions o;
    o.steps = env_int("VELKARO_MONKEY_STEPS", 60);
    for (int s = first; s < first + seeds; ++s) Monkey(static_cast<unsigned>(s), o).run();
}

}  // namespace
}  // namespace velkaro::test
