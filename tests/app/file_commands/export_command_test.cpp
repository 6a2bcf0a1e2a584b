// The export command: what it composes, where its dialog opens, the name it writes, the
// encoder the name selects, and every way it can end.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "app/app_fixture.h"
#include "figure/figure_test_support.h"
#include "velkaro/app/dialogs/check_dialog.h"
#include "velkaro/app/file_commands/export_job.h"
#include "velkaro/app/toolbar/print_size_control.h"
#include "velkaro/files/journal_presets.h"
#include "figure/file_readers.h"
#include "velkaro/figure/compositor.h"
#include "velkaro/figure/export_file.h"
#include "velkaro/figure/export_metadata.h"
#include "velkaro/figure/streamed_export.h"
#include "velkaro/image/codec.h"
#include "velkaro/image/file_hash.h"
#include "velkaro/files/settings_document.h"

namespace velkaro::test {
namespace {

// The fake dialogs, plus scripted answers for the save dialog and the yes/no question.
class ExportDialogs : public FakeDialogs {
  public:
    struct SaveCall {
        QString title;
        FileFilters filters;
        QString initial_dir;
        QString default_suffix;
        bool busy_cursor = false;
    };
    std::deque<QString> save_answers;  // a null QString (or none left) cancels
    std::deque<bool> ask_answers;      // none left answers no
    std::vector<SaveCall> saves;

