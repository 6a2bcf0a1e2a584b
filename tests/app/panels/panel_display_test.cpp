// "Adjust display…" in the running window: opened from the panel menu, previews while a handle
// is dragged, one undoable step per release, saved and reopened; the dims label of data files;
// an 8-bit picture left as it is stays byte for byte what it was.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QDir>
#include <QDoubleSpinBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QListWidget>
#include <QSpinBox>
#include <QTest>
#include <QUndoStack>

#include "app/app_fixture.h"
#include "support/stack_tiff.h"
#include "velkaro/app/dialogs/display_dialog.h"
#include "velkaro/app/dialogs/placement.h"
#include "velkaro/app/file_commands/figure_file_actions.h"
#include "velkaro/app/dialogs/figure_preview_window.h"
#include "velkaro/app/window/figure_menu.h"
#include "velkaro/image/colour_vision.h"
#include "velkaro/figure/compositor.h"
#include "velkaro/figure/figure_plan.h"
#include "velkaro/image/panel_source.h"

namespace velkaro::test {
namespace {

class SavingDialogs : public FakeDialogs {
public:
    // Scripted answers to "Use this display for…"; none left is a cancel.
    std::deque<PanelChoice> panel_answers;
    std::vector<QStringList> panel_lists;
    std::optional<PanelChoice> choose_panels(QWidget*, const QString& title, const QStringList& panels, bool) override {
        calls.push_back({"panels", title, {}});
        panel_lists.push_back(panels);
        if (panel_answers.empty()) return std::nullopt;
        const PanelChoice c = panel_answers.front();
        panel_answers.pop_front();
        return c;
    }
    std::deque<QString> save_answers;
    std::optional<QString> save_file(QWidget*, const QString& title, const FileFilters&, const QString&,
                                     const QString&, const QString&) override {
        calls.push_back({"save", title, {}});
        if (save_answers.empty()) return std::nullopt;
        const QString v = save_answers.front();
        save_answers.pop_front();
        return v;
    }
};

void send_mouse(QWidget* w, QEvent::Type type, QPointF pos) {
    QMouseEvent e(type, pos, w->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

QAction* menu_action(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

// velkaro-render run with these arguments, expected to succeed.
void render(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(VELKARO_RENDER_EXE), args);
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

QByteArray bytes(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

const QString kAdjust = QStringLiteral("Adjust display\u2026");

class PanelDisplayTest : public WindowTest<SavingDialogs> {
protected:
    void restart() { open_window(); }

    QUndoStack* stack() const { return app->model()->undo_stack(); }
    PanelWidget* panel(int i) const { return panel_of(*app, static_cast<std::size_t>(i)); }
    RgbImage exported() const { return _compose_figure(export_request(*app)); }

    void load(int i, const QString& path) {
        dialogs->open_answers.push_back(path);
        panel(i)->_load_image();
        flush_idle();
    }

    // "Adjust display…" from panel i's menu; the dialog it opened or raised.
    DisplayDialog* adjust(int i) {
        QMenu* menu = panel(i)->_build_context_menu();
        QAction* a = menu_action(menu, kAdjust);
        EXPECT_NE(a, nullptr);
        EXPECT_TRUE(a && a->isEnabled());
        if (a) a->trigger();
        delete menu;
        flush_idle();
        return panel(i)->display_dialog();
    }

    QString write_tiff(const QString& name, const testing::StackTiff& t) {
        const QString path = dir.filePath(name);
        testing::write_file(QFile::encodeName(path).toStdString(), testing::write_stack_tiff(t));
        return path;
    }

    // A two-channel 16-bit OME-TIFF of a camera: nuclei and a dimmer second stain.
    QString write_two_channels(const QString& name, int w = 240, int h = 180) {
        testing::StackTiff t;
        t.description = testing::ome_description(2, 1, 1, "XYCZT", {16711935, -16711681});
        t.pages.push_back(testing::page_of_values(w, h, testing::Samples::u16, testing::nuclei_values(w, h, 3)));
        t.pages.push_back(
            testing::page_of_values(w, h, testing::Samples::u16, testing::nuclei_values(w, h, 4, 300, 2500)));
        return write_tiff(name, t);
    }

    // Two 16-bit channels, the first bright on the left half and the second on the right.
    QString write_halves(const QString& name, int w, int h) { return write_tiff(name, testing::two_halves(w, h)); }

    // The window's export (after no error was said) and its figure file, both in the folder.
    std::pair<QString, QString> export_and_save(const QString& figure_name) {
        for (const auto& call : dialogs->calls) EXPECT_NE(call.kind, "error") << call.text.toStdString();
        const QString exported = export_to(QStringLiteral("window.png"));
        const QString figure = dir.filePath(figure_name);
        dialogs->save_answers.push_back(figure);
        app->menus()->save_as_action()->trigger();
        return {exported, figure};
    }

    // Channel `c` of the open dialog given the table of that name from its list.
    static void choose_table(DisplayDialog* d, int c, const QString& name) {
        d->channel_list()->setCurrentRow(c);
        QComboBox* lut = d->lut_box();
        const int i = lut->findText(name);
        ASSERT_GE(i, 0) << name.toStdString();
        lut->setCurrentIndex(i);
        Q_EMIT lut->activated(i);
        flush_idle();
    }

    // The end handle of the dialog's histogram dragged left by `pixels`, in steps, and released.
    static void drag_end_handle(DisplayDialog* d, int pixels, const std::function<void()>& midway = {}) {
        HistogramView* view = d->histogram_view();
        const double y = view->plot_rect().center().y();
        const double x = view->x_of(d->settings().channels[static_cast<std::size_t>(d->current_channel())].window->end);
        send_mouse(view, QEvent::MouseButtonPress, {x, y});
        for (int k = 1; k <= pixels / 4; ++k) send_mouse(view, QEvent::MouseMove, {x - 4.0 * k, y});
        if (midway) midway();
        send_mouse(view, QEvent::MouseButtonRelease, {x - 4.0 * (pixels / 4), y});
        flush_idle();
    }

};

TEST_F(PanelDisplayTest, DraggingPreviewsOnTheCanvasAndEachReleaseIsOneUndoableStepThatIsSaved) {
    const QString cam = write_two_channels(QStringLiteral("cells.ome.tif"));
    load(0, cam);
    ASSERT_TRUE(content_of(*app, 0).image);
    EXPECT_FALSE(content_of(*app, 0).display);
    const auto loaded_image = content_of(*app, 0).image;
    const int steps = stack()->count();

    // Only a panel with a picture offers it.
    {
        QMenu* menu = panel(1)->_build_context_menu();
        ASSERT_NE(menu_action(menu, kAdjust), nullptr);
        EXPECT_FALSE(menu_action(menu, kAdjust)->isEnabled());
        delete menu;
    }
    DisplayDialog* d = adjust(0);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    EXPECT_FALSE(d->isModal());
    ASSERT_EQ(d->settings().channels.size(), 2u);
    const DisplaySettings opened = d->settings();
    // A second "Adjust display…" raises the same dialog.
    EXPECT_EQ(adjust(0), d);
    EXPECT_EQ(panel(0)->findChildren<DisplayDialog*>().size(), 1);

    // While the handle moves the canvas follows, and nothing is a step yet.
    const QImage before_drag = panel(0)->photo().toImage();
    bool previewed = false;
    drag_end_handle(d, 60, [&] {
        previewed = panel(0)->photo().toImage() != before_drag;
        EXPECT_EQ(stack()->count(), steps);
        EXPECT_EQ(content_of(*app, 0).image, loaded_image);
    });
    EXPECT_TRUE(previewed);
    ASSERT_EQ(stack()->count(), steps + 1);
    EXPECT_EQ(stack()->undoText(), QStringLiteral("Adjust display of A"));
    const PanelContent& after = content_of(*app, 0);
    ASSERT_TRUE(after.display);
    EXPECT_EQ(*after.display, d->settings());
    EXPECT_LT(after.display->channels[0].window->end, opened.channels[0].window->end);
    EXPECT_NE(after.image, loaded_image);
    const DisplaySettings adjusted = *after.display;
    // The canvas shows the figure's new picture, the export maps the data the same way.
    const RgbImage adjusted_export = exported();
    EXPECT_TRUE(*after.image == load_panel_picture(QFile::encodeName(cam).toStdString(), std::nullopt, adjusted));

    // A field typed is one step too.
    d->gamma_field()->setValue(0.6);
    flush_idle();
    ASSERT_EQ(stack()->count(), steps + 2);
    EXPECT_DOUBLE_EQ(content_of(*app, 0).display->channels[0].gamma, 0.6);

    // Undo and redo reach the panel and the open dialog.
    stack()->undo();
    flush_idle();
    EXPECT_EQ(*content_of(*app, 0).display, adjusted);
    EXPECT_EQ(d->settings(), adjusted);
    stack()->undo();
    flush_idle();
    EXPECT_FALSE(content_of(*app, 0).display);
    EXPECT_EQ(content_of(*app, 0).image, loaded_image);
    EXPECT_EQ(d->settings(), opened);
    EXPECT_DOUBLE_EQ(d->end_field()->value(), opened.channels[0].window->end);
    stack()->redo();
    flush_idle();
    EXPECT_EQ(d->settings(), adjusted);
    EXPECT_TRUE(exported() == adjusted_export);

    // Saved and reopened in a new window: the same settings, the same pixels.
    const QString file = dir.filePath(QStringLiteral("cells.velkaro"));
    dialogs->save_answers.push_back(file);
    app->menus()->save_as_action()->trigger();
    ASSERT_TRUE(QFile::exists(file));
    restart();
    ASSERT_TRUE(app->figure_files()->open_figure_file(file));
    ASSERT_TRUE(content_of(*app, 0).display);
    EXPECT_EQ(*content_of(*app, 0).display, adjusted);
    EXPECT_TRUE(exported() == adjusted_export);
    // Opened on the reopened panel, the dialog shows them.
    DisplayDialog* again = adjust(0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->settings(), adjusted);
}

// Edit → Adjust display offers the dialog of every panel that holds a picture, where a newcomer
// finds it without knowing the panels' own menus.
TEST_F(PanelDisplayTest, TheEditMenuOffersTheDisplayOfEveryPanelWithAPicture) {
    QMenu* menu = app->menus()->display_menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isEnabled());
    const auto items = [&] {
        app->menus()->fill_display_menu();
        QStringList out;
        for (QAction* a : menu->actions()) out << (a->isEnabled() ? a->text() : QStringLiteral("(") + a->text() + ")");
        return out;
    };
    EXPECT_EQ(items(), QStringList{QStringLiteral("(No panel holds a picture yet)")});
    load(1, write_two_channels(QStringLiteral("cells.ome.tif")));
    load(3, write_two_channels(QStringLiteral("more.ome.tif"), 120, 90));
    EXPECT_EQ(items(), (QStringList{QStringLiteral("B: cells.ome.tif\u2026"), QStringLiteral("D: more.ome.tif\u2026")}));
    menu->actions().at(1)->trigger();
    flush_idle();
    EXPECT_NE(panel(3)->display_dialog(), nullptr);
    EXPECT_EQ(panel(1)->display_dialog(), nullptr);
    bool in_edit = false;
    for (QAction* a : app->menuBar()->actions())
        if (a->text() == QStringLiteral("&Edit")) in_edit = a->menu()->actions().contains(menu->menuAction());
    EXPECT_TRUE(in_edit);
}

TEST_F(PanelDisplayTest, TheDialogFollowsThePanelAndCloses) {
    const QString cam = write_two_channels(QStringLiteral("two.ome.tif"));
    testing::StackTiff grey;
    grey.pages.push_back(testing::page_of_values(120, 90, testing::Samples::u16, testing::nuclei_values(120, 90, 8)));
    const QString one = write_tiff(QStringLiteral("one.tif"), grey);
    load(0, cam);
    QPointer<DisplayDialog> d = adjust(0);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->settings().channels.size(), 2u);

    // Another picture into the panel: the dialog now works on it.
    load(0, one);
    ASSERT_TRUE(panel(0)->display_dialog());
    EXPECT_EQ(panel(0)->display_dialog()->settings().channels.size(), 1u);
    EXPECT_TRUE(panel(0)->display_dialog()->isVisible());
    // Undo brings the first picture back, and the dialog with it.
    stack()->undo();
    flush_idle();
    ASSERT_TRUE(panel(0)->display_dialog());
    EXPECT_EQ(panel(0)->display_dialog()->settings().channels.size(), 2u);

    // A new grid empties the panels: the dialog goes.
    d = panel(0)->display_dialog();
    app->grid()->_apply_layout(false);
    flush_idle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return d.isNull(); }, 5000));
    EXPECT_EQ(panel(0)->display_dialog(), nullptr);
}

// A channel named in the dialog: one step, shown in the list, written by {channels}; cleared,
// the panel goes back to the file's name; undo puts the dialog's field back.
TEST_F(PanelDisplayTest, ChannelsNamedInTheDialogAreOneStepEachAndFillThePanelsTexts) {
    load(0, write_two_channels(QStringLiteral("two.ome.tif")));
    DisplayDialog* d = adjust(0);
    ASSERT_TRUE(d);
    QLineEdit* name = d->name_field();
    const auto type_name = [&](int channel, const QString& text) {
        d->channel_list()->setCurrentRow(channel);
        flush_idle();
        name->selectAll();
        if (text.isEmpty()) QTest::keyClick(name, Qt::Key_Delete);
        else QTest::keyClicks(name, text);
        QTest::keyClick(name, Qt::Key_Return);
        flush_idle();
    };
    const int steps = stack()->count();
    type_name(1, QStringLiteral("GFP"));
    EXPECT_EQ(stack()->count(), steps + 1);
    EXPECT_EQ(stack()->undoText(), QStringLiteral("Rename channels of A"));
    EXPECT_EQ(content_of(*app, 0).channel_names, (std::vector<std::string>{"", "GFP"}));
    EXPECT_EQ(filled_text("{channels}", content_of(*app, 0)), "Channel 1 / GFP");
    EXPECT_EQ(d->channel_list()->item(1)->text(), QStringLiteral("2  GFP"));
    EXPECT_EQ(d->channel_list()->item(0)->text(), QStringLiteral("1"));
    // The same name again is no step.
    type_name(1, QStringLiteral("GFP"));
    EXPECT_EQ(stack()->count(), steps + 1);

    type_name(0, QStringLiteral("  DAPI "));
    EXPECT_EQ(content_of(*app, 0).channel_names, (std::vector<std::string>{"DAPI", "GFP"}));
    type_name(1, QString());
    EXPECT_EQ(content_of(*app, 0).channel_names, (std::vector<std::string>{"DAPI"}));
    EXPECT_EQ(filled_text("{channels}", content_of(*app, 0)), "DAPI / Channel 2");
    EXPECT_EQ(stack()->count(), steps + 3);

    // Undo: the dialog shows the name again, in its list and, for the channel shown, its field.
    stack()->undo();
    flush_idle();
    ASSERT_EQ(panel(0)->display_dialog(), d);
    EXPECT_EQ(d->channel_list()->item(1)->text(), QStringLiteral("2  GFP"));
    EXPECT_EQ(d->current_channel(), 1);
    EXPECT_EQ(name->text(), QStringLiteral("GFP"));
}

// The dialog opens whole on the screen, beside the window where there is room, else beside
// the panels rather than over them.
TEST_F(PanelDisplayTest, TheDialogOpensBesideThePanels) {
    const QRect screen = app->screen()->availableGeometry();
    app->move(screen.topLeft());
    app->resize(screen.size());
    flush_idle();
    load(0, write_two_channels(QStringLiteral("two.ome.tif")));
    DisplayDialog* d = adjust(0);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    const QWidget* panels = app->grid()->panel_container();
    const QRect expected =
        placement_beside(d->frameGeometry().size(), app->frameGeometry(),
                         QRect(panels->mapToGlobal(QPoint(0, 0)), panels->size()), screen);
    EXPECT_EQ(d->frameGeometry(), expected);
    EXPECT_TRUE(screen.contains(d->frameGeometry()));
}

TEST_F(PanelDisplayTest, DimsLabelSaysWhatTheFileStores) {
    const int w = 64, h = 48;
    const auto page = [&](testing::Samples type, unsigned seed) {
        return testing::page_of_values(w, h, type, testing::nuclei_values(w, h, seed));
    };
    testing::StackTiff u16, f32, hyper;
    u16.pages.push_back(page(testing::Samples::u16, 1));
    f32.pages.push_back(page(testing::Samples::f32, 2));
    hyper.description = testing::imagej_description(3, 5, 1);
    for (int i = 0; i < 15; ++i) hyper.pages.push_back(page(testing::Samples::u16, 10 + static_cast<unsigned>(i)));
    const struct {
        QString path;
        QString label;
    } cases[] = {
        {write_solid_png(dir, QStringLiteral("photo.png"), w, h), QStringLiteral("64 \u00d7 48 px")},
        {write_tiff(QStringLiteral("u16.tif"), u16), QStringLiteral("64 \u00d7 48 px \u00b7 16-bit")},
        {write_tiff(QStringLiteral("f32.tif"), f32), QStringLiteral("64 \u00d7 48 px \u00b7 32-bit float")},
        {write_tiff(QStringLiteral("stack.tif"), hyper),
         QStringLiteral("64 \u00d7 48 px \u00b7 16-bit, 3 channels \u00b7 z 3/5")},
    };
    for (const auto& c : cases) {
        load(0, c.path);
        EXPECT_EQ(panel(0)->dims_label()->text(), c.label) << c.path.toStdString();
    }
    // Another slice chosen in the dialog is the plane the label names.
    DisplayDialog* d = adjust(0);
    ASSERT_NE(d, nullptr);
    d->z_field()->setValue(5);
    flush_idle();
    ASSERT_TRUE(content_of(*app, 0).display);
    EXPECT_EQ(content_of(*app, 0).display->z, 4);
    EXPECT_EQ(panel(0)->dims_label()->text(), QStringLiteral("64 \u00d7 48 px \u00b7 16-bit, 3 channels \u00b7 z 5/5"));
    EXPECT_EQ(stack()->undoText(), QStringLiteral("Adjust display of A"));
}

TEST_F(PanelDisplayTest, AnEightBitPictureLeftAsItIsExportsByteForByte) {
    // A photo-like picture: gradients and texture.
    QImage img(180, 120, QImage::Format_RGB888);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixelColor(x, y, QColor((x * 255 / 180 + 30) % 256, y * 2 % 256, (x ^ y) * 5 % 256));
    const QString photo = dir.filePath(QStringLiteral("photo.png"));
    ASSERT_TRUE(img.save(photo, "PNG"));
    load(0, photo);
    const RgbImage before = exported();
    const auto picture = content_of(*app, 0).image;
    const int steps = stack()->count();

    // Opened and closed: nothing changes.
    DisplayDialog* d = adjust(0);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->settings().channels.size(), 3u);  // red, green and blue with identity windows
    for (const ChannelDisplay& c : d->settings().channels) EXPECT_EQ(*c.window, (DisplayWindow{0, 255}));
    d->close();
    flush_idle();
    EXPECT_EQ(stack()->count(), steps);
    EXPECT_EQ(content_of(*app, 0).image, picture);
    EXPECT_TRUE(exported() == before);

