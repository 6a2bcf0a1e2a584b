#include "velkaro/figure/streamed_export.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <thread>

#include "velkaro/figure/annotation.h"
#include "velkaro/figure/band_raster.h"
#include "velkaro/figure/export_file.h"
#include "velkaro/figure/ordered_bands.h"
#include "velkaro/figure/picture_streams.h"
#include "velkaro/figure/vector_export.h"
#include "velkaro/image/atomic_file.h"
#include "velkaro/image/parallel.h"
#include "velkaro/image/resample.h"

namespace velkaro {
namespace {

// The scene's own colours as a reader with the deficiency sees them (the pictures are
// simulated as they are loaded).
Scene simulated_scene(Scene scene, ColourVision v) {
    if (v == ColourVision::normal) return scene;
    const auto seen = [v](Rgb& c) { c = simulate_colour_vision(c, v); };
    for (SceneItem& item : scene.items) {
        if (auto* fill = std::get_if<FillItem>(&item)) seen(fill->color);
        if (auto* text = std::get_if<TextItem>(&item)) {
            seen(text->fill);
            seen(text->outline);
        }
        if (auto* path = std::get_if<PathItem>(&item)) {
            if (path->fill) seen(*path->fill);
            if (path->stroke) seen(*path->stroke);
        }
    }
    return scene;
}


constexpr int kJpegQuality = 95;
// Raw bytes of the largest band any writer makes.
constexpr std::uint64_t kBandBytes = std::uint64_t{4} << 20;
// A grid row whose pictures hold at most this much is loaded as soon as the row before it is
// being written.
constexpr std::uint64_t kEarlyLoadBytes = std::uint64_t{64} << 20;
// Rows a streamed picture is decoded ahead of the bands that need them: enough that the
// encoders seldom wait for a decoder (64 left both cores idle a tenth of the time).
constexpr long long kStreamAhead = 256;

std::uint64_t rgb_bytes(long long w, long long h) {
    return static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) * 3;
}

std::string pixels_text(long long w, long long h) {
    return std::to_string(w) + " \u00d7 " + std::to_string(h) + " pixels";
}

// Gives back to the system the pages wholly inside bytes [from, to) of a buffer whose
// contents there will not be read again.
void discard_pages(std::uint8_t* base, std::size_t from, std::size_t to) {
    static const std::size_t page = [] {
        const long p = sysconf(_SC_PAGESIZE);
        return p > 0 ? static_cast<std::size_t>(p) : std::size_t{4096};
    }();
    const auto start = (reinterpret_cast<std::uintptr_t>(base + from) + page - 1) / page * page;
    const auto end = reinterpret_cast<std::uintptr_t>(base + to) / page * page;
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

[[noreturn]] void rethrow_as_load_error(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const PanelLoadError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw PanelLoadError("There is not enough memory to open the pictures of the figure.");
    } catch (const std::exception& e) {
        throw PanelLoadError(e.what());
    }
}

// The pictures of a vector file, loaded in panel order by a helper thread while the writer
// works on the ones before: at most `window` pictures (one grid row) are held or being loaded
// at once. A writer that goes back to an earlier panel has it loaded again.
class PictureWindow final : public PanelPictures {
public:
    PictureWindow(std::vector<std::size_t> order, std::size_t window,
                  std::function<RgbImage(std::size_t)> load)
        : order_(std::move(order)), window_(std::max<std::size_t>(1, window)), load_(std::move(load)) {
        for (std::size_t k = 0; k < order_.size(); ++k) position_[order_[k]] = k;
        thread_ = std::jthread([this] { run(); });
    }

    ~PictureWindow() override {
        {
            std::lock_guard lock(mu_);
            stop_ = true;
        }
        cv_.notify_all();
    }

