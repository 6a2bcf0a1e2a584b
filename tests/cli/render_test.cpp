// End-to-end tests of velkaro-render: the program is run as a separate process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include "cli/render_process.h"
#include "figure/file_readers.h"
#include "velkaro/figure/compositor.h"
#include "velkaro/figure/export_file.h"
#include "velkaro/image/codec.h"

namespace velkaro {
namespace {

namespace fs = std::filesystem;

using testing::Result;
using testing::slurp;
using Render = testing::RenderProcessTest;

// Red and green follow x and y and wrap at 256: x = 52 gives 260, stored as 4. Blue is noise from
// 0 to 63. The generator starts from the seed and is drawn row by row, so the same size and seed
// give the same picture.
RgbImage pattern(int w, int h, unsigned seed) {
    RgbImage img(w, h);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.set_pixel(x, y, Rgb{static_cast<std::uint8_t>(x * 5), static_cast<std::uint8_t>(y * 3),
                                    static_cast<std::uint8_t>(rng() % 64)});
    return img;
}

RgbImage decode_png_file(const std::string& p) {
    return testing::decode_png_strict(testing::read_bytes(p));
}

// Each case pairs command-line options with the request they should amount to. The program renders
// in its own process, the request is composed here, and the decoded pixels must be equal.
TEST_F(Render, FigureMatchesTheCompositorForTheSameSettings) {
    const RgbImage a = pattern(120, 90, 1);
    const RgbImage c = pattern(70, 130, 2);
    write_figure_file(a, path("a.png"));
    write_figure_file(c, path("c.tif"));

    struct Case {
        std::vector<std::string> options;
        FigureRequest request;  // everything but contents
        // The empty default lets a case leave this out, which then means that nothing may be
        // printed there.
        std::string err = {};   // what is said on the error stream
    };
    std::vector<Case> cases;
    // No options against an untouched request: the program's defaults must agree with those of
    // FigureRequest.
    cases.push_back({{}, {}});
    {
        FigureRequest r;
        // The option says "3x"; the leading digits are enough.
        r.cols = 3;
        r.rows = 1;
        r.background_color = "#ff0000";
        r.boundary_color = "#0000ff";
        // The request holds the width with its blanks, as typed, and leaves the reading to
        // _compose_figure. The colour and the corners are given in their final form.
        r.boundary_width_text = " 7 ";
        r.label_color = "#00ff00";
        r.label_corner = "br";
        r.scale_bar_shown = true;
        r.scale_bar_panel = "C";
        r.scale_bar_length_text = "80";
        r.scale_bar_height_text = "5";
        r.scale_bar_label = "";
        r.scale_bar_corner = "tl";
        cases.push_back({{"--cols", "3x", "--rows=1", "--background", " #ff0000 ", "--boundary-color",
                          "#0000ff", "--boundary-width", " 7 ", "--label-color", "#00ff00",
                          "--label-corner", "Bottom-right", "--scale-bar", "--scale-bar-panel", "C",
                          "--scale-bar-length", "80", "--scale-bar-height", "5", "--scale-bar-label=",
                          "--scale-bar-corner", " Top-left "},
                         r});
    }
    {
        // Values that are not valid fall back to the initial values of the fields.
        FigureRequest r;
        // "abc" has no number and gives the initial 2, while 99 on the next line is a number and
        // is limited to 12.
        r.cols = 2;
        r.rows = 12;
        r.labels_shown = false;
        r.scale_bar_shown = true;
        // The letter is passed on though no panel bears it; the warning expected below shows that
        // the bar lands on A.
        r.scale_bar_panel = "Z";
        // Fractions are limited one by one: 1.5 becomes 1.0 and 0.25 stays. The colours and
        // corners that were not understood have no line here, so the request keeps its initial
        // values for them.
        r.scale_bar_pos_frac = std::make_pair(1.0, 0.25);
        cases.push_back({{"--cols", "abc", "--rows", "99", "--background", "red", "--boundary-color",
                          "#12", "--boundary-width", "  ", "--no-labels", "--label-corner", "tr",
                          "--scale-bar", "--scale-bar-panel", "Z", "--scale-bar-corner", "bottom-left",
                          "--scale-bar-pos", "1.5,0.25", "--scale-bar-length", ""},
                         r,
                         // The bar on A says "10 µm", which nothing measured; written all the same.
                         "velkaro-render: warning: Panel A has no pixel size: its scale bar length is a guess. "
                         "Give it one with --pixel-size A=...\n"});
    }
    for (std::size_t k = 0; k < cases.size(); ++k) {
        std::vector<std::string> args = cases[k].options;
        const std::string out = path("figure" + std::to_string(k) + ".png");
        // Panel B is left empty by "-", matching the middle emplace_back() below. One source is a
        // PNG and the other a TIFF, so two readers take part.
        args.insert(args.end(), {"-o", out, path("a.png"), "-", path("c.tif")});
        const Result r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, out + "\n");
        // The whole stream is compared, so an unexpected warning fails a case even when its figure
        // is right.
        EXPECT_EQ(r.err, cases[k].err);

        FigureRequest want = cases[k].request;
        want.contents.emplace_back(a);
        want.contents.emplace_back();
        want.contents.emplace_back(c);
        const RgbImage expected = _compose_figure(std::move(want));
        EXPECT_TRUE(decode_png_file(out) == expected) << "case " << k;
    }
}

// The rectangle reaches past three edges of the 50 by 40 picture. Columns 40 to 59 are asked for
// and 40 to 49 exist; rows -5 to 54 are asked for and 0 to 39 exist. The crop is therefore 10 by
// 40 pixels of picture, with black for 5 rows above, 15 rows below and 10 columns to the right.
TEST_F(Render, CropRectangleTakesTheRegionWithBlackOutside) {
    const RgbImage a = pattern(50, 40, 3);
    write_figure_file(a, path("a.png"));
    const std::string out = path("crop.png");
    const Result r = run({"--cols", "1", "--rows", "1", "--no-labels", "--boundary-width", "1",
                          "--boundary-color", "#ffffff", "-o", out, path("a.png") + "@40,-5,20,60"});
    ASSERT_EQ(r.status, 0) << r.err;
    FigureRequest want;
    want.cols = want.rows = 1;
    want.labels_shown = false;
    want.boundary_width_text = "1";
    want.boundary_color = "#ffffff";
    // The expected crop is made here with crop_with_black, so this checks that the four numbers
    // reach it in the order x, y, width, height.
    want.contents.emplace_back(crop_with_black(a, 40, -5, 20, 60));
    EXPECT_TRUE(decode_png_file(out) == _compose_figure(std::move(want)));

    // An '@' not followed by four integers is part of the file name.
    write_figure_file(a, path("cells@2x.png"));
    const Result literal = run({"-o", path("literal.png"), path("cells@2x.png")});
    EXPECT_EQ(literal.status, 0) << literal.err;
}

// A suffix the program can write wins over --format and keeps its case, as in Fig.PNG with TIFF.
// Other endings are replaced: fig.bmp and fig.final both become fig.tif. The leading dot of
// .hidden starts no suffix, so .png is added.
TEST_F(Render, SuffixRuleAndFormatChooseNameAndEncoder) {
    const RgbImage a = pattern(64, 48, 4);
    write_figure_file(a, path("a.png"));
    struct Case {
        std::string typed, format, written;
    };
    const Case cases[] = {
        {"fig.bmp", "TIFF", "fig.tif"},   {"fig", "jpeg", "fig.jpg"},
        {"Fig.PNG", "TIFF", "Fig.PNG"},   {"fig.final", "tif", "fig.tif"},
        {".hidden", "", ".hidden.png"},   {"fig.TIFF", "PNG", "fig.TIFF"},
        {"vec", "pdf", "vec.pdf"},        {"vec.eps", "SVG", "vec.svg"},
        {"Vec.PDF", "TIFF", "Vec.PDF"},   {"vec.svg", "PNG", "vec.svg"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-o", path(c.typed)};
        // An empty format in the table means that the option is not passed at all.
        if (!c.format.empty()) args.insert(args.end(), {"--format", c.format});
        args.push_back(path("a.png"));
        const Result r = run(args);
        ASSERT_EQ(r.status, 0) << c.typed << ": " << r.err;
        EXPECT_EQ(r.out, path(c.written) + "\n");
        ASSERT_TRUE(fs::exists(path(c.written))) << c.written;
        const testing::Bytes bytes = testing::read_bytes(path(c.written));
        const std::string suffix = path_suffix(c.written);
        // The comparison is by exact case and lists the spellings found in the table; Fig.PNG
        // falls through to the PNG branch at the end.
        if (suffix == ".tif" || suffix == ".TIFF") {
            EXPECT_EQ(testing::read_tiff_strict(bytes).image.width(), 800);
        } else if (suffix == ".jpg") {
            // FF D8 opens a JPEG file, which shows that the encoder changed and not just the name.
            // JPEG loses detail, so beyond this only the width is checked.
            EXPECT_EQ(bytes[0], 0xFF);
            EXPECT_EQ(bytes[1], 0xD8);
            EXPECT_EQ(decode_image(path(c.written)).width(), 800);
        } else if (suffix == ".pdf" || suffix == ".PDF") {
            // 800 pixels at the default 300 DPI.
            const std::string text = slurp(path(c.written));
            EXPECT_EQ(text.rfind("%PDF-", 0), 0u);
            // 800 pixels / 300 DPI * 72 points per inch = 192 points.
            EXPECT_NE(text.find("/MediaBox [0 0 192 192]"), std::string::npos);
        } else if (suffix == ".svg") {
            const std::string text = slurp(path(c.written));
            EXPECT_EQ(text.rfind("<?xml", 0), 0u);
            // The page size is the PDF's 192 points, while the viewBox stays in figure pixels.
            EXPECT_NE(text.find("width=\"192pt\" height=\"192pt\" viewBox=\"0 0 800 800\""),
                      std::string::npos);
        } else {
            EXPECT_EQ(decode_png_file(path(c.written)).width(), 800);
        }
    }
}

// An image that fails to open ends the run with status 1 and a message that names it, and no
// figure is written, even when other panels are good.
TEST_F(Render, ImagesThatCannotBeOpenedAreReported) {
    write_figure_file(pattern(10, 10, 5), path("good.png"));
    {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the program starts.
        std::ofstream(path("text.png")) << "not a picture";
    }
    const std::string out = path("out.png");
    const Result missing = run({"-o", out, path("good.png"), path("missing.jpg")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err.rfind("Could not open image:\n", 0), 0u) << missing.err;
    EXPECT_NE(missing.err.find("missing.jpg"), std::string::npos) << missing.err;

    // The first failing panel in panel order is the one reported.
    const Result bad = run({"-o", out, path("text.png"), path("good.png"), path("missing.jpg")});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err.rfind("Could not open image:\n", 0), 0u);
    EXPECT_NE(bad.err.find("text.png"), std::string::npos) << bad.err;
    // text.png comes first and fails, so missing.jpg must not be mentioned although it would fail
    // too.
    EXPECT_EQ(bad.err.find("missing.jpg"), std::string::npos) << bad.err;
    // Covers both runs, since they share the same output name.
    EXPECT_FALSE(fs::exists(out));
}

// Panels that are all empty and no panels at all are treated alike. The command line itself is
// valid, so the status is 1 and not the 2 of a usage error.
TEST_F(Render, NothingToExport) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-o", path("x.png"), "-", "-"},
          std::vector<std::string>{"-o", path("x.png")}}) {
        const Result r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Add at least one image to a panel to export.\n");
        EXPECT_FALSE(fs::exists(path("x.png")));
    }
}

