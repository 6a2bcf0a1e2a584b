// Window geometry, settings documents and the toolbar repair passes in the running window.
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMoveEvent>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "app/app_fixture.h"
#include "velkaro/app/toolbar/toolbar_values.h"
#include "velkaro/figure/compositor.h"
#include "velkaro/image/codec.h"
#include "velkaro/files/geometry.h"
#include "velkaro/files/settings_document.h"

namespace velkaro::test {
namespace {

// Also answers save dialogs, and records what they were asked with.
class PersistDialogs : public FakeDialogs {
  public:
    std::deque<QString> save_answers;
    QString last_suffix;

    std::optional<QString> save_file(QWidget* parent, const QString& title,
                                     const FileFilters& filters, const QString& initial_dir,
                                     const QString& initial_file,
                                     const QString& default_suffix) override {
        FakeDialogs::save_file(parent, title, filters, initial_dir, initial_file, default_suffix);
        last_filters = filters;
        last_suffix = default_suffix;
        if (save_answers.empty()) return std::nullopt;
        const QString v = save_answers.front();
        save_answers.pop_front();
        if (v.isNull()) return std::nullopt;
        return v;
    }

    std::vector<Call> errors() const {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.kind == "error") out.push_back(c);
        return out;
    }
};

std::string slurp(const QString& path) {
    std::ifstream in(QFile::encodeName(path).toStdString(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit(const QString& path, const std::string& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    std::ofstream(QFile::encodeName(path).toStdString(), std::ios::binary) << bytes;
}

// Every setting the window shows, as one comparable text: the figure's settings, the Cols and
// Rows values, widget texts, drop-down texts and swatch fills.
std::string toolbar_picture(VelkaroApp& a) {
    std::ostringstream s;
    Toolbar* t = a.toolbar();
    const FigureSettings& f = settings_of(a);
    auto widget = [&](QWidget* w) {
        if (auto* e = qobject_cast<QLineEdit*>(w)) s << "|" << e->text().toStdString();
        if (auto* c = qobject_cast<QComboBox*>(w)) s << "|" << c->currentText().toStdString();
        if (auto* b = qobject_cast<QCheckBox*>(w)) s << "|" << b->isChecked();
        s << "\n";
    };
    s << "cols=" << t->cols_var()->text().toStdString();
    widget(t->cols_entry());
    s << "rows=" << t->rows_var()->text().toStdString();
    widget(t->rows_entry());
    s << "grid=" << f.cols << "x" << f.rows << "\n";
    s << "boundary_width=" << f.boundary_width.text;
    widget(t->boundary_width_entry());
    s << "format=" << f.export_format;
    widget(t->export_format_combo());
    s << "labels=" << f.labels_visible;
    widget(t->labels_show_check());
    s << "label_corner=" << corner_label(f.label_corner);
    widget(t->label_corner_combo());
    s << "scale_bar=" << f.scale_bar_enabled;
    widget(t->scale_bar_show_check());
    s << "panel=" << f.scale_bar_panel;
    widget(t->scale_bar_panel_combo());
    s << "length=" << f.scale_bar_length.text;
    widget(t->scale_bar_length_entry());
    s << "height=" << f.scale_bar_height.text;
    widget(t->scale_bar_height_entry());
    s << "label=" << f.scale_bar_label;
    widget(t->scale_bar_label_entry());
    s << "bar_corner=" << corner_label(f.scale_bar_corner);
    widget(t->scale_bar_corner_combo());
    s << "dpi=" << f.export_dpi.text;
    widget(t->export_dpi_entry());
    s << "boundary=" << f.boundary_color.text << " " << t->boundary_swatch()->fill().name().toStdString() << "\n";
    s << "background=" << f.background_color.text << " " << t->background_swatch()->fill().name().toStdString()
      << "\n";
    s << "label_color=" << f.label_color.text << " " << t->label_swatch()->fill().name().toStdString() << "\n";
    s << "panels=" << panel_count(a) << "\n";
    return s.str();
}

// The start-up pass is left to its own timer: these tests are about what start-up does.
class PersistTest : public WindowTest<PersistDialogs> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        home = dir.path();
        start();
    }

    // A new window on the same home folder, as a new run of the program would make it; the
    // same dialogs answer.
    void start() { open_window(false); }
    AppConfig window_config() const override {
        AppConfig config = config_for_home(home, false);
        // A screen large enough for the geometries these tests store.
        config.screen_area = screen;
        return config;
    }

    QString config_file() const { return app->config().config_file; }
    QString geom_file() const { return app->config().window_geom_file; }

    // No pending snapshot and no geometry file: nothing writes the file behind the test's back.
    void quiet() {
        if (app->persistence()->_geom_snap_after_id()) app->persistence()->_geom_snap_after_id()->stop();
        QFile::remove(geom_file());
    }

    // Lets the timers of the start-up and of restores (up to 500 ms) run.
    static void settle(int ms = 650) {
        QTest::qWait(ms);
        flush_idle();
    }

    QString home;
    QRect screen{0, 0, 1920, 1080};
};

// ---------------------------------------------------------------- geometry strings

TEST_F(PersistTest, GeometryStringRoundTripIsStable) {
    for (const char* g : {"900x650+40+60", "700x560+0+0"}) {
        ASSERT_TRUE(apply_geometry_string(app.get(), g)) << g;
        flush_idle();
        EXPECT_EQ(current_geometry_string(app.get()).toStdString(), g);
    }
    // Left of and above the desktop's origin: still offsets from the left and top edges, which
    // the sign "+" says ("-5" would count from the right edge). The platform may pull the
    // window in a little.
    ASSERT_TRUE(apply_geometry_string(app.get(), "800x600+-5+-7"));
    flush_idle();
    const QPoint p = app->pos();
    ASSERT_LT(p.x(), 0);
    EXPECT_EQ(current_geometry_string(app.get()),
              QStringLiteral("800x600+%1+%2").arg(p.x()).arg(p.y()));
    // A position counted from the far edges of the screen's usable area.
    const QRect avail = app->screen()->availableGeometry();
    ASSERT_TRUE(apply_geometry_string(app.get(), "700x560-10-20"));
    flush_idle();
    EXPECT_EQ(app->frameGeometry().right() + 1, avail.x() + avail.width() - 10);
    EXPECT_EQ(app->frameGeometry().bottom() + 1, avail.y() + avail.height() - 20);

    // Strings that are not an exact geometry are refused and change nothing.
    const QString before = current_geometry_string(app.get());
    for (const char* g : {"1200x800junk", "abc", "", "0x0+1+1", "1200x800+1"}) {
        EXPECT_FALSE(apply_geometry_string(app.get(), g)) << g;
    }
    EXPECT_EQ(current_geometry_string(app.get()), before);
}

TEST_F(PersistTest, PersistedGeometryIsBroughtOntoTheScreen) {
    // A geometry recorded on a larger screen, or on one that is gone, on a 1366 x 768 screen.
    // Sizes and positions are of the window's client area; its frame must lie on the screen.
    screen = QRect(0, 0, 1366, 768);
    struct Case {
        const char* file;
        // Expected with the frame's extra width and height d.
        std::function<QRect(QSize d)> expected;
    };
    const Case cases[] = {
        {"1600x1200+40+60", [](QSize d) { return QRect(0, 0, 1366 - d.width(), 768 - d.height()); }},
        {"700x500+3000+2000",
         [](QSize d) { return QRect(1366 - 700 - d.width(), 768 - 500 - d.height(), 700, 500); }},
        {"700x500+-300+10", [](QSize) { return QRect(0, 10, 700, 500); }},
        {"700x500+100+50", [](QSize) { return QRect(100, 50, 700, 500); }},  // fits: as it was
    };
    for (const Case& c : cases) {
        spit(geom_file(), c.file);
        start();
        settle();
        const QSize d = app->frameGeometry().size() - app->size();
        EXPECT_EQ(QRect(app->pos(), app->size()), c.expected(d)) << c.file;
        EXPECT_TRUE(screen.contains(app->frameGeometry())) << c.file;
    }
}

TEST_F(PersistTest, StartUpAppliesTheGeometryFile) {
    struct Case {
        std::string file;
        QSize size;
        std::optional<QPoint> pos;
        QString recorded;
    };
    const Case cases[] = {
        {"\n\n  1000x700+40+60  \nmore\n", {1000, 700}, QPoint(40, 60), "1000x700+40+60"},
        {"1000X700+40+60\r\n", {1000, 700}, QPoint(40, 60), "1000X700+40+60"},
        // Below the minimum size: the window keeps its minimum.
        {"300x200+10+10\n", {600, 500}, QPoint(10, 10), "300x200+10+10"},
    };
    for (const Case& c : cases) {
        spit(geom_file(), c.file);
        start();
        EXPECT_EQ(app->persistence()->_startup_geometry().has_value(), true) << c.file;
        EXPECT_EQ(app->size(), c.size) << c.file;
        if (c.pos) {
            EXPECT_EQ(app->pos(), *c.pos) << c.file;
        }
        // The applied string, unless a snapshot already recorded what the window reports.
        ASSERT_TRUE(app->persistence()->_geometry_user_placed()) << c.file;
        EXPECT_TRUE(*app->persistence()->_geometry_user_placed() == c.recorded ||
                    *app->persistence()->_geometry_user_placed() == current_geometry_string(app.get()))
            << c.file << app->persistence()->_geometry_user_placed()->toStdString();
    }

    // Valid but unusable: the window starts at the default size and the grid sizes it; the
    // first snapshot replaces the file with what the window really is.
    spit(geom_file(), "1200x800junk\n");
    start();
    EXPECT_NE(app->size(), QSize(1200, 800));
    settle(200);
    EXPECT_EQ(slurp(geom_file()), current_geometry_string(app.get()).toStdString() + "\n");
}

TEST_F(PersistTest, ChangesEndInOneDebouncedSnapshot) {
    settle();
    QFile::remove(geom_file());
    // Any widget inside the window counts, not only the window itself.
    QMoveEvent move(QPoint(1, 1), QPoint(0, 0));
    QCoreApplication::sendEvent(app->toolbar()->cols_entry(), &move);
    ASSERT_TRUE(app->persistence()->_geom_snap_after_id());
    EXPECT_TRUE(app->persistence()->_geom_snap_after_id()->isActive());
    app->resize(950, 720);
    app->resize(960, 730);
    // Nothing is written before the loop runs the timer.
    EXPECT_FALSE(QFileInfo::exists(geom_file()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app->persistence()->_geom_snap_after_id()->isActive(); }, 3000));
    const QString now = current_geometry_string(app.get());
    EXPECT_TRUE(now.startsWith("960x730")) << now.toStdString();
    EXPECT_EQ(slurp(geom_file()), now.toStdString() + "\n");
    EXPECT_EQ(app->persistence()->_geometry_user_placed(), now);
}

// ---------------------------------------------------------------- settings documents

TEST_F(PersistTest, EmptyDocumentGivesEveryInitialValue) {
    settle();
    const std::string initial = toolbar_picture(*app);
    quiet();
    ASSERT_TRUE(app->layouts()->_load_settings_from_file([&] {
        const QString p = dir.filePath("odd.json");
        spit(p, R"({"cols": 3, "rows": 1, "boundary_color": "#ff0000", "boundary_width": "5",
                   "background_color": "#00ff00", "labels_visible": false,
                   "label_color": "#0000ff", "label_corner": "Top-right",
                   "scale_bar_enabled": true, "scale_bar_panel": "C",
                   "scale_bar_length": 80, "scale_bar_height": "4", "scale_bar_label": "1 mm",
                   "scale_bar_corner": "Top-left", "export_format": "tif"})");
        return p;
    }()));
    flush_idle();
    ASSERT_NE(toolbar_picture(*app), initial);