    std::shared_ptr<const RgbImage> get(std::size_t panel) override {
        const auto at = position_.find(panel);
        if (at == position_.end()) throw ImageError("No picture was planned for this panel.");
        const std::size_t k = at->second;
        std::unique_lock lock(mu_);
        if (k != cursor_) {
            cursor_ = k;
            // Whatever lies outside the new window is given back, also a load in flight.
            for (auto it = held_.begin(); it != held_.end();) {
                it = outside(it->first) ? held_.erase(it) : std::next(it);
            }
            errors_.clear();
            cv_.notify_all();
        }
        cv_.wait(lock, [&] { return held_.count(k) != 0 || errors_.count(k) != 0; });
        if (const auto e = errors_.find(k); e != errors_.end()) rethrow_as_load_error(e->second);
        return held_[k];
    }

private:
    bool outside(std::size_t k) const { return k < cursor_ || k >= cursor_ + window_; }

    void run() {
        std::unique_lock lock(mu_);
        for (;;) {
            std::size_t next = order_.size();
            cv_.wait(lock, [&] {
                if (stop_) return true;
                for (std::size_t k = cursor_; k < std::min(order_.size(), cursor_ + window_); ++k) {
                    if (held_.count(k) == 0 && errors_.count(k) == 0) {
                        next = k;
                        return true;
                    }
                }
                return false;
            });
            if (stop_) return;
            lock.unlock();
            std::shared_ptr<const RgbImage> img;
            std::exception_ptr error;
            try {
                img = std::make_shared<const RgbImage>(load_(order_[next]));
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            // A writer that moved on meanwhile no longer wants it.
            if (outside(next)) continue;
            if (error) {
                errors_[next] = error;
            } else {
                held_[next] = std::move(img);
            }
            cv_.notify_all();
        }
    }

    std::vector<std::size_t> order_;  // panels with a picture in the figure, in panel order
    std::map<std::size_t, std::size_t> position_;
    std::size_t window_;
    std::function<RgbImage(std::size_t)> load_;

    std::mutex mu_;
    std::condition_variable cv_;
    std::size_t cursor_ = 0;  // position of the picture the writer asked for last
    std::map<std::size_t, std::shared_ptr<const RgbImage>> held_;
    std::map<std::size_t, std::exception_ptr> errors_;
    bool stop_ = false;
    std::jthread thread_;  // last: stopped before the members it uses go
};

// Bytes that the bands of any writer hold at once for a figure this wide, and the figure rows
// they cover, at most: the same on every machine.
std::uint64_t bands_held(long long width) {
    const std::uint64_t band = std::max(kBandBytes, rgb_bytes(width, 2));
    return std::max(detail::kBandsInFlightBytes, 6 * band);
}
long long rows_in_flight(long long width) {
    const std::uint64_t stride = rgb_bytes(std::max(1LL, width), 1);
    const std::uint64_t band = std::max(kBandBytes, rgb_bytes(width, 2));
    return static_cast<long long>((std::max(detail::kRowsInFlightBytes, band) + band) / stride) + 1;
}

// What opening panel i's picture holds beyond the picture the export counts for it.
std::uint64_t decoding_held(const FigureSource& source, std::size_t i) {
    return source.open_rows && i < source.rows_held_bytes.size() ? source.rows_held_bytes[i] : 0;
}

// Bytes panel i's picture holds at most while its grid row is written.
std::uint64_t held_by_panel(const FigureSource& source, const FigurePlan& plan, std::size_t i) {
    const PanelPlan& p = plan.panels[i];
    const SizeI size = *source.sizes[i];
    if (!source.regions.empty()) {
        // Pictures in memory already: only a resampled or cut-out copy is the export's.
        const PanelRegion& r = *source.regions[i];
        const bool whole = r.x == 0 && r.y == 0 && r.w == r.image->width() && r.h == r.image->height();
        return whole && !p.resample ? 0 : rgb_bytes(p.box.w, p.box.h);
    }
    if (!source.open_rows) {
        return rgb_bytes(size.width, size.height) + (p.resample ? rgb_bytes(p.box.w, p.box.h) : 0);
    }
    // Resampled straight from its rows, or read as the bands go: the rows between the first
    // undelivered one and the last band in flight, and those decoded ahead of them.
    const std::uint64_t picture =
        p.resample ? rgb_bytes(p.box.w, p.box.h)
                   : rgb_bytes(p.box.w, std::min(p.box.h, rows_in_flight(plan.width) + kStreamAhead));
    return picture + decoding_held(source, i);
}

}  // namespace

FigureSource figure_source(FigureRequest request) {
    FigureSource source;
    source.sizes = content_sizes(request);
    auto contents = std::make_shared<std::vector<std::optional<RgbImage>>>(std::move(request.contents));
    request.contents.clear();
    source.settings = std::move(request);
    source.load = [contents](std::size_t i) {
        RgbImage img = std::move(*(*contents)[i]);
        (*contents)[i].reset();
        return img;
    };
    return source;
}

struct StreamedFigure::State {
    FigureSource source;
    FigurePlan plan;
    FontSource fonts = figure_font_source();
    Scene scene;
    long long grid_rows = 0;
    // Per grid row: the end of its rows or of the lowest picture that starts in it, if lower
    // (a panel over several rows).
    std::vector<long long> row_ends;
    std::vector<std::vector<std::size_t>> row_panels;  // panels with a picture in the figure
    std::vector<std::uint64_t> held_bytes;  // per grid row: bytes its pictures hold at most
    std::uint64_t need = 0;
    bool started = false;