    std::optional<QString> save_file(QWidget*, const QString& title, const FileFilters& filters,
                                     const QString& initial_dir, const QString&,
                                     const QString& default_suffix) override {
        calls.push_back({"save", title, {}});
        saves.push_back({title, filters, initial_dir, default_suffix,
                         QApplication::overrideCursor() != nullptr});
        if (save_answers.empty()) return std::nullopt;
        const QString v = save_answers.front();
        save_answers.pop_front();
        if (v.isNull()) return std::nullopt;
        return v;
    }
    // Runs while the message is shown, as the user reads it.
    std::function<void()> while_informing;
    void information(QWidget* w, const QString& title, const QString& text) override {
        FakeDialogs::information(w, title, text);
        if (while_informing) while_informing();
    }
    bool ask_yes_no(QWidget*, const QString& title, const QString& text) override {
        calls.push_back({"ask", title, text});
        if (ask_answers.empty()) return false;
        const bool v = ask_answers.front();
        ask_answers.pop_front();
        return v;
    }
    // The findings offered before an export, kept apart from the other calls the tests count.
    std::deque<CheckChoice> check_answers;  // none left exports anyway, as before the question
    std::vector<Call> check_calls;
    CheckChoice ask_check_findings(QWidget*, const QString& title, const QString& text) override {
        check_calls.push_back({"check", title, text});
        if (check_answers.empty()) return CheckChoice::ExportAnyway;
        const CheckChoice v = check_answers.front();
        check_answers.pop_front();
        return v;
    }
};

// A picture with detail in it, so resampling and placement show in the pixels.
RgbImage gradient(int w, int h, std::uint8_t blue) {
    RgbImage img(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            img.set_pixel(x, y,
                          {static_cast<std::uint8_t>(x * 255 / std::max(1, w - 1)),
                           static_cast<std::uint8_t>(y * 255 / std::max(1, h - 1)), blue});
        }
    }
    return img;
}

std::vector<QString> folder_entries(const QString& folder) {
    std::vector<QString> out;
    for (const QString& e : QDir(folder).entryList(
             QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        out.push_back(e);
    }
    return out;
}

class ExportTest : public WindowTest<ExportDialogs> {
  protected:
    // HOME is a folder of the test's own while the window lives.
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(target.isValid());
        had_home_ = qEnvironmentVariableIsSet("HOME");
        old_home_ = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        WindowTest::SetUp();
    }
    void TearDown() override {
        WindowTest::TearDown();
        if (had_home_) {
            qputenv("HOME", old_home_);
        } else {
            qunsetenv("HOME");
        }
    }

    void load(std::size_t panel, RgbImage img) { give_picture(*app, panel, std::move(img)); }

    RgbImage composed() { return _compose_figure(export_request(*app)); }

    // The calls since the given count, as kinds.
    std::vector<std::string> kinds_since(std::size_t from) const {
        std::vector<std::string> k;
        for (std::size_t i = from; i < dialogs->calls.size(); ++i) k.push_back(dialogs->calls[i].kind);
        return k;
    }

    QString home_folder(const char* name) const { return QDir(home.path()).filePath(name); }

    QTemporaryDir home;
    QTemporaryDir target;

  private:
    bool had_home_ = false;
    QByteArray old_home_;
};

enum class Kind { Png, Jpeg, Tiff, Pdf, Svg };

TEST_F(ExportTest, SuffixRuleNamesTheFileAndItsSuffixChoosesTheEncoder) {
    load(0, gradient(120, 90, 30));
    load(3, gradient(60, 100, 200));
    const RgbImage figure = composed();

    struct Case {
        const char* format;  // the stored Format value
        const char* typed;   // the name the dialog returns
        const char* written;
        Kind kind;
        FileFilter filter;
        const char* extension;
    };
    const FileFilter png{"PNG", "*.png"};
    const FileFilter jpeg{"JPEG", "*.jpg *.jpeg"};
    const FileFilter tiff{"TIFF", "*.tif *.tiff"};
    const std::vector<Case> cases = {
        {"PNG", "figure", "figure.png", Kind::Png, png, ".png"},
        {"PNG", "figure.jpg", "figure.jpg", Kind::Jpeg, png, ".png"},
        {"TIFF", "figure.bmp", "figure.tif", Kind::Tiff, tiff, ".tif"},
        {"JPEG", "figure.final", "figure.jpg", Kind::Jpeg, jpeg, ".jpg"},
        {"PNG", "Figure.PNG", "Figure.PNG", Kind::Png, png, ".png"},
        {"PNG", ".hidden", ".hidden.png", Kind::Png, png, ".png"},
        {"jpg", "shot", "shot.jpg", Kind::Jpeg, jpeg, ".jpg"},
        {" tif ", "plate.TIFF", "plate.TIFF", Kind::Tiff, tiff, ".tif"},
        {"PDF", "figure", "figure.pdf", Kind::Pdf, FileFilter{"PDF", "*.pdf"}, ".pdf"},
        {"svg", "figure.eps", "figure.svg", Kind::Svg, FileFilter{"SVG", "*.svg"}, ".svg"},
        {"PNG", "Plate.PDF", "Plate.PDF", Kind::Pdf, png, ".png"},
        {"gif", "figure.", "figure..png", Kind::Png, png, ".png"},
    };

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.format) + " + " + c.typed);
        const QString folder = QDir(target.path()).filePath(QString::number(i));
        ASSERT_TRUE(QDir().mkpath(folder));
        change_settings(*app, [&](FigureSettings& s) {
            s.export_format = _export_format_normalized(Value(std::string(c.format)));
        });
        dialogs->save_answers.push_back(QDir(folder).filePath(QString::fromLatin1(c.typed)));
        const std::size_t before = dialogs->calls.size();

        export_and_wait(*app);

        const QString path = QDir(folder).filePath(QString::fromLatin1(c.written));
        EXPECT_EQ(folder_entries(folder), std::vector<QString>{QString::fromLatin1(c.written)});
        ASSERT_EQ(kinds_since(before), (std::vector<std::string>{"save", "info"}));
        EXPECT_EQ(dialogs->calls.back().title, "Export");
        EXPECT_EQ(dialogs->calls.back().text,
                  "Saved to:\n" + path + "\n800 \u00d7 800 px, 6.77 \u00d7 6.77 cm at 300 DPI");
        const auto& save = dialogs->saves.back();
        EXPECT_EQ(save.title, "Export figure");
        EXPECT_EQ(save.filters, FileFilters{c.filter});
        EXPECT_EQ(save.default_suffix, QString::fromLatin1(c.extension));
        EXPECT_FALSE(save.busy_cursor);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(app->exporter()->_last_export_dir(), folder);

        const auto bytes = velkaro::testing::read_bytes(path.toStdString());
        ASSERT_GE(bytes.size(), 4u);
        switch (c.kind) {
            case Kind::Png:
                EXPECT_EQ(velkaro::testing::decode_png_strict(bytes), figure);
                break;
            case Kind::Tiff:  // the strict reader accepts LZW strips only
                EXPECT_EQ(velkaro::testing::read_tiff_strict(bytes).image, figure);
                break;
            case Kind::Pdf:
                EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), "%PDF-");
                break;
            case Kind::Svg:
                EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), "<?xml");
                break;
            case Kind::Jpeg: {
                EXPECT_EQ(bytes[0], 0xFF);
                EXPECT_EQ(bytes[1], 0xD8);
                const RgbImage back = decode_image(path.toStdString());
                EXPECT_EQ(back.width(), figure.width());
                EXPECT_EQ(back.height(), figure.height());
                break;
            }
        }
    }
    // The command reads the Format field and never writes it.
    EXPECT_EQ(settings_of(*app).export_format, "PNG");
    EXPECT_EQ(app->toolbar()->export_format_combo()->currentText(), "PNG");
}

