// The figure file (".velkaro"): a layout document plus what a layout leaves out — each panel's
// image file, crop and pixel size, and the dragged scale bar position — so a figure can be
// reopened, shared as a folder, or rendered from a script.
//
// Text form: "version", the layout's keys exactly as a layout document writes them, then
// "panels", "scale_bar_pos_frac" and, only when the bar's label is not what the layout key says
// (empty, or with blanks around it), "scale_bar_label_exact", and "display_links" when panels
// are linked. A panel is {"path", "crop", "pixel_size_um"} and, when they are set, "display",
// "series", "auto_window", "channel_names" and, when its data is merged in magenta and green,
// "merge_colors". Texts on the panels follow last, only when there are any, as "panel_texts":
// {"B": [{"place": "bottom-left", "text": "{channels}", "size": "7pt", "color": "#ffffff",
// "outline": true}, …], …} ("size", "color" and "outline" only when set). Image paths are
// stored relative to the figure file's folder when the image lies under it (always with "/"),
// else absolute.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velkaro/figure/marks.h"
#include "velkaro/image/display.h"
#include "velkaro/files/settings_document.h"

namespace velkaro {

inline constexpr int kFigureFormatVersion = 1;
inline constexpr std::string_view kFigureSuffix = ".velkaro";

// One panel that holds an image: the reference to it, kept whole whether or not the image can
// be opened now.
struct FigurePanel {
    // Absolute in memory; made relative only in the written text.
    std::string path;
    // (x, y, width, height) in source pixels; none is the whole image. Width and height >= 1.
    std::optional<std::array<int, 4>> crop;
    // Micrometres per source pixel that the panel uses. None ("pixel_size_um": null) means what
    // the image file states, which may be nothing.
    std::optional<double> pixel_size_um;
    // The panel is drawn without a pixel size whatever the file states ("pixel_size_um": false).
    // Only with pixel_size_um none.
    bool uncalibrated = false;
    // How the image's data is shown (display_document.h); none is the image's own default,
    // the identity for 8-bit pictures. Written only when set, so older files read unchanged.
    std::optional<DisplaySettings> display = std::nullopt;
    // Names given to the image's channels; an empty one is the file's. Written only when set.
    std::vector<std::string> channel_names = {};
    // Which of the file's pictures (from 0; "series" counts from 1, written when not the first).
    int series = 0;
    // The automatic windows count the crop ("auto_window": "crop", written only then); files
    // written before that rule keep the whole plane's.
    bool window_from_crop = false;
    // The merge colours of channels whose image file names none: "merge_colors":
    // "magenta-green", written only for it; a panel without the key is from before and keeps
    // red and green.
    MergeColours merge_colours = MergeColours::red_green;
    // Marks over the picture, in the picture's pixels ("marks": [{"kind": "arrow", "at": [x1,
    // y1, x2, y2], "color": "#rrggbb", "width": "2px", "fill": "#rrggbb"}, …], the last three
    // only when set), the inset it is ("inset": {"of": "A", "letter": false, "color",
    // "width"}; its display follows A's while the two are linked), its colour bar ("colour_bar": {"side": "bottom", "channel": 2,
    // "thickness": "6pt", "length": "300px"}) and "nearest": true; each written only when set.
    std::vector<Mark> marks = {};
    std::optional<InsetLink> inset = std::nullopt;
    std::optional<ColourBarSetting> colour_bar = std::nullopt;
    bool nearest = false;
    friend bool operator==(const FigurePanel&, const FigurePanel&) = default;
};

// A text on a panel, its placeholders unfilled.
struct FigurePanelText {
    TextPlace place = TextPlace::BottomLeft;
    std::string text;
    std::optional<TextSize> size;
    std::optional<std::string> color;  // "#rrggbb"; none: the letters' colour
    bool outline = false;
    friend bool operator==(const FigurePanelText&, const FigurePanelText&) = default;
};

// The micrometres per source pixel that a panel uses, given what its image file states.
std::optional<double> pixel_size_in_use(const FigurePanel& panel,
                                        std::optional<double> file_states);

struct FigureDocument {
    LayoutSettings layout;
    // One entry per panel in index order; none is an empty panel.
    std::vector<std::optional<FigurePanel>> panels;
    // The dragged scale bar position (fractions 0..1), or none for the chosen corner.
    std::optional<std::pair<double, double>> scale_bar_pos_frac;
    // The bar's label exactly as drawn, when the layout's key cannot say it: a layout writes an
    // empty label as the default and trims blanks. None: the layout's label.
    std::optional<std::string> scale_bar_label_exact;
    // Each panel's texts, by panel index (may be shorter than panels); also empty panels have them.
    std::vector<std::vector<FigurePanelText>> texts;
    // Panels whose displays are kept in step, as groups of panel indices ("display_links":
    // [["A", "B", "C"]] of letters, written only when there are any).
    std::vector<std::vector<int>> display_links;
    // The colour and width of marks without their own ("mark_color", "mark_width", written only
    // when set); none: yellow, and 1 pt at a print width or 3 px at the natural size.
    std::optional<Rgb> mark_color;
    std::optional<MarkWidth> mark_width;
    friend bool operator==(const FigureDocument&, const FigureDocument&) = default;
};

// How an image path is written: relative with "/" separators when image lies in figure_dir or
// below it, else absolute (with "/"). Both are made absolute and normalised first.
std::string stored_image_path(const std::string& image, const std::string& figure_dir);
// The file a stored path names: absolute paths as they are, relative ones under figure_dir.
std::string resolve_image_path(const std::string& stored, const std::string& figure_dir);

// The exact text written for a figure saved at figure_path (its folder decides the relative
// paths). Plain ASCII, the platform's line ends.
std::string figure_document_text(const FigureDocument& doc, const std::string& figure_path);

// What reading a figure file gave: the document (everything usable in it), and one sentence
// per thing that was wrong and left out or replaced.
struct FigureReadResult {
    FigureDocument doc;
    std::vector<std::string> problems;
};

// The label the figure draws under its scale bar.
const std::string& drawn_scale_bar_label(const FigureDocument& doc);

// Reads the document of an already parsed object; never fails. Relative image paths are
// resolved against figure_dir. The layout keys are read exactly as a layout document is.
FigureReadResult read_figure_document(const Value& object, const std::string& figure_dir);

// Reads a figure file. Nothing (with the reason) when the file is missing, unreadable or not a
// JSON object (the rules of load_settings_file); otherwise what read_figure_document gives.
// Never throws.
std::optional<FigureReadResult> load_figure_file(const std::string& path,
                                                 std::string* reason = nullptr);

// Writes the figure to path atomically (a temporary file renamed over it), creating missing
// folders. Throws WriteError on any failure; the previous file is then untouched.
void save_figure_file(const std::string& path, const FigureDocument& doc);

// The letter-prefixed list of images that do not exist as files, e.g. "B: /x/y.png". Used to
// report missing images before decoding.
std::vector<std::string> missing_images(const FigureDocument& doc);

// The file of the same name as `missing` in `folder`, when there is one: where a picture that
// was moved together with others is looked for once the user has located one of them.
std::optional<std::string> same_name_in_folder(const std::string& missing, const std::string& folder);

}  // namespace velkaro