    std::function<bool()> cancelled;  // asked while bands are made; may be empty
    ColourVision vision = ColourVision::normal;  // the figure as such a reader sees it
    std::function<std::string(const FigurePlan&)> figure_metadata;  // for the file's metadata; may be empty

    std::mutex mu;
    std::condition_variable cv;
    // Per panel, at its box size, while held; owned ones are the export's own (their written
    // rows are given back early), the others are shared with whoever gave them.
    std::vector<std::shared_ptr<const RgbImage>> pixels;
    std::vector<char> owned;
    std::vector<int> row_state;                   // 0 waiting, 1 loading, 2 ready, 3 released
    long long wanted = 0;     // grid rows below this may be loaded
    long long next_load = 0;
    std::exception_ptr load_error;
    std::vector<char> row_done;
    long long first_undelivered = 0;
    std::vector<long long> discarded;  // per panel: picture rows already given back
    bool stop = false;
    std::jthread loader;

    // Pictures kept at their size, read as the bands need their rows (per panel: read so).
    std::vector<char> streams;
    std::unique_ptr<PictureStreams> pool;

    ~State() {
        {
            std::lock_guard lock(mu);
            stop = true;
        }
        cv.notify_all();
        if (loader.joinable()) loader.join();
        pool.reset();  // its decoders read through source
    }

    // Read through load_level: a picture too large to hold at its own size.
    bool leveled(std::size_t i) const {
        return source.load_level && i < source.by_level.size() && source.by_level[i];
    }
    bool streamed(std::size_t i) const { return source.open_rows && !plan.panels[i].resample && !leveled(i); }

    // Panel i's reader, of the size planned for it.
    std::unique_ptr<RowReader> open_stream(std::size_t i) const {
        std::unique_ptr<RowReader> reader = source.open_rows(i);
        const SizeI want = *source.sizes[i];
        if (reader->width() != want.width || reader->height() != want.height) {
            throw ImageError("The picture of panel " + _panel_label(static_cast<int>(i)) +
                             " changed size while the figure was written.");
        }
        return reader;
    }

    // The figure rows grid row g and the pictures that start in it cover, up to this end.
    long long row_end(long long g) const { return row_ends[static_cast<std::size_t>(g)]; }

    struct Loaded {
        std::size_t panel = 0;
        std::shared_ptr<const RgbImage> image;
        bool owned = true;
    };