TEST_F(ExportTest, RequestTakesEachFieldFromItsSource) {
    load(1, gradient(300, 200, 9));
    app->model()->crop(1, CropRect{10, 20, 50, 40});
    // The figure's settings, as the toolbar's commands set them.
    change_settings(*app, [](FigureSettings& s) {
        s.background_color = background_colour_setting(" #ff0000");
        s.boundary_color = ink_colour_setting("#00ff00");
        s.label_color = ink_colour_setting("#0000ff");
        s.boundary_width = boundary_width_setting("9");
        s.labels_visible = false;
        s.label_corner = Corner::BottomLeft;
        s.scale_bar_enabled = true;
        s.scale_bar_panel = 1;
        s.scale_bar_length = scale_bar_length_setting("80");
        s.scale_bar_label = "";
        s.scale_bar_corner = Corner::TopRight;
    });
    drag_scale_bar_to(*app, 0.25, 0.75);
    // Fields as they read now: typed (not applied), blank (the figure's value), set.
    app->toolbar()->cols_entry()->setText(QStringLiteral("3"));
    app->toolbar()->boundary_width_entry()->setText(QStringLiteral(" 7 "));
    app->toolbar()->scale_bar_length_entry()->setText(QStringLiteral("   "));
    app->toolbar()->scale_bar_height_entry()->setText(QStringLiteral("x"));
    app->toolbar()->scale_bar_label_entry()->setText(QString());

    const FigureRequest r = export_request(*app);
    ASSERT_EQ(r.contents.size(), 4u);
    EXPECT_FALSE(r.contents[0]);
    ASSERT_TRUE(r.contents[1]);
    EXPECT_EQ(*r.contents[1], crop_with_black(gradient(300, 200, 9), 10, 20, 50, 40));
    EXPECT_FALSE(r.contents[2]);
    EXPECT_FALSE(r.contents[3]);
    EXPECT_EQ(r.cols, 3);
    EXPECT_EQ(r.rows, 2);
    EXPECT_EQ(r.background_color, " #ff0000");
    EXPECT_EQ(r.boundary_color, "#00ff00");
    EXPECT_EQ(r.boundary_width_text, " 7 ");
    EXPECT_EQ(r.label_color, "#0000ff");
    EXPECT_FALSE(r.labels_shown);
    EXPECT_EQ(r.label_corner, "bl");
    EXPECT_EQ(r.scale_bar_shown, app->toolbar()->panel_scale_bar_shown());
    EXPECT_EQ(r.scale_bar_panel, "B");
    EXPECT_EQ(r.scale_bar_length_text, "80");
    EXPECT_EQ(r.scale_bar_height_text, "x");
    EXPECT_EQ(r.scale_bar_label, "");
    EXPECT_EQ(r.scale_bar_corner, "tr");
    EXPECT_EQ(r.scale_bar_pos_frac, std::make_optional(std::make_pair(0.25, 0.75)));
}

TEST_F(ExportTest, WrittenPngIsTheComposedFigure) {
    load(0, gradient(333, 211, 0));
    load(3, gradient(97, 50, 128));
    change_settings(*app, [](FigureSettings& s) {
        s.boundary_color = ink_colour_setting("#00ff00");
        s.background_color = background_colour_setting("#102030");
        s.label_corner = Corner::BottomRight;
        s.label_color = ink_colour_setting("#ff00ff");
        s.scale_bar_enabled = true;
        s.scale_bar_panel = 3;
    });
    app->toolbar()->boundary_width_entry()->setText(QStringLiteral("5"));
    const RgbImage expected = composed();
    // The settings reached the figure: a thick green line along the middle.
    ASSERT_EQ(expected.width(), 800);
    EXPECT_EQ(expected.pixel(401, 10), (Rgb{0, 255, 0}));
    EXPECT_EQ(expected.pixel(200, 402), (Rgb{0, 255, 0}));

    const QString path = QDir(target.path()).filePath("out.png");
    dialogs->save_answers.push_back(path);
    export_and_wait(*app);
    EXPECT_EQ(decode_image(path.toStdString()), expected);
}

