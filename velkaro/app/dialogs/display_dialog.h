// "Adjust display…": a non-modal dialog over one panel's display settings. It shows the
// histogram of each channel of the plane shown (log scale) with the window as two handles, and
// edits the window, gamma, invert, colour table, the channels shown, the slice (or a projection
// of slices) and frame, and, for a file of several pictures, which one.
// It changes nothing itself: every change is reported, as "previewing" while a handle or slider
// is being dragged and as one "committed" when it is released (or a field, box or button is
// used); the owner maps the data and keeps the undo history.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QStringList>
#include <QWidget>

#include "velkaro/image/display.h"
#include "velkaro/image/sample_plane.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSlider;
class QSpinBox;

namespace velkaro {

// What the dialog knows of the data, besides the settings.
struct DisplayDialogData {
    SampleType type = SampleType::u16;
    int width = 0;
    int height = 0;
    int slices = 1;
    int frames = 1;
    int significant_bits = 0;   // for "Full range"; 0: the sample size
    bool linked = false;        // red, green and blue of one colour picture: one window for all
    std::vector<std::string> channel_names;  // the file's; may be shorter than the channels
    // The names the figure gives its channels, from the first; an empty one is the file's.
    std::vector<std::string> given_names;
    std::vector<Histogram> histograms;       // one per channel, of the plane shown
    // The file's pictures as a list names them (empty for a file of one) and the one shown.
    std::vector<std::string> series;
    int series_index = 0;
    // Other panels hold pictures: "Use this display for…" is offered.
    bool can_share = false;
};

// The panel's place among linked panels, and what the check says of its display.
struct DisplayGroup {
    QString linked_with;  // "B and C"; empty when the panel is linked with none
    // Per channel, the histograms of every panel of the group together: what Auto, Min/Max
    // and Full range count while the panel is linked.
    std::vector<Histogram> pooled;
    QStringList warnings;  // "Panels A and C show …", those that name this panel
};

// Round values from lo to hi for an axis: every multiple of the smallest step of 1, 2 or 5
// times a power of ten that gives at most `most` of them (0 … 4000 by 1000 for −24 … 4158).
std::vector<double> axis_ticks(double lo, double hi, int most);
// The decimals that tell those values apart (none for whole steps).
int tick_decimals(const std::vector<double>& ticks);

// The histogram of one channel with the window drawn over it; its two handles are dragged.
class HistogramView : public QWidget {
    Q_OBJECT
public:
    explicit HistogramView(QWidget* parent);

    void set_histogram(const Histogram* histogram);  // not owned; null: empty
    void set_channel(const ChannelDisplay& channel);  // window, gamma, table, invert
    // Values always in view besides the data's (the whole 8-bit range); none: the data's alone.
    void set_range_hint(const std::optional<DisplayWindow>& range);

    // Values at the left and right edges of the plot.
    DisplayWindow view_range() const { return view_; }
    // Plot x of a value and back, in widget pixels.
    double x_of(double value) const;
    double value_at(double x) const;
    QRect plot_rect() const;
    // Where the scale's caption ("log") stands; a press there moves no handle.
    QRect caption_rect() const;

    QSize sizeHint() const override { return {440, 170}; }
    QSize minimumSizeHint() const override { return {260, 110}; }

Q_SIGNALS:
    // While a handle moves, and once at its release.
    void window_dragged(const velkaro::DisplayWindow& window);
    void window_released(const velkaro::DisplayWindow& window);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void update_view();

    const Histogram* histogram_ = nullptr;
    ChannelDisplay channel_;
    std::optional<DisplayWindow> hint_;
    DisplayWindow view_{0, 255};
    int dragging_ = -1;  // 0 start, 1 end
    double grab_offset_ = 0;
};

class DisplayDialog : public QDialog {
    Q_OBJECT
public:
    DisplayDialog(QWidget* parent, const DisplaySettings& settings, DisplayDialogData data);

    const DisplaySettings& settings() const { return settings_; }
    int current_channel() const { return current_; }

    // Shows other settings (after an undo, or another plane's defaults) without reporting them.
    void set_settings(const DisplaySettings& settings);
    // The histograms of the plane now shown, after the owner has loaded another z or t.
    void set_histograms(std::vector<Histogram> histograms);
    // The panel's group and the check's sentences, after any change of the figure.
    void set_group(DisplayGroup group);
    void select_channel(int channel);
    // The names given to the channels, after a change of the figure (an undo).
    void set_given_names(std::vector<std::string> names);
    const std::vector<std::string>& given_names() const { return data_.given_names; }
    // The name a channel goes by: the one given, else the file's, else "Channel 2".
    QString channel_name(int channel) const;