    // Panel i's picture at the size of its box, whole and the export's own.
    RgbImage load_picture(std::size_t i) const {
        const SizeI want = *source.sizes[i];
        const auto changed = [&](int w, int h) {
            if (w != want.width || h != want.height) {
                throw ImageError("The picture of panel " + _panel_label(static_cast<int>(i)) +
                                 " changed size while the figure was written.");
            }
        };
        const PanelPlan& p = plan.panels[i];
        const int w = static_cast<int>(p.box.w);
        const int h = static_cast<int>(p.box.h);
        if (leveled(i)) {
            // From the resolution the picture was read at, one exact pass to the box.
            RgbImage img = source.load_level(i, SizeI{w, h});
            if (img.width() != w || img.height() != h) img = resample_lanczos(img, w, h);
            return img;
        }
        if (!source.regions.empty()) {
            const PanelRegion& r = *source.regions[i];
            changed(r.w, r.h);
            return picture_at_box(p, *r.image, r.x, r.y, r.w, r.h);
        }
        if (source.open_rows) {
            // Straight from the file's rows to the final size, in one pass.
            const std::unique_ptr<RowReader> rows = source.open_rows(i);
            changed(rows->width(), rows->height());
            if (p.resample && !p.nearest) return resample_lanczos(*rows, w, h);
            RgbImage img = RgbImage::uninitialized(want.width, want.height);
            std::vector<std::uint8_t*> dst(static_cast<std::size_t>(want.height));
            for (int r = 0; r < want.height; ++r) dst[static_cast<std::size_t>(r)] = img.row(r);
            rows->read_rows(0, want.height, dst.data());
            return p.resample ? picture_at_box(p, img) : img;
        }
        RgbImage img = source.load(i);
        changed(img.width(), img.height());
        if (p.resample) img = picture_at_box(p, img);
        return img;
    }

    // The same for the bands: a picture in memory shown whole at its size is read in place.
    Loaded load_panel(std::size_t i) const {
        if (!source.regions.empty() && source.regions[i]) {
            const PanelRegion& r = *source.regions[i];
            const bool whole = r.x == 0 && r.y == 0 && r.w == r.image->width() && r.h == r.image->height();
            if (whole && !plan.panels[i].resample && SizeI{r.w, r.h} == *source.sizes[i]) {
                return {i, r.image, false};
            }
        }
        return {i, std::make_shared<const RgbImage>(load_picture(i)), true};
    }

    std::vector<Loaded> load_row(long long g) {
        const auto& panels = row_panels[static_cast<std::size_t>(g)];
        std::vector<Loaded> out(panels.size());
        std::vector<std::exception_ptr> errors(panels.size());
        parallel_for(
            0, static_cast<int>(panels.size()),
            [&](int k0, int k1) {
                for (int k = k0; k < k1; ++k) {
                    const std::size_t i = panels[static_cast<std::size_t>(k)];
                    try {
                        if (streamed(i)) continue;
                        out[static_cast<std::size_t>(k)] = load_panel(i);
                    } catch (...) {
                        errors[static_cast<std::size_t>(k)] = std::current_exception();
                    }
                }
            },
            1);
        for (const auto& e : errors)
            if (e) std::rethrow_exception(e);
        return out;
    }

    void run_loader() {
        for (;;) {
            long long g = 0;
            {
                std::unique_lock lock(mu);
                cv.wait(lock, [&] { return stop || (next_load < grid_rows && next_load < wanted); });
                if (stop) return;
                g = next_load++;
                row_state[static_cast<std::size_t>(g)] = 1;
            }
            try {
                auto loaded = load_row(g);
                std::lock_guard lock(mu);
                for (Loaded& l : loaded) {
                    if (!l.image) continue;
                    pixels[l.panel] = std::move(l.image);
                    owned[l.panel] = l.owned;
                }
                // Pictures read as the bands go start decoding their first rows now.
                for (std::size_t i : row_panels[static_cast<std::size_t>(g)]) {
                    if (!streams[i]) continue;
                    const PanelPlan& p = plan.panels[i];
                    pool->start(i, static_cast<int>(p.box.w), static_cast<int>(p.box.h), p.box.y);
                }
                row_state[static_cast<std::size_t>(g)] = 2;
            } catch (...) {
                std::lock_guard lock(mu);
                load_error = std::current_exception();
                stop = true;
            }
            cv.notify_all();
        }
    }