    // A change and its way back to the identity: the file's own pixels again, nothing saved.
    d = adjust(0);
    ASSERT_NE(d, nullptr);
    d->gamma_field()->setValue(2.0);
    flush_idle();
    ASSERT_EQ(stack()->count(), steps + 1);
    EXPECT_FALSE(exported() == before);
    d->gamma_field()->setValue(1.0);
    flush_idle();
    ASSERT_EQ(stack()->count(), steps + 2);
    EXPECT_FALSE(content_of(*app, 0).display);
    EXPECT_TRUE(exported() == before);
}

TEST_F(PanelDisplayTest, PreviewSimulatesHowReadersWithADeficiencySeeTheMerge) {
    load(0, write_halves(QStringLiteral("halves.tif"), 240, 180));
    ASSERT_TRUE(content_of(*app, 0).image);
    DisplayDialog* d = adjust(0);
    ASSERT_NE(d, nullptr);
    app->_show_figure_preview();
    FigurePreviewWindow* w = app->figure_preview();
    ASSERT_NE(w, nullptr);
    QComboBox* simulate = w->simulate_combo();
    ASSERT_EQ(simulate->count(), 4);
    EXPECT_EQ(simulate->itemText(0), "normal");
    EXPECT_EQ(simulate->itemText(2), "deuteranopia");

    // Panel A's two halves in the shown figure (a 2 x 2 grid of 400 px cells; the picture
    // 400 x 300 px in its cell).
    const auto halves = [w](const QImage& img) {
        const auto at = [&](double fx, double fy) {
            const QColor c = img.pixelColor(static_cast<int>(fx * img.width()), static_cast<int>(fy * img.height()));
            return Rgb{static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
                       static_cast<std::uint8_t>(c.blue())};
        };
        return std::pair{at(0.125, 0.25), at(0.375, 0.25)};
    };
    for (const auto& [first, alike] : {std::pair{QStringLiteral("Red"), true}, std::pair{QStringLiteral("Magenta"), false}}) {
        SCOPED_TRACE(first.toStdString());
        choose_table(d, 0, first);
        choose_table(d, 1, QStringLiteral("Green"));
        simulate->setCurrentIndex(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->shown_count() > 0 && w->is_current(); }, 20000));
        const auto [left, right] = halves(w->simulated_image());
        EXPECT_FALSE(colours_alike(left, right).has_value() && colours_alike(left, right)->vision == ColourVision::normal);

        simulate->setCurrentIndex(2);
        EXPECT_EQ(w->simulation(), ColourVision::deuteranopia);
        EXPECT_TRUE(w->windowTitle().endsWith(QStringLiteral(" \u2014 as seen with deuteranopia")));
        const auto [seen_left, seen_right] = halves(w->simulated_image());
        EXPECT_EQ(seen_left, simulate_colour_vision(left, ColourVision::deuteranopia));
        const std::optional<AlikeColours> same = colours_alike(seen_left, seen_right);
        EXPECT_EQ(same.has_value(), alike);
        // The figure itself is not changed.
        EXPECT_EQ(halves(w->shown_image()).first, left);
    }
}

