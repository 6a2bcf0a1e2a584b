// The crop dialog: the user draws a rectangle over a reduced copy of the whole image. It only
// returns the rectangle; the panel applies it.
#pragma once

#include <array>
#include <memory>
#include <optional>

#include <QDialog>
#include <QPixmap>

#include "velkaro/state/figure.h"
#include "velkaro/image/rgb_image.h"

class QShowEvent;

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

class CropCanvas;

class CropDialog : public QDialog {
    Q_OBJECT

public:
    // Builds the dialog, application-modal and transient for the parent; show it with exec()
    // (or run_crop_dialog). Without a crop the whole image is selected. The image must not be
    // null or empty. Throws ImageError when the reduced copy cannot be made.
    CropDialog(QWidget* parent, std::shared_ptr<const RgbImage> image,
               std::optional<CropRect> current_crop);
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

protected:
    void showEvent(QShowEvent* event) override;
    // The window's close control and Escape both end here: the same as Cancel.
    void reject() override;

private:
    void place_beside_parent();

    std::shared_ptr<const RgbImage> image_;
    CropRect current_crop_;
    std::optional<CropRect> result_;
    CropDisplayGeometry display_;
    std::array<int, 4> rect_display_{};
    std::optional<int> start_x_;
    std::optional<int> start_y_;
    CropCanvas* canvas_ = nullptr;
    bool placed_ = false;
};

// Opens the dialog over the parent's window, waits while the event loop runs and returns the
// result: none for Cancel, closing, or an image that is missing or empty. Throws ImageError
// when the reduced copy cannot be made (no memory).
std::optional<CropRect> run_crop_dialog(QWidget* parent, std::shared_ptr<const RgbImage> image,
                                        std::optional<CropRect> current_crop);

}  // namespace velkaro