TEST_F(Render, UsageErrorsExitWithTwo) {
    write_figure_file(pattern(10, 10, 5), path("a.png"));
    const std::vector<std::vector<std::string>> cases = {
        {path("a.png")},                                         // no output
        {"-o", path("x.png"), "--frobnicate", path("a.png")},    // unknown option
        {path("a.png"), "-o"},                                   // missing value
        {"-o", path("x.png"), "--scale-bar-pos", "0.5", path("a.png")},
        {"-o", path("x.png"), "--scale-bar-pos", "a,b", path("a.png")},
        {"-o", path("x.png"), "--no-labels=1", path("a.png")},
        {"-o", path("x.png"), path("a.png") + "@0,0,0,5"},
        {"-o", path("") + "/", path("a.png")},
        // More panels than cells, also when a layout or the options set the grid.
        {"-o", path("x.png"), path("a.png"), "-", "-", "-", path("a.png")},
        {"-o", path("x.png"), "--cols", "1", "--rows", "3", "-", "-", "-", path("a.png")},
        // One file per output option: a second one would silently win.
        {"-o", path("x.png"), "--output", path("y.png"), path("a.png")},
        {"-o", path("x.png"), "--save-figure", path("x.velkaro"), "--save-figure=" + path("y.velkaro"), path("a.png")},
        {"--save-layout", path("x.json"), "-o", path("x.png"), "--save-layout", path("y.json"), path("a.png")},
    };
    for (const auto& args : cases) {
        const Result r = run(args);
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_NE(r.err.find("usage: velkaro-render [options] -o OUT PANEL..."), std::string::npos)
            << r.err;
        EXPECT_EQ(files(), std::vector<std::string>{"a.png"});
    }
    EXPECT_NE(run({"-o", path("x.png"), "-o", path("y.png"), path("a.png")}).err.find("-o is given twice"),
              std::string::npos);
}