std::string native(const QString& path) { return QFile::encodeName(path).toStdString(); }

TEST_F(PanelDisplayTest, AProjectionIsChosenBesideTheSliceAndKeptInTheFigureFile) {
    const int w = 120, h = 90;
    testing::StackTiff t;
    t.description = testing::imagej_description(3, 5, 1);
    for (int i = 0; i < 15; ++i) {
        t.pages.push_back(testing::page_of_values(w, h, testing::Samples::u16, testing::nuclei_values(w, h, 60 + static_cast<unsigned>(i))));
    }
    const QString stack_file = write_tiff(QStringLiteral("stack.tif"), t);
    load(0, stack_file);
    DisplayDialog* d = adjust(0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->plane_label()->text(), QStringLiteral("Slice 3"));
    EXPECT_FALSE(d->first_slice_field()->isEnabled());

    // "Max" of every slice, then of slices 2 to 4: each one step, each its own picture.
    d->projection_box()->setCurrentIndex(1);
    Q_EMIT d->projection_box()->activated(1);
    flush_idle();
    ASSERT_TRUE(content_of(*app, 0).display);
    const Projection all{ProjectionMethod::max, 0, 4};
    EXPECT_EQ(content_of(*app, 0).display->projection, all);
    EXPECT_EQ(d->plane_label()->text(), QStringLiteral("Max of 1\u20135"));
    EXPECT_FALSE(d->z_field()->isEnabled());
    EXPECT_EQ(stack()->undoText(), QStringLiteral("Adjust display of A"));
    EXPECT_EQ(panel(0)->dims_label()->text(), QStringLiteral("120 \u00d7 90 px \u00b7 16-bit, 3 channels \u00b7 max z 1\u20135/5"));
    d->first_slice_field()->setValue(2);
    d->last_slice_field()->setValue(4);
    flush_idle();
    const DisplaySettings chosen = *content_of(*app, 0).display;
    EXPECT_EQ(chosen.projection, (Projection{ProjectionMethod::max, 1, 3}));
    // The panel's picture is the projection as the export reads it from the file.
    EXPECT_TRUE(*content_of(*app, 0).image == load_panel_picture(native(stack_file), std::nullopt, chosen));
    const RgbImage shown = exported();

    // Undone back to one slice; saved with the projection and reopened: the same pixels.
    stack()->undo();
    stack()->undo();
    flush_idle();
    EXPECT_EQ(content_of(*app, 0).display->projection, all);
    stack()->redo();
    stack()->redo();
    flush_idle();
    const QString file = dir.filePath(QStringLiteral("max.velkaro"));
    dialogs->save_answers.push_back(file);
    app->menus()->save_as_action()->trigger();
    restart();
    ASSERT_TRUE(app->figure_files()->open_figure_file(file));
    EXPECT_EQ(content_of(*app, 0).display, chosen);
    EXPECT_TRUE(exported() == shown);
}