TEST_F(ExportTest, TheExportNamesItsFigureAndVerifiesAsIt) {
    const QString a = write_png(QStringLiteral("a.png"), 300, 200, QColor(10, 120, 230));
    const QString b = write_png(QStringLiteral("b.png"), 90, 140, QColor(240, 200, 20));
    panel_of(*app, 0)->_set_image_from_path(a);
    panel_of(*app, 3)->_set_image_from_path(b);
    app->model()->crop(0, CropRect{20, 10, 200, 150});
    flush_idle();
    const auto verify = [](const QString& file) {
        QProcess p;
        p.start(QStringLiteral(VELKARO_RENDER_EXE), {QStringLiteral("--verify"), file});
        EXPECT_TRUE(p.waitForFinished(60000));
        return std::pair{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
    };
    for (const char* name : {"fig.png", "fig.tif", "fig.pdf"}) {
        SCOPED_TRACE(name);
        const QString file = export_to(QString::fromLatin1(name));
        const auto bytes = testing::read_bytes(file.toStdString());
        const std::optional<std::string> text = figure_metadata_of(std::string(bytes.begin(), bytes.end()));
        ASSERT_TRUE(text);
        EXPECT_NE(text->find("\"sha256\":\"" + file_sha256(a.toStdString()) + "\""), std::string::npos);
        EXPECT_NE(text->find("\"region\":[20,10,200,150]"), std::string::npos) << *text;
        // What the window exports is what its figure renders.
        const auto [status, out] = verify(file);
        EXPECT_EQ(status, 0) << out.toStdString();
    }
    // A source changed after the export.
    write_png(QStringLiteral("b.png"), 90, 140, QColor(240, 200, 21));
    const auto [status, out] = verify(dir.filePath(QStringLiteral("fig.png")));
    EXPECT_EQ(status, 3);
    EXPECT_TRUE(out.contains(QStringLiteral("D: b.png has changed"))) << out.toStdString();
}

TEST_F(ExportTest, CheckFigureListsTheFindingsAndTheExportOffersThem) {
    app->toolbar()->print_size_control()->set_journals(load_journal_table(VELKARO_JOURNAL_TABLE).presets);
    app->toolbar()->rows_entry()->setText(QStringLiteral("1"));
    app->toolbar()->update_button()->click();
    flush_idle();
    change_settings(*app, [](FigureSettings& s) {
        s.print.width_mm = 183;
        s.print.journal = "nature-2col";
        s.print.letter_pt = 4;
    });
    load(0, gradient(540, 540, 0));   // 150 DPI in a 183 mm column of two
    load(1, gradient(1200, 1200, 9));

    app->menus()->check_action()->trigger();
    CheckDialog* d = app->check_dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->windowTitle(), "Check figure");
    EXPECT_TRUE(d->basis_label()->text().startsWith(QStringLiteral("Checked against Nature \u2014 2 columns, 183 mm")));
    EXPECT_EQ(d->summary_label()->text(), "2 findings:");
    ASSERT_EQ(d->finding_list()->count(), 2);
    EXPECT_TRUE(d->finding_list()->item(0)->text().startsWith(QStringLiteral("Panel letters: 4 pt, below the 5 pt Nature")));
    EXPECT_TRUE(d->finding_list()->item(1)->text().startsWith(QStringLiteral("Panel A: prints at 150 DPI")));

    // The export offers them first: a look stops the export, "Export anyway" writes the file.
    dialogs->check_answers = {CheckChoice::ShowFindings};
    d->close();
    const QString file = QDir(target.path()).filePath("checked.png");
    dialogs->save_answers.push_back(file);
    const std::size_t before = dialogs->calls.size();
    app->exporter()->_export();
    flush_idle();
    ASSERT_EQ(dialogs->check_calls.size(), 1u);
    EXPECT_EQ(dialogs->calls.size(), before);  // no file asked for
    EXPECT_TRUE(dialogs->check_calls.back().text.startsWith(QStringLiteral("The figure has 2 findings for Nature \u2014 2 columns, 183 mm:")));
    EXPECT_TRUE(dialogs->check_calls.back().text.contains(QStringLiteral("\u2022 Panel A: prints at 150 DPI")));
    EXPECT_TRUE(d->isVisible());
    EXPECT_FALSE(QFile::exists(file));
    dialogs->check_answers = {CheckChoice::Cancel};
    app->exporter()->_export();
    flush_idle();
    EXPECT_FALSE(QFile::exists(file));
    dialogs->check_answers = {CheckChoice::ExportAnyway};
    export_and_wait(*app);
    EXPECT_TRUE(QFile::exists(file));

    // Mended, checked again: nothing to say, and the export asks nothing.
    change_settings(*app, [](FigureSettings& s) { s.print.letter_pt = 8; });
    load(0, gradient(1200, 1200, 0));
    d->check_again_button()->click();
    EXPECT_EQ(d->summary_label()->text(), "No findings: the figure meets every rule it was checked against.");
    EXPECT_FALSE(d->finding_list()->isVisible());
    const std::size_t asked = dialogs->check_calls.size();
    dialogs->save_answers.push_back(QDir(target.path()).filePath("mended.png"));
    export_and_wait(*app);
    EXPECT_EQ(dialogs->check_calls.size(), asked);
}

// With a bar on every panel, one too long for its panel's picture is left out: the export says
// so before it writes, as the check does, and writes the figure with the other bar when asked.
TEST_F(ExportTest, ABarLeftOutForItsLengthIsNamedBeforeTheExport) {
    app->toolbar()->rows_entry()->setText(QStringLiteral("1"));
    app->toolbar()->update_button()->click();
    flush_idle();
    load(0, gradient(200, 200, 0));
    load(1, gradient(200, 200, 9));
    for (const auto& [panel, um] : {std::pair{0, 1.0}, std::pair{1, 0.25}}) {
        change_panel(*app, static_cast<std::size_t>(panel), [um](PanelContent& p) { p.pixel_size_um = um; });
    }
    change_settings(*app, [](FigureSettings& s) {
        s.scale_bar_enabled = true;
        s.scale_bar_label = "100 \u00b5m";
        s.scale_bar_panels = ScaleBarPanels{true, {}};
    });
    const QString file = QDir(target.path()).filePath("bars.png");
    dialogs->save_answers.push_back(file);
    dialogs->check_answers = {CheckChoice::ExportAnyway};
    export_and_wait(*app);
    ASSERT_EQ(dialogs->check_calls.size(), 1u);
    EXPECT_TRUE(dialogs->check_calls[0].text.contains(
        QStringLiteral("\u2022 Scale bar: Panel B has no scale bar: one of 100 \u00b5m would be 800 pixels long, "
                       "longer than its image, which is 400 pixels wide. Choose a shorter length in the label, or bars on "
                       "the other panels only.\n")))
        << dialogs->check_calls[0].text.toStdString();
    // Not offered a pixel size: panel B has one.
    for (const auto& call : dialogs->calls) EXPECT_NE(call.title, QStringLiteral("Pixel size")) << call.text.toStdString();
    EXPECT_TRUE(QFile::exists(file));
}