    app->grid()->set_chrome_for_test(100);
    apply_geometry_string(app.get(), "1000x800+20+20");
    quiet();
    app->layouts()->_apply_settings_dict(Value::object());
    flush_idle();
    EXPECT_EQ(toolbar_picture(*app), initial);
    LayoutSettings got = app->layouts()->_get_settings_dict();
    got.window_geometry = Value();
    EXPECT_EQ(got, LayoutSettings{});
    // Without a saved geometry the window is sized for the grid and keeps its position.
    EXPECT_EQ(app->size(), test::window_for_grid(*app, 2, 2, 100, screen));
    EXPECT_EQ(app->pos(), QPoint(20, 20));
}

TEST_F(PersistTest, LoadLayoutReplacesSettingsAndEmptiesPanels) {
    settle();
    panel_of(*app, 0)->_set_image_from_path(write_png("a.png", 60, 40));
    panel_of(*app, 3)->_set_image_from_path(write_png("d.png", 60, 40));
    drag_scale_bar_to(*app, 0.25, 0.75);
    const QString layout = dir.filePath("same grid.json");
    spit(layout, R"({"window_geometry": "700x560+5+5", "cols": "2", "rows": 2,
                     "labels_visible": " Off ", "scale_bar_panel": "b", "scale_bar_length": 80.5,
                     "boundary_color": "red", "label_color": "#abc", "export_format": "jpg",
                     "scale_bar_corner": "bottom-left", "label_corner": " Top-right "})");

    // The geometry file follows the window and wins over the document's geometry.
    spit(geom_file(), "1000x720+30+40\n");
    dialogs->open_answers = {layout};
    app->layouts()->_load_layout_from_file();
    flush_idle();
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(dialogs->calls[0].kind, "open");
    EXPECT_EQ(dialogs->calls[0].title, "Load layout");
    EXPECT_EQ(dialogs->last_filters, (FileFilters{{"JSON", "*.json"}, {"All files", "*.*"}}));

    ASSERT_EQ(panel_count(*app), 4u);
    for (PanelWidget* p : app->grid()->panels()) EXPECT_FALSE(p->content().image);
    EXPECT_EQ(figure_of(*app).scale_bar_pos_frac, std::make_pair(0.25, 0.75));
    EXPECT_EQ(app->size(), QSize(1000, 720));
    EXPECT_EQ(app->pos(), QPoint(30, 40));
    EXPECT_EQ(app->persistence()->_geometry_user_placed(), QString("1000x720+30+40"));

    EXPECT_FALSE(app->toolbar()->panel_labels_shown());
    EXPECT_EQ(settings_of(*app).scale_bar_panel, 0);
    EXPECT_EQ(app->toolbar()->scale_bar_panel_combo()->currentText(), "A");
    EXPECT_EQ(settings_of(*app).scale_bar_length.text, "80.5");
    EXPECT_EQ(settings_of(*app).scale_bar_length.value, 50);
    EXPECT_EQ(settings_of(*app).boundary_color.text, "#000000");
    EXPECT_EQ(settings_of(*app).label_color.text, "#abc");
    EXPECT_EQ(app->toolbar()->label_swatch()->fill(), QColor("#aabbcc"));
    EXPECT_EQ(settings_of(*app).export_format, "JPEG");
    EXPECT_EQ(app->toolbar()->export_format_combo()->currentText(), "JPEG");
    EXPECT_EQ(settings_of(*app).scale_bar_corner, Corner::BottomRight);
    EXPECT_EQ(settings_of(*app).label_corner, Corner::TopRight);
    EXPECT_EQ(app->toolbar()->label_corner_combo()->currentText(), "Top-right");
    settle();
    EXPECT_EQ(app->size(), QSize(1000, 720));

    // Without a geometry file the document's geometry is applied, without a grid resize.
    quiet();
    spit(layout, R"({"window_geometry": " 700x560+5+6 ", "cols": 4, "rows": 3})");
    dialogs->open_answers = {layout};
    app->layouts()->_load_layout_from_file();
    flush_idle();
    EXPECT_EQ(panel_count(*app), 12u);
    EXPECT_EQ(app->size(), QSize(700, 560));
    EXPECT_EQ(app->pos(), QPoint(5, 6));
    EXPECT_TRUE(dialogs->errors().empty());
}