TEST_F(PanelDisplayTest, TheDialogListsThePicturesOfAFileAndShowsTheOneChosen) {
    testing::StackTiff t;
    t.description =
        R"(<?xml version="1.0"?><OME xmlns="http://www.openmicroscopy.org/Schemas/OME/2016-06">)"
        R"(<Image Name="Well A1"><Pixels DimensionOrder="XYCZT" Type="uint16" SizeC="1" SizeZ="1" SizeT="1"><TiffData IFD="0"/></Pixels></Image>)"
        R"(<Image Name="Well B2"><Pixels DimensionOrder="XYCZT" Type="uint16" SizeC="1" SizeZ="1" SizeT="1"><TiffData IFD="1"/></Pixels></Image></OME>)";
    t.pages.push_back(testing::page_of_values(120, 90, testing::Samples::u16, testing::nuclei_values(120, 90, 1)));
    t.pages.push_back(testing::page_of_values(80, 60, testing::Samples::u16, testing::nuclei_values(80, 60, 2)));
    const QString plate = write_tiff(QStringLiteral("plate.ome.tif"), t);
    load(0, plate);
    DisplayDialog* d = adjust(0);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->series_box()->count(), 2);
    EXPECT_TRUE(d->series_box()->isVisible());
    EXPECT_EQ(d->series_box()->itemText(1), QStringLiteral("Well B2 \u00b7 80 \u00d7 60 px, 16-bit"));

    d->series_box()->setCurrentIndex(1);
    Q_EMIT d->series_box()->activated(1);
    flush_idle();
    EXPECT_EQ(content_of(*app, 0).series, 1);
    EXPECT_EQ(content_of(*app, 0).image->width(), 80);
    EXPECT_EQ(stack()->undoText(), QStringLiteral("Show picture 2 in A"));
    // The dialog works on the new picture now.
    ASSERT_NE(panel(0)->display_dialog(), nullptr);
    EXPECT_EQ(panel(0)->display_dialog()->series_box()->currentIndex(), 1);
    stack()->undo();
    flush_idle();
    EXPECT_EQ(content_of(*app, 0).series, 0);
    EXPECT_EQ(content_of(*app, 0).image->width(), 120);
}

