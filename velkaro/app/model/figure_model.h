// The window's figure and its undo history. Every change of the figure is a command pushed
// here, and undo and redo put whole figures back; the toolbar, the panels, the preview window
// and the window title are views that read the figure and follow `changed`.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QObject>
#include <QString>

#include "velkaro/state/figure.h"

class QUndoStack;

namespace velkaro {

// What a change touched, so that each view redraws only what depends on it.
struct FigureChange {
    // The panels were replaced by a new grid (a layout applied, a figure opened, or the undo
    // of either): views of panels are rebuilt.
    bool grid = false;
    bool settings = false;
    // Panels whose content changed, in index order; every panel after a new grid.
    std::vector<int> panels;
    bool scale_bar_position = false;
};

class FigureModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kUndoLimit = 100;

    // Edits that merge into one step while they go on (see change_settings).
    enum class Merge { None, BoundaryWidth, ScaleBarLength, ScaleBarHeight, ScaleBarLabel, ExportDpi, Drag, LetterSize, LabelSize };

    explicit FigureModel(QObject* parent = nullptr);
    ~FigureModel() override;

    const Figure& figure() const { return figure_; }
    QUndoStack* undo_stack() const { return stack_; }

    // The commands. Each is one step named for what it does; a command that changes nothing
    // is no step.
    void load_image(int panel, PanelContent content);
    void crop(int panel, CropRect rect);
    // The panel cropped, with what the crop changed besides (its window rule, its picture).
    void crop_panel(int panel, PanelContent content);
    void set_pixel_size(int panel, std::optional<double> pixel_size_um);
    // The panel's texts, in order ("Add text to C", "Remove text from C", "Change text of C").
    void set_panel_texts(int panel, std::vector<PanelText> texts);
    // Names given to the panel's channels, an empty one the file's ("Rename channels of C").
    void set_channel_names(int panel, std::vector<std::string> names);
    void swap_panels(int a, int b);
    // The panel shown under other display settings: `shown` is its whole picture mapped under
    // them (none: the picture as its file gives it). One step, "Adjust display of A".
    void set_display(int panel, std::optional<DisplaySettings> display, std::shared_ptr<const RgbImage> shown);
    // Several panels' displays (each with its picture mapped under it), and the linked groups
    // when given, as one step named `name`.
    struct DisplayChange {
        int panel = 0;
        std::optional<DisplaySettings> display;
        std::shared_ptr<const RgbImage> shown;
        // The display `shown` was mapped with, its windows resolved (for a colour bar's ramp).
        std::optional<DisplaySettings> shown_display;
    };
    void set_displays(const std::vector<DisplayChange>& changes,
                      std::optional<std::vector<std::vector<int>>> links, const QString& name);
    // The panel shows another picture of its file ("Show picture 2 in A"): its content read anew.
    void choose_series(int panel, PanelContent content);
    // A new grid of empty panels with these settings ("Update", "Load layout…"). The panels are
    // rebuilt even when nothing else changes, and then no step is recorded.
    void apply_layout(FigureSettings settings, const QString& name);
    // New settings (and, optionally, a new scale bar position). Edits with the same merge kind
    // in a row (the keystrokes of one field, the motions of one drag) make one step, until
    // end_merge() or any other command.
    void change_settings(FigureSettings settings, Merge merge = Merge::None);
    // Any other change of the figure, named (or named for what changed when name is empty).
    void change_figure(Figure figure, const QString& name = {}, Merge merge = Merge::None);
    void end_merge();
    // The program's own write (a repair pass): the figure changes without a step of its own;
    // the step that led here now leads to the amended figure.
    void amend(Figure figure);

    // Takes the figure as it is, without a step, and forgets the history: the figure of the
    // start-up, or an opened figure file.
    void reset(Figure figure, bool new_grid);

    // True when a panel holds a picture now or held one at a step that can still be undone or
    // redone ("Update" empties the panels, Undo brings them back).
    bool images_at_stake() const;

Q_SIGNALS:
    void changed(const velkaro::FigureChange& change);

private:
    friend class FigureCommand;
    // Sets the figure (from a command's redo or undo) and tells the views.
    void put(const Figure& figure, bool new_grid);
    void push(Figure after, const QString& name, bool new_grid, Merge merge);

    Figure figure_;
    QUndoStack* stack_;
    // Edits merge while they belong to the same session; any other command starts a new one.
    int session_ = 0;
    bool had_images_ = false;
};

}  // namespace velkaro
