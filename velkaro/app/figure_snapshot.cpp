#include "velkaro/app/figure_snapshot.h"

#include <array>

#include "velkaro/app/qt_text.h"
#include "velkaro/figure/annotation.h"

namespace velkaro {
namespace {

// The names of the settings as the toolbar shows them.
QString setting_changed(const LayoutSettings& a, const LayoutSettings& b) {
    std::vector<QString> names;
    auto check = [&](bool differs, const char* name) {
        if (differs) names.push_back(QString::fromUtf8(name));
    };
    check(a.cols != b.cols || a.rows != b.rows, "grid");
    check(a.boundary_color != b.boundary_color, "boundary colour");
    check(a.boundary_width != b.boundary_width, "boundary width");
    check(a.background_color != b.background_color, "background colour");
    check(a.labels_visible != b.labels_visible, "panel labels");
    check(a.label_color != b.label_color, "label colour");
    check(a.label_corner != b.label_corner, "label corner");
    check(a.scale_bar_enabled != b.scale_bar_enabled, "scale bar");
    check(a.scale_bar_panel != b.scale_bar_panel, "scale bar panel");
    check(a.scale_bar_length != b.scale_bar_length, "scale bar length");
    check(a.scale_bar_height != b.scale_bar_height, "scale bar height");
    check(a.scale_bar_label != b.scale_bar_label, "scale bar label");
    check(a.scale_bar_corner != b.scale_bar_corner, "scale bar corner");
    check(a.export_format != b.export_format, "export format");
    check(a.export_dpi != b.export_dpi, "export DPI");
    if (names.empty()) {
        // Keys this list does not name yet still count as a change.
        if (!(a == b)) return QStringLiteral("Change settings");
        return {};
    }
    if (names.size() == 1) return QStringLiteral("Change ") + names.front();
    return QStringLiteral("Change settings");
}

}  // namespace

bool same_panel(const PanelState& a, const PanelState& b) {
    return a.image == b.image && a.crop_rect == b.crop_rect && a.filepath == b.filepath &&
           a.pixel_size_um == b.pixel_size_um && a.uncalibrated == b.uncalibrated;
}

bool same_figure(const FigureSnapshot& a, const FigureSnapshot& b) {
    if (!(a.layout == b.layout) || a.scale_bar_pos_frac != b.scale_bar_pos_frac) return false;
    if (a.panels.size() != b.panels.size()) return false;
    for (std::size_t i = 0; i < a.panels.size(); ++i)
        if (!same_panel(a.panels[i], b.panels[i])) return false;
    return true;
}

QString describe_change(const FigureSnapshot& before, const FigureSnapshot& after) {
    const QString settings = setting_changed(before.layout, after.layout);
    std::vector<std::size_t> changed;
    const bool same_count = before.panels.size() == after.panels.size();
    if (same_count) {
        for (std::size_t i = 0; i < after.panels.size(); ++i)
            if (!same_panel(before.panels[i], after.panels[i])) changed.push_back(i);
    }
    const bool panels_changed = !same_count || !changed.empty();
    const bool moved = before.scale_bar_pos_frac != after.scale_bar_pos_frac;
    if (panels_changed && !settings.isEmpty()) return QStringLiteral("Change figure");
    if (!same_count) return QStringLiteral("Change grid");
    if (changed.size() == 2) {
        const PanelState& a0 = before.panels[changed[0]];
        const PanelState& b0 = before.panels[changed[1]];
        if (same_panel(a0, after.panels[changed[1]]) && same_panel(b0, after.panels[changed[0]])) {
            return QStringLiteral("Swap %1 and %2").arg(letter_of_panel(changed[0]), letter_of_panel(changed[1]));
        }
    }
    if (changed.size() == 1) {
        const std::size_t i = changed.front();
        const PanelState& a = before.panels[i];
        const PanelState& b = after.panels[i];
        if (a.image != b.image || a.filepath != b.filepath) {
            return b.has_reference() ? QStringLiteral("Load image into %1").arg(letter_of_panel(i))
                                     : QStringLiteral("Empty %1").arg(letter_of_panel(i));
        }
        if (a.crop_rect != b.crop_rect) return QStringLiteral("Crop %1").arg(letter_of_panel(i));
        return QStringLiteral("Change %1").arg(letter_of_panel(i));
    }
    if (!changed.empty()) return QStringLiteral("Change panels");
    if (!settings.isEmpty()) return moved ? QStringLiteral("Change figure") : settings;
    if (moved) return QStringLiteral("Move scale bar");
    return {};
}

FigureDocument figure_document_of(const FigureSnapshot& s) {
    FigureDocument d;
    d.layout = s.layout;
    d.scale_bar_pos_frac = s.scale_bar_pos_frac;
    for (const PanelState& p : s.panels) {
        if (!p.filepath) {
            d.panels.emplace_back();
            continue;
        }
        // A missing picture keeps its reference as it was read.
        FigurePanel fp;
        fp.path = resolve_image_path(*p.filepath, ".");
        const bool whole = p.image && p.crop_rect &&
                           *p.crop_rect == CropRect{0, 0, p.image->width(), p.image->height()};
        if (p.crop_rect && !whole) {
            fp.crop = std::array<int, 4>{p.crop_rect->x, p.crop_rect->y, p.crop_rect->width,
                                         p.crop_rect->height};
        }
        fp.pixel_size_um = p.pixel_size_um;
        fp.uncalibrated = !p.pixel_size_um && p.uncalibrated;
        d.panels.push_back(std::move(fp));
    }
    return d;
}

PanelState panel_reference_of(const FigurePanel& panel) {
    PanelState st;
    st.filepath = panel.path;
    if (panel.crop) {
        const auto& c = *panel.crop;
        st.crop_rect = CropRect{c[0], c[1], c[2], c[3]};
    }
    st.pixel_size_um = panel.pixel_size_um;
    st.uncalibrated = !panel.pixel_size_um && panel.uncalibrated;
    return st;
}

}  // namespace velkaro
