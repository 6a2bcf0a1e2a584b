// The crop dialog: the user draws a rectangle over a reduced copy of the whole image. It only
// returns the rectangle; the panel applies it.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <utility>

#include <QDialog>
#include <QPixmap>

#include "velkaro/state/figure.h"
#include "velkaro/image/rgb_image.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLayout;
class QLineEdit;
class QShowEvent;
class QSpinBox;

namespace velkaro {

// The dialog never shows the image larger than this on its longer side.
inline constexpr int CROP_DISPLAY_LIMIT = 700;

struct CropDisplayGeometry {
    int width = 1;
    int height = 1;
    double scale = 1.0;  // display pixels per image pixel
    friend bool operator==(const CropDisplayGeometry&, const CropDisplayGeometry&) = default;
};

// Sizes above the limit are scaled by min(700/w, 700/h), truncated and raised to at least 1;
// smaller images are shown as they are.
CropDisplayGeometry crop_display_geometry(int image_w, int image_h);

// Canvas corners (x1, y1, x2, y2) -> the image rectangle (x, y, width, height): clamped into
// the display, ordered, at least one display pixel, divided by the scale and truncated, clamped
// into the image, at least one image pixel. Width and height are always at least 1; a selection
// collapsed at the right or bottom edge gives one column or row starting at that edge.
CropRect _display_to_image_rect(int x1, int y1, int x2, int y2, int display_w, int display_h,
                                int image_w, int image_h, double scale);

// The initial selection of a crop rectangle on the display, each corner truncated.
std::array<int, 4> crop_rect_to_display(const CropRect& crop, double scale);

// A ratio width:height in lowest terms that a crop keeps.
using CropRatio = std::pair<long long, long long>;

// The rectangle of ratio w:h nearest to `asked` that lies inside the image: its top-left corner
// moved into the image, the side `keep` names kept as far as the image allows and the other
// following it. A ratio of small terms (each at most kSnappedRatioTerm) gives whole multiples of
// it, so that the crop has the ratio exactly (1004 x 753 for 4:3); others round the side that
// follows. Without a ratio the rectangle is only cut to the image. At least 1 x 1.
enum class CropSide { Width, Height };
inline constexpr long long kSnappedRatioTerm = 100;
CropRect locked_crop(CropRect asked, std::optional<CropRatio> ratio, int image_w, int image_h,
                     CropSide keep = CropSide::Width);

// What the dialog offers beside the drag.
struct CropOptions {
    // The shape of the panel's cells, for the lock "The cell's shape"; none: not offered.
    std::optional<CropRatio> cell_ratio;
    // The picture's own size when the dialog is given a reduced copy of it (a slide): the fields
    // count its pixels. None: the image's.
    std::optional<SizeI> source_size;
    // How many other panels show the same file: "Use this crop for every panel of this file"
    // is offered when there is one.
    int other_panels_of_file = 0;
};

// The lock's choices, as shown.
inline constexpr const char* kLockFree = "Free";
inline constexpr const char* kLockCell = "The cell's shape";
inline constexpr const char* kLockSquare = "Square";
inline constexpr const char* kLockRatio = "Ratio";

class CropCanvas;

class CropDialog : public QDialog {
    Q_OBJECT

public:
    // Builds the dialog, application-modal and transient for the parent; show it with exec()
    // (or run_crop_dialog). Without a crop the whole image is selected. The image must not be
    // null or empty. Throws ImageError when the reduced copy cannot be made.
    CropDialog(QWidget* parent, std::shared_ptr<const RgbImage> image,
               std::optional<CropRect> current_crop, CropOptions options = {});
    ~CropDialog() override;

    // None until "OK"; then the chosen rectangle in source-image pixels.
    const std::optional<CropRect>& result() const { return result_; }

    const CropDisplayGeometry& display() const { return display_; }
    const std::array<int, 4>& rect_display() const { return rect_display_; }
    const CropRect& current_crop() const { return current_crop_; }
    QWidget* canvas() const;

    // Canvas handlers; positions in canvas pixels.
    void _on_press(int x, int y);
    void _on_drag(int x, int y);
    void _on_release(int x, int y);

    void _reset();
    void _cancel();
    void _ok();

    // The numbers beside the drag: the selection in the picture's pixels (typing one moves or
    // sizes the selection exactly), the size read-out, the lock and its typed ratio, and the
    // choice of every panel of the file.
    QSpinBox* x_field() const { return fields_[0]; }
    QSpinBox* y_field() const { return fields_[1]; }
    QSpinBox* w_field() const { return fields_[2]; }
    QSpinBox* h_field() const { return fields_[3]; }
    QLabel* size_label() const { return size_label_; }
    QComboBox* lock_combo() const { return lock_; }
    QLineEdit* ratio_entry() const { return ratio_entry_; }
    QCheckBox* every_panel_check() const { return every_panel_; }
    // The ratio the lock keeps now; none while free or while the typed ratio does not read.
    std::optional<CropRatio> lock_ratio() const;
    // The selection as OK would give it now, in the image's pixels.
    CropRect selection() const;
    // After "OK": the crop is for every panel of the file.
    bool for_every_panel() const;

protected:
    void showEvent(QShowEvent* event) override;
    // The window's close control and Escape both end here: the same as Cancel.
    void reject() override;

private:
    void place_beside_parent();
    // The fields, the read-out, the lock and the choice of every panel, in a column.
    QLayout* build_fields();
    // The fields and the read-out show the selection.
    void show_selection();
    // A field typed: the selection is exactly what the fields say, kept to the lock.
    void fields_typed(int which);
    // The lock changed: the selection keeps its corner and width and takes the ratio.
    void lock_changed();
    // Image pixels to and from the numbers the fields show.
    int to_shown(int v, bool across) const;
    int from_shown(int v, bool across) const;
    void set_typed(const CropRect& r);

    std::shared_ptr<const RgbImage> image_;
    CropRect current_crop_;
    std::optional<CropRect> result_;
    CropDisplayGeometry display_;
    std::array<int, 4> rect_display_{};
    std::optional<int> start_x_;
    std::optional<int> start_y_;
    CropCanvas* canvas_ = nullptr;
    bool placed_ = false;
    CropOptions options_;
    // The selection as typed (or as the lock made it), exactly, in image pixels; none while it
    // is the drawn one.
    std::optional<CropRect> typed_;
    std::array<QSpinBox*, 4> fields_{};
    QLabel* size_label_ = nullptr;
    QComboBox* lock_ = nullptr;
    QLineEdit* ratio_entry_ = nullptr;
    QCheckBox* every_panel_ = nullptr;
    bool showing_ = false;  // the fields are being set, not typed
};

// Opens the dialog over the parent's window, waits while the event loop runs and returns the
// result: none for Cancel, closing, or an image that is missing or empty. Throws ImageError
// when the reduced copy cannot be made (no memory).
std::optional<CropRect> run_crop_dialog(QWidget* parent, std::shared_ptr<const RgbImage> image,
                                        std::optional<CropRect> current_crop);
// The same with the options beside the drag; *every_panel says whether "Use this crop for every
// panel of this file" was chosen.
std::optional<CropRect> run_crop_dialog(QWidget* parent, std::shared_ptr<const RgbImage> image,
                                        std::optional<CropRect> current_crop, const CropOptions& options,
                                        bool* every_panel);

}  // namespace velkaro
