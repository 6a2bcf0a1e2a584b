#include "velkaro/figure/streamed_export.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "velkaro/figure/compositor.h"
#include "velkaro/figure/export_file.h"
#include "velkaro/figure/figure_writers.h"
#include "velkaro/image/codec.h"
#include "velkaro/image/panel_source.h"
#include "velkaro/image/parallel.h"
#include "velkaro/image/rgb_image.h"
#include "figure/figure_test_support.h"
#include "support/stack_tiff.h"
#include "file_readers.h"

namespace velkaro {
namespace {

namespace fs = std::filesystem;

using testing::micrograph;
using testing::photo;

struct Case {
    std::string name;
    FigureRequest request;
};

// The colours differ from one another, so a background, line or letter pixel put in the wrong
// place changes the comparison. Contents are left empty for the caller to add in panel order.
FigureRequest base(int cols, int rows) {
    FigureRequest r;
    r.cols = cols;
    r.rows = rows;
    r.background_color = "#203040";
    r.boundary_color = "#ffcc00";
    r.label_color = "#ffffff";
    return r;
}

std::vector<Case> cases() {
    std::vector<Case> out;
    {
        FigureRequest r = base(1, 1);
        r.contents.emplace_back(photo(430, 260, 1));
        out.push_back({"one by one", std::move(r)});
    }
    {
        // Crops reaching past the picture are black there; sizes differ, so most are resampled.
        FigureRequest r = base(2, 2);
        const RgbImage src = micrograph(300, 220, 2);
        r.contents.emplace_back(crop_with_black(src, 40, 30, 200, 150));
        r.contents.emplace_back(crop_with_black(src, -20, 100, 180, 160));
        r.contents.emplace_back(std::nullopt);
        r.contents.emplace_back(crop_with_black(photo(500, 410, 3), 0, 0, 500, 410));
        r.scale_bar_shown = true;
        r.scale_bar_panel = "B";
        out.push_back({"two by two with crops", std::move(r)});
    }
    {
        FigureRequest r = base(3, 1);
        r.contents.emplace_back(photo(450, 300, 4));
        r.contents.emplace_back(micrograph(120, 400, 5));
        r.contents.emplace_back(photo(97, 50, 6));
        r.boundary_width_text = "9";
        out.push_back({"three by one, mixed sizes, thick lines", std::move(r)});
    }
    for (const char* corner : {"tl", "tr", "bl", "br"}) {
        FigureRequest r = base(2, 2);
        for (int i = 0; i < 4; ++i) r.contents.emplace_back(micrograph(410, 410, 10 + i));
        r.label_corner = corner;
        r.label_color = "#ff0000";
        out.push_back({std::string("letters ") + corner, std::move(r)});
    }
    {
        FigureRequest r = base(2, 1);
        r.contents.emplace_back(photo(400, 300, 20));
        r.contents.emplace_back(photo(260, 400, 21));
        r.scale_bar_shown = true;
        r.scale_bar_panel = "B";
        r.scale_bar_length_text = "120";
        r.scale_bar_height_text = "15";
        r.scale_bar_label = "100 \u00b5m";
        r.scale_bar_pos_frac = std::make_pair(0.31, 0.62);
        out.push_back({"dragged bar", std::move(r)});
    }
    {
        // Bar and label in a bottom corner, straddling the cell edge and its line.
        FigureRequest r = base(1, 2);
        r.contents.emplace_back(micrograph(400, 400, 30));
        r.contents.emplace_back(micrograph(400, 400, 31));
        r.scale_bar_shown = true;
        r.scale_bar_corner = "bl";
        r.scale_bar_height_text = "30";
        r.scale_bar_label = "5 mm";
        r.boundary_width_text = "6";
        out.push_back({"bar and label over a line", std::move(r)});
    }
    {
        // Fields changed after the grid was built: panel 3 falls below the figure.
        FigureRequest r = base(3, 1);
        for (int i = 0; i < 4; ++i) r.contents.emplace_back(photo(402, 401, 40 + i));
        r.scale_bar_shown = true;
        r.scale_bar_panel = "D";
        out.push_back({"more panels than cells", std::move(r)});
    }
    {
        // Cells of another shape, gaps and a margin, a panel over two rows beside smaller ones
        // (its pictures are held while the rows below its first are written).
        FigureRequest r = base(3, 3);
        r.cells.shape = CellShape::ratio(4, 3);
        r.cells.gap = {14, FigureLength::Unit::Px};
        r.cells.margin = {9, FigureLength::Unit::Px};
        r.cells.spans = {{0, 0, 2, 2}, {2, 1, 1, 2}};
        r.contents.emplace_back(photo(900, 640, 50));
        r.contents.emplace_back(micrograph(300, 260, 51));
        r.contents.emplace_back(photo(400, 700, 52));
        r.contents.emplace_back(micrograph(410, 300, 53));
        r.contents.emplace_back(std::nullopt);
        r.boundary_width_text = "4";
        r.scale_bar_shown = true;
        r.scale_bar_panel = "A";
        r.label_corner = "br";
        out.push_back({"shapes, gaps and spans", std::move(r)});
    }
    {
        FigureRequest r = base(2, 2);
        r.cells.gap = {1, FigureLength::Unit::Mm};
        r.cells.lines = CellLines::None;
        r.cells.spans = {{0, 1, 2, 1}};
        r.print.width_mm = 60.0;
        for (int i = 0; i < 3; ++i) r.contents.emplace_back(photo(500 + 40 * i, 375, 60 + i));
        out.push_back({"print width, a gap, no lines", std::move(r)});
    }
    {
        // A small picture enlarged without smoothing beside the same one smoothed.
        FigureRequest r = base(2, 1);
        r.contents.emplace_back(micrograph(130, 90, 50));
        r.contents.emplace_back(micrograph(130, 90, 50));
        r.nearest = {true};
        out.push_back({"enlarged without smoothing", std::move(r)});
    }
    {
        // Header bands above and left of the grid, turned row headers cut by the bands, texts
        // on the panels and a bar on every calibrated one.
        FigureRequest r = base(2, 2);
        for (int i = 0; i < 4; ++i) r.contents.emplace_back(micrograph(400 + 30 * i, 410, 50 + i));
        r.pixel_sizes_um = {0.5, 0.25, std::nullopt, 1.0};
        r.column_headers = {{{0, 1}, "Both columns"}};
        r.row_headers = {{{0, 0}, "Control"}, {{1, 1}, "Treated"}};
        r.header_size = TextSize{60, TextSize::Unit::px};
        r.panel_texts = {{{TextPlace::Centre, "centre", {}, {}, true}}, {}, {{TextPlace::TopLeft, "under A", {}, {}, false}}};
        r.scale_bar_shown = true;
        r.scale_bar_all = true;
        r.scale_bar_label = "50 \u00b5m";
        r.font = FontFamily::LiberationSans;
        r.bold_letters = true;
        out.push_back({"headers, texts and bars", std::move(r)});
    }
    {
        // Headers beside merged cells of a shape, with a gap and a margin.
        FigureRequest r = base(3, 2);
        r.cells.shape = CellShape::ratio(16, 9);
        r.cells.gap = {10, FigureLength::Unit::Px};
        r.cells.margin = {6, FigureLength::Unit::Px};
        r.cells.spans = {{1, 0, 2, 2}};
        r.contents.emplace_back(photo(320, 180, 70));
        r.contents.emplace_back(micrograph(700, 400, 71));
        r.contents.emplace_back(photo(300, 200, 72));
        r.column_headers = {{{0, 0}, "One"}, {{1, 2}, "Two and three"}};
        r.row_headers = {{{0, 1}, "Both rows"}};
        r.header_size = TextSize{40, TextSize::Unit::px};
        out.push_back({"headers beside merged cells", std::move(r)});
    }
    return out;
}

// Gives a callee a request of its own to consume, so the one held by a case stays whole for the
// next band height or file format.
FigureRequest copy_of(const FigureRequest& r) { return r; }

// The streamed rows gathered into one image, asked for in bands of the given height the way a
// filtering writer asks (each band after the first repeats the row before it).
RgbImage gather(StreamedFigure& figure, int band_rows, bool repeat_previous) {
    const RowSource rows = figure.rows();
    RgbImage out = RgbImage::uninitialized(rows.width, rows.height);
    for (int y0 = 0; y0 < rows.height; y0 += band_rows) {
        // The first band has no row above it and so takes no context row. With bands of 7, the
        // second asks for 8 rows starting at row 6: row 6 is only compared, and rows 7 to 13 are
        // stored.
        const int context = repeat_previous && y0 > 0 ? 1 : 0;
        const int n = std::min(band_rows, rows.height - y0) + context;
        RgbImage band = RgbImage::uninitialized(rows.width, n);
        // The height of the band image tells fill how many rows to make, which is why n is cut to
        // the rows that are left, plus the context row.
        rows.fill(y0 - context, band);
        for (int r = context; r < n; ++r) {
            std::copy(band.row(r), band.row(r) + band.stride(), out.row(y0 - context + r));
        }
        if (context == 1) {
            // The repeated row is the row already made.
            EXPECT_TRUE(std::equal(band.row(0), band.row(0) + band.stride(), out.row(y0 - 1)));
        }
    }
    return out;
}

TEST(StreamedFigure, BandsOfAnyHeightHoldTheWholeCanvasPixels) {
    // Heights that cut through letters, lines, the bar and its label, and that do not divide
    // the figure's height.
    for (const Case& c : cases()) {
        const RgbImage whole = _compose_figure(copy_of(c.request));
        for (const int band_rows : {1, 7, 16, 61, 1000}) {
            for (const bool repeat : {false, true}) {
                // A new figure for each pass, so no picture or row kept from an earlier pass can
                // hide a fault in this one.
                StreamedFigure figure(figure_source(copy_of(c.request)));
                // Stops at once on a wrong width, before any rows are gathered and compared.
                ASSERT_EQ(figure.plan().width, whole.width());
                const RgbImage streamed = gather(figure, band_rows, repeat);
                EXPECT_TRUE(streamed == whole) << c.name << ", bands of " << band_rows;
            }
        }
    }
}

class StreamedFiles : public testing::FolderTest {};

TEST_F(StreamedFiles, FilesEqualThoseOfTheWholeCanvas) {
    for (const Case& c : cases()) {
        const RgbImage whole = _compose_figure(copy_of(c.request));
        // The capital letters of .JPG also check that the format is recognised whatever the case
        // of the extension.
        for (const std::string ext : {".png", ".tif", ".JPG"}) {
            write_figure_file(whole, path("whole" + ext));
            StreamedFigure figure(figure_source(copy_of(c.request)));
            figure.write(path("streamed" + ext));
            // JPEG files are compared by their decoded pixels, because restart markers change the
            // bytes of a file without changing the picture. PNG and TIFF files must match byte for
            // byte.
            if (ext == ".JPG") {
                EXPECT_TRUE(decode_image(path("whole" + ext)) == decode_image(path("streamed" + ext)))
                    << c.name;
            } else {
                EXPECT_EQ(testing::read_bytes(path("whole" + ext)),
                          testing::read_bytes(path("streamed" + ext)))
                    << c.name << ext;
            }
        }
    }
}

TEST_F(StreamedFiles, WritersInSmallBandsGiveTheSameFiles) {
    // Several writer bands per figure: PNG repeats the row above each band, TIFF strips and
    // JPEG restart intervals cut the figure anywhere.
    const std::vector<Case> all = cases();
    // Entries 1, 7 and 8 of cases() are the crops, the dragged bar, and the bar and label over a
    // line.
    for (const std::size_t k : {std::size_t{1}, std::size_t{7}, std::size_t{8}}) {
        const Case& c = all[k];
        const RgbImage whole = _compose_figure(copy_of(c.request));
        TiffOptions strips;
        // Room for 13 rows in a strip, so strip edges fall at heights unrelated to cells, lines or
        // letters. Both files need the same options for their bytes to match.
        strips.strip_bytes = whole.stride() * 13;
        write_file_atomically(path("whole.tif"), [&](std::FILE* f) { write_tiff(whole, f, strips); });
        {
            // The figure is declared before its rows and outlives the writing that draws on them;
            // the block ends both before the file is read back.
            StreamedFigure figure(figure_source(copy_of(c.request)));
            const RowSource rows = figure.rows();
            write_file_atomically(path("streamed.tif"), [&](std::FILE* f) { write_tiff(rows, f, strips); });
        }
        EXPECT_EQ(testing::read_bytes(path("whole.tif")), testing::read_bytes(path("streamed.tif")))
            << c.name;
        EXPECT_TRUE(decode_image(path("streamed.tif")) == whole) << c.name;

        write_figure_file(whole, path("whole.jpg"));
        {
            StreamedFigure figure(figure_source(copy_of(c.request)));
            const RowSource rows = figure.rows();
            // The quality of 95 has to agree with the one write_figure_file uses for whole.jpg, as
            // another quality would decode to different pixels.
            write_file_atomically(path("streamed.jpg"), [&](std::FILE* f) { write_jpeg(rows, 95, f, 32); });
        }
        EXPECT_TRUE(decode_image(path("whole.jpg")) == decode_image(path("streamed.jpg"))) << c.name;
    }
}

TEST_F(StreamedFiles, PicturesAreLoadedOneGridRowAheadAtMost) {
    // One column, five rows: while row g is written, no picture below row g + 1 is loaded.
    FigureRequest r = base(1, 5);
    FigureSource source;
    for (int i = 0; i < 5; ++i) source.sizes.push_back(SizeI{400, 300 + 10 * i});
    // Holds the highest panel index loaded so far, -1 before the first. It is atomic because
    // pictures may be loaded on other threads, and shared because the loader that captures it is
    // moved into the figure while the test goes on reading it.
    auto loaded = std::make_shared<std::atomic<int>>(-1);
    source.load = [loaded](std::size_t i) {
        int seen = loaded->load();
        // Raises the maximum without a lock. A failed exchange puts the current value in seen, so
        // the loop ends when this index is stored or one at least as high is already there; a late
        // load of a lower index never reduces it.
        while (static_cast<int>(i) > seen && !loaded->compare_exchange_weak(seen, static_cast<int>(i))) {
        }
        return photo(400, 300 + 10 * static_cast<int>(i), static_cast<unsigned>(i));
    };
    source.settings = r;
    StreamedFigure figure(std::move(source));
    const RowSource rows = figure.rows();
    RgbImage band = RgbImage::uninitialized(rows.width, 50);
    // The largest side is 400, so cells are 400 rows high. Bands of 50 divide that evenly, so none
    // straddles two grid rows or runs past the end.
    for (int y0 = 0; y0 < rows.height; y0 += 50) {
        rows.fill(y0, band);
        // With one column the panel index is also the grid row. At y0 = 350 the band is in row 0
        // and index 1 is the highest allowed; at y0 = 400 it becomes 2.
        EXPECT_LE(loaded->load(), y0 / 400 + 1) << "row " << y0;
    }
    // All five pictures have been needed by the end, which also shows that the loader was really
    // used and the bound above was not met by loading nothing.
    EXPECT_EQ(loaded->load(), 4);
}

TEST_F(StreamedFiles, APictureThatFailsToLoadLeavesNoFile) {
    for (const std::string ext : {".png", ".tif", ".jpg"}) {
        FigureRequest r = base(2, 3);
        FigureSource source;
        source.settings = r;
        for (int i = 0; i < 6; ++i) source.sizes.push_back(SizeI{420, 420});
        source.load = [](std::size_t i) -> RgbImage {
            // Panel 4 opens the third row of a grid two wide, so the failure comes from a later
            // grid row and not from the first pictures asked for.
            if (i == 4) throw ImageError("e.png: the PNG data could not be decoded");
            return micrograph(420, 420, static_cast<unsigned>(i));
        };
        StreamedFigure figure(std::move(source));
        try {
            figure.write(path("figure" + ext));
            FAIL() << "expected PanelLoadError";
        } catch (const PanelLoadError& e) {
            // The loader throws an ImageError and the caller receives a PanelLoadError with the
            // same text, unchanged even when the load ran on another thread.
            EXPECT_STREQ(e.what(), "e.png: the PNG data could not be decoded");
        }
        // Neither the target nor a temporary file may remain, and the next format relies on
        // starting with an empty folder.
        EXPECT_TRUE(entries().empty()) << ext;
    }
}

// The same figure from pictures in memory: what each panel shows, read in place.
FigureSource region_source(const FigureRequest& settings,
                           const std::vector<std::optional<PanelRegion>>& regions) {
    FigureSource source;
    source.settings = settings;
    // With the contents cleared, the regions are the only place the pictures can come from. Sizes
    // are derived from the same list, so both keep the panel order, empty panels included.
    source.settings.contents.clear();
    source.regions = regions;
    source.sizes = region_sizes(regions);
    return source;
}

TEST_F(StreamedFiles, PicturesInMemoryAreWrittenFromInPlaceAndLeftIntact) {
    // Whole pictures at their own size, crops (one reaching past its picture) and resampled ones.
    auto shared = [](RgbImage img) { return std::make_shared<const RgbImage>(std::move(img)); };
    const auto a = shared(photo(500, 400, 1));
    const auto b = shared(micrograph(300, 220, 2));
    const auto c = shared(photo(260, 500, 3));
    // The largest side is 500, so a and c keep their own size while the crops of b are resampled.
    // Picture a fills both the first and the last panel, so it must still be intact after its
    // first use.
    const std::vector<std::optional<PanelRegion>> regions = {
        PanelRegion{a, 0, 0, 500, 400}, PanelRegion{b, 40, 30, 200, 150}, std::nullopt,
        PanelRegion{b, -20, 100, 180, 160}, PanelRegion{c, 0, 0, 260, 500}, PanelRegion{a, 0, 0, 500, 400}};
    FigureRequest settings = base(3, 2);
    settings.scale_bar_shown = true;
    FigureRequest request = settings;
    // Builds the reference request from the same regions, cut out as separate images. An empty
    // region becomes an empty content, so later panels keep their positions.
    for (const auto& r : regions) {
        if (r) request.contents.push_back(crop_with_black(*r->image, r->x, r->y, r->w, r->h));
        else request.contents.emplace_back();
    }
    // A copy of the pixels, not of the pointer; comparing through the shared pointer alone would
    // compare the picture with itself.
    const RgbImage a_before = *a;
    write_figure_file(_compose_figure(copy_of(request)), path("whole.png"));
    StreamedFigure figure(region_source(settings, regions));
    figure.write(path("streamed.png"));
    EXPECT_EQ(testing::read_bytes(path("whole.png")), testing::read_bytes(path("streamed.png")));
    // The shared pictures are read, never given back or changed.
    EXPECT_TRUE(*a == a_before);
}

TEST_F(StreamedFiles, ProgressCountsTheBandsAndCancelLeavesTheOldFile) {
    FigureRequest r = base(2, 2);
    for (int i = 0; i < 4; ++i) r.contents.emplace_back(photo(700, 640, 50 + static_cast<unsigned>(i)));
    for (const std::string ext : {".png", ".tif", ".jpg"}) {
        SCOPED_TRACE(ext);
        const std::string target = path("figure" + ext);
        // Every band is reported once, in order, up to the total.
        {
            std::vector<std::pair<int, int>> seen;
            WriteProgress progress;
            progress.on_band = [&](int written, int total) { seen.emplace_back(written, total); };
            StreamedFigure figure(figure_source(copy_of(r)));
            figure.write(target, 300, progress);
            ASSERT_GE(seen.size(), 1u);
            // Counts run from 1 and the total must not change on the way, so with three bands the
            // reports are 1 of 3, 2 of 3 and 3 of 3.
            for (std::size_t k = 0; k < seen.size(); ++k) {
                EXPECT_EQ(seen[k].first, static_cast<int>(k) + 1);
                EXPECT_EQ(seen[k].second, seen.back().second);
            }
            EXPECT_EQ(seen.back().first, seen.back().second);
        }
        // Cancelled before the first band and after the first: the file written before stays,
        // and no temporary file is left.
        const auto before = testing::read_bytes(target);
        // With 0 the cancel test is true the first time it is asked, as 0 >= 0. With 1 it turns
        // true once the first band has been reported, when part of the new file has already been
        // made.
        for (const int stop_after : {0, 1}) {
            SCOPED_TRACE(stop_after);
            // Atomic so that the report and the cancel test may be called from different threads.
            std::atomic<int> written{0};
            WriteProgress progress;
            progress.on_band = [&](int w, int) { written = w; };
            progress.cancelled = [&] { return written.load() >= stop_after; };
            StreamedFigure figure(figure_source(copy_of(r)));
            EXPECT_THROW(figure.write(target, 300, progress), WriteCancelled);
            EXPECT_EQ(testing::read_bytes(target), before);
            // The single entry is the finished file from the block above; a second one would be a
            // temporary file left behind.
            EXPECT_EQ(entries().size(), 1u);
        }
        // Clears the folder for the next check, which expects it to be empty, and for the next
        // format, which expects to find only its own file.
        fs::remove(target);
        // A new file cancelled: nothing at all.
        WriteProgress stop;
        stop.cancelled = [] { return true; };
        StreamedFigure figure(figure_source(copy_of(r)));
        EXPECT_THROW(figure.write(target, 300, stop), WriteCancelled);
        EXPECT_TRUE(entries().empty());
    }
}

TEST(StreamedFigure, RefusalsNameThePanelThatMadeTheFigureLarge) {
    struct Refusal {
        std::string name;
        int cols, rows;
        std::vector<std::optional<SizeI>> sizes;
        std::uint64_t limit;
        std::string path;  // empty: refused when planned
        std::vector<std::string> wanted;
    };
    // Cells are squares of the largest side. The first case is 3 * 6000 by 2 * 6000, or 216
    // million pixels, against a limit of 100 << 20 = 104857600. The second is 12 * 5462 = 65544
    // wide, 9 more than a JPEG side can hold; at 5461 it would still fit. Its limit of 0 must not
    // cause a refusal, since planning is expected to succeed there.
    const std::vector<Refusal> refusals = {
        {"memory", 3, 2, {SizeI{900, 700}, SizeI{6000, 4000}, std::nullopt, SizeI{50, 50}}, 100u << 20, "",
         {"The figure would be 18000 \u00d7 12000 pixels", "too large for this computer's memory",
          "panel B (b.tif), 6000 \u00d7 4000 pixels"}},
        {"jpeg side", 12, 1, {SizeI{5462, 100}}, 0, "figure.jpeg",
         {"65 535 pixels", "65544 \u00d7 5462 pixels",
          "because panel A (a.jpg) is 5462 \u00d7 100 pixels", "PNG and TIFF"}},
    };
    for (const Refusal& c : refusals) {
        FigureSource source;
        source.settings = base(c.cols, c.rows);
        source.settings.content_names = {"a.jpg", "b.tif", "", "d.png"};
        source.sizes = c.sizes;
        // Both refusals must follow from the sizes alone. If a picture were loaded, this text
        // would replace the expected message and the search for the wanted phrases would fail.
        source.load = [](std::size_t) -> RgbImage { throw ImageError("not to be loaded"); };
        std::string message;
        try {
            // The memory case throws here and skips the rest. The JPEG case gets past this line,
            // has PNG and TIFF accepted, and is refused by the last check_format. If nothing
            // throws, the message stays empty and every wanted phrase is reported as absent.
            StreamedFigure figure(std::move(source), ComposeLimits{c.limit});
            EXPECT_NO_THROW(figure.check_format("figure.png"));
            EXPECT_NO_THROW(figure.check_format("figure.tif"));
            figure.check_format(c.path);
        } catch (const ImageError& e) {
            message = e.what();
        }
        for (const std::string& w : c.wanted) {
            EXPECT_NE(message.find(w), std::string::npos) << c.name << ": " << message;
        }
    }
}

// A source that hands its pictures over row by row, as velkaro-render reads files: pictures
// kept at their size are read as the bands need them, the others resampled from their rows.
FigureSource row_source(const FigureRequest& request, int fail_at_row = -1) {
    FigureSource source;
    source.sizes = content_sizes(request);
    source.settings = copy_of(request);
    source.settings.contents.clear();
    std::vector<std::shared_ptr<const RgbImage>> pictures;
    for (const auto& c : request.contents) {
        pictures.push_back(c ? std::make_shared<const RgbImage>(*c) : nullptr);
    }
    // Falling back to loading a whole picture would throw, so a figure that succeeds has been read
    // by rows alone.
    source.load = [](std::size_t) -> RgbImage { throw ImageError("read by rows only"); };
    source.open_rows = [pictures, fail_at_row](std::size_t i) -> std::unique_ptr<RowReader> {
        if (fail_at_row < 0) return image_rows(pictures[i]);
        const auto picture = pictures[i];
        return std::make_unique<CroppedRows>(
            picture->width(), picture->height(), std::nullopt, [picture, fail_at_row](int y) {
                if (y == fail_at_row) throw ImageError("d.jpg: the JPEG data could not be decoded");
                return picture->row(y);
            });
    };
    return source;
}

TEST_F(StreamedFiles, PicturesReadByRowsGiveTheSameFigure) {
    std::vector<Case> all = cases();
    {
        // At a print width every picture is resampled, down and up, straight from its rows.
        FigureRequest r = base(3, 2);
        // Five pictures for six cells, from 700 x 300 down to 312 x 464 in width, so shapes are
        // mixed and the last cell stays empty.
        for (int i = 0; i < 5; ++i) r.contents.emplace_back(photo(700 - 97 * i, 300 + 41 * i, 60 + i));
        r.print.width_mm = 60;
        r.scale_bar_shown = true;
        all.push_back({"print width", std::move(r)});
    }
    for (const Case& c : all) {
        const RgbImage whole = _compose_figure(copy_of(c.request));
        for (const int band_rows : {1, 61, 1000}) {
            StreamedFigure figure(row_source(c.request));
            // Only the bands of 61 repeat the previous row, so a row reader is also asked for rows
            // it has already passed.
            EXPECT_TRUE(gather(figure, band_rows, band_rows == 61) == whole)
                << c.name << ", bands of " << band_rows;
        }
        // The writers' threads ask for bands at once.
        write_figure_file(whole, path("whole.png"));
        StreamedFigure figure(row_source(c.request));
        figure.write(path("rows.png"));
        EXPECT_EQ(testing::read_bytes(path("whole.png")), testing::read_bytes(path("rows.png"))) << c.name;
    }
}

TEST_F(StreamedFiles, APictureWhoseRowsFailLeavesNoFile) {
    FigureRequest r = base(2, 2);
    for (int i = 0; i < 4; ++i) r.contents.emplace_back(photo(600, 450, 70 + i));
    for (const std::string ext : {".png", ".tif", ".jpg"}) {
        // Row 300 of 450 is well inside the picture, so opening it and reading its first rows
        // succeed and the error comes midway. Every panel fails with the same text, so the message
        // does not tell which one was first.
        StreamedFigure figure(row_source(r, 300));
        try {
            figure.write(path("figure" + ext));
            // Records the failure and carries on, so the folder check and the remaining formats
            // still run.
            ADD_FAILURE() << ext << ": no error";
        } catch (const PanelLoadError& e) {
            EXPECT_NE(std::string(e.what()).find("d.jpg"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(entries().empty()) << ext;
    }
}

// Every file is the same whether one worker or many make it: pictures in memory and pictures
// read from their files (8-bit pictures row by row, 16-bit data in strips and mapped as the
// bands go, float data and a projection held as samples), pictures resampled, the bands of
// every writer, at natural size and at a print size. And read from their files the pictures
// give the file the decoded pictures give.
TEST_F(StreamedFiles, EveryFormatIsTheSameFileOnOneOrManyWorkers) {
    using testing::Samples;
    const auto tiff = [&](const std::string& name, std::vector<testing::TiffPageData> pages, const std::string& description) {
        testing::StackTiff t;
        t.pages = std::move(pages);
        t.description = description;
        testing::write_file(path(name), testing::write_stack_tiff(t));
        return path(name);
    };
    const std::string deep = tiff("deep.tif", {testing::page_of_values(700, 520, Samples::u16, testing::nuclei_values(700, 520, 7))}, "");
    const std::string cells = tiff("cells.tif",
                                   {testing::page_of_values(330, 330, Samples::u16, testing::nuclei_values(330, 330, 8)),
                                    testing::page_of_values(330, 330, Samples::u16, testing::nuclei_values(330, 330, 9))},
                                   testing::imagej_description(2, 1, 1));
    const std::string ratio = tiff("ratio.tif", {testing::page_of_values(800, 200, Samples::f32, testing::nuclei_values(800, 200, 5, 0.5, 2.0))}, "");
    std::vector<testing::TiffPageData> slices;
    for (unsigned z = 0; z < 3; ++z) {
        slices.push_back(testing::page_of_values(250, 180, Samples::u16, testing::nuclei_values(250, 180, 20 + z)));
    }
    const std::string stack = tiff("stack.tif", std::move(slices), testing::imagej_description(1, 3, 1));
    write_figure_file(photo(600, 450, 1), path("photo.png"));
    write_figure_file(micrograph(430, 320, 2), path("micro.png"));
    DisplaySettings projected = default_display(1, 3, SampleType::u16);
    projected.projection = Projection{ProjectionMethod::max, 0, 2};
    const struct Panel {
        std::string path;
        std::optional<DisplaySettings> display;
    } panels[] = {{path("photo.png"), std::nullopt}, {deep, std::nullopt}, {path("micro.png"), std::nullopt},
                  {ratio, std::nullopt},           {"", std::nullopt},  {cells, std::nullopt},
                  {stack, projected}};
    const auto request = [&](bool print) {
        FigureRequest r = base(4, 2);
        for (const Panel& p : panels) {
            if (p.path.empty()) {
                r.contents.emplace_back(std::nullopt);
            } else {
                r.contents.emplace_back(load_panel_picture(p.path, PanelView{0, std::nullopt, p.display, false}));
            }
        }
        r.scale_bar_shown = true;
        if (print) r.print.width_mm = 120;
        return r;
    };
    // As velkaro-render reads its panels.
    const auto from_files = [&](const FigureRequest& r) {
        FigureSource source;
        source.sizes = content_sizes(r);
        source.settings = copy_of(r);
        source.settings.contents.clear();
        source.load = [](std::size_t) -> RgbImage { throw ImageError("read from the files only"); };
        std::vector<PanelView> views;
        for (const Panel& p : panels) {
            views.push_back(PanelView{0, std::nullopt, p.display, false});
            source.rows_held_bytes.push_back(p.path.empty() ? 0 : panel_rows_held_bytes(p.path, views.back()));
        }
        source.open_rows = [&panels, views](std::size_t i) { return open_panel_rows(panels[i].path, views[i]); };
        return source;
    };
    const std::vector<std::string> formats = {".png", ".jpg", ".tif", ".pdf", ".svg"};
    for (const bool print : {false, true}) {
        SCOPED_TRACE(print ? "print size" : "natural size");
        for (const unsigned workers : {1u, 6u}) {
            const ScopedWorkerCount scoped(workers);
            const FigureRequest r = request(print);
            const std::string n = std::to_string(workers);
            for (const std::string& ext : formats) {
                StreamedFigure streamed(figure_source(copy_of(r)));
                streamed.write(path("streamed" + n + ext));
                StreamedFigure files(from_files(r));
                files.write(path("files" + n + ext));
                if (ext == ".pdf" || ext == ".svg") continue;
                StreamedFigure by_rows(row_source(r));
                by_rows.write(path("rows" + n + ext));
                write_figure_file(_compose_figure(copy_of(r)), path("whole" + n + ext));
            }
        }
        for (const std::string& ext : formats) {
            for (const std::string way : {"streamed", "files", "rows", "whole"}) {
                if ((way == "rows" || way == "whole") && (ext == ".pdf" || ext == ".svg")) continue;
                const auto one = testing::read_bytes(path(way + "1" + ext));
                EXPECT_GT(one.size(), 1000u) << way << ext;
                EXPECT_TRUE(one == testing::read_bytes(path(way + "6" + ext))) << way << ext;
            }
            EXPECT_TRUE(testing::read_bytes(path("files1" + ext)) == testing::read_bytes(path("streamed1" + ext))) << ext;
        }
    }
}

}  // namespace
}  // namespace velkaro