    // For tests and the owner's keyboard shortcuts.
    HistogramView* histogram_view() const { return histogram_; }
    QDoubleSpinBox* start_field() const { return start_; }
    QDoubleSpinBox* end_field() const { return end_; }
    QDoubleSpinBox* gamma_field() const { return gamma_; }
    QCheckBox* invert_box() const { return invert_; }
    QCheckBox* nan_background_box() const { return nan_background_; }
    QCheckBox* same_window_box() const { return same_window_; }
    QComboBox* lut_box() const { return lut_; }
    // The share of the plane's pixels at or beyond the window's ends.
    QLabel* clipped_label() const { return clipped_; }
    QListWidget* channel_list() const { return channels_; }
    // The current channel's name, as {channels} writes it; empty: the file's.
    QLineEdit* name_field() const { return name_; }
    QSpinBox* z_field() const { return z_; }
    QSpinBox* t_field() const { return t_; }
    // "Slice", "Max", "Mean", "Min", "Sum", and the first and last slice of a projection.
    QComboBox* projection_box() const { return projection_; }
    QSpinBox* first_slice_field() const { return first_; }
    QSpinBox* last_slice_field() const { return last_; }
    // "Slice 3" or "Max of 1–12".
    QLabel* plane_label() const { return plane_text_; }
    QComboBox* series_box() const { return series_; }
    QPushButton* share_button() const { return share_; }
    QLabel* linked_label() const { return linked_; }
    QPushButton* unlink_button() const { return unlink_; }
    QLabel* warning_label() const { return warning_; }
    QPushButton* auto_button() const { return auto_; }

Q_SIGNALS:
    // A setting is being dragged: show it, but it is not a step of its own.
    void previewing(const velkaro::DisplaySettings& settings);
    // One finished change: one undoable step.
    void committed(const velkaro::DisplaySettings& settings);
    // Another picture of the file is asked for (from 0).
    void series_chosen(int series);
    // A channel was named (or its name cleared): the names given, from the first channel.
    void channels_renamed(const std::vector<std::string>& names);
    // "Use this display for…" and "Unlink".
    void share_requested();
    void unlink_requested();

private:
    // Changes the window, gamma or table of the current channel, or of all of them while "Same
    // window for all channels" is on (windows and gamma only).
    template <class Fn>
    void edit_windows(Fn&& fn);
    void set_window(const DisplayWindow& w, bool final_step);
    void set_window_of_each(DisplayWindow (*rule)(const Histogram&, int));
    void refresh();
    // The channel tables offered, the current one chosen (or "From the file").
    void fill_lut_choices(const ChannelLut& current);           // every control from settings_, without signals
    void refresh_channels();  // the list's names, colours and checks
    void commit();
    void preview();
    // The name field left: the current channel's name given, when it changed.
    void rename_current();
    const Histogram* current_histogram() const;
    void show_clipped(const std::optional<DisplayWindow>& window);
    // The sample type of what is shown: a sum or mean is of floats.
    SampleType shown_type() const;
    void set_projection_choice(int index);

    DisplaySettings settings_;
    DisplayDialogData data_;
    int current_ = 0;
    bool updating_ = false;

    QLabel* info_ = nullptr;
    QListWidget* channels_ = nullptr;
    QLineEdit* name_ = nullptr;
    HistogramView* histogram_ = nullptr;
    QDoubleSpinBox* start_ = nullptr;
    QDoubleSpinBox* end_ = nullptr;
    QSlider* gamma_slider_ = nullptr;
    QDoubleSpinBox* gamma_ = nullptr;
    QCheckBox* invert_ = nullptr;
    QCheckBox* nan_background_ = nullptr;
    QCheckBox* same_window_ = nullptr;
    QComboBox* lut_ = nullptr;
    QWidget* plane_row_ = nullptr;
    QSlider* z_slider_ = nullptr;
    QSpinBox* z_ = nullptr;
    QSlider* t_slider_ = nullptr;
    QSpinBox* t_ = nullptr;
    QLabel* z_label_ = nullptr;
    QLabel* t_label_ = nullptr;
    QLabel* clipped_ = nullptr;
    QComboBox* projection_ = nullptr;
    QSpinBox* first_ = nullptr;
    QSpinBox* last_ = nullptr;
    QLabel* plane_text_ = nullptr;
    QComboBox* series_ = nullptr;
    QPushButton* share_ = nullptr;
    QLabel* linked_ = nullptr;
    QPushButton* unlink_ = nullptr;
    QLabel* warning_ = nullptr;
    QPushButton* auto_ = nullptr;
    DisplayGroup group_;
};

// A small picture of a colour table, for lists and drop-downs.
QPixmap lut_swatch(const ChannelLut& lut, int width, int height);

}  // namespace velkaro