TEST_F(ExportTest, InitialFolderFollowsTheRememberedFolderThenDocumentsDesktopHome) {
    load(0, gradient(40, 40, 0));
    auto next_initial_dir = [&] {
        dialogs->save_answers.push_back(QString());  // cancel
        export_and_wait(*app);
        return dialogs->saves.back().initial_dir;
    };

    {
        QFile blocker(home_folder("Desktop"));  // a file, not a folder
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(next_initial_dir(), home.path());
    ASSERT_TRUE(QFile::remove(home_folder("Desktop")));
    ASSERT_TRUE(QDir().mkdir(home_folder("Desktop")));
    EXPECT_EQ(next_initial_dir(), home_folder("Desktop"));
    ASSERT_TRUE(QDir().mkdir(home_folder("Documents")));
    EXPECT_EQ(next_initial_dir(), home_folder("Documents"));

    const QString chosen = QDir(target.path()).filePath("plates");
    ASSERT_TRUE(QDir().mkdir(chosen));
    dialogs->save_answers.push_back(QDir(chosen).filePath("fig.png"));
    export_and_wait(*app);
    ASSERT_EQ(dialogs->calls.back().kind, "info");
    EXPECT_EQ(next_initial_dir(), chosen);

    ASSERT_TRUE(QDir(chosen).removeRecursively());
    EXPECT_EQ(next_initial_dir(), home_folder("Documents"));
    ASSERT_TRUE(QDir(home_folder("Documents")).removeRecursively());
    EXPECT_EQ(next_initial_dir(), home_folder("Desktop"));
    ASSERT_TRUE(QDir(home_folder("Desktop")).removeRecursively());
    EXPECT_EQ(next_initial_dir(), home.path());
}

// Before the first export the dialog opens where the pictures are (the first panel's that has
// one, in a folder that still exists); after it, in the last export's folder.
TEST_F(ExportTest, InitialFolderIsThePicturesUntilAnExportChoseOne) {
    ASSERT_TRUE(QDir().mkdir(home_folder("Documents")));
    QTemporaryDir pictures, gone;
    ASSERT_TRUE(pictures.isValid());
    ASSERT_TRUE(gone.isValid());
    const QString kept = write_solid_png(pictures, QStringLiteral("b.png"), 40, 40);
    const QString lost = write_solid_png(gone, QStringLiteral("a.png"), 40, 40);
    const auto next_initial_dir = [&] {
        dialogs->save_answers.push_back(QString());  // cancel
        export_and_wait(*app);
        return dialogs->saves.back().initial_dir;
    };
    give_picture(*app, 1, gradient(40, 40, 0), lost.toStdString());
    give_picture(*app, 2, gradient(40, 40, 0), kept.toStdString());
    EXPECT_EQ(next_initial_dir(), gone.path());
    // The first picture's folder is gone: the next picture's.
    ASSERT_TRUE(gone.remove());
    EXPECT_EQ(next_initial_dir(), pictures.path());
    // A folder chosen for an export comes first from then on.
    dialogs->save_answers.push_back(QDir(target.path()).filePath("fig.png"));
    export_and_wait(*app);
    ASSERT_EQ(dialogs->calls.back().kind, "info");
    EXPECT_EQ(next_initial_dir(), target.path());
}

TEST_F(ExportTest, CancelWritesNothingAndRemembersNothing) {
    load(2, gradient(40, 30, 0));
    const QString first = QDir(target.path()).filePath("first.png");
    dialogs->save_answers.push_back(first);
    export_and_wait(*app);
    ASSERT_EQ(app->exporter()->_last_export_dir(), target.path());
    const auto listing = folder_entries(target.path());
    const std::size_t before = dialogs->calls.size();

    dialogs->save_answers.push_back(QString());
    export_and_wait(*app);

    EXPECT_EQ(kinds_since(before), std::vector<std::string>{"save"});
    EXPECT_EQ(folder_entries(target.path()), listing);
    EXPECT_EQ(app->exporter()->_last_export_dir(), target.path());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ExportTest, NoImageShowsTheMessageAndNoDialog) {
    export_and_wait(*app);
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(dialogs->calls[0].kind, "info");
    EXPECT_EQ(dialogs->calls[0].title, "Export");
    EXPECT_EQ(dialogs->calls[0].text, "Add at least one image to a panel to export.");
    EXPECT_TRUE(dialogs->saves.empty());
    EXPECT_FALSE(app->exporter()->_last_export_dir());
}

// The text the command must show for a write to this path, from the writer's own failure.
QString expected_write_error(const QString& path) {
    try {
        write_figure_file(RgbImage(4, 4), path.toStdString());
    } catch (const WriteError& e) {
        return QString::fromStdString(export_error_message(e));
    }
    ADD_FAILURE() << "writing " << path.toStdString() << " succeeded";
    return {};
}

TEST_F(ExportTest, FailedWriteShowsExportErrorAndLeavesNoFile) {
    load(0, gradient(50, 50, 0));
    {
        QFile blocker(QDir(target.path()).filePath("notafolder"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    const std::vector<QString> targets = {
        QDir(target.path()).filePath("notafolder/figure.png"),
        QDir(target.path()).filePath("missing/figure.tif"),
        QDir(target.path()).filePath("missing/deeper/figure"),
    };
    const auto listing = folder_entries(target.path());
    for (const QString& path : targets) {
        SCOPED_TRACE(path.toStdString());
        const std::size_t before = dialogs->calls.size();
        dialogs->save_answers.push_back(path);
        export_and_wait(*app);
        ASSERT_EQ(kinds_since(before), (std::vector<std::string>{"save", "error"}));
        EXPECT_EQ(dialogs->calls.back().title, "Export error");
        EXPECT_FALSE(dialogs->calls.back().text.isEmpty());
        EXPECT_EQ(dialogs->calls.back().text, expected_write_error(QString::fromStdString(
                                               apply_export_suffix(path.toStdString(), "PNG"))));
        EXPECT_EQ(folder_entries(target.path()), listing);
        EXPECT_FALSE(app->exporter()->_last_export_dir());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST_F(ExportTest, ReadOnlyFolderGivesThePermissionText) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
    load(0, gradient(50, 50, 0));
    const QString locked = QDir(target.path()).filePath("locked");
    ASSERT_TRUE(QDir().mkdir(locked));
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0555), 0);
    dialogs->save_answers.push_back(QDir(locked).filePath("figure.png"));
    export_and_wait(*app);
    ::chmod(QFile::encodeName(locked).constData(), 0755);
    ASSERT_EQ(dialogs->calls.back().kind, "error");
    // The fixed text, then the file it is about.
    EXPECT_EQ(dialogs->calls.back().text,
              "Permission denied. Try saving to your Desktop or Documents folder, and avoid "
              "folders like Program Files or system-protected locations.\n\nFile: " +
                  QDir::toNativeSeparators(QDir(locked).filePath("figure.png")));
    EXPECT_TRUE(folder_entries(locked).empty());
}

TEST_F(ExportTest, RenamedTargetThatExistsIsReplacedOnlyAfterYes) {
    load(1, gradient(64, 48, 77));
    const RgbImage figure = composed();
    const QString existing = QDir(target.path()).filePath("figure.png");
    {
        std::ofstream out(existing.toStdString(), std::ios::binary);
        out << "precious";
    }
    const QString typed = QDir(target.path()).filePath("figure");

    // No: nothing written, nothing said, nothing remembered.
    std::size_t before = dialogs->calls.size();
    dialogs->save_answers.push_back(typed);
    dialogs->ask_answers.push_back(false);
    export_and_wait(*app);
    ASSERT_EQ(kinds_since(before), (std::vector<std::string>{"save", "ask"}));
    EXPECT_EQ(dialogs->calls.back().title, "Export");
    EXPECT_EQ(dialogs->calls.back().text,
              QStringLiteral("A file named \u201cfigure.png\u201d already exists.\n"
                             "Do you want to replace it?"));
    EXPECT_EQ(velkaro::testing::read_bytes(existing.toStdString()),
              (velkaro::testing::Bytes{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
    EXPECT_FALSE(app->exporter()->_last_export_dir());

    // Yes: replaced.
    before = dialogs->calls.size();
    dialogs->save_answers.push_back(typed);
    dialogs->ask_answers.push_back(true);
    export_and_wait(*app);
    EXPECT_EQ(kinds_since(before), (std::vector<std::string>{"save", "ask", "info"}));
    EXPECT_EQ(decode_image(existing.toStdString()), figure);

    // A name kept as chosen was already asked about by the dialog.
    before = dialogs->calls.size();
    dialogs->save_answers.push_back(existing);
    export_and_wait(*app);
    EXPECT_EQ(kinds_since(before), (std::vector<std::string>{"save", "info"}));

    // A folder of the new name is not offered for replacing; the write fails and says why.
    ASSERT_TRUE(QDir(target.path()).mkdir("plate.png"));
    before = dialogs->calls.size();
    dialogs->save_answers.push_back(QDir(target.path()).filePath("plate.final"));
    export_and_wait(*app);
    EXPECT_EQ(kinds_since(before), (std::vector<std::string>{"save", "error"}));
    EXPECT_TRUE(QFileInfo(QDir(target.path()).filePath("plate.png")).isDir());
}

TEST_F(ExportTest, JpegWiderThanItsLimitIsRefusedNamingThePanel) {
    // Twelve columns of 5462-pixel cells: 65 544 pixels, beyond what a JPEG file can hold.
    app->toolbar()->cols_entry()->setText(QStringLiteral("12"));
    app->toolbar()->rows_entry()->setText(QStringLiteral("1"));
    give_picture(*app, 0, gradient(5462, 2, 0), "/pictures/wide strip.tif");
    const QString path = QDir(target.path()).filePath("wide.jpg");
    dialogs->save_answers.push_back(path);
    export_and_wait(*app);
    ASSERT_EQ(dialogs->calls.back().kind, "error");
    EXPECT_EQ(dialogs->calls.back().title, "Export error");
    const std::string text = dialogs->calls.back().text.toStdString();
    EXPECT_NE(text.find("65 535 pixels"), std::string::npos) << text;
    EXPECT_NE(text.find("panel A (/pictures/wide strip.tif)"), std::string::npos) << text;
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(QDir(target.path()).isEmpty());
}

TEST_F(ExportTest, FigureTooLargeShowsExportErrorAndTheWindowCarriesOn) {
    load(0, gradient(500, 500, 0));
    ComposeLimits small;
    small.max_figure_bytes = 1000;
    app->exporter()->set_compose_limits(small);
    std::string core_message;
    try {
        // Planned as the window plans it: from the panels' pictures in memory.
        const Figure f = app->exporter()->figure_to_export();
        StreamedFigure(figure_source_of(f, app->exporter()->grid_to_export()), small);
    } catch (const ImageError& e) {
        core_message = e.what();
    }
    ASSERT_FALSE(core_message.empty());

    export_and_wait(*app);
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(dialogs->calls[0].kind, "error");
    EXPECT_EQ(dialogs->calls[0].title, "Export error");
    EXPECT_EQ(dialogs->calls[0].text.toStdString(), core_message);
    EXPECT_TRUE(dialogs->saves.empty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    app->exporter()->set_compose_limits({});
    const QString path = QDir(target.path()).filePath("after.png");
    dialogs->save_answers.push_back(path);
    export_and_wait(*app);
    EXPECT_EQ(dialogs->calls.back().kind, "info");
    EXPECT_TRUE(QFileInfo::exists(path));
}

// Lowers the file-size limit of this process for its lifetime, as a disk that fills up would
// cut writes short; the signal the limit raises is ignored, as the program itself does.
using testing::FileSizeLimit;

TEST_F(ExportTest, AFullDiskLosesNothing) {
    load(0, gradient(300, 200, 40));
    const QDir out(target.path());
    const QDir config(QDir(dir.path()).filePath(".velkaro"));
    ASSERT_TRUE(config.mkpath("."));
    // Every file that a write could replace, with what it held before.
    const std::vector<std::pair<QString, std::string>> previous = {
        {out.filePath("figure.png"), "previous figure"},
        {out.filePath("mine.json"), "previous layout"},
        {config.filePath("last_layout.json"), "previous settings"},
        {config.filePath("window_geometry.txt"), "700x500+1+2\n"},
    };
    for (const auto& [path, bytes] : previous) {
        std::ofstream(QFile::encodeName(path).toStdString(), std::ios::binary) << bytes;
    }
    const auto out_listing = folder_entries(out.path());
    const auto config_listing = folder_entries(config.path());
    std::vector<FakeDialogs::Call> errors;
    {
        const FileSizeLimit full(8);
        dialogs->save_answers = {out.filePath("figure.png"), out.filePath("mine.json")};
        export_and_wait(*app);
        ::testing::internal::CaptureStderr();
        app->layouts()->_save_layout_to_file();
        ::testing::internal::GetCapturedStderr();
        // The error stream's own write failed under the limit: let it write again afterwards.
        std::cerr.clear();
        for (const auto& c : dialogs->calls)
            if (c.kind == "error") errors.push_back(c);
        // The automatic saves at close fail silently. (The close request would first ask about
        // the unsaved images; the saves are what is tested here.)
        const std::size_t shown = dialogs->calls.size();
        app->_on_close();
        EXPECT_EQ(dialogs->calls.size(), shown);
    }
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].title, "Export error");
    EXPECT_TRUE(errors[0].text.contains("PNG")) << errors[0].text.toStdString();
    EXPECT_TRUE(errors[0].text.contains("File too large")) << errors[0].text.toStdString();
    EXPECT_EQ(errors[1].title, "Save layout");
    EXPECT_TRUE(errors[1].text.startsWith("Could not save layout to that file."));
    EXPECT_TRUE(errors[1].text.contains("File too large")) << errors[1].text.toStdString();
    EXPECT_FALSE(app->exporter()->_last_export_dir());
    for (const auto& [path, bytes] : previous) {
        std::ifstream in(QFile::encodeName(path).toStdString(), std::ios::binary);
        const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(now, bytes) << path.toStdString();
    }
    EXPECT_EQ(folder_entries(out.path()), out_listing);
    EXPECT_EQ(folder_entries(config.path()), config_listing);
}

TEST_F(ExportTest, ExportRunsBehindAProgressDialogOnTheFigureAsItWasWhenStarted) {
    for (std::size_t i = 0; i < 4; ++i) load(i, gradient(2000, 1500, static_cast<std::uint8_t>(40 * i)));
    const RgbImage at_start = composed();
    const QString path = QDir(target.path()).filePath("figure.png");
    dialogs->save_answers = {path};
    app->exporter()->_export();
    ASSERT_TRUE(app->exporter()->export_running());
    QProgressDialog* dialog = app->exporter()->job()->dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Export");
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(dialog->labelText().startsWith("Writing figure.png\u2026")) << dialog->labelText().toStdString();
    // A second export waits for this one.
    app->exporter()->_export();
    EXPECT_EQ(dialogs->saves.size(), 1u);

    // The window goes on: the figure changes under the running export, which keeps writing
    // the figure it started with.
    load(0, gradient(300, 300, 250));
    change_settings(*app, [](FigureSettings& s) { s.background_color = background_colour_setting("#00ff00"); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app->exporter()->export_running(); }, 120000));
    EXPECT_EQ(dialogs->calls.back().kind, "info");
    EXPECT_TRUE(decode_image(path.toStdString()) == at_start);
    EXPECT_EQ(folder_entries(target.path()), std::vector<QString>{"figure.png"});
}

// The "Saved to…" message is read at leisure: the progress dialog of the finished write is
// gone by then and does not come back over it, however long the message stays.
TEST_F(ExportTest, NoProgressDialogAppearsOnceTheExportHasFinished) {
    load(0, gradient(600, 400, 90));
    bool asked = false;
    std::vector<std::string> shown;
    dialogs->while_informing = [&] {
        asked = true;
        // A modal message box runs the event loop until it is closed.
        QEventLoop loop;
        QTimer::singleShot(ExportJob::kShowAfterMs * 4, &loop, &QEventLoop::quit);
        loop.exec();
        for (QProgressDialog* d : app->findChildren<QProgressDialog*>())
            shown.push_back((d->isVisible() ? "shown: " : "hidden: ") + d->labelText().toStdString());
    };
    dialogs->save_answers = {QDir(target.path()).filePath("figure.png")};
    export_and_wait(*app);
    ASSERT_TRUE(asked);
    EXPECT_EQ(dialogs->calls.back().kind, "info");
    EXPECT_EQ(shown, std::vector<std::string>{});
}

TEST_F(ExportTest, CancelledExportKeepsTheOldFileAndLeavesNoTemporaryFile) {
    for (std::size_t i = 0; i < 4; ++i) load(i, gradient(2000, 1500, static_cast<std::uint8_t>(40 * i)));
    const QString path = QDir(target.path()).filePath("figure.png");
    {
        std::ofstream(QFile::encodeName(path).toStdString(), std::ios::binary) << "the old figure";
    }
    for (const bool new_file : {false, true}) {
        SCOPED_TRACE(new_file);
        if (new_file) QFile::remove(path);
        dialogs->save_answers = {path};
        const std::size_t calls = dialogs->calls.size();
        app->exporter()->_export();
        ASSERT_TRUE(app->exporter()->export_running());
        // Its Cancel button.
        QPushButton* cancel = app->exporter()->job()->dialog()->findChild<QPushButton*>();
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), "Cancel");
        cancel->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !app->exporter()->export_running(); }, 120000));
        // No message: the user asked for it. Nothing was written and nothing is left over.
        EXPECT_EQ(kinds_since(calls), std::vector<std::string>{"save"});
        EXPECT_EQ(folder_entries(target.path()),
                  new_file ? std::vector<QString>{} : std::vector<QString>{"figure.png"});
        if (!new_file) {
            EXPECT_EQ(velkaro::testing::read_bytes(path.toStdString()).size(), 14u);
        }
        EXPECT_FALSE(app->exporter()->_last_export_dir());
    }
}

