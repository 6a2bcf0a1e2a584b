// What an export says about the figure it was made from, so that a journal or a reader can see
// every adjustment and check it: the figure document (its settings and each panel's file,
// crop, plane, display and pixel size) and, for each picture, its file's SHA-256 and size, the
// region shown, where it was placed and how it was resampled. One line of JSON in plain ASCII,
// the same for the same figure on every machine: no time, no window geometry.
//
// Paths are stored as a figure file beside the export would store them when the picture lies
// in the export's folder or below it; a picture elsewhere is named by its file name alone, so
// an export sent out does not carry the folders of the computer it was made on. The hashes
// tell the files apart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velkaro/figure/figure_plan.h"
#include "velkaro/files/figure_document.h"
#include "velkaro/image/colour_vision.h"
#include "velkaro/state/figure.h"

namespace velkaro {

inline constexpr int kProvenanceVersion = 1;

struct SourceFile {
    std::string sha256;  // empty: the file could not be read when the figure was exported
    std::uint64_t bytes = 0;
    friend bool operator==(const SourceFile&, const SourceFile&) = default;
};

// The figure document an export of `f` (laid out in `grid`) is described by: the grid as
// exported, no window geometry, panels whose picture is missing left empty (they export empty).
FigureDocument exported_figure_document(const Figure& f, GridSize grid);

// The document with each automatic window of a panel's display given the window it is drawn
// with, counted from the panel's file as the export counts it, so that the export says the
// numbers and two ways to the same figure say it alike. Panels without a display, of a picture
// read by region, or whose file cannot be read, stay as they are. Reads the files.
FigureDocument with_drawn_windows(FigureDocument doc);

// Hash and size of each panel's file, none for an empty panel; an empty hash for a file that
// cannot be read (the window exports the picture it holds all the same).
std::vector<std::optional<SourceFile>> source_files(const FigureDocument& doc);

// The text for the export at `export_path`. The plan tells how many panels were drawn: a
// figure given fewer panels than its grid has cells leaves the last cells without letters.
std::string provenance_text(const FigureDocument& doc, const FigurePlan& plan,
                            const std::vector<std::optional<SourceFile>>& sources, const std::string& export_path,
                            ColourVision vision = ColourVision::normal);

// What an export's text gives back: the figure (its panels' paths resolved against the export's
// folder), how it was simulated, and each picture's file as the export names it.
struct ExportedFigure {
    FigureDocument doc;
    ColourVision vision = ColourVision::normal;
    // The panels drawn, when fewer than the grid's cells.
    std::optional<std::size_t> panels_drawn;
    struct Picture {
        std::size_t panel = 0;
        std::string path;    // resolved
        std::string stored;  // as the export names it
        SourceFile file;
    };
    std::vector<Picture> pictures;
};
// None, with the reason, when the text is not such a document.
std::optional<ExportedFigure> read_provenance(const std::string& text, const std::string& export_path,
                                              std::string* reason = nullptr);

}  // namespace velkaro