TEST_F(PersistTest, UnreadableLayoutShowsTheErrorBoxAndChangesNothing) {
    app->toolbar()->cols_var()->set_text("3");
    app->grid()->_apply_layout(false);
    panel_of(*app, 1)->_set_image_from_path(write_png("b.png", 30, 30));
    flush_idle();
    const std::string before = toolbar_picture(*app);

    const std::pair<const char*, std::string> files[] = {
        {"array.json", "[{\"cols\": 1}]"},
        {"bom.json", "\xef\xbb\xbf{\"cols\": 1}"},
        {"latin1.json", "{\"scale_bar_label\": \"10 \xb5m\"}"},
        {"broken.json", "{\"cols\": 1"},
        {"empty.json", ""},
    };
    for (const auto& [name, bytes] : files) spit(dir.filePath(name), bytes);
    QStringList paths;
    for (const auto& f : files) paths << dir.filePath(f.first);
    paths << dir.filePath("missing.json") << dir.path();
    for (const QString& path : paths) {
        dialogs->calls.clear();
        dialogs->open_answers = {path};
        app->layouts()->_load_layout_from_file();
        flush_idle();
        const auto errors = dialogs->errors();
        ASSERT_EQ(errors.size(), 1u) << path.toStdString();
        EXPECT_EQ(errors[0].title, "Load layout");
        // The fixed text, then the file named with what is wrong with it.
        EXPECT_TRUE(errors[0].text.startsWith("Could not read layout from that file.\n\n" + QFileInfo(path).fileName()))
            << errors[0].text.toStdString();
        EXPECT_EQ(toolbar_picture(*app), before) << path.toStdString();
        EXPECT_TRUE(content_of(*app, 1).image) << path.toStdString();
    }

    // Cancelled: nothing at all.
    dialogs->calls.clear();
    app->layouts()->_load_layout_from_file();
    EXPECT_EQ(dialogs->calls.size(), 1u);
}

