#include "velkaro/figure/picture_streams.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "velkaro/image/parallel.h"

namespace velkaro {
namespace {

// Rows given back and kept for reuse, in bytes at most: enough for the pictures that follow
// to take over the rows of those before instead of touching fresh memory.
constexpr std::size_t kSpareBytes = std::size_t{32} << 20;

// Rows a decoder makes between two looks at what is needed most: about 256 KiB.
long long turn_rows(std::size_t stride) {
    return std::clamp<long long>(static_cast<long long>((std::size_t{256} << 10) / std::max<std::size_t>(1, stride)),
                                 16, 64);
}

}  // namespace

PictureStreams::PictureStreams(Open open, long long ahead, unsigned decoders)
    : open_(std::move(open)), ahead_(std::max(1LL, ahead)), max_decoders_(decoders != 0 ? decoders : worker_count()) {
    max_decoders_ = std::max(1u, max_decoders_);
}

PictureStreams::~PictureStreams() {
    {
        std::lock_guard lock(mu_);
        stop_ = true;
        for (auto& d : decoders_) d->wake.notify_all();
        for (auto& [i, s] : streams_) s->ready.notify_all();
    }
    for (auto& d : decoders_) {
        if (d->thread.joinable()) d->thread.join();
    }
}

void PictureStreams::start(std::size_t i, int width, int height, long long top) {
    std::lock_guard lock(mu_);
    if (stop_) return;
    auto s = std::make_shared<Stream>();
    s->picture = i;
    s->stride = static_cast<std::size_t>(std::max(0, width)) * 3;
    s->height = std::max(0, height);
    s->top = top;
    s->wanted = std::min(s->height, ahead_);
    // A new decoder while there are fewer than asked for, else the one with the fewest pictures.
    unsigned d = 0;
    if (decoders_.size() < max_decoders_) {
        d = static_cast<unsigned>(decoders_.size());
        decoders_.push_back(std::make_unique<Decoder>());
        Decoder* me = decoders_.back().get();
        me->thread = std::jthread([this, d, me] { run(d, *me); });
    } else {
        for (unsigned k = 1; k < decoders_.size(); ++k) {
            if (decoders_[k]->streams < decoders_[d]->streams) d = k;
        }
    }
    s->decoder = d;
    ++decoders_[d]->streams;
    streams_[i] = s;
    wake_owner(*s);
}

void PictureStreams::rows(std::size_t i, long long a, long long b, const std::uint8_t** out) {
    std::unique_lock lock(mu_);
    if (error_) std::rethrow_exception(error_);
    const auto it = streams_.find(i);
    if (it == streams_.end()) throw ImageError("No picture is read for this panel.");
    Stream& s = *it->second;
    b = std::min(b, s.height);
    if (a >= b) return;
    if (a < s.first) throw ImageError("A picture's rows were asked for after they were given back.");
    s.wanted = std::max(s.wanted, std::min(s.height, b + ahead_));
    if (s.decoded < b) {
        ++s.waiting;
        wake_owner(s);
        s.ready.wait(lock, [&] { return error_ || stop_ || s.decoded >= b; });
        --s.waiting;
        if (error_) std::rethrow_exception(error_);
        if (s.decoded < b) throw ImageError("The pictures of the figure are no longer read.");
    } else if (s.wanted - s.decoded >= std::max(1LL, ahead_ / 2)) {
        // A decoder at rest is woken only when half of what it decodes ahead has been used.
        wake_owner(s);
    }
    for (long long r = a; r < b; ++r) out[r - a] = s.rows[static_cast<std::size_t>(r - s.first)].get();
}

void PictureStreams::release(std::size_t i, long long upto) {
    std::vector<Row> drop;
    std::lock_guard lock(mu_);
    const auto it = streams_.find(i);
    if (it == streams_.end()) return;
    Stream& s = *it->second;
    std::vector<Row>& spare = spare_[s.stride];
    while (s.first < upto && !s.rows.empty()) {
        if (spare_bytes_ + s.stride <= kSpareBytes) {
            spare.push_back(std::move(s.rows.front()));
            spare_bytes_ += s.stride;
        } else {
            drop.push_back(std::move(s.rows.front()));
        }
        s.rows.pop_front();
        ++s.first;
    }
}

void PictureStreams::finish(std::size_t i) {
    release(i, std::numeric_limits<long long>::max());
    std::lock_guard lock(mu_);
    const auto it = streams_.find(i);
    if (it == streams_.end()) return;
    Stream& s = *it->second;
    if (s.finished) return;
    s.finished = true;
    --decoders_[s.decoder]->streams;
    if (!s.busy && !s.reader) {
        streams_.erase(it);
        return;
    }
    // Its decoder closes a reader still open (a picture left before its end) on its own thread.
    s.height = s.decoded;
    s.wanted = s.decoded;
    wake_owner(s);
}

PictureStreams::Row PictureStreams::take_row(std::size_t stride) {
    const auto it = spare_.find(stride);
    if (it == spare_.end() || it->second.empty()) return nullptr;
    Row r = std::move(it->second.back());
    it->second.pop_back();
    spare_bytes_ -= stride;
    return r;
}

void PictureStreams::wake_owner(Stream& s) {
    Decoder& d = *decoders_[s.decoder];
    if (d.idle) d.wake.notify_one();
}

PictureStreams::Stream* PictureStreams::next_for(unsigned d) {
    Stream* best = nullptr;
    for (auto& [i, sp] : streams_) {
        Stream& s = *sp;
        if (s.decoder != d || s.busy) continue;
        const bool work = s.decoded < std::min(s.height, s.wanted) || (s.reader && s.decoded >= s.height);
        if (!work) continue;
        // Bands waiting first, then the picture whose next row the figure reaches first.
        if (!best || (s.waiting > 0) > (best->waiting > 0) ||
            ((s.waiting > 0) == (best->waiting > 0) && s.top + s.decoded < best->top + best->decoded)) {
            best = &s;
        }
    }
    return best;
}

void PictureStreams::fail(std::exception_ptr e) {
    if (!error_) error_ = std::move(e);
    stop_ = true;
    for (auto& d : decoders_) d->wake.notify_all();
    for (auto& [i, s] : streams_) s->ready.notify_all();
}

void PictureStreams::run(unsigned d, Decoder& me) {
    std::unique_lock lock(mu_);
    while (!stop_) {
        Stream* found = next_for(d);
        if (found == nullptr) {
            me.idle = true;
            me.wake.wait(lock);
            me.idle = false;
            continue;
        }
        const std::shared_ptr<Stream> hold = streams_.at(found->picture);
        Stream& s = *hold;
        s.busy = true;
        try {
            if (s.decoded >= s.height) {
                // Every row is decoded, or the picture was left: its reader is closed here.
                std::unique_ptr<RowReader> reader = std::move(s.reader);
                lock.unlock();
                reader.reset();
                lock.lock();
            } else if (!s.reader) {
                lock.unlock();
                std::unique_ptr<RowReader> reader = open_(s.picture);
                lock.lock();
                s.reader = std::move(reader);
            } else {
                const long long from = s.decoded;
                const long long n = std::min({s.height, s.wanted, from + turn_rows(s.stride)}) - from;
                std::vector<Row> batch(static_cast<std::size_t>(n));
                for (Row& r : batch) r = take_row(s.stride);
                lock.unlock();
                std::vector<std::uint8_t*> dst(batch.size());
                for (std::size_t k = 0; k < batch.size(); ++k) {
                    if (!batch[k]) batch[k] = std::make_unique_for_overwrite<std::uint8_t[]>(s.stride);
                    dst[k] = batch[k].get();
                }
                // Decoded straight into the rows the bands read.
                s.reader->read_rows(static_cast<int>(from), static_cast<int>(n), dst.data());
                lock.lock();
                for (Row& r : batch) s.rows.push_back(std::move(r));
                s.decoded = from + n;
                if (s.waiting > 0) s.ready.notify_all();
            }
        } catch (...) {
            if (!lock.owns_lock()) lock.lock();
            s.busy = false;
            fail(std::current_exception());
            break;
        }
        s.busy = false;
        // A picture finished while its reader was open goes once the reader is closed.
        if (s.finished && !s.reader) streams_.erase(s.picture);
    }
    // Stopped: the readers of this decoder's pictures are closed on this thread.
    std::vector<std::unique_ptr<RowReader>> readers;
    for (auto& [i, s] : streams_) {
        if (s->decoder == d && s->reader && !s->busy) readers.push_back(std::move(s->reader));
    }
    lock.unlock();
    readers.clear();
}

}  // namespace velkaro
