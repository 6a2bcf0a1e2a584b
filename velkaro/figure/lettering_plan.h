// How plan_figure lays out the words beyond the letters: the header bands around the grid and
// the texts on the panels. Within the figure layer only; the plan (figure_plan.h) holds the
// result.
#pragma once

#include "velkaro/figure/compositor.h"
#include "velkaro/figure/figure_plan.h"

namespace velkaro {

// The header bands, sized before the cells: the band above the grid is as high as the column
// headers' text plus gaps (and a rule where a header spans), the band left of it as wide as the
// row headers' (turned: their height; level: their width). `natural_px` is the size the
// headers take without one of their own (the letters').
struct HeaderBands {
    long long top = 0;
    long long left = 0;
    int font_size = 0;
    double pt = 0;
    long long gap = 0;
    long long rule = 0;
    double exact_rule = 0;
    FontFace face;
};
HeaderBands header_bands(const FigureRequest& request, bool print_size, int natural_px, double natural_pt,
                         long long margin, const FaceMeasurer& measure);

// The headers placed over and beside plan.grid (whose cells are laid out), with their rules.
void plan_headers(FigurePlan& plan, const FigureRequest& request, const HeaderBands& bands,
                  const FaceMeasurer& measure);

// The panels' texts placed in their cells, stacked at their places, clear of the letters, the
// bars and their labels. `natural_px` and `natural_pt` are the size of a text without one of its
// own (the bar label's).
void plan_panel_texts(FigurePlan& plan, const FigureRequest& request, int natural_px, double natural_pt,
                      long long margin, const FaceMeasurer& measure);

// Each inset's enlargement over its source panel (PanelPlan::zoom), from the boxes laid out.
void plan_zooms(FigurePlan& plan, const FigureRequest& request);

// The marks, inset boxes and colour bars of every panel, mapped from their pictures' pixels
// into the figure (marks_plan.cpp), after the texts so that every size is known.
void plan_marks(FigurePlan& plan, const FigureRequest& request, const FaceMeasurer& measure);

}  // namespace velkaro