TEST_F(PanelDisplayTest, LinkedPanelsChangeTogetherInOneStepAndAutoCountsAllOfThem) {
    const auto gfp = [this](const QString& name, unsigned seed, double peak) {
        testing::StackTiff t;
        t.description = R"(<?xml version="1.0"?><OME xmlns="http://www.openmicroscopy.org/Schemas/OME/2016-06"><Image><Pixels )"
                        R"(DimensionOrder="XYCZT" Type="uint16" SizeC="1" SizeZ="1" SizeT="1"><Channel Name="GFP"/></Pixels></Image></OME>)";
        t.pages.push_back(testing::page_of_values(120, 90, testing::Samples::u16, testing::nuclei_values(120, 90, seed, 200, peak)));
        return write_tiff(name, t);
    };
    const QString files[] = {gfp(QStringLiteral("control.tif"), 1, 1200), gfp(QStringLiteral("treated.tif"), 2, 3600),
                             gfp(QStringLiteral("rescue.tif"), 3, 2400)};
    for (int i = 0; i < 3; ++i) load(i, files[i]);
    DisplayDialog* d = adjust(0);
    ASSERT_NE(d, nullptr);
    // Compared under their own automatic windows: the dialog says so.
    EXPECT_TRUE(d->warning_label()->text().contains(QStringLiteral("Panels A and B show the same channel \u201cGFP\u201d under different windows.")))
        << d->warning_label()->text().toStdString();
    EXPECT_FALSE(d->unlink_button()->isVisible());

    // "Use this display for…" B and C, linked.
    const int steps = stack()->count();
    dialogs->panel_answers.push_back(PanelChoice{{0, 1}, true});
    d->share_button()->click();
    flush_idle();
    ASSERT_EQ(dialogs->panel_lists.size(), 1u);
    EXPECT_EQ(dialogs->panel_lists[0], (QStringList{QStringLiteral("B \u00b7 treated.tif"), QStringLiteral("C \u00b7 rescue.tif")}));
    EXPECT_EQ(stack()->count(), steps + 1);
    EXPECT_EQ(stack()->undoText(), QStringLiteral("Link displays of A, B and C"));
    EXPECT_EQ(figure_of(*app).display_links, (std::vector<std::vector<int>>{{0, 1, 2}}));
    EXPECT_EQ(d->linked_label()->text(), QStringLiteral("Linked with B and C"));
    EXPECT_TRUE(d->warning_label()->text().isEmpty());
    const auto window_of = [this](int i) { return content_of(*app, static_cast<std::size_t>(i)).display->channels[0].window; };
    EXPECT_EQ(window_of(1), window_of(0));
    EXPECT_EQ(window_of(2), window_of(0));

    // A change in one is a change in all, one step, undone as one.
    d->gamma_field()->setValue(0.6);
    flush_idle();
    EXPECT_EQ(stack()->count(), steps + 2);
    EXPECT_EQ(stack()->undoText(), QStringLiteral("Adjust display of A, B and C"));
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(content_of(*app, static_cast<std::size_t>(i)).display->channels[0].gamma, 0.6) << i;
    EXPECT_TRUE(*content_of(*app, 2).image ==
                load_panel_picture(native(files[2]), std::nullopt, content_of(*app, 2).display));
    stack()->undo();
    flush_idle();
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(content_of(*app, static_cast<std::size_t>(i)).display->channels[0].gamma, 1.0) << i;

    // Auto: one window from the three panels' pixels together.
    std::vector<Histogram> parts;
    for (const QString& f : files) parts.push_back(read_planes(native(f), read_image_info(native(f)), 0, 0).histograms[0]);
    const DisplayWindow pooled = automatic_window(combined_histogram(parts));
    d->auto_button()->click();
    flush_idle();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(window_of(i), pooled) << i;
    // So does the display each picture was mapped with, which a colour bar's ramp reads.
    for (int i = 0; i < 3; ++i) {
        const std::optional<DisplaySettings>& shown = content_of(*app, static_cast<std::size_t>(i)).shown_display;
        ASSERT_TRUE(shown) << i;
        EXPECT_EQ(shown->channels[0].window, pooled) << i;
    }

    // Saved and reopened, still linked; "Unlink" lets A go its own way.
    const QString file = dir.filePath(QStringLiteral("linked.velkaro"));
    dialogs->save_answers.push_back(file);
    app->menus()->save_as_action()->trigger();
    restart();
    ASSERT_TRUE(app->figure_files()->open_figure_file(file));
    EXPECT_EQ(figure_of(*app).display_links, (std::vector<std::vector<int>>{{0, 1, 2}}));
    EXPECT_EQ(window_of(1), pooled);
    DisplayDialog* again = adjust(1);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->linked_label()->text(), QStringLiteral("Linked with A and C"));
    again->unlink_button()->click();
    flush_idle();
    EXPECT_EQ(stack()->undoText(), QStringLiteral("Unlink display of B"));
    EXPECT_EQ(figure_of(*app).display_links, (std::vector<std::vector<int>>{{0, 2}}));
    EXPECT_TRUE(again->linked_label()->text().isEmpty());
    // Undone, the dialog says so at once: the links alone changed.
    stack()->undo();
    flush_idle();
    EXPECT_EQ(again->linked_label()->text(), QStringLiteral("Linked with A and C"));
}