TEST_F(PersistTest, ColoursTheToolkitCannotShowDoNotStopTheDocument) {
    // "#abcd" passes the colour rule but is no colour for the toolkit.
    spit(config_file(), R"({"boundary_color": "#abcd", "background_color": "#12345",
                            "label_color": "#zzzz", "cols": 3, "export_format": "TIFF"})");
    start();
    settle(200);
    EXPECT_EQ(panel_count(*app), 6u);
    EXPECT_EQ(settings_of(*app).export_format, "TIFF");
    // The values are kept (and saved again as they were); the swatches show the defaults.
    EXPECT_EQ(settings_of(*app).boundary_color.text, "#abcd");
    EXPECT_EQ(settings_of(*app).background_color.text, "#12345");
    EXPECT_EQ(settings_of(*app).label_color.text, "#zzzz");
    EXPECT_EQ(app->toolbar()->boundary_swatch()->fill(), QColor("#000000"));
    EXPECT_EQ(app->toolbar()->background_swatch()->fill(), QColor("#ffffff"));
    EXPECT_EQ(app->toolbar()->label_swatch()->fill(), QColor("#000000"));
    const LayoutSettings s = app->layouts()->_get_settings_dict();
    EXPECT_EQ(s.boundary_color, "#abcd");
    EXPECT_EQ(s.label_color, "#zzzz");
}