    [[noreturn]] void fail_load() { rethrow_as_load_error(load_error); }

    bool stop_asked() const { return cancelled && cancelled(); }

    void fill(int y0, RgbImage& band) {
        if (stop_asked()) throw WriteCancelled();
        const long long first = y0;
        const long long last = static_cast<long long>(y0) + band.height() - 1;
        const long long g0 = grid_row_at(plan, first);
        const long long g1 = grid_row_at(plan, last);
        {
            std::unique_lock lock(mu);
            if (g1 + 1 > wanted) {
                wanted = g1 + 1;
                cv.notify_all();
            }
            const auto ready = [&] {
                if (load_error) return true;
                for (long long g = g0; g <= g1; ++g) {
                    if (row_state[static_cast<std::size_t>(g)] != 2) return false;
                }
                return true;
            };
            // A cancel is noticed while waiting for pictures, too.
            while (!cv.wait_for(lock, std::chrono::milliseconds(50), ready)) {
                if (stop_asked()) throw WriteCancelled();
            }
            if (load_error) fail_load();
        }
        // The rows of the streamed pictures in this band, decoded by the pool.
        thread_local std::vector<std::vector<const std::uint8_t*>> stream_rows;
        stream_rows.resize(plan.panels.size());
        for (std::size_t i = 0; i < plan.panels.size(); ++i) {
            stream_rows[i].clear();
            if (!streams[i]) continue;
            const PanelPlan& p = plan.panels[i];
            const long long a = std::max(first, p.box.y) - p.box.y;
            const long long b = std::min(last + 1, p.box.y + p.box.h) - p.box.y;
            if (a >= b) continue;
            stream_rows[i].resize(static_cast<std::size_t>(b - a));
            try {
                pool->rows(i, a, b, stream_rows[i].data());
            } catch (...) {
                rethrow_as_load_error(std::current_exception());
            }
        }
        // Ready rows stay until every row of theirs has been delivered, so no lock is needed
        // to read them.
        rasterise_band(
            scene,
            [&](std::size_t i, long long r) -> const std::uint8_t* {
                if (streams[i]) {
                    if (stream_rows[i].empty()) return nullptr;
                    const long long a = std::max<long long>(first, plan.panels[i].box.y) -
                                        plan.panels[i].box.y;
                    return stream_rows[i][static_cast<std::size_t>(r - a)];
                }
                return pixels[i] ? pixels[i]->row(static_cast<int>(r)) : nullptr;
            },
            first, band);

        std::lock_guard lock(mu);
        for (long long y = first; y <= last; ++y) row_done[static_cast<std::size_t>(y)] = 1;
        while (first_undelivered < plan.height && row_done[static_cast<std::size_t>(first_undelivered)]) {
            ++first_undelivered;
        }
        // A next grid row of large pictures is loaded while the last eighth of this one is
        // written: sooner would hold two rows of them at once, later would leave the writers
        // waiting. One that holds little (pictures read as the bands go, or resampled small) is
        // loaded at once, so its decoding overlaps the writing of this row.
        if (first_undelivered < plan.height) {
            const long long g = grid_row_at(plan, first_undelivered);
            const bool small_next = g + 1 < grid_rows && held_bytes[static_cast<std::size_t>(g + 1)] <= kEarlyLoadBytes;
            const long long span = (g + 1 < grid_rows ? grid_row_start(plan, g + 1) : plan.height) - grid_row_start(plan, g);
            const long long ahead =
                small_next || first_undelivered - grid_row_start(plan, g) >= span * 7 / 8 ? g + 2 : g + 1;
            if (ahead > wanted) {
                wanted = ahead;
                cv.notify_all();
            }
        }
        // Every later band starts at an undelivered row and may repeat only the row before it.
        const long long keep_from = first_undelivered - 1;
        for (long long g = 0; g < grid_rows && grid_row_start(plan, g) < keep_from; ++g) {
            auto& state = row_state[static_cast<std::size_t>(g)];
            if (state != 2) continue;
            const bool done = row_end(g) <= keep_from;
            for (std::size_t i : row_panels[static_cast<std::size_t>(g)]) {
                if (streams[i]) {
                    const PanelPlan& p = plan.panels[i];
                    if (done) {
                        pool->finish(i);
                    } else {
                        pool->release(i, std::clamp(keep_from - p.box.y, 0LL, p.box.h));
                    }
                    continue;
                }
                if (!pixels[i]) continue;
                if (done) {
                    pixels[i].reset();
                    continue;
                }
                // Rows of a picture of the export's own already written are given back as the
                // writing moves down; a shared picture is only read.
                const PanelPlan& p = plan.panels[i];
                const long long upto = std::clamp(keep_from - p.box.y, 0LL, p.box.h);
                if (owned[i] && upto > discarded[i]) {
                    const RgbImage& img = *pixels[i];
                    discard_pages(const_cast<std::uint8_t*>(img.data()),
                                  static_cast<std::size_t>(discarded[i]) * img.stride(),
                                  static_cast<std::size_t>(upto) * img.stride());
                    discarded[i] = upto;
                }
            }
            if (done) state = 3;
        }
    }
};

StreamedFigure::StreamedFigure(FigureSource source, const ComposeLimits& limits)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.source = std::move(source);
    check_figure_proportion(s.source.settings, s.source.sizes);
    // Letters are measured with the fonts they are drawn with.
    s.plan = plan_figure(s.source.settings, s.source.sizes, measurer_of(s.fonts));
    const FigurePlan& plan = s.plan;
    // A calibrated bar longer than its panel's image would be drawn wrong: refuse before writing.
    if (const auto error = scale_bar_error(plan)) throw ImageError(*error);
    const FigureRequest& settings = s.source.settings;
    const std::string cause = figure_cell_cause(plan, s.source.sizes, settings.content_names,
                                                settings.cols, settings.rows);
    if (plan.width > std::numeric_limits<int>::max() || plan.height > std::numeric_limits<int>::max()) {
        throw ImageError("The figure would be " + pixels_text(plan.width, plan.height) +
                         ", too large to write.\n" + cause);
    }