TEST_F(PanelDisplayTest, ACropOfDataCountsItsOwnWindow) {
    const int w = 160, h = 80;
    std::vector<double> v(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) v[static_cast<std::size_t>(y * w + x)] = x < 80 ? 100 + (x * 7 + y) % 60 : 3000 + (x + y) % 800;
    testing::StackTiff t;
    t.pages.push_back(testing::page_of_values(w, h, testing::Samples::u16, v));
    const QString halves = write_tiff(QStringLiteral("halves.tif"), t);
    load(0, halves);
    const auto before = content_of(*app, 0).image;
    panel(0)->apply_crop(CropRect{0, 0, 80, 80});
    flush_idle();
    const PanelContent& c = content_of(*app, 0);
    EXPECT_TRUE(c.window_from_crop);
    EXPECT_EQ(stack()->undoText(), QStringLiteral("Crop A"));
    const std::array<int, 4> crop{0, 0, 80, 80};
    EXPECT_TRUE(crop_with_black(*c.image, 0, 0, 80, 80) == load_panel_picture(native(halves), PanelView{0, crop, std::nullopt, true}));
    stack()->undo();
    flush_idle();
    EXPECT_EQ(content_of(*app, 0).image, before);
    EXPECT_FALSE(content_of(*app, 0).window_from_crop);
    // A picture's crop is a crop alone, as it always was.
    load(1, write_solid_png(dir, QStringLiteral("photo.png"), 50, 40));
    const auto photo = content_of(*app, 1).image;
    panel(1)->apply_crop(CropRect{5, 5, 20, 20});
    flush_idle();
    EXPECT_EQ(content_of(*app, 1).image, photo);
    EXPECT_FALSE(content_of(*app, 1).window_from_crop);
}

// An inset in step with its source shows the source's display when it is cropped, as the
// figure file and the renderer have it: the window's export and the render are alike.
TEST_F(PanelDisplayTest, ACroppedInsetKeepsItsSourcesDisplay) {
    load(0, write_halves(QStringLiteral("halves.tif"), 160, 80));
    app->model()->change_figure(with_inset(figure_of(*app), 1, 0, CropRect{60, 0, 60, 60}));
    flush_idle();
    ASSERT_TRUE(inset_linked(figure_of(*app), 1));
    panel(1)->apply_crop(CropRect{100, 0, 40, 80});
    flush_idle();
    EXPECT_FALSE(content_of(*app, 1).window_from_crop);
    EXPECT_EQ(content_of(*app, 1).image, content_of(*app, 0).image);
    const auto [exported, figure] = export_and_save(QStringLiteral("inset.velkaro"));
    const QString rendered = dir.filePath(QStringLiteral("inset_rendered.png"));
    render({QStringLiteral("--figure"), figure, QStringLiteral("-o"), rendered});
    const QByteArray window = bytes(exported);
    ASSERT_FALSE(window.isEmpty());
    EXPECT_TRUE(bytes(rendered) == window);
}

// The most common microscopy figure: one file with the same crop in two panels, each showing
// another channel. The window's export, the figure file it saves and the same figure given as
// flags are one file, byte for byte, for data and for a camera's colour picture.
TEST_F(PanelDisplayTest, SplitChannelsOfOneCropExportAndRenderByteForByteAlike) {
    QImage photo(200, 150, QImage::Format_RGB888);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x) photo.setPixelColor(x, y, QColor(x, y, (x * y) % 256));
    const QString rgb = dir.filePath(QStringLiteral("photo.png"));
    ASSERT_TRUE(photo.save(rgb, "PNG"));
    const QString files[] = {write_two_channels(QStringLiteral("cells.ome.tif"), 200, 150), rgb};
    app->toolbar()->rows_entry()->setText(QStringLiteral("1"));
    QTest::keyClick(app->toolbar()->rows_entry(), Qt::Key_Return);
    flush_idle();
    ASSERT_EQ(panel_count(*app), 2u);
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        for (int i = 0; i < 2; ++i) {
            load(i, file);
            panel(i)->apply_crop(CropRect{30, 10, 120, 120});
            flush_idle();
            // Panel A shows the first channel only, B the second.
            DisplayDialog* d = adjust(i);
            ASSERT_NE(d, nullptr);
            for (int c = 0; c < d->channel_list()->count(); ++c)
                if (c != i) d->channel_list()->item(c)->setCheckState(Qt::Unchecked);
            flush_idle();
            ASSERT_TRUE(content_of(*app, static_cast<std::size_t>(i)).display);
            d->close();
            flush_idle();
        }
        const auto [exported, figure] = export_and_save(QStringLiteral("split.velkaro"));
        ASSERT_TRUE(QFile::exists(figure));

        const QString from_file = dir.filePath(QStringLiteral("from_file.png"));
        const QString from_flags = dir.filePath(QStringLiteral("from_flags.png"));
        render({QStringLiteral("--figure"), figure, QStringLiteral("-o"), from_file});
        const QString cropped = file + QStringLiteral("@30,10,120,120");
        render({QStringLiteral("--cols"), QStringLiteral("2"), QStringLiteral("--rows"), QStringLiteral("1"),
                QStringLiteral("--channels"), QStringLiteral("A=1"), QStringLiteral("--channels"), QStringLiteral("B=2"),
                QStringLiteral("-o"), from_flags, cropped, cropped});
        const QByteArray window = bytes(exported);
        ASSERT_FALSE(window.isEmpty());
        EXPECT_TRUE(bytes(from_file) == window);
        EXPECT_TRUE(bytes(from_flags) == window);
    }
}