TEST_F(Render, HelpDocumentsEveryOption) {
    const Result r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* opt :
         {"-o", "--format", "--cols", "--rows", "--background", "--boundary-color", "--boundary-width",
          "--label-color", "--no-labels", "--label-corner", "--scale-bar", "--scale-bar-panel",
          "--scale-bar-length", "--scale-bar-height", "--scale-bar-label", "--scale-bar-corner",
          "--scale-bar-pos", "PATH@X,Y,W,H", "--dpi", "--pixel-size", "--no-calibration",
          "--help", "--version"}) {
        EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
    }
    // What PDF and SVG hold at a print width: the resampled pictures, not the files' own.
    EXPECT_NE(r.out.find("every picture resampled to its printed size at --dpi"), std::string::npos);
    EXPECT_EQ(r.out.find("losslessly"), std::string::npos);
}

TEST_F(Render, WriteFailuresLeaveNothingBehind) {
    write_figure_file(pattern(10, 10, 5), path("a.png"));
    // A folder that does not exist: the system's reason, no file.
    const Result missing = run({"-o", path("nowhere/x.png"), path("a.png")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;
    EXPECT_EQ(missing.out, "");

    // A named pipe: refused, and left a pipe.
    ASSERT_EQ(::mkfifo(path("pipe.png").c_str(), 0600), 0);
    const Result pipe = run({"-o", path("pipe.png"), path("a.png")});
    EXPECT_EQ(pipe.status, 1);
    EXPECT_NE(pipe.err.find("it is a named pipe, not a file"), std::string::npos) << pipe.err;
    EXPECT_TRUE(fs::is_fifo(path("pipe.png")));
    fs::remove(path("pipe.png"));

    // The target is a folder: it cannot be replaced, and it is left as it was.
    fs::create_directory(path("taken.png"));
    { std::ofstream(path("taken.png/inside")) << "keep"; }
    const Result taken = run({"-o", path("taken.png"), path("a.png")});
    EXPECT_EQ(taken.status, 1);
    EXPECT_NE(taken.err, "");
    EXPECT_EQ(slurp(path("taken.png/inside")), "keep");
    EXPECT_EQ(files(), (std::vector<std::string>{"a.png", "taken.png"}));

    if (::geteuid() != 0) {
        fs::create_directory(path("locked"));
        fs::permissions(path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
        const Result locked = run({"-o", path("locked/x.png"), path("a.png")});
        EXPECT_EQ(locked.status, 1);
        EXPECT_EQ(locked.err,
                  "Permission denied. Try saving to your Desktop or Documents folder, and avoid "
                  "folders like Program Files or system-protected locations.\n");
        fs::permissions(path("locked"), fs::perms::owner_all);
        EXPECT_TRUE(fs::is_empty(path("locked")));
    }
}

// The file size limit stands in for a full disk. Writing past it raises SIGXFSZ, whose default
// action ends the process; if the program handles or ignores the signal, the write fails with
// EFBIG instead and can be reported.
TEST_F(Render, AFullDiskKeepsTheOldFigureAndNamesTheReason) {
    // A figure far larger than the limit, written over a figure that must survive.
    write_figure_file(pattern(400, 300, 7), path("a.png"));
    struct Case {
        // The name chooses the encoder through its suffix, and format is the word that the error
        // message must contain.
        const char* out;
        const char* format;
    };
    for (const Case c : {Case{"old.png", "PNG"}, Case{"old.jpg", "JPEG"}, Case{"old.tif", "TIFF"},
                         Case{"old.pdf", "PDF"}, Case{"old.svg", "SVG"}}) {
        SCOPED_TRACE(c.out);
        write("figure_" + std::string(c.out), "previous figure");
        // Taken anew each round, because the files of earlier rounds are still in the folder.
        const std::vector<std::string> before = files();
        // The limit of 20000 bytes is set in the child process alone, so the test's own writes are
        // not affected. Three noisy 400 by 300 panels make a figure well above it in all five
        // formats.
        const Result r = run({"-o", path("figure_" + std::string(c.out)), path("a.png"), path("a.png"),
                              path("a.png")},
                             20000);
        // Without care for SIGXFSZ the program would be killed here, and run() would report the
        // signal and a status of -1.
        EXPECT_EQ(r.signal, 0) << "ended by a signal";
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.format), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        // The old content must be whole, so the new figure cannot have been written straight over
        // it.
        EXPECT_EQ(slurp(path("figure_" + std::string(c.out))), "previous figure");
        EXPECT_EQ(files(), before);
    }
}

TEST_F(Render, ADiskThatFillsUpKeepsTheOldFigureAndSaysSo) {
    // Noise, which no encoder makes much smaller than its pixels: a figure of 12 MB, whose
    // picture reaches the vector files' encoders in blocks larger than their buffers.
    RgbImage noise(2000, 2000);
    std::mt19937 rng(11);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.set_pixel(x, y, Rgb{static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                                      static_cast<std::uint8_t>(rng())});
    write_figure_file(noise, path("n.png"));
    const std::pair<const char*, const char*> cases[] = {
        {"old.png", "PNG"}, {"old.jpg", "JPEG"}, {"old.tif", "TIFF"}, {"old.pdf", "PDF"}, {"old.svg", "SVG"}};
    for (const auto& [name, format] : cases) {
        SCOPED_TRACE(name);
        const auto run = run_on_small_disk({"--cols", "1", "--rows", "1", "-o", path("disk/" + std::string(name)), path("n.png")},
                                           "disk", 5 << 20, name, "previous figure");
        if (!run) GTEST_SKIP() << "no right to mount a file system here";
        EXPECT_EQ(run->result.signal, 0) << "ended by a signal";
        EXPECT_EQ(run->result.status, 1);
        EXPECT_NE(run->result.err.find("No space left on device"), std::string::npos) << run->result.err;
        EXPECT_NE(run->result.err.find(format), std::string::npos) << run->result.err;
        EXPECT_EQ(run->result.out, "");
        EXPECT_EQ(run->kept, "previous figure");
        EXPECT_EQ(run->names, std::vector<std::string>{name});
    }
}

// A hidden temporary file of an export, as exports name them.
bool is_temporary(const std::string& name) {
    static const std::regex pattern(R"(\..+\.velkaro-[A-Za-z0-9]{6})");
    return std::regex_match(name, pattern);
}

class RenderInterrupted : public testing::RenderProcessTest {
protected:
    void SetUp() override {
        RenderProcessTest::SetUp();
        write_figure_file(pattern(512, 512, 3), path("p.png"));
    }

    // An export that runs for seconds: four pictures enlarged to a large print.
    pid_t start_long_export(const std::string& out) {
        return start({"--cols", "2", "--rows", "2", "--width", "500mm", "--dpi", "1500", "-o", path(out), path("p.png"),
                      path("p.png"), path("p.png"), path("p.png")});
    }

    // The name of a temporary file in the folder that is not in `known`, once there is one;
    // empty when the program ended first.
    std::string wait_for_temporary(pid_t pid, const std::vector<std::string>& known = {}) {
        for (;;) {
            for (const std::string& n : files())
                if (is_temporary(n) && std::find(known.begin(), known.end(), n) == known.end()) return n;
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                ADD_FAILURE() << "the export ended before it had a temporary file";
                return {};
            }
            ::usleep(1000);
        }
    }
};

TEST_F(RenderInterrupted, AnExportEndedByASignalRemovesItsTemporaryFile) {
    write("old.png", "previous figure");
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        const pid_t pid = start_long_export("old.png");
        ASSERT_NE(wait_for_temporary(pid), "");
        ::kill(pid, sig);
        const Result r = finish(pid);
        // Ended by the signal, as its sender expects.
        EXPECT_EQ(r.signal, sig);
        EXPECT_EQ(files(), (std::vector<std::string>{"old.png", "p.png"}));
        EXPECT_EQ(slurp(path("old.png")), "previous figure");
    }
}