    s.grid_rows = grid_rows(plan);
    s.row_panels.resize(static_cast<std::size_t>(s.grid_rows));
    for (long long g = 0; g < s.grid_rows; ++g) {
        s.row_ends.push_back(g + 1 < s.grid_rows ? grid_row_start(plan, g + 1) : plan.height);
    }
    std::vector<std::uint64_t> row_bytes(static_cast<std::size_t>(s.grid_rows) + 1, 0);
    std::vector<std::uint64_t> panel_bytes(plan.panels.size(), 0);
    for (std::size_t i = 0; i < plan.panels.size(); ++i) {
        const auto [first, end] = panel_rows(plan, i);
        if (first >= end) continue;
        const PanelPlan& p = plan.panels[i];
        const auto g = static_cast<std::size_t>(p.cells.row);
        s.row_panels[g].push_back(i);
        s.row_ends[g] = std::max(s.row_ends[g], std::min(plan.height, p.box.y + p.box.h));
        const std::uint64_t before = row_bytes[g];
        if (s.leveled(i)) {
            // The level read is at most a few times the box both ways, and the box itself.
            row_bytes[g] += rgb_bytes(p.box.w, p.box.h) * 17;
        } else {
            row_bytes[g] += held_by_panel(s.source, plan, i);
        }
        panel_bytes[i] = row_bytes[g] - before;
    }
    s.held_bytes.assign(row_bytes.begin(), row_bytes.end() - 1);
    // A picture over several rows is still held while the rows below its first are written.
    std::vector<std::uint64_t> held(row_bytes.size(), 0);
    for (long long g = 0; g < s.grid_rows; ++g) {
        for (long long h = 0; h <= g; ++h) {
            for (std::size_t i : s.row_panels[static_cast<std::size_t>(h)]) {
                const PanelPlan& p = plan.panels[i];
                if (h == g || p.box.y + p.box.h > grid_row_start(plan, g)) {
                    held[static_cast<std::size_t>(g)] += panel_bytes[i];
                }
            }
        }
    }
    // Two grid rows of pictures (the one written and the next), and the bands in flight.
    std::uint64_t pictures = 0;
    std::size_t worst_row = 0;
    for (std::size_t g = 0; g + 1 < row_bytes.size(); ++g) {
        const std::uint64_t pair = held[g] + row_bytes[g + 1];
        if (pair > pictures) {
            pictures = pair;
            worst_row = held[g] >= row_bytes[g + 1] ? g : g + 1;
        }
    }
    const std::uint64_t bands = bands_held(plan.width);
    s.need = pictures + bands;