// Headers, a panel's text with {channels}, a channel named in the dialog, lower-case bold
// letters in the other family and a bar on every panel (two pixel sizes): the window's export,
// its figure file rendered and the same figure from flags are byte for byte alike.
TEST_F(PanelDisplayTest, AFigureWithWordsExportsAndRendersByteForByteAlike) {
    const auto calibrated = [&](const QString& name, double um) {
        testing::StackTiff t;
        const std::string size = std::to_string(um);
        t.description = testing::ome_description(2, 1, 1, "XYCZT", {16711935, -16711681}, "uint16",
                                                 " PhysicalSizeX=\"" + size + "\" PhysicalSizeY=\"" + size + "\"");
        t.pages.push_back(testing::page_of_values(160, 160, testing::Samples::u16, testing::nuclei_values(160, 160, 3)));
        t.pages.push_back(
            testing::page_of_values(160, 160, testing::Samples::u16, testing::nuclei_values(160, 160, 4, 300, 2500)));
        return write_tiff(name, t);
    };
    const QString files[] = {calibrated(QStringLiteral("fine.ome.tif"), 0.25), calibrated(QStringLiteral("coarse.ome.tif"), 0.5)};
    app->toolbar()->rows_entry()->setText(QStringLiteral("1"));
    QTest::keyClick(app->toolbar()->rows_entry(), Qt::Key_Return);
    flush_idle();
    ASSERT_EQ(panel_count(*app), 2u);
    for (int i = 0; i < 2; ++i) load(i, files[i]);

    HeaderSettings h = header_settings_of(settings_of(*app));
    h.column_headers = {{{0, 0}, "Fine"}, {{1, 1}, "Coarse"}};
    h.row_headers = {{{0, 0}, "Control"}};
    dialogs->header_answers.push_back(h);
    app->menus()->figure_menu()->headers_action()->trigger();
    flush_idle();
    dialogs->panel_text_answers.push_back(panel_text_setting(TextPlace::TopRight, "{channels}"));
    std::unique_ptr<QMenu> menu(panel(0)->_build_context_menu());
    menu_action(menu.get(), QStringLiteral("Add text\u2026"))->trigger();
    flush_idle();
    DisplayDialog* d = adjust(0);
    ASSERT_NE(d, nullptr);
    d->name_field()->setText(QStringLiteral("Nuclei"));
    Q_EMIT d->name_field()->editingFinished();
    d->close();
    flush_idle();
    Toolbar* t = app->toolbar();
    const auto choose = [](QComboBox* combo, const QString& text) {
        combo->setCurrentIndex(combo->findText(text));
        Q_EMIT combo->activated(combo->currentIndex());
        flush_idle();
    };
    choose(t->letter_style_combo(), QStringLiteral("a"));
    choose(t->font_combo(), QStringLiteral("Liberation Sans"));
    QTest::mouseClick(t->bold_letters_check(), Qt::LeftButton);
    QTest::mouseClick(t->scale_bar_show_check(), Qt::LeftButton);
    choose(t->scale_bar_panel_combo(), QStringLiteral("All"));
    EXPECT_EQ(filled_text("{channels}", content_of(*app, 0)), "Nuclei / Channel 2");
    const auto [exported, figure] = export_and_save(QStringLiteral("words.velkaro"));
    ASSERT_TRUE(QFile::exists(figure));
    const QString from_file = dir.filePath(QStringLiteral("from_file.png"));
    const QString from_flags = dir.filePath(QStringLiteral("from_flags.png"));
    render({QStringLiteral("--figure"), figure, QStringLiteral("-o"), from_file});
    render({QStringLiteral("--cols"), QStringLiteral("2"), QStringLiteral("--rows"), QStringLiteral("1"),
            QStringLiteral("--column-header"), QStringLiteral("1=Fine"), QStringLiteral("--column-header"),
            QStringLiteral("2=Coarse"), QStringLiteral("--row-header"), QStringLiteral("1=Control"),
            QStringLiteral("--text"), QStringLiteral("A:top-right={channels}"), QStringLiteral("--channel-names"),
            QStringLiteral("A=Nuclei"), QStringLiteral("--letter-style"), QStringLiteral("a"),
            QStringLiteral("--bold-letters"), QStringLiteral("--font"), QStringLiteral("Liberation Sans"),
            QStringLiteral("--scale-bar"), QStringLiteral("--scale-bar-panels"), QStringLiteral("all"),
            QStringLiteral("--scale-bar-length"), QString::fromStdString(settings_of(*app).scale_bar_length.text),
            QStringLiteral("-o"), from_flags, files[0], files[1]});
    const QByteArray window = bytes(exported);
    ASSERT_FALSE(window.isEmpty());
    EXPECT_TRUE(bytes(from_file) == window);
    EXPECT_TRUE(bytes(from_flags) == window);
    // Every word is in the picture: the file's plan has them all.
    const FigurePlan plan = plan_figure(export_request(*app), font_text_measurer());
    std::vector<std::string> words;
    for (const TextPlan& w : plan.headers) words.push_back(w.text);
    for (const TextPlan& w : plan.panel_texts) words.push_back(w.text);
    EXPECT_EQ(words, (std::vector<std::string>{"Fine", "Coarse", "Control", "Nuclei / Channel 2"}));
    EXPECT_EQ(scale_bars(plan).size(), 2u);
}

