/*
 * Cuts one face of a font file down with HarfBuzz and returns the new font's bytes. Both public
 * functions go through subset, which loads the face, lets a callback mark what to keep, and runs
 * the cut; they differ only in marking characters or glyph indices. Each failure it checks for
 * gives an empty string.
 */
#include "velkaro/image/font_subset.h"

#include <functional>
#include <memory>

#include <hb-subset.h>
#include <hb.h>

namespace velkaro {
namespace {

struct HbDeleter {
    void operator()(hb_blob_t* b) const noexcept { hb_blob_destroy(b); }
    void operator()(hb_face_t* f) const noexcept { hb_face_destroy(f); }
    void operator()(hb_subset_input_t* i) const noexcept { hb_subset_input_destroy(i); }
};
template <typename T>
using HbPtr = std::unique_ptr<T, HbDeleter>;

std::string subset(const std::string& path, int face_index,
                   const std::function<void(hb_subset_input_t*)>& choose) {
    const HbPtr<hb_blob_t> blob(hb_blob_create_from_file_or_fail(path.c_str()));
    // The index must be tested before the cast, which would turn a negative one into a huge
    // unsigned value.
    if (!blob || face_index < 0) return {};
    const HbPtr<hb_face_t> face(hb_face_create(blob.get(), static_cast<unsigned>(face_index)));
    // hb_face_create returns an empty face rather than null on failure, so a glyph count of zero
    // is the sign to test.
    if (hb_face_get_glyph_count(face.get()) == 0) return {};
    const HbPtr<hb_subset_input_t> input(hb_subset_input_create_or_fail());
    if (!input) return {};
    choose(input.get());
    const HbPtr<hb_face_t> cut(hb_subset_or_fail(face.get(), input.get()));
    if (!cut) return {};
    const HbPtr<hb_blob_t> out(hb_face_reference_blob(cut.get()));
    unsigned int length = 0;
    const char* data = hb_blob_get_data(out.get(), &length);
    if (data == nullptr || length == 0) return {};
    // The bytes belong to the blob, which is released on return, hence the copy.
    return std::string(data, length);
}

}  // namespace

std::string subset_font_file(const std::string& path, int face_index, const std::u32string& chars) {
    return subset(path, face_index, [&](hb_subset_input_t* input) {
        hb_set_t* unicodes = hb_subset_input_unicode_set(input);
        for (char32_t c : chars) hb_set_add(unicodes, static_cast<hb_codepoint_t>(c));
    });
}

std::string subset_font_glyphs(const std::string& path, int face_index,
                               const std::vector<unsigned>& glyphs) {
    return subset(path, face_index, [&](hb_subset_input_t* input) {
        hb_set_t* set = hb_subset_input_glyph_set(input);
        hb_set_add(set, 0);
        for (unsigned g : glyphs) hb_set_add(set, g);
        // Without this flag HarfBuzz renumbers the kept glyphs from 0 without gaps: 0, 5 and 9
        // would become 0, 1 and 2.
        hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS);
    });
}

}  // namespace velkaro
