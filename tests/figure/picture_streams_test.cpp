#include "velkaro/figure/picture_streams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace velkaro {
namespace {

// Row y of picture p: every byte says which picture and row it is.
std::uint8_t byte_of(std::size_t p, long long y, int x) {
    return static_cast<std::uint8_t>(p * 31 + static_cast<std::size_t>(y) * 7 + static_cast<std::size_t>(x));
}

// What a picture's reader did, and on which threads.
struct Trace {
    std::mutex mu;
    std::set<std::thread::id> threads;  // every call of the reader, its opening and its end
    int open = 0;                       // readers open now
    long long next = 0;                 // the row it is to give next
    bool out_of_order = false;
    void on(std::thread::id t) {
        std::lock_guard lock(mu);
        threads.insert(t);
    }
};

class TracedRows final : public RowReader {
public:
    TracedRows(std::size_t p, int w, int h, Trace& trace, long long fail_at)
        : p_(p), w_(w), h_(h), trace_(trace), fail_at_(fail_at) {
        trace_.on(std::this_thread::get_id());
        std::lock_guard lock(trace_.mu);
        ++trace_.open;
    }
    ~TracedRows() override {
        trace_.on(std::this_thread::get_id());
        std::lock_guard lock(trace_.mu);
        --trace_.open;
    }
    int width() const override { return w_; }
    int height() const override { return h_; }
    const std::uint8_t* row(int) override { throw ImageError("rows are read in runs"); }
    void read_rows(int y, int n, std::uint8_t* const* dst) override {
        trace_.on(std::this_thread::get_id());
        {
            std::lock_guard lock(trace_.mu);
            if (y != trace_.next) trace_.out_of_order = true;
            trace_.next = y + n;
        }
        for (int k = 0; k < n; ++k) {
            if (fail_at_ >= 0 && y + k >= fail_at_) throw ImageError("picture " + std::to_string(p_) + " is damaged");
            for (int x = 0; x < 3 * w_; ++x) dst[k][x] = byte_of(p_, y + k, x);
        }
    }

private:
    std::size_t p_;
    int w_, h_;
    Trace& trace_;
    long long fail_at_;
};

struct Picture {
    int w, h;
    long long top;
    long long fail_at = -1;  // the first row that cannot be read; -1: none
};

// Reads every picture band by band, as the writers do, on `bands` threads at once: band k
// covers figure rows [k * band_rows, (k + 1) * band_rows) of every picture it crosses.
void read_like_bands(PictureStreams& pool, const std::vector<Picture>& pictures, int band_rows, int bands,
                     std::vector<std::string>& problems) {
    long long height = 0;
    for (const Picture& p : pictures) height = std::max(height, p.top + p.h);
    const long long count = (height + band_rows - 1) / band_rows;
    std::atomic<long long> next{0};
    std::mutex mu;
    std::vector<std::jthread> threads;
    for (int t = 0; t < bands; ++t) {
        threads.emplace_back([&] {
            for (long long k = next++; k < count; k = next++) {
                for (std::size_t i = 0; i < pictures.size(); ++i) {
                    const Picture& p = pictures[i];
                    const long long a = std::max(k * band_rows, p.top) - p.top;
                    const long long b = std::min((k + 1) * band_rows, p.top + p.h) - p.top;
                    if (a >= b) continue;
                    std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(b - a));
                    try {
                        pool.rows(i, a, b, rows.data());
                    } catch (const ImageError& e) {
                        std::lock_guard lock(mu);
                        problems.push_back(e.what());
                        return;
                    }
                    for (long long r = a; r < b; ++r) {
                        for (int x = 0; x < 3 * p.w; ++x) {
                            if (rows[static_cast<std::size_t>(r - a)][x] != byte_of(i, r, x)) {
                                std::lock_guard lock(mu);
                                problems.push_back("picture " + std::to_string(i) + " row " + std::to_string(r));
                                return;
                            }
                        }
                    }
                }
            }
        });
    }
}