TEST_F(PanelDisplayTest, SplitChannelsPutsEachChannelAndTheMergeIntoPanelsOfTheRowInOneStep) {
    app->toolbar()->cols_entry()->setText("3");
    app->toolbar()->rows_entry()->setText("1");
    app->grid()->_apply_layout(false);
    flush_idle();
    load(0, write_two_channels(QStringLiteral("two.ome.tif")));
    app->model()->crop(0, CropRect{10, 20, 200, 150});
    flush_idle();
    const PanelContent merge = content_of(*app, 0);
    const int steps = stack()->count();
    // Only a panel of several channels offers it.
    QMenu* empty_menu = panel(1)->_build_context_menu();
    EXPECT_EQ(menu_action(empty_menu, QStringLiteral("Split channels into panels")), nullptr);
    delete empty_menu;

    for (const bool grey : {false, true}) {
        SCOPED_TRACE(grey ? "grey" : "colours");
        if (grey) {
            stack()->undo();
            flush_idle();
        }
        QMenu* menu = panel(0)->_build_context_menu();
        QAction* split = menu_action(menu, QStringLiteral("Split channels into panels"));
        ASSERT_NE(split, nullptr);
        ASSERT_NE(split->menu(), nullptr);
        ASSERT_EQ(split->menu()->actions().size(), 2);
        split->menu()->actions()[grey ? 1 : 0]->trigger();
        delete menu;
        flush_idle();

        ASSERT_EQ(stack()->count(), steps + 1);
        EXPECT_EQ(stack()->text(stack()->count() - 1), "Split channels of A");
        ASSERT_EQ(panel_count(*app), 3u);
        // Channel 1, channel 2, then the merge: all of the same file and crop.
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(content_of(*app, i).path, merge.path) << i;
            EXPECT_EQ(content_of(*app, i).crop, merge.crop) << i;
            ASSERT_TRUE(content_of(*app, i).image) << i;
        }
        EXPECT_EQ(content_of(*app, 2).image, merge.image);
        for (std::size_t c = 0; c < 2; ++c) {
            const auto& d = content_of(*app, c).display;
            ASSERT_TRUE(d);
            ASSERT_EQ(d->channels.size(), 2u);
            EXPECT_TRUE(d->channels[c].active);
            EXPECT_FALSE(d->channels[1 - c].active);
            if (grey) EXPECT_TRUE(d->channels[c].lut == ChannelLut(NamedLut::grays));
        }
        EXPECT_NE(*content_of(*app, 0).image, *content_of(*app, 1).image);
        EXPECT_EQ(figure_of(*app).display_links, (std::vector<std::vector<int>>{{0, 1, 2}}));
    }
    // One undo step takes it all back.
    stack()->undo();
    flush_idle();
    EXPECT_EQ(content_of(*app, 0), merge);
    EXPECT_FALSE(content_of(*app, 1).has_reference());
}

// A split in shaped cells with a gap and a panel over 2 x 2: the window's export, the saved
// figure reopened and the renderer's file from it are one file.
TEST_F(PanelDisplayTest, ASplitInMergedShapedCellsSurvivesSaveReopenAndTheRenderer) {
    app->toolbar()->cols_entry()->setText("3");
    app->toolbar()->rows_entry()->setText("2");
    app->grid()->_apply_layout(false);
    flush_idle();
    Figure f = figure_of(*app);
    f.settings.cells.shape = CellShape::ratio(4, 3);
    f.settings.cells.gap = {2, FigureLength::Unit::Mm};
    f = *with_cells_merged(f, {0, 0, 2, 2});
    app->model()->change_figure(f, QStringLiteral("Merge cells"));
    flush_idle();
    ASSERT_EQ(panel_count(*app), 3u);
    load(0, write_two_channels(QStringLiteral("two.ome.tif"), 240, 180));
    QMenu* menu = panel(0)->_build_context_menu();
    QAction* split = menu_action(menu, QStringLiteral("Split channels into panels"));
    ASSERT_TRUE(split && split->menu());
    split->menu()->actions()[0]->trigger();
    delete menu;
    flush_idle();
    // A over its 2 x 2 cells shows channel 1; B and C, the panels after it, channel 2 and the merge.
    ASSERT_EQ(panel_count(*app), 3u);
    for (std::size_t i = 0; i < 3; ++i) ASSERT_TRUE(content_of(*app, i).has_image()) << i;
    for (std::size_t c = 0; c < 2; ++c) {
        ASSERT_TRUE(content_of(*app, c).display);
        EXPECT_TRUE(content_of(*app, c).display->channels[c].active);
        EXPECT_FALSE(content_of(*app, c).display->channels[1 - c].active);
    }
    EXPECT_FALSE(content_of(*app, 2).display);  // the merge as the file shows it

    const QString exported = export_to(QStringLiteral("window.png"));
    const QString figure = dir.filePath(QStringLiteral("split.velkaro"));
    dialogs->save_answers.push_back(figure);
    app->menus()->save_as_action()->trigger();
    ASSERT_TRUE(QFile::exists(figure));
    const Figure saved = figure_of(*app);
    restart();
    ASSERT_TRUE(app->figure_files()->open_figure_file(figure));
    flush_idle();
    EXPECT_EQ(figure_of(*app).settings.cells, saved.settings.cells);
    ASSERT_EQ(panel_count(*app), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(content_of(*app, i).display, saved.panels[i].display) << i;
        EXPECT_EQ(content_of(*app, i).crop, saved.panels[i].crop) << i;
    }
    const QString again = export_to(QStringLiteral("reopened.png"));
    const QString rendered = dir.filePath(QStringLiteral("rendered.png"));
    QProcess p;
    p.start(QStringLiteral(VELKARO_RENDER_EXE), {QStringLiteral("--figure"), figure, QStringLiteral("-o"), rendered});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const auto bytes = [](const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll();
    };
    EXPECT_EQ(bytes(again), bytes(exported));
    EXPECT_EQ(bytes(rendered), bytes(exported));
}

}  // namespace
}  // namespace velkaro::test