TEST_F(PersistTest, SaveLayoutWritesTheDocumentAndReportsFailures) {
    settle();
    change_settings(*app, [](FigureSettings& f) { f.scale_bar_label = ""; });
    app->toolbar()->scale_bar_length_entry()->setText(" 80 ");
    const QString path = dir.filePath("mine.json");
    dialogs->save_answers = {path};
    app->layouts()->_save_layout_to_file();
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(dialogs->calls[0].title, "Save layout");
    EXPECT_EQ(dialogs->last_filters, (FileFilters{{"JSON", "*.json"}, {"All files", "*.*"}}));
    EXPECT_EQ(dialogs->last_suffix, ".json");
    const std::string text = slurp(path);
    EXPECT_EQ(text, settings_document_text(app->layouts()->_get_settings_dict()));
    EXPECT_NE(text.find("\"scale_bar_label\": \"10 \\u00b5m\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"scale_bar_length\": \"80\""), std::string::npos) << text;

    // Cancelled: nothing written, nothing shown.
    dialogs->calls.clear();
    app->layouts()->_save_layout_to_file();
    EXPECT_TRUE(dialogs->errors().empty());

    // A folder that cannot be made (its parent is a file): an error box, and the reason on the
    // error stream; the earlier file is untouched.
    spit(dir.filePath("plain"), "x");
    dialogs->save_answers = {dir.filePath("plain/sub/l.json")};
    ::testing::internal::CaptureStderr();
    app->layouts()->_save_layout_to_file();
    const std::string err = ::testing::internal::GetCapturedStderr();
    const auto errors = dialogs->errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, "Save layout");
    EXPECT_TRUE(errors[0].text.startsWith("Could not save layout to that file."))
        << errors[0].text.toStdString();
    EXPECT_NE(err.find("plain/sub/l.json"), std::string::npos) << err;
    EXPECT_EQ(slurp(path), text);
}