TEST_F(ExportTest, ClosingTheWindowStopsARunningExport) {
    for (std::size_t i = 0; i < 4; ++i) load(i, gradient(2000, 1500, static_cast<std::uint8_t>(40 * i)));
    dialogs->save_answers = {QDir(target.path()).filePath("figure.png")};
    dialogs->save_choices = {SaveChoice::Discard};
    app->exporter()->_export();
    ASSERT_TRUE(app->exporter()->export_running());
    EXPECT_TRUE(app->close());
    EXPECT_FALSE(app->exporter()->export_running());
    EXPECT_TRUE(QDir(target.path()).isEmpty());
}

// The print size has no control in the window yet: a layout's width still reaches the export,
// and the next saved layout keeps it.
TEST_F(ExportTest, PrintSizeOfALayoutReachesTheExportAndTheNextLayout) {
    app->layouts()->_apply_settings_dict(nlohmann::json{{"cols", 2}, {"rows", 1}, {"figure_width_mm", 89},
                                             {"letter_size_pt", 7}});
    flush_idle();
    load(0, gradient(1200, 900, 0));
    load(1, gradient(300, 200, 64));
    const QString path = QDir(target.path()).filePath("print.png");
    dialogs->save_answers.push_back(path);
    export_and_wait(*app);
    const RgbImage written = decode_image(path.toStdString());
    EXPECT_EQ(written.width(), 1050);  // 89 mm at 300 DPI is 1051 px, two cells of 525
    EXPECT_EQ(written.height(), 525);
    const LayoutSettings saved = app->layouts()->_get_settings_dict();
    ASSERT_TRUE(saved.print.width_mm.has_value());
    EXPECT_DOUBLE_EQ(*saved.print.width_mm, 89.0);
    EXPECT_DOUBLE_EQ(saved.print.letter_pt, 7.0);
}

}  // namespace
}  // namespace velkaro