    const std::uint64_t limit =
        limits.max_figure_bytes != 0 ? limits.max_figure_bytes : default_max_figure_bytes();
    if (s.need > limit) {
        std::string why = cause;
        if (!plan.print_size && pictures >= bands && worst_row < s.row_panels.size()) {
            // The largest picture of the fullest grid row is the one to act on (at print
            // size the pictures are resampled to the cells, which the print size sets).
            std::size_t largest = 0;
            std::uint64_t largest_bytes = 0;
            for (std::size_t i : s.row_panels[worst_row]) {
                const SizeI sz = *s.source.sizes[i];
                const std::uint64_t bytes = rgb_bytes(sz.width, sz.height) + decoding_held(s.source, i);
                if (bytes >= largest_bytes) {
                    largest_bytes = bytes;
                    largest = i;
                }
            }
            if (largest_bytes > 0) {
                std::string who = "panel " + _panel_label(static_cast<int>(largest));
                if (largest < settings.content_names.size() && !settings.content_names[largest].empty()) {
                    who += " (" + settings.content_names[largest] + ")";
                }
                const SizeI sz = *s.source.sizes[largest];
                why = "Row " + std::to_string(worst_row + 1) + " of the grid holds the largest " +
                      "pictures; the largest is " + who + ", " + pixels_text(sz.width, sz.height) +
                      ".\nCrop or shrink the largest pictures, or use fewer columns.";
            }
        }
        throw ImageError("The figure would be " + pixels_text(plan.width, plan.height) +
                         " and would need " + byte_size_text(static_cast<double>(s.need)) +
                         " of memory at once to write, too large for this computer's memory.\n" +
                         why);
    }
}

StreamedFigure::~StreamedFigure() = default;

void StreamedFigure::set_colour_vision(ColourVision vision) { state_->vision = vision; }

void StreamedFigure::set_figure_metadata(std::function<std::string(const FigurePlan&)> figure) {
    state_->figure_metadata = std::move(figure);
}

const FigurePlan& StreamedFigure::plan() const { return state_->plan; }

std::uint64_t StreamedFigure::memory_needed() const { return state_->need; }

void StreamedFigure::check_format(const std::string& path) const {
    const FigurePlan& plan = state_->plan;
    const ExportEncoder encoder = export_encoder_for_path(path);
    if (encoder == ExportEncoder::Jpeg && (plan.width > kMaxJpegSide || plan.height > kMaxJpegSide)) {
        const FigureRequest& settings = state_->source.settings;
        throw ImageError("The figure would be " + pixels_text(plan.width, plan.height) +
                         ", but a JPEG file can be at most 65 535 pixels wide and high.\n" +
                         figure_cell_cause(plan, state_->source.sizes, settings.content_names,
                                           settings.cols, settings.rows) +
                         "\nPNG and TIFF files have no such limit.");
    }
}

