// Pictures that the figure shows at their own size, read as the bands need their rows. A pool
// of decoders, as many as the workers, decodes ahead of the bands: each picture is read by one
// decoder only (the one reader of its file, on one thread), and each decoder turns to the
// picture of its own whose next rows the figure needs first. A band that needs rows wakes the
// one decoder that has them to make, and a decoder wakes only the bands that wait for its
// picture. Rows are given back as the writing moves down and reused by the pictures after.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "velkaro/image/row_reader.h"

namespace velkaro {

class PictureStreams {
public:
    // Opens picture i's reader, on the decoder that reads it; a picture of another size than
    // start gave must throw. Throws ImageError.
    using Open = std::function<std::unique_ptr<RowReader>(std::size_t picture)>;

    // `ahead`: rows decoded beyond the last that a band asked for. Decoders are started as the
    // pictures are: at most `decoders` (0: worker_count()).
    PictureStreams(Open open, long long ahead, unsigned decoders = 0);
    ~PictureStreams();
    PictureStreams(const PictureStreams&) = delete;
    PictureStreams& operator=(const PictureStreams&) = delete;

    // Starts reading picture i, `width` x `height` pixels, whose first row is figure row `top`
    // (the order in which the figure needs rows). Its first `ahead` rows are decoded at once.
    void start(std::size_t i, int width, int height, long long top);
    // Rows [a, b) of picture i into out[0 .. b - a), waiting for them to be decoded; each stays
    // valid until release passes it. Rows are asked for in order: a never falls below what was
    // released. Throws the first error of any decoder (the pool stops then).
    void rows(std::size_t i, long long a, long long b, const std::uint8_t** out);
    // Rows of picture i below `upto` will not be asked for again.
    void release(std::size_t i, long long upto);
    // Picture i is done with (every row asked for has been released).
    void finish(std::size_t i);

private:
    using Row = std::unique_ptr<std::uint8_t[]>;
    struct Stream {
        std::size_t picture = 0;
        unsigned decoder = 0;
        std::size_t stride = 0;
        long long height = 0;
        long long top = 0;
        long long first = 0;    // picture row of rows.front()
        long long decoded = 0;  // rows decoded so far
        long long wanted = 0;   // rows to decode before resting
        int waiting = 0;        // bands waiting for rows of this picture
        bool busy = false;      // its decoder works on it without the lock
        bool finished = false;  // done with; goes once its reader is closed
        std::deque<Row> rows;
        std::unique_ptr<RowReader> reader;  // touched by its decoder only
        std::condition_variable ready;      // rows decoded, for the bands that wait
    };
    struct Decoder {
        std::condition_variable wake;
        bool idle = false;
        unsigned streams = 0;  // pictures it reads now
        std::jthread thread;
    };

    void run(unsigned d, Decoder& me);
    Stream* next_for(unsigned d);
    void wake_owner(Stream& s);
    void fail(std::exception_ptr e);
    Row take_row(std::size_t stride);

    Open open_;
    long long ahead_;
    unsigned max_decoders_;

    std::mutex mu_;
    std::map<std::size_t, std::shared_ptr<Stream>> streams_;
    std::vector<std::unique_ptr<Decoder>> decoders_;
    std::map<std::size_t, std::vector<Row>> spare_;  // rows given back, by their size
    std::size_t spare_bytes_ = 0;
    std::exception_ptr error_;
    bool stop_ = false;
};

}  // namespace velkaro