// A pool of `decoders` over traced pictures, every picture started.
std::unique_ptr<PictureStreams> traced_pool(const std::vector<Picture>& pictures, std::vector<Trace>& traces,
                                            long long ahead, unsigned decoders) {
    auto pool = std::make_unique<PictureStreams>(
        [&pictures, &traces](std::size_t i) {
            const Picture& p = pictures[i];
            return std::make_unique<TracedRows>(i, p.w, p.h, traces[i], p.fail_at);
        },
        ahead, decoders);
    for (std::size_t i = 0; i < pictures.size(); ++i) pool->start(i, pictures[i].w, pictures[i].h, pictures[i].top);
    return pool;
}

TEST(PictureStreams, EveryPictureComesRowByRowFromOneThreadWhateverTheDecodersAndBands) {
    // Two grid rows of pictures of several sizes; more pictures than decoders.
    const std::vector<Picture> pictures = {{40, 300, 0}, {17, 250, 20}, {64, 301, 0}, {5, 1, 150},
                                           {40, 300, 301}, {33, 280, 320}};
    for (const unsigned decoders : {1u, 2u, 6u}) {
        for (const int bands : {1, 3}) {
            SCOPED_TRACE("decoders " + std::to_string(decoders) + ", bands " + std::to_string(bands));
            std::vector<Trace> traces(pictures.size());
            std::vector<std::string> problems;
            {
                const std::unique_ptr<PictureStreams> pool = traced_pool(pictures, traces, 32, decoders);
                read_like_bands(*pool, pictures, 24, bands, problems);
                for (std::size_t i = 0; i < pictures.size(); ++i) pool->finish(i);
            }
            EXPECT_TRUE(problems.empty()) << problems.front();
            for (std::size_t i = 0; i < pictures.size(); ++i) {
                EXPECT_EQ(traces[i].threads.size(), 1u) << "picture " << i;
                EXPECT_EQ(traces[i].open, 0) << "picture " << i;
                EXPECT_FALSE(traces[i].out_of_order) << "picture " << i;
                EXPECT_EQ(traces[i].next, pictures[i].h) << "picture " << i;
            }
        }
    }
}

TEST(PictureStreams, ADecoderErrorReachesEveryWaitingBand) {
    // The second picture fails half way; the bands waiting for any picture are told why.
    const std::vector<Picture> pictures = {{30, 400, 0}, {30, 400, 0, 150}, {30, 400, 0}};
    std::vector<Trace> traces(pictures.size());
    std::vector<std::string> problems;
    {
        const std::unique_ptr<PictureStreams> pool = traced_pool(pictures, traces, 16, 2);
        read_like_bands(*pool, pictures, 8, 3, problems);
        EXPECT_THROW(
            {
                const std::uint8_t* row = nullptr;
                pool->rows(0, 399, 400, &row);
            },
            ImageError);
    }
    ASSERT_FALSE(problems.empty());
    for (const std::string& p : problems) EXPECT_EQ(p, "picture 1 is damaged");
    for (const Trace& t : traces) {
        EXPECT_EQ(t.open, 0);
        EXPECT_LE(t.threads.size(), 1u);
    }
}

TEST(PictureStreams, AnOpenThatFailsIsTheError) {
    PictureStreams pool([](std::size_t) -> std::unique_ptr<RowReader> { throw ImageError("missing.tif: gone"); },
                        8, 2);
    pool.start(0, 10, 10, 0);
    const std::uint8_t* row = nullptr;
    try {
        pool.rows(0, 0, 1, &row);
        ADD_FAILURE() << "no error";
    } catch (const ImageError& e) {
        EXPECT_STREQ(e.what(), "missing.tif: gone");
    }
}

TEST(PictureStreams, LeftBeforeTheEndClosesEveryReaderOnItsThread) {
    // Pictures started and read in part, then given up (a cancelled write): the pool ends
    // without waiting for rows nobody asks for, and every reader is closed by its decoder.
    std::vector<Trace> traces(4);
    {
        PictureStreams pool([&](std::size_t i) { return std::make_unique<TracedRows>(i, 20, 100000, traces[i], -1); },
                            64, 2);
        for (std::size_t i = 0; i < traces.size(); ++i) pool.start(i, 20, 100000, 0);
        std::vector<const std::uint8_t*> rows(10);
        pool.rows(1, 0, 10, rows.data());
        pool.release(1, 10);
        pool.finish(2);
    }
    for (const Trace& t : traces) {
        EXPECT_EQ(t.open, 0);
        EXPECT_LE(t.threads.size(), 1u);
    }
}

}  // namespace
}  // namespace velkaro