void StreamedFigure::write_vector(const std::string& path, bool pdf, const VectorPage& page,
                                  const std::string& figure) {
    State& s = *state_;
    if (s.started) throw ImageError("A streamed figure can be written only once.");
    s.started = true;
    std::vector<std::size_t> order;
    for (const auto& row : s.row_panels) order.insert(order.end(), row.begin(), row.end());
    const std::size_t cols = static_cast<std::size_t>(grid_columns(s.plan));
    s.scene = simulated_scene(figure_scene(s.plan, s.fonts), s.vision);
    write_file_atomically(path, [&](std::FILE* f) {
        PictureWindow pictures(order, cols, [&s](std::size_t i) {
            RgbImage picture = s.load_picture(i);
            simulate_colour_vision(picture, s.vision);
            return picture;
        });
        if (pdf) {
            write_pdf(s.scene, page, pictures, f, figure);
        } else {
            write_svg(s.scene, page, pictures, f, figure);
        }
    });
}

RowSource StreamedFigure::rows() {
    State& s = *state_;
    if (s.started) throw ImageError("A streamed figure can be written only once.");
    s.started = true;
    s.scene = figure_scene(s.plan, s.fonts);
    s.pixels.resize(s.plan.panels.size());
    s.owned.assign(s.plan.panels.size(), 0);
    s.discarded.assign(s.plan.panels.size(), 0);
    s.row_state.assign(static_cast<std::size_t>(s.grid_rows), 0);
    s.row_done.assign(static_cast<std::size_t>(s.plan.height), 0);
    s.wanted = 1;
    s.streams.assign(s.plan.panels.size(), 0);
    for (std::size_t i = 0; i < s.plan.panels.size(); ++i) {
        const auto [first, end] = panel_rows(s.plan, i);
        if (first < end && s.streamed(i)) s.streams[i] = 1;
    }
    s.pool = std::make_unique<PictureStreams>([&s](std::size_t i) { return s.open_stream(i); }, kStreamAhead);
    s.loader = std::jthread([&s] { s.run_loader(); });

    RowSource rows;
    rows.width = static_cast<int>(s.plan.width);
    rows.height = static_cast<int>(s.plan.height);
    rows.fill = [&s](int y0, RgbImage& band) {
        s.fill(y0, band);
        simulate_colour_vision(band, s.vision);
    };
    return rows;
}

void StreamedFigure::write(const std::string& path, int dpi, const WriteProgress& progress) {
    write(path, dpi, vector_page(state_->plan), progress);
}

void StreamedFigure::write(const std::string& path, int dpi, const VectorPage& page,
                           const WriteProgress& progress) {
    check_format(path);
    state_->cancelled = progress.cancelled;
    const ExportEncoder encoder = export_encoder_for_path(path);
    if (encoder == ExportEncoder::None) throw WriteError(unknown_suffix_message(path), 0, false);
    try {
        const auto figure_text = [this] {
            return state_->figure_metadata ? state_->figure_metadata(state_->plan) : std::string();
        };
        if (is_vector_encoder(encoder)) {
            write_vector(path, encoder == ExportEncoder::Pdf, page, figure_text());
            return;
        }
        // The pictures start decoding while the figure's text is made (it reads their files).
        RowSource source = rows();
        const std::string figure = figure_text();
        source.written = [&progress](int written, int total) {
            if (progress.on_band) progress.on_band(written, total);
            if (progress.cancelled && progress.cancelled()) throw WriteCancelled();
        };
        write_file_atomically(path, [&](std::FILE* f) {
            switch (encoder) {
                case ExportEncoder::Png: write_png(source, f, dpi, figure); break;
                case ExportEncoder::Tiff: {
                    TiffOptions options;
                    options.dpi = dpi;
                    options.figure = figure;
                    write_tiff(source, f, options);
                    break;
                }
                case ExportEncoder::Jpeg: write_jpeg(source, kJpegQuality, f, 0, dpi, figure); break;
                default: break;
            }
        });
    } catch (const WriteError&) {
        throw;
    } catch (const WriteCancelled&) {
        throw;
    } catch (const PanelLoadError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw WriteError("Not enough memory to write the figure.", ENOMEM, false);
    } catch (const ImageError& e) {
        // The JPEG encoder's own failures.
        throw WriteError(e.what(), 0);
    } catch (const std::exception& e) {
        throw WriteError(e.what(), 0, false);
    }
}

}  // namespace velkaro