TEST_F(PersistTest, RendererReadsALayoutAsTheWindowLoadsIt) {
    // A hand-edited layout with values that each need their coercion.
    const QString layout = dir.filePath("hand.json");
    spit(layout, R"({"cols": "3 columns", "rows": 1, "boundary_color": " #0000ff ",
                     "boundary_width": 6, "background_color": "#ffeedd", "labels_visible": "on",
                     "label_color": "#00ff00", "label_corner": " Bottom-right ",
                     "scale_bar_enabled": 1, "scale_bar_panel": "C", "scale_bar_length": 40,
                     "scale_bar_height": " 5 ", "scale_bar_label": "1 mm",
                     "scale_bar_corner": "top-left", "export_format": "jpg"})");
    QImage a(90, 60, QImage::Format_RGB888), c(50, 80, QImage::Format_RGB888);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 90; ++x) {
            if (y < 60) a.setPixelColor(x, y, QColor(x * 2, y * 4, 90));
            if (x < 50) c.setPixelColor(x, y, QColor(200, x * 5, y * 3));
        }
    ASSERT_TRUE(a.save(dir.filePath("a.png")));
    ASSERT_TRUE(c.save(dir.filePath("c.png")));

    ASSERT_TRUE(app->layouts()->_load_settings_from_file(layout));
    flush_idle();
    ASSERT_EQ(panel_count(*app), 3u);
    panel_of(*app, 0)->_set_image_from_path(dir.filePath("a.png"));
    panel_of(*app, 2)->_set_image_from_path(dir.filePath("c.png"));
    const RgbImage in_window = _compose_figure(export_request(*app));

    QProcess render;
    const QString out = dir.filePath("fig.png");
    render.start(VELKARO_RENDER_EXE, {"--layout", layout, "-o", out, dir.filePath("a.png"), "-",
                                      dir.filePath("c.png")});
    ASSERT_TRUE(render.waitForFinished(60000));
    ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    const RgbImage from_cli = decode_image(QFile::encodeName(out).toStdString());
    ASSERT_EQ(from_cli.width(), in_window.width());
    ASSERT_EQ(from_cli.height(), in_window.height());
    EXPECT_TRUE(
        std::equal(from_cli.data(), from_cli.data() + from_cli.byte_size(), in_window.data()));
}

// ---------------------------------------------------------------- repair passes

