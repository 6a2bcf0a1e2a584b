// Exporting a figure without composing it whole: the figure is planned once, then rasterised
// band by band straight into the file's encoder. Panel pictures are loaded (decoded and, where
// their size changes, resampled) one grid row at a time, the next row while the end of the
// current one is written, and given back as their rows are written, so the memory held is
// about one grid row of pictures plus a few bands, whatever the size of the figure. A source
// that reads its files row by row holds even less: the rows of the bands being written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "velkaro/figure/compositor.h"
#include "velkaro/figure/figure_plan.h"
#include "velkaro/figure/figure_writers.h"
#include "velkaro/figure/print_density.h"
#include "velkaro/figure/vector_export.h"
#include "velkaro/image/colour_vision.h"
#include "velkaro/image/row_reader.h"

namespace velkaro {

// Panel i's picture (its displayed region), exactly of the size given for it. Called from a
// helper thread, once per panel at most. Throws ImageError.
using PanelLoader = std::function<RgbImage(std::size_t panel)>;
// The same picture row by row, straight from its file (see open_image_rows). Called from a
// helper thread, once per panel at most, and read on that thread only. Throws ImageError.
using PanelRowsOpener = std::function<std::unique_ptr<RowReader>(std::size_t panel)>;
// Panel i's picture for a box of the given size: at least that large both ways where the
// picture has the pixels, or the picture's own size. Called as PanelLoader is.
using PanelLevelLoader = std::function<RgbImage(std::size_t panel, SizeI box)>;

struct FigureSource {
    // The settings of the figure; its contents are not used, its content_names name the
    // pictures in messages.
    FigureRequest settings;
    // One entry per panel: the size of the picture that load gives, or none for an empty panel.
    std::vector<std::optional<SizeI>> sizes;
    PanelLoader load;
    // When given, used instead of load: pictures kept at their size are read as the bands need
    // their rows, and the others are resampled straight from their rows, so no picture is ever
    // held whole at its own size.
    PanelRowsOpener open_rows;
    // With open_rows, one entry per panel (or none at all: 0 for every panel): bytes that the
    // panel's reader holds at once beyond the rows it hands out, counted in the memory the
    // figure needs. A picture that is decoded whole first (data mapped through its display)
    // holds its samples and the whole mapped picture; one read from its file holds nothing.
    std::vector<std::uint64_t> rows_held_bytes;
    // Instead of load and open_rows, when not empty: what each panel shows, already in memory
    // and read in place (one entry per panel, of the size in sizes). A picture shown whole at
    // its own size is written from as it is; others are resampled straight from their region.
    std::vector<std::optional<PanelRegion>> regions;
    // Panels read through load_level instead (true where they are): pictures too large to hold
    // at their size, given at a resolution of their choosing no smaller than their box and
    // resampled from there.
    std::vector<bool> by_level;
    PanelLevelLoader load_level;
};

// Follows a write: `on_band` is called on the writing thread each time a band of the file is
// written (bands so far, their number); `cancelled` is asked there and by the threads that make
// the bands, and stops the write with WriteCancelled once it answers true.
struct WriteProgress {
    std::function<void(int written, int total)> on_band;
    std::function<bool()> cancelled;
};

// A write stopped because WriteProgress::cancelled asked for it; the target is untouched.
class WriteCancelled : public std::runtime_error {
public:
    WriteCancelled() : std::runtime_error("The export was cancelled.") {}
};

// A source over the request's own pictures, each handed over when its grid row is loaded.
FigureSource figure_source(FigureRequest request);

// A panel's picture could not be loaded while the figure was being written.
class PanelLoadError : public ImageError {
public:
    using ImageError::ImageError;
};

class StreamedFigure {
public:
    // Plans the figure and checks that what it holds at once fits in memory. Throws ImageError,
    // naming the panel or file that made the figure so large.
    explicit StreamedFigure(FigureSource source, const ComposeLimits& limits = {});
    ~StreamedFigure();
    StreamedFigure(const StreamedFigure&) = delete;
    StreamedFigure& operator=(const StreamedFigure&) = delete;

    const FigurePlan& plan() const;
    // Bytes of pictures and bands held at once, at most (an estimate made from the plan).
    std::uint64_t memory_needed() const;

    // Writes the figure as a reader with this deficiency sees it (before write).
    void set_colour_vision(ColourVision vision);
    // The figure it was made from, for the file's metadata (export_metadata.h): asked for once,
    // with the plan, on the writing thread as the write starts (it may read the source files).
    // What it throws, write throws as a WriteError.
    void set_figure_metadata(std::function<std::string(const FigurePlan&)> figure);

    // Throws ImageError when the format that the path's suffix names cannot hold the figure
    // (JPEG: 65 535 pixels a side), naming the panel that made it so large.
    void check_format(const std::string& path) const;

    // The figure's rows for one writer; the pictures are loaded as the rows are asked for.
    // Once per figure.
    RowSource rows();

    // Writes the file with the encoder that the path's suffix names (any case), atomically.
    // Throws WriteError like write_figure_file, PanelLoadError when a picture fails to load,
    // ImageError from check_format, WriteCancelled when progress asked to stop (no file nor
    // temporary file is left, an existing file is kept). Once per figure. A raster file records
    // dpi as its print resolution; a PDF or SVG page is the figure's size at the plan's DPI
    // (vector_page); progress follows the bands of raster files.
    void write(const std::string& path, int dpi = kDefaultExportDpi, const WriteProgress& progress = {});
    // The same with the page of a PDF or SVG file given (raster files ignore it).
    void write(const std::string& path, int dpi, const VectorPage& page,
               const WriteProgress& progress = {});

private:
    void write_vector(const std::string& path, bool pdf, const VectorPage& page, const std::string& figure);

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace velkaro