TEST_F(RenderInterrupted, WhatAKilledExportLeftIsRemovedByTheNextOneButNotWhatARunningOneWrites) {
    write("old.png", "previous figure");
    // Names like a temporary's but not one: kept.
    for (const char* name : {".old.png.aB3dE9", "old.png.velkaro-aB3dE9", ".old.png.velkaro-aB3"}) write(name, "not ours");
    const std::vector<std::string> others = files();

    const pid_t killed = start_long_export("old.png");
    const std::string left = wait_for_temporary(killed);
    ASSERT_NE(left, "");
    ::kill(killed, SIGKILL);
    EXPECT_EQ(finish(killed).signal, SIGKILL);
    ASSERT_TRUE(fs::exists(path(left)));

    const pid_t running = start_long_export("second.png");
    const std::string writing = wait_for_temporary(running, {left});
    ASSERT_NE(writing, "");

    // An export into the folder sweeps silently.
    const Result next = run({"--cols", "1", "--rows", "1", "-o", path("small.png"), path("p.png")});
    EXPECT_EQ(next.status, 0);
    EXPECT_EQ(next.err, "");
    EXPECT_FALSE(fs::exists(path(left)));
    EXPECT_TRUE(fs::exists(path(writing)));
    EXPECT_EQ(slurp(path("old.png")), "previous figure");

    ::kill(running, SIGTERM);
    EXPECT_EQ(finish(running).signal, SIGTERM);
    std::vector<std::string> expected = others;
    expected.push_back("small.png");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files(), expected);
}

// The folder stays writable, and there POSIX lets a rename replace a file whatever the file's own
// mode is. The refusal must therefore come from looking at the figure's permissions.
TEST_F(Render, AReadOnlyFigureIsNotReplaced) {
    write_figure_file(pattern(10, 10, 5), path("a.png"));
    write("figure.png", "previous figure");
    // Replaces the whole mode, which takes write access from the owner as well.
    fs::permissions(path("figure.png"), fs::perms::owner_read | fs::perms::group_read |
                                            fs::perms::others_read);
    const Result r = run({"-o", path("figure.png"), path("a.png")});
    EXPECT_EQ(r.status, 1);
    // The same message as for a locked folder, compared in full.
    EXPECT_EQ(r.err,
              "Permission denied. Try saving to your Desktop or Documents folder, and avoid "
              "folders like Program Files or system-protected locations.\n");
    EXPECT_EQ(slurp(path("figure.png")), "previous figure");
    // The refusal must also leave no temporary file beside the figure.
    EXPECT_EQ(files(), (std::vector<std::string>{"a.png", "figure.png"}));
}

}  // namespace
}  // namespace velkaro