TEST_F(PersistTest, PushPassRepairsEveryField) {
    struct Case {
        const char* name;
        std::function<void(VelkaroApp&)> setup;
        std::function<void(VelkaroApp&)> check;
    };
    const auto apply = [](VelkaroApp& a, nlohmann::json doc) {
        a.layouts()->_apply_settings_dict(doc);
        flush_idle();
    };
    const std::vector<Case> cases = {
        {"length shown empty",
         [](VelkaroApp& a) {
             change_settings(a, [](FigureSettings& f) { f.scale_bar_length = scale_bar_length_setting("80"); });
             a.toolbar()->scale_bar_length_entry()->setText("");
         },
         [](VelkaroApp& a) {
             EXPECT_EQ(settings_of(a).scale_bar_length.text, "80");
             EXPECT_EQ(a.toolbar()->scale_bar_length_entry()->text(), "80");
         }},
        {"cols 15, rows abc, width blank, label emptied",
         [](VelkaroApp& a) {
             a.toolbar()->cols_entry()->setText("15");
             a.toolbar()->rows_entry()->setText("abc");
             change_settings(a, [](FigureSettings& f) {
                 f.boundary_width = boundary_width_setting(" ");
                 f.scale_bar_label = "";
             });
             a.toolbar()->scale_bar_label_entry()->setText("");
             a.toolbar()->scale_bar_height_entry()->setText(" 7 ");
         },
         [](VelkaroApp& a) {
             EXPECT_EQ(a.toolbar()->cols_var()->text(), "12");
             EXPECT_EQ(a.toolbar()->cols_entry()->text(), "12");
             EXPECT_EQ(a.toolbar()->rows_var()->text(), "2");
             EXPECT_EQ(a.toolbar()->rows_entry()->text(), "2");
             EXPECT_EQ(a.toolbar()->boundary_width_entry()->text(), "2");
             EXPECT_EQ(a.toolbar()->scale_bar_label_entry()->text(), "10 \u00b5m");
             EXPECT_EQ(settings_of(a).scale_bar_label, "10 \u00b5m");
             EXPECT_EQ(settings_of(a).scale_bar_height.text, "7");
             EXPECT_EQ(panel_count(a), 4u);  // the grid keeps its size
         }},
        // Values that are no choice of a list cannot enter the figure: they take the list's
        // default where they enter, as a document.
        {"corners Middle get their own defaults",
         [&](VelkaroApp& a) { apply(a, {{"scale_bar_corner", "Middle"}, {"label_corner", "Middle"}}); },
         [](VelkaroApp& a) {
             EXPECT_EQ(settings_of(a).scale_bar_corner, Corner::BottomRight);
             EXPECT_EQ(a.toolbar()->scale_bar_corner_combo()->currentText(), "Bottom-right");
             EXPECT_EQ(settings_of(a).label_corner, Corner::TopLeft);
             EXPECT_EQ(a.toolbar()->label_corner_combo()->currentText(), "Top-left");
         }},
        {"panel D on two panels", [&](VelkaroApp& a) { apply(a, {{"rows", 1}, {"scale_bar_panel", "D"}}); },
         [](VelkaroApp& a) {
             EXPECT_EQ(settings_of(a).scale_bar_panel, 0);
             // The two letters, then All and Several….
             ASSERT_EQ(a.toolbar()->scale_bar_panel_combo()->count(), 4);
             EXPECT_EQ(a.toolbar()->scale_bar_panel_combo()->itemText(1), "B");
             EXPECT_EQ(a.toolbar()->scale_bar_panel_combo()->itemText(2), "All");
             EXPECT_EQ(a.toolbar()->scale_bar_panel_combo()->currentText(), "A");
         }},
        {"format jpg", [&](VelkaroApp& a) { apply(a, {{"export_format", "jpg"}}); },
         [](VelkaroApp& a) {
             EXPECT_EQ(settings_of(a).export_format, "JPEG");
             EXPECT_EQ(a.toolbar()->export_format_combo()->currentText(), "JPEG");
         }},
        {"format svg", [&](VelkaroApp& a) { apply(a, {{"export_format", " svg"}}); },
         [](VelkaroApp& a) {
             EXPECT_EQ(settings_of(a).export_format, "SVG");
             EXPECT_EQ(a.toolbar()->export_format_combo()->currentText(), "SVG");
             EXPECT_EQ(a.toolbar()->export_format_combo()->count(), 5);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        settle(200);
        c.setup(*app);
        app->toolbar()->_push_toolbar_widgets_from_vars();
        c.check(*app);
        // A second pass, and the defaults pass, change nothing.
        const std::string after = toolbar_picture(*app);
        app->toolbar()->_push_toolbar_widgets_from_vars();
        app->toolbar()->_ensure_toolbar_defaults_visible();
        EXPECT_EQ(toolbar_picture(*app), after);
    }
}

TEST_F(PersistTest, DefaultsPassRefillsBlanksAndColoursEnterValid) {
    settle(200);
    const std::string initial = toolbar_picture(*app);
    change_settings(*app, [](FigureSettings& f) {
        f.boundary_width = boundary_width_setting("");
        f.scale_bar_length = scale_bar_length_setting("");
    });
    app->toolbar()->boundary_width_entry()->setText("");
    app->toolbar()->scale_bar_length_entry()->setText("");
    app->toolbar()->_ensure_toolbar_defaults_visible();
    EXPECT_EQ(toolbar_picture(*app), initial);

    // Colours that are no colour strings take their defaults where they enter.
    app->layouts()->_apply_settings_dict({{"boundary_color", "red"}, {"background_color", "  "}});
    flush_idle();
    EXPECT_EQ(settings_of(*app).boundary_color.text, "#000000");
    EXPECT_EQ(settings_of(*app).background_color.text, "#ffffff");
    EXPECT_EQ(app->toolbar()->boundary_swatch()->fill(), QColor("#000000"));
    // Valid values stay as they are.
    app->layouts()->_apply_settings_dict({{"boundary_color", "#123456"}});
    flush_idle();
    app->toolbar()->_ensure_toolbar_defaults_visible();
    EXPECT_EQ(settings_of(*app).boundary_color.text, "#123456");
    EXPECT_EQ(app->toolbar()->boundary_swatch()->fill(), QColor("#123456"));
}

// ---------------------------------------------------------------- close and the next start

TEST_F(PersistTest, CloseWritesBothFiles) {
    settle();
    apply_geometry_string(app.get(), "820x610+15+25");
    app->close();
    EXPECT_EQ(slurp(geom_file()), "820x610+15+25\n");
    const auto doc = load_settings_file(QFile::encodeName(config_file()).toStdString());
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["window_geometry"], "820x610+15+25");
    EXPECT_EQ(slurp(config_file()), settings_document_text(app->layouts()->_get_settings_dict()));
    EXPECT_TRUE(dialogs->calls.empty());
}

TEST_F(PersistTest, UnwritableSettingsFolderIsIgnoredSilently) {
    // The home folder is a plain file, so the settings folder cannot be made (also as root).
    const QString file_home = dir.filePath("not a folder");
    spit(file_home, "x");
    app = std::make_unique<VelkaroApp>(config_for_home(file_home, false), dialogs);
    app->show();
    settle(200);
    app->resize(700, 700);
    settle(200);
    app->close();
    EXPECT_TRUE(dialogs->calls.empty());
    EXPECT_EQ(slurp(file_home), "x");
}

TEST_F(PersistTest, NextStartRestoresSettingsAndGeometry) {
    settle();
    // What a user would do: change fields, pick from lists, tick, rebuild, place the window.
    app->toolbar()->cols_entry()->setText("3");
    app->toolbar()->rows_entry()->setText("1");
    app->grid()->_apply_layout(true);
    dialogs->color_answers = {"#ff0000", "#00ff00", "#0000ff"};
    app->toolbar()->_pick_boundary_color();
    app->toolbar()->_pick_background_color();
    app->toolbar()->_pick_label_color();
    app->toolbar()->_set_panel_labels_visible(false);
    change_settings(*app, [](FigureSettings& f) {
        f.boundary_width = boundary_width_setting("5");
        f.label_corner = Corner::BottomLeft;
        f.scale_bar_enabled = true;
        f.scale_bar_panel = 2;
        f.scale_bar_length = scale_bar_length_setting("120");
        f.scale_bar_height = scale_bar_height_setting("6");
        f.scale_bar_label = "50 \u00b5m \u2014 \U0001F52C";
        f.scale_bar_corner = Corner::TopRight;
        f.export_format = "TIFF";
    });
    app->toolbar()->_push_toolbar_widgets_from_vars();
    apply_geometry_string(app.get(), "990x710+33+44");
    settle(200);
    const std::string before = toolbar_picture(*app);
    const LayoutSettings settings = app->layouts()->_get_settings_dict();
    app->close();

    start();
    settle();
    EXPECT_EQ(toolbar_picture(*app), before);
    LayoutSettings again = app->layouts()->_get_settings_dict();
    EXPECT_EQ(again, settings);
    EXPECT_EQ(app->size(), QSize(990, 710));
    EXPECT_EQ(app->pos(), QPoint(33, 44));
    EXPECT_EQ(current_geometry_string(app.get()), "990x710+33+44");
}

}  // namespace
}  // namespace velkaro::test
