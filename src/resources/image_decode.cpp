// Still image decoding: the format from the file's signature, the size from
// its header (refused past MAX_IMAGE_SIDE before anything is decoded), then
// libpng, libjpeg-turbo or giflib, or the BMP and TGA readers below, into
// RGBA bytes. The pixels, and whether the image has alpha, are those the
// loader has always shown for these files; the notes at each reader say how.
#include "resources/image_decode.h"

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

namespace {

using steady = std::chrono::steady_clock;

////////////////////////////////////////////////////////////////////////////////
// The watch over one decoding: its deadline, the poll and the cancel flag.

struct watch_state {
    decode_watch watch;
    steady::time_point deadline;
    steady::time_point next_poll;
    bool given_up = false;
};

watch_state start_watch(const decode_watch& w) {
    const steady::time_point now = steady::now();
    return {w, now + w.time_limit, now + IMAGE_POLL_INTERVAL};
}

// Whether the decoding must give up now; polls when it is time to. Cheap
// enough to call for every row and every read of input.
bool must_stop(watch_state& w) {
    if (w.given_up) return true;
    const steady::time_point now = steady::now();
    if (now > w.deadline || (w.watch.cancel && w.watch.cancel->load(std::memory_order_relaxed))) {
        w.given_up = true;
        return true;
    }
    if (w.watch.poll && now >= w.next_poll) {
        w.next_poll = now + IMAGE_POLL_INTERVAL;
        w.watch.poll();
    }
    return false;
}

////////////////////////////////////////////////////////////////////////////////
// Bytes

uint32_t le16(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8;
}
uint32_t le32(std::span<const uint8_t> b, size_t at) {
    return le16(b, at) | le16(b, at + 2) << 16;
}
uint32_t be32(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

bool starts_with(std::span<const uint8_t> b, std::string_view magic) {
    return b.size() >= magic.size() && std::memcmp(b.data(), magic.data(), magic.size()) == 0;
}

bool size_allowed(int64_t w, int64_t h) {
    return w >= 1 && h >= 1 && w <= MAX_IMAGE_SIDE && h <= MAX_IMAGE_SIDE;
}


struct rgb {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};

// Where a decoder puts its pixels: make is called once, when the size is
// known (and checked), for w * h * 4 bytes, rows from the top without gaps;
// null when there is no room. The surface seam hands out the surface's own
// pixels, so a large image is written once, not copied. Every decoder writes
// all four bytes of every pixel.
struct pixel_sink {
    std::function<uint8_t*(int w, int h, bool has_alpha)> make;
    bool bgra = false;       // bytes blue, green, red, alpha (the display's usual layout), else red first
    uint8_t* pixels = nullptr;
    bool has_alpha = false;
    watch_state* watch = nullptr; // set by decode_into for the decoders
};

bool must_stop(pixel_sink& sink) { return must_stop(*sink.watch); }

// One pixel at p; without alpha it is opaque whatever c says.
void store(uint8_t* p, rgb c, const pixel_sink& sink) {
    p[0] = sink.bgra ? c.b : c.r;
    p[1] = c.g;
    p[2] = sink.bgra ? c.r : c.b;
    p[3] = sink.has_alpha ? c.a : 255;
}

bool open_sink(pixel_sink& sink, int w, int h, bool has_alpha) {
    sink.has_alpha = has_alpha;
    sink.pixels = sink.make(w, h, has_alpha);
    return sink.pixels != nullptr;
}

void put(pixel_sink& sink, size_t pixel, rgb c) { store(sink.pixels + pixel * 4, c, sink); }

// A colour from a palette; an index past its end is black.
rgb from_palette(const std::vector<rgb>& palette, size_t index) {
    return index < palette.size() ? palette[index] : rgb{};
}

////////////////////////////////////////////////////////////////////////////////
// PNG (libpng), read as the loader always read it: 16-bit channels cut to 8
// bits, no gamma correction, palette images with a single fully transparent
// entry (or none) opaque, other tRNS palettes with alpha, grey with alpha
// made RGB with alpha.

// All that libpng and its zlib allocate for one image (row buffers, the
// inflate window, chunk data): far more than any image of MAX_IMAGE_SIDE
// needs, and an allocation past it is an error, not gigabytes.
constexpr size_t PNG_MEMORY_LIMIT = size_t{16} << 20;
// A single chunk libpng reads into memory (the palette, tRNS) is at most this.
constexpr png_alloc_size_t PNG_CHUNK_LIMIT = 1u << 20;

struct png_memory {
    size_t used = 0;
};

// Each block starts with its size, so that freeing it gives the bytes back.
constexpr size_t PNG_BLOCK_HEADER = alignof(std::max_align_t);

png_voidp png_bounded_malloc(png_structp png, png_alloc_size_t n) {
    auto* mem = static_cast<png_memory*>(png_get_mem_ptr(png));
    if (n > PNG_MEMORY_LIMIT - mem->used) return nullptr;
    auto* block = static_cast<uint8_t*>(std::malloc(n + PNG_BLOCK_HEADER));
    if (!block) return nullptr;
    std::memcpy(block, &n, sizeof n);
    mem->used += n;
    return block + PNG_BLOCK_HEADER;
}

void png_bounded_free(png_structp png, png_voidp p) {
    if (!p) return;
    auto* block = static_cast<uint8_t*>(p) - PNG_BLOCK_HEADER;
    png_alloc_size_t n = 0;
    std::memcpy(&n, block, sizeof n);
    static_cast<png_memory*>(png_get_mem_ptr(png))->used -= n;
    std::free(block);
}

struct png_source {
    std::span<const uint8_t> bytes;
    size_t at = 0;
    watch_state* watch = nullptr;
    size_t rows_expected = 0;  // rows libpng hands over in all, over every interlace pass
    size_t rows_seen = 0;
    bool complete = false;     // every row is decoded: nothing more is read
};

void png_read_bytes(png_structp png, png_bytep out, size_t n) {
    auto* src = static_cast<png_source*>(png_get_io_ptr(png));
    // Past the last row libpng would read on to the end of the compressed
    // data, which a crafted file makes gigabytes of zeros: the image is
    // whole, so reading stops there.
    if (src->complete) png_error(png, "complete");
    if (must_stop(*src->watch)) png_error(png, "given up");
    // A file cut short is an error, never a read of nothing that libpng
    // would retry for ever.
    if (n > src->bytes.size() - src->at) png_error(png, "cut short");
    std::memcpy(out, src->bytes.data() + src->at, n);
    src->at += n;
}

// Called by libpng for each row it has decoded, before the row is stored.
void png_count_row(png_structp png, png_row_infop, png_bytep) {
    auto* src = static_cast<png_source*>(png_get_io_ptr(png));
    if (++src->rows_seen >= src->rows_expected) src->complete = true;
    else if (must_stop(*src->watch)) png_error(png, "given up");
}

// Rows libpng decodes for a w x h image: h, or over the seven passes of an
// interlaced one, the rows of each pass that has pixels.
size_t png_rows_to_decode(png_uint_32 w, png_uint_32 h, bool interlaced) {
    if (!interlaced) return h;
    size_t rows = 0;
    for (int pass = 0; pass < 7; ++pass)
        if (PNG_PASS_COLS(w, pass) > 0) rows += PNG_PASS_ROWS(h, pass);
    return rows;
}

// Chunks libpng would read and keep that this decoder never uses (texts,
// palette suggestions, colour profiles, times): skipped unread, whatever
// length they claim.
void png_skip_unused_chunks(png_structp png) {
    // A negative count covers every chunk but IHDR, PLTE, tRNS, IDAT and IEND.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
}

void png_quiet(png_structp, png_const_charp) {}
[[noreturn]] void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// What the palette and tRNS chunks make of a palette image.
bool png_palette_has_alpha(png_structp png, png_infop info) {
    if (!png_get_valid(png, info, PNG_INFO_tRNS)) return false;
    png_bytep trans = nullptr;
    int num_trans = 0;
    png_get_tRNS(png, info, &trans, &num_trans, nullptr);
    int transparent = 0;
    for (int i = 0; i < num_trans; ++i) {
        if (trans[i] == 0 && ++transparent == 1) continue;
        if (trans[i] != 255) return true;
        if (trans[i] == 0) return true; // a second transparent entry
    }
    return false;
}

struct png_layout {
    bool palette = false;    // rows of palette indices, mapped here; else RGBA from libpng
    bool has_alpha = false;
    std::vector<rgb> colours;
};

// libpng reports errors by longjmp, so everything that lives across the
// setjmp is plain data or owned by the caller: no destructor is skipped.
bool png_read_header(png_structp png, png_infop info, png_source* src, bool bgra, png_layout* layout,
                     int* out_w, int* out_h) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, src, png_read_bytes);
    png_set_user_limits(png, MAX_IMAGE_SIDE, MAX_IMAGE_SIDE);
    png_set_chunk_cache_max(png, 256);
    png_set_chunk_malloc_max(png, PNG_CHUNK_LIMIT);
    png_skip_unused_chunks(png);
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
    if (!size_allowed(w, h)) return false;
    png_set_strip_16(png);
    png_set_packing(png);
    layout->palette = colour == PNG_COLOR_TYPE_PALETTE;
    if (layout->palette) {
        layout->has_alpha = png_palette_has_alpha(png, info);
        png_colorp entries = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &entries, &count) == 0) count = 0;
        png_bytep trans = nullptr;
        int num_trans = 0;
        if (png_get_valid(png, info, PNG_INFO_tRNS)) png_get_tRNS(png, info, &trans, &num_trans, nullptr);
        for (int i = 0; i < count; ++i)
            layout->colours.push_back({entries[i].red, entries[i].green, entries[i].blue,
                                       static_cast<uint8_t>(i < num_trans ? trans[i] : 255)});
    } else {
        if (colour == PNG_COLOR_TYPE_GRAY) {
            // A grey tRNS colour becomes alpha, as a grey image's expansion does.
            png_set_expand(png);
            layout->has_alpha = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
        } else {
            layout->has_alpha = (colour & PNG_COLOR_MASK_ALPHA) != 0;
        }
        png_set_gray_to_rgb(png);
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
        if (bgra) png_set_bgr(png);
    }
    png_set_interlace_handling(png);
    png_set_read_user_transform_fn(png, png_count_row);
    src->rows_expected = png_rows_to_decode(w, h, interlace != PNG_INTERLACE_NONE);
    png_read_update_info(png, info);
    const size_t channels = layout->palette ? 1 : 4;
    if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * channels) return false;
    *out_w = static_cast<int>(w);
    *out_h = static_cast<int>(h);
    return true;
}

// The rows, stopped short of reading on once the last row is in.
bool png_read_pixels(png_structp png, png_bytepp rows, const png_source* src) {
    if (setjmp(png_jmpbuf(png))) return src->complete && src->rows_seen >= src->rows_expected;
    png_read_image(png, rows);
    return true;
}

bool decode_png(std::span<const uint8_t> bytes, pixel_sink& sink) {
    png_memory memory;
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet, &memory,
                                               png_bounded_malloc, png_bounded_free);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    png_source src{bytes, 0, sink.watch};
    png_layout layout;
    std::vector<uint8_t> indices;
    std::vector<png_bytep> rows;
    int w = 0, h = 0;
    bool ok = info && png_read_header(png, info, &src, sink.bgra, &layout, &w, &h);
    if (ok) ok = open_sink(sink, w, h, layout.has_alpha);
    if (ok) {
        const size_t stride = static_cast<size_t>(w) * (layout.palette ? 1 : 4);
        if (layout.palette) indices.resize(stride * static_cast<size_t>(h));
        uint8_t* base = layout.palette ? indices.data() : sink.pixels;
        for (int y = 0; y < h; ++y) rows.push_back(base + stride * static_cast<size_t>(y));
        ok = png_read_pixels(png, rows.data(), &src);
    }
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (!ok) return false;
    if (layout.palette) {
        uint8_t* out = sink.pixels;
        for (size_t i = 0; i < indices.size(); ++i, out += 4)
            store(out, from_palette(layout.colours, indices[i]), sink);
    }
    return true;
}

std::optional<image_size> png_size(std::span<const uint8_t> b) {
    if (b.size() < 24 || be32(b, 12) != 0x49484452) return std::nullopt; // "IHDR"
    return image_size{static_cast<int>(std::min<uint32_t>(be32(b, 16), INT32_MAX)),
                      static_cast<int>(std::min<uint32_t>(be32(b, 20), INT32_MAX))};
}

////////////////////////////////////////////////////////////////////////////////
// JPEG (libjpeg-turbo), with the library's default decoding (accurate integer
// IDCT, smooth chroma upsampling), as the loader always read it; a file cut
// inside its picture data ends in grey, as before. Four-component (CMYK)
// files come out as the loader always made them: the K channel as alpha.

constexpr long JPEG_MEMORY_LIMIT = 512l << 20;
// Each scan of a progressive file goes over the whole image: the scans are
// bounded so that they cost at most about this many pixels in all (16 scans
// of the largest image, as many as 256 of a small one). Real progressive
// files have about ten.
constexpr int64_t JPEG_SCAN_PIXELS = int64_t{16} * MAX_IMAGE_SIDE * MAX_IMAGE_SIDE;
constexpr int JPEG_MIN_SCANS = 16;
constexpr int JPEG_MAX_SCANS = 256;

int jpeg_scan_limit(int64_t w, int64_t h) {
    return static_cast<int>(std::clamp<int64_t>(JPEG_SCAN_PIXELS / std::max<int64_t>(w * h, 1), JPEG_MIN_SCANS,
                                                JPEG_MAX_SCANS));
}

struct jpeg_failure {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// The progress monitor with what it checks: the scans and the watch.
struct jpeg_progress {
    jpeg_progress_mgr pub;
    watch_state* watch = nullptr;
    int max_scans = JPEG_MAX_SCANS;
};

[[noreturn]] void jpeg_fail(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<jpeg_failure*>(cinfo->err)->jump, 1);
}
void jpeg_quiet(j_common_ptr, int) {}
void jpeg_quiet_output(j_common_ptr) {}

// libjpeg calls this every few rows of every pass and scan.
void jpeg_check_progress(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    auto* progress = reinterpret_cast<jpeg_progress*>(cinfo->progress);
    if (d->is_decompressor && d->input_scan_number > progress->max_scans) jpeg_fail(cinfo);
    if (must_stop(*progress->watch)) jpeg_fail(cinfo);
}

// libjpeg reports errors by longjmp: only plain data lives across the setjmp.
bool jpeg_read_all(jpeg_decompress_struct* cinfo, jpeg_failure* err, jpeg_progress* progress,
                   std::span<const uint8_t> bytes, pixel_sink* sink) {
    if (setjmp(err->jump)) return false;
    jpeg_create_decompress(cinfo);
    cinfo->mem->max_memory_to_use = JPEG_MEMORY_LIMIT;
    progress->pub.progress_monitor = jpeg_check_progress;
    progress->watch = sink->watch;
    cinfo->progress = &progress->pub;
    jpeg_mem_src(cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) return false;
    if (!size_allowed(cinfo->image_width, cinfo->image_height)) return false;
    progress->max_scans = jpeg_scan_limit(cinfo->image_width, cinfo->image_height);
    // RGB comes with opaque alpha, straight into the image.
    cinfo->out_color_space = cinfo->num_components == 4 ? JCS_CMYK : sink->bgra ? JCS_EXT_BGRA : JCS_EXT_RGBA;
    cinfo->quantize_colors = FALSE;
    jpeg_start_decompress(cinfo);
    if (!size_allowed(cinfo->output_width, cinfo->output_height)) return false;
    const int w = static_cast<int>(cinfo->output_width), h = static_cast<int>(cinfo->output_height);
    if (cinfo->output_components != 4 || !open_sink(*sink, w, h, cinfo->num_components == 4)) return false;
    const size_t stride = static_cast<size_t>(w) * 4;
    // Each call gives at least one line from a memory source; the bound is
    // only a guard.
    for (int guard = 0; cinfo->output_scanline < cinfo->output_height && guard < h; ++guard) {
        JSAMPROW row = sink->pixels + stride * cinfo->output_scanline;
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1 || must_stop(*sink)) return false;
    }
    if (cinfo->output_scanline < cinfo->output_height) return false;
    jpeg_finish_decompress(cinfo);
    return true;
}

bool decode_jpeg(std::span<const uint8_t> bytes, pixel_sink& sink) {
    jpeg_decompress_struct cinfo{};
    jpeg_failure err{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpeg_fail;
    err.pub.emit_message = jpeg_quiet;
    err.pub.output_message = jpeg_quiet_output;
    jpeg_progress progress{};
    const bool ok = jpeg_read_all(&cinfo, &err, &progress, bytes, &sink);
    const size_t bytes_out = static_cast<size_t>(cinfo.output_width) * cinfo.output_height * 4;
    jpeg_destroy_decompress(&cinfo);
    if (!ok) return false;
    // CMYK bytes as in a surface laid out blue, green, red, alpha.
    if (sink.has_alpha && !sink.bgra)
        for (size_t i = 0; i + 3 < bytes_out; i += 4) std::swap(sink.pixels[i], sink.pixels[i + 2]);
    return true;
}

std::optional<image_size> jpeg_size(std::span<const uint8_t> b) {
    // The first start-of-frame marker; markers before it are skipped by length.
    size_t at = 2;
    for (size_t guard = 0; guard <= b.size() && at + 4 <= b.size(); ++guard) {
        if (b[at] != 0xff) { // stray bytes between markers, which libjpeg skips too
            ++at;
            continue;
        }
        const uint8_t marker = b[at + 1];
        if (marker == 0xff) {
            ++at;
            continue;
        }
        if (marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7) || marker == 0x01) { // no length
            at += 2;
            continue;
        }
        if (marker == 0xd9 || marker == 0xda) return std::nullopt; // the end, or data before any frame
        const size_t length = size_t{b[at + 2]} << 8 | b[at + 3];
        const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) {
            if (at + 9 > b.size()) return std::nullopt;
            return image_size{static_cast<int>(size_t{b[at + 7]} << 8 | b[at + 8]),
                              static_cast<int>(size_t{b[at + 5]} << 8 | b[at + 6])};
        }
        if (length < 2) return std::nullopt;
        at += 2 + length;
    }
    return std::nullopt;
}

////////////////////////////////////////////////////////////////////////////////
// GIF (giflib): the first image only, at its own size (not the logical
// screen's), in the colours of its local palette or else the global one. The
// transparent index is no alpha: the loader keys out black as for any image
// without alpha, as it always did for GIF.

struct gif_source {
    std::span<const uint8_t> bytes;
    size_t at = 0;
    watch_state* watch = nullptr;
};

int gif_read(GifFileType* gif, GifByteType* out, int n) {
    auto* src = static_cast<gif_source*>(gif->UserData);
    if (must_stop(*src->watch)) return 0; // giflib takes a short read as an error
    const size_t take = std::min(static_cast<size_t>(std::max(n, 0)), src->bytes.size() - src->at);
    std::memcpy(out, src->bytes.data() + src->at, take);
    src->at += take;
    return static_cast<int>(take);
}

struct gif_closer {
    void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};
using gif_handle = std::unique_ptr<GifFileType, gif_closer>;

// Skips an extension's sub-blocks; every call consumes input, so the number
// of blocks is bounded by the file's size.
bool gif_skip_extension(GifFileType* gif, GifByteType* block, size_t limit) {
    for (size_t guard = 0; block && guard <= limit; ++guard)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
    return block == nullptr;
}

std::vector<rgb> gif_palette(const ColorMapObject* map) {
    std::vector<rgb> colours;
    if (!map || !map->Colors) return colours;
    for (int i = 0; i < map->ColorCount && i < 256; ++i)
        colours.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue, 255});
    return colours;
}

// giflib clears its whole code table (4096 entries) at each clear code, so a
// stream of little but clear codes costs seconds: an image may have at most
// this many, plus one for every GIF_PIXELS_PER_CLEAR pixels. Encoders clear
// when the table is full, every few thousand codes at most; those that
// write uncompressed data clear every 254 pixels or so.
constexpr size_t GIF_BASE_CLEARS = 4096;
constexpr size_t GIF_PIXELS_PER_CLEAR = 64;

// The clear codes of the LZW data at b[at] (sub-blocks after the code size
// byte at b[at - 1]), read with the code widths giflib reads them with, up to
// the end code or the data's end; stops counting past limit.
size_t gif_count_clear_codes(std::span<const uint8_t> b, size_t at, size_t limit) {
    if (at == 0 || at > b.size()) return 0;
    const int min_bits = b[at - 1];
    if (min_bits < 1 || min_bits > 8) return 0; // giflib refuses these itself
    const uint32_t clear = 1u << min_bits, end = clear + 1;
    uint32_t running_code = end + 1, max_code = 1u << (min_bits + 1);
    int bits = min_bits + 1;
    uint32_t shift_word = 0;
    int shift_bits = 0;
    size_t block_left = 0, clears = 0;
    for (;;) {
        while (shift_bits < bits) {
            if (block_left == 0) {
                if (at >= b.size() || b[at] == 0) return clears;
                block_left = b[at++];
            }
            if (at >= b.size()) return clears;
            shift_word |= static_cast<uint32_t>(b[at++]) << shift_bits;
            shift_bits += 8;
            --block_left;
        }
        const uint32_t code = shift_word & ((1u << bits) - 1);
        shift_word >>= bits;
        shift_bits -= bits;
        if (running_code < 4095 + 2 && ++running_code > max_code && bits < 12) {
            max_code <<= 1;
            ++bits;
        }
        if (code == end) return clears;
        if (code == clear) {
            if (++clears > limit) return clears;
            running_code = end + 1;
            bits = min_bits + 1;
            max_code = 1u << bits;
        }
    }
}

bool gif_read_image(GifFileType* gif, gif_source& src, pixel_sink& sink) {
    if (DGifGetImageDesc(gif) == GIF_ERROR) return false;
    const GifImageDesc& d = gif->Image;
    if (!size_allowed(d.Width, d.Height)) return false;
    const size_t clear_limit =
        GIF_BASE_CLEARS + static_cast<size_t>(d.Width) * static_cast<size_t>(d.Height) / GIF_PIXELS_PER_CLEAR;
    if (gif_count_clear_codes(src.bytes, src.at, clear_limit) > clear_limit) return false;
    const std::vector<rgb> colours = gif_palette(d.ColorMap ? d.ColorMap : gif->SColorMap);
    if (!open_sink(sink, d.Width, d.Height, false)) return false;
    std::vector<GifPixelType> line(static_cast<size_t>(d.Width));
    // Interlaced rows come in four passes: every 8th from 0, every 8th from
    // 4, every 4th from 2, every 2nd from 1.
    constexpr int START[] = {0, 4, 2, 1}, STEP[] = {8, 8, 4, 2};
    const int passes = d.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (int y = d.Interlace ? START[pass] : 0; y < d.Height; y += d.Interlace ? STEP[pass] : 1) {
            if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR || must_stop(sink)) return false;
            for (int x = 0; x < d.Width; ++x)
                put(sink, static_cast<size_t>(y) * static_cast<size_t>(d.Width) + static_cast<size_t>(x),
                    from_palette(colours, line[static_cast<size_t>(x)]));
        }
    return true;
}

bool decode_gif(std::span<const uint8_t> bytes, pixel_sink& sink) {
    gif_source src{bytes, 0, sink.watch};
    int error = 0;
    gif_handle gif(DGifOpen(&src, gif_read, &error));
    if (!gif) return false;
    // Each record consumes input: at most one record per byte.
    for (size_t guard = 0; guard <= bytes.size(); ++guard) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return false;
        if (type == IMAGE_DESC_RECORD_TYPE) return gif_read_image(gif.get(), src, sink);
        if (type != EXTENSION_RECORD_TYPE) return false;
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return false;
        if (!gif_skip_extension(gif.get(), block, bytes.size())) return false;
    }
    return false;
}

std::optional<image_size> gif_size(std::span<const uint8_t> b) {
    // The first image descriptor after the screen descriptor, the global
    // palette and any extensions.
    if (b.size() < 13) return std::nullopt;
    size_t at = 13;
    if (b[10] & 0x80) at += size_t{3} << ((b[10] & 7) + 1);
    for (size_t guard = 0; guard <= b.size() && at < b.size(); ++guard) {
        if (b[at] == ',') {
            if (at + 9 > b.size()) return std::nullopt;
            return image_size{static_cast<int>(le16(b, at + 5)), static_cast<int>(le16(b, at + 7))};
        }
        if (b[at] != '!' || at + 2 >= b.size()) return std::nullopt;
        at += 2;
        while (at < b.size() && b[at] != 0) at += size_t{b[at]} + 1;
        ++at;
    }
    return std::nullopt;
}

////////////////////////////////////////////////////////////////////////////////
// BMP: Windows and OS/2 bitmaps of 1, 4, 8 (plain or RLE), 16, 24 and 32
// bits, read the way the loader always read them: 32-bit bitmaps without
// masks have alpha in their fourth byte; a channel of fewer than 8 bits fills
// the top of the byte.

constexpr uint32_t BI_RGB_ = 0, BI_RLE8_ = 1, BI_RLE4_ = 2, BI_BITFIELDS_ = 3;

struct bmp_header {
    uint32_t data_at = 0;  // bfOffBits
    uint32_t info_size = 0;
    int64_t w = 0, h = 0;
    bool top_down = false;
    int bits = 0;
    uint32_t compression = BI_RGB_;
    uint32_t colours_used = 0;
};

std::optional<bmp_header> read_bmp_header(std::span<const uint8_t> b) {
    if (b.size() < 26 || !starts_with(b, "BM")) return std::nullopt;
    bmp_header hd;
    hd.data_at = le32(b, 10);
    hd.info_size = le32(b, 14);
    if (hd.info_size == 12) {
        hd.w = le16(b, 18);
        hd.h = le16(b, 20);
        hd.bits = static_cast<int>(le16(b, 24));
    } else {
        if (hd.info_size < 40 || b.size() < 54) return std::nullopt;
        hd.w = static_cast<int32_t>(le32(b, 18));
        hd.h = static_cast<int32_t>(le32(b, 22));
        hd.bits = static_cast<int>(le16(b, 28));
        hd.compression = le32(b, 30);
        hd.colours_used = le32(b, 46);
    }
    if (hd.h < 0) {
        hd.top_down = true;
        hd.h = -hd.h;
    }
    return hd;
}

struct channel_mask {
    uint32_t mask = 0;
    int shift = 0, loss = 8;
};

channel_mask make_mask(uint32_t mask) {
    channel_mask m{mask, 0, 8};
    if (!mask) return m;
    while (!(mask & 1)) {
        mask >>= 1;
        ++m.shift;
    }
    while (mask & 1) {
        mask >>= 1;
        --m.loss;
    }
    return m;
}

uint8_t channel(uint32_t pixel, const channel_mask& m) {
    const uint32_t v = (pixel & m.mask) >> m.shift;
    return static_cast<uint8_t>(m.loss >= 0 ? v << m.loss : v >> -m.loss);
}

struct bmp_masks {
    channel_mask r, g, b, a;
};

std::optional<bmp_masks> bmp_pixel_masks(std::span<const uint8_t> b, const bmp_header& hd) {
    uint32_t r = 0, g = 0, bl = 0, a = 0;
    const size_t at = 14 + (hd.info_size == 12 ? 12 : 40);
    if (hd.compression == BI_RGB_ && hd.data_at == 14 + hd.info_size) {
        if (hd.bits == 15 || hd.bits == 16) r = 0x7c00, g = 0x03e0, bl = 0x001f;
        else if (hd.bits == 32) r = 0x00ff0000, g = 0x0000ff00, bl = 0x000000ff, a = 0xff000000;
    } else if (hd.bits == 15 || hd.bits == 16 || hd.bits == 32) {
        const size_t count = hd.bits == 32 ? 4 : 3;
        if (b.size() < at + 4 * count) return std::nullopt;
        r = le32(b, at), g = le32(b, at + 4), bl = le32(b, at + 8);
        if (count == 4) a = le32(b, at + 12);
    }
    if (!r && !g && !bl) {
        // No masks at all: the surface's default layout for the depth.
        if (hd.bits == 15 || hd.bits == 16) r = 0xf800, g = 0x07e0, bl = 0x001f;
        else r = 0x00ff0000, g = 0x0000ff00, bl = 0x000000ff;
    }
    return bmp_masks{make_mask(r), make_mask(g), make_mask(bl), make_mask(a)};
}

std::vector<rgb> bmp_palette(std::span<const uint8_t> b, const bmp_header& hd) {
    const size_t entry = hd.info_size == 12 ? 3 : 4;
    const size_t at = 14 + hd.info_size;
    size_t count = hd.colours_used ? hd.colours_used : 256;
    count = std::min<size_t>(count, 256);
    std::vector<rgb> colours(count); // entries past the file's end stay black
    for (size_t i = 0; i < count && at + entry * (i + 1) <= b.size(); ++i)
        colours[i] = {b[at + entry * i + 2], b[at + entry * i + 1], b[at + entry * i], 255};
    return colours;
}

// RLE8 and RLE4 data into a plane of indices h rows of pitch bytes (the row
// width rounded up to 4), stored from the top; the data draws from the bottom
// row up. Pixels past a row's end or outside the plane are dropped (the old
// loader let a run go on into the next row: no well-made file does that), so
// every pixel is written at most once per row, and every step consumes input.
// Once the rows have gone past the top nothing more can land: the image is
// complete, and the rest of the data is not read.
bool bmp_read_rle(std::span<const uint8_t> data, bool rle8, std::vector<uint8_t>& plane, int64_t pitch,
                  int64_t h, pixel_sink& sink) {
    const int64_t end = pitch * h;
    int64_t row = end - pitch, ofs = 0;
    size_t at = 0;
    auto next = [&](uint8_t& v) {
        if (at >= data.size()) return false;
        v = data[at++];
        return true;
    };
    auto copy = [&](uint8_t v) {
        const int64_t spot = row + ofs++;
        if (ofs <= pitch && spot >= 0 && spot < end) plane[static_cast<size_t>(spot)] = v;
    };
    // A run of count pixels: only those that land are visited.
    auto run = [&](int count, uint8_t pixel) {
        const int64_t first = std::max<int64_t>(ofs, 0), last = std::min<int64_t>(ofs + count, pitch);
        for (int64_t x = first; x < last; ++x) {
            const int64_t spot = row + x;
            const int64_t i = x - ofs;
            if (spot >= 0 && spot < end)
                plane[static_cast<size_t>(spot)] = rle8 ? pixel : (i & 1) ? pixel & 0x0f : pixel >> 4;
        }
        ofs += count;
    };
    for (size_t polled = 0;; ) {
        if (row < 0) return true;
        if (at - polled >= 65536) {
            polled = at;
            if (must_stop(sink)) return false;
        }
        uint8_t ch = 0, pixel = 0;
        if (!next(ch)) return false;
        if (ch) {
            if (!next(pixel)) return false;
            run(ch, pixel);
            continue;
        }
        if (!next(ch)) return false;
        if (ch == 0) {
            ofs = 0;
            row -= pitch;
        } else if (ch == 1) {
            return true;
        } else if (ch == 2) {
            uint8_t dx = 0, dy = 0;
            if (!next(dx) || !next(dy)) return false;
            ofs += dx;
            row -= int64_t{dy} * pitch;
        } else {
            for (int i = 0; i < ch; ++i) {
                if (rle8 || !(i & 1)) {
                    if (!next(pixel)) return false;
                }
                copy(rle8 ? pixel : (i & 1) ? pixel & 0x0f : pixel >> 4);
            }
            const bool pad = rle8 ? (ch & 1) : (((ch + 1) >> 1) & 1);
            if (pad && !next(pixel)) return false;
        }
    }
}

bool decode_bmp(std::span<const uint8_t> b, pixel_sink& sink) {
    const std::optional<bmp_header> found = read_bmp_header(b);
    if (!found) return false;
    const bmp_header& hd = *found;
    if (!size_allowed(hd.w, hd.h)) return false;
    const int bits = hd.bits;
    const bool indexed = bits == 1 || bits == 4 || bits == 8;
    if (!indexed && bits != 15 && bits != 16 && bits != 24 && bits != 32) return false;
    if (hd.compression > BI_BITFIELDS_) return false;
    const bool rle = hd.compression == BI_RLE8_ || hd.compression == BI_RLE4_;
    if (rle && !((hd.compression == BI_RLE8_ && bits == 8) || (hd.compression == BI_RLE4_ && bits == 4)))
        return false;
    if (hd.data_at > b.size()) return false;
    const std::span<const uint8_t> data = b.subspan(hd.data_at);
    const int w = static_cast<int>(hd.w), h = static_cast<int>(hd.h);

    if (indexed) {
        const std::vector<rgb> colours = bmp_palette(b, hd);
        if (!open_sink(sink, w, h, false)) return false;
        const int64_t pitch = (w + 3) & ~3;
        std::vector<uint8_t> plane(static_cast<size_t>(pitch * h), 0);
        if (rle) {
            if (!bmp_read_rle(data, hd.compression == BI_RLE8_, plane, pitch, h, sink)) return false;
        } else {
            const size_t bytes = (static_cast<size_t>(w) * static_cast<size_t>(bits) + 7) / 8;
            const size_t stride = (bytes + 3) & ~size_t{3};
            // The last row's padding may be missing.
            if (data.size() < stride * static_cast<size_t>(h - 1) + bytes) return false;
            for (int y = 0; y < h; ++y) {
                if (must_stop(sink)) return false;
                const uint8_t* src = data.data() + stride * static_cast<size_t>(y);
                const int64_t dst_row = hd.top_down ? y : h - 1 - y;
                for (int x = 0; x < w; ++x) {
                    const int per_byte = 8 / bits;
                    const uint8_t byte = src[x / per_byte];
                    const int shift = 8 - bits * (x % per_byte + 1);
                    plane[static_cast<size_t>(dst_row * pitch + x)] =
                        static_cast<uint8_t>((byte >> shift) & ((1 << bits) - 1));
                }
            }
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                put(sink, static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x),
                    from_palette(colours, plane[static_cast<size_t>(y * pitch + x)]));
        return true;
    }

    const std::optional<bmp_masks> masks = bmp_pixel_masks(b, hd);
    if (!masks) return false;
    const size_t pixel_bytes = static_cast<size_t>(bits + 7) / 8;
    const size_t stride = (static_cast<size_t>(w) * pixel_bytes + 3) & ~size_t{3};
    if (data.size() < stride * static_cast<size_t>(h)) return false;
    if (!open_sink(sink, w, h, masks->a.mask != 0)) return false;
    const bool bytewise = (bits == 24 || bits == 32) && masks->r.mask == 0x00ff0000 && masks->g.mask == 0x0000ff00 &&
                          masks->b.mask == 0x000000ff && (masks->a.mask == 0 || masks->a.mask == 0xff000000);
    for (int y = 0; y < h; ++y) {
        if (must_stop(sink)) return false;
        const uint8_t* src = data.data() + stride * static_cast<size_t>(y);
        const size_t dst_row = static_cast<size_t>(hd.top_down ? y : h - 1 - y);
        uint8_t* out = sink.pixels + dst_row * static_cast<size_t>(w) * 4;
        if (bytewise) { // blue, green, red (and alpha) bytes: no masks to apply
            for (int x = 0; x < w; ++x, src += pixel_bytes, out += 4)
                store(out, {src[2], src[1], src[0], pixel_bytes == 4 ? src[3] : uint8_t{255}}, sink);
            continue;
        }
        for (int x = 0; x < w; ++x, src += pixel_bytes) {
            uint32_t v = 0;
            for (size_t k = 0; k < pixel_bytes; ++k) v |= static_cast<uint32_t>(src[k]) << (8 * k);
            put(sink, dst_row * static_cast<size_t>(w) + static_cast<size_t>(x),
                {channel(v, masks->r), channel(v, masks->g), channel(v, masks->b),
                 masks->a.mask ? channel(v, masks->a) : uint8_t{255}});
        }
    }
    return true;
}

std::optional<image_size> bmp_size(std::span<const uint8_t> b) {
    const std::optional<bmp_header> hd = read_bmp_header(b);
    if (!hd) return std::nullopt;
    return image_size{static_cast<int>(std::clamp<int64_t>(hd->w, INT32_MIN, INT32_MAX)),
                      static_cast<int>(std::min<int64_t>(hd->h, INT32_MAX))};
}

////////////////////////////////////////////////////////////////////////////////
// TGA: colour-mapped (8 or 16-bit indices), true colour (15, 16, 24, 32 bits)
// and greyscale (8 bits), plain or RLE. 32-bit images with 8 attribute bits
// have alpha; 5-bit channels fill the top of the byte, as for BMP.

struct tga_header {
    size_t id_length = 0;
    int map_type = 0, type = 0;
    size_t map_first = 0, map_length = 0;
    int map_bits = 0;
    int w = 0, h = 0, bits = 0;
    int descriptor = 0;
    size_t data_at = 0;
};

size_t tga_bytes(int bits) { return static_cast<size_t>(bits + 7) / 8; }

bool tga_colour_bits(int bits) { return bits == 15 || bits == 16 || bits == 24 || bits == 32; }

std::optional<tga_header> read_tga_header(std::span<const uint8_t> b) {
    if (b.size() < 18) return std::nullopt;
    tga_header hd;
    hd.id_length = b[0];
    hd.map_type = b[1];
    hd.type = b[2];
    hd.map_first = le16(b, 3);
    hd.map_length = le16(b, 5);
    hd.map_bits = b[7];
    hd.w = static_cast<int>(le16(b, 12));
    hd.h = static_cast<int>(le16(b, 14));
    hd.bits = b[16];
    hd.descriptor = b[17];
    const int base = hd.type & ~8;
    if (hd.map_type > 1 || (hd.type != base && hd.type != base + 8) || base < 1 || base > 3) return std::nullopt;
    if ((hd.descriptor & 0xc0) != 0) return std::nullopt; // interleaved rows: never written today
    if (hd.map_type == 1 && (!tga_colour_bits(hd.map_bits) || hd.map_length == 0)) return std::nullopt;
    if (base == 1 && (hd.map_type != 1 || (hd.bits != 8 && hd.bits != 16))) return std::nullopt;
    if (base == 2 && !tga_colour_bits(hd.bits)) return std::nullopt;
    if (base == 3 && hd.bits != 8) return std::nullopt;
    hd.data_at = 18 + hd.id_length + (hd.map_type ? hd.map_length * tga_bytes(hd.map_bits) : 0);
    if (hd.data_at > b.size()) return std::nullopt;
    return hd;
}

rgb tga_colour(const uint8_t* p, int bits) {
    switch (bits) {
    case 15:
    case 16: {
        const uint32_t v = p[0] | static_cast<uint32_t>(p[1]) << 8;
        auto widen = [](uint32_t c) { return static_cast<uint8_t>(c << 3); };
        return {widen(v >> 10 & 31), widen(v >> 5 & 31), widen(v & 31), 255};
    }
    case 24: return {p[2], p[1], p[0], 255};
    default: return {p[2], p[1], p[0], p[3]};
    }
}

bool decode_tga(std::span<const uint8_t> b, pixel_sink& sink) {
    const std::optional<tga_header> found = read_tga_header(b);
    if (!found) return false;
    const tga_header& hd = *found;
    if (!size_allowed(hd.w, hd.h)) return false;
    const int base = hd.type & ~8;
    std::vector<rgb> colours;
    if (hd.map_type == 1) {
        const size_t at = 18 + hd.id_length, entry = tga_bytes(hd.map_bits);
        for (size_t i = 0; i < hd.map_length; ++i) colours.push_back(tga_colour(b.data() + at + entry * i, hd.map_bits));
    }
    const size_t pixel_bytes = tga_bytes(hd.bits);
    auto colour_of = [&](const uint8_t* p) -> rgb {
        if (base == 3) return {p[0], p[0], p[0], 255};
        if (base == 2) return tga_colour(p, hd.bits);
        const size_t index = hd.bits == 8 ? p[0] : (p[0] | size_t{p[1]} << 8);
        return index >= hd.map_first ? from_palette(colours, index - hd.map_first) : rgb{};
    };
    const bool alpha = base == 2 && hd.bits == 32 && (hd.descriptor & 15) == 8;
    if (!open_sink(sink, hd.w, hd.h, alpha)) return false;
    const bool top_down = hd.descriptor & 0x20, right_to_left = hd.descriptor & 0x10;
    const size_t n = static_cast<size_t>(hd.w) * static_cast<size_t>(hd.h);
    auto place = [&](size_t i, rgb c) {
        const size_t y = i / static_cast<size_t>(hd.w), x = i % static_cast<size_t>(hd.w);
        const size_t row = top_down ? y : static_cast<size_t>(hd.h) - 1 - y;
        const size_t col = right_to_left ? static_cast<size_t>(hd.w) - 1 - x : x;
        put(sink, row * static_cast<size_t>(hd.w) + col, c);
    };
    size_t at = hd.data_at;
    const size_t row_pixels = static_cast<size_t>(hd.w);
    if (hd.type == base) {
        if ((b.size() - at) / pixel_bytes < n) return false;
        for (size_t i = 0; i < n; ++i, at += pixel_bytes) {
            if (i % row_pixels == 0 && must_stop(sink)) return false;
            place(i, colour_of(b.data() + at));
        }
        return true;
    }
    // RLE packets: a run of one pixel repeated, or raw pixels; each packet
    // consumes input and places at least one pixel, and no more than are
    // left to place: the work is bounded by the pixels.
    for (size_t i = 0, polled = 0; i < n;) {
        if (i - polled >= row_pixels) {
            polled = i;
            if (must_stop(sink)) return false;
        }
        if (at >= b.size()) return false;
        const uint8_t packet = b[at++];
        const size_t count = std::min<size_t>((packet & 0x7f) + 1, n - i);
        if (packet & 0x80) {
            if (b.size() - at < pixel_bytes) return false;
            const rgb c = colour_of(b.data() + at);
            at += pixel_bytes;
            for (size_t k = 0; k < count; ++k) place(i++, c);
        } else {
            if ((b.size() - at) / pixel_bytes < count) return false;
            for (size_t k = 0; k < count; ++k, at += pixel_bytes) place(i++, colour_of(b.data() + at));
        }
    }
    return true;
}

} // namespace

////////////////////////////////////////////////////////////////////////////////
// The core

image_format sniff_image_format(std::span<const uint8_t> bytes, bool may_be_tga) {
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return image_format::png;
    if (starts_with(bytes, "\xff\xd8\xff")) return image_format::jpeg;
    if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return image_format::gif;
    if (starts_with(bytes, "BM")) return image_format::bmp;
    if (may_be_tga && read_tga_header(bytes)) return image_format::tga;
    return image_format::unknown;
}

std::optional<image_size> read_image_size(std::span<const uint8_t> bytes, bool may_be_tga) {
    switch (sniff_image_format(bytes, may_be_tga)) {
    case image_format::png: return png_size(bytes);
    case image_format::jpeg: return jpeg_size(bytes);
    case image_format::gif: return gif_size(bytes);
    case image_format::bmp: return bmp_size(bytes);
    case image_format::tga: {
        const std::optional<tga_header> hd = read_tga_header(bytes);
        return image_size{hd->w, hd->h};
    }
    default: return std::nullopt;
    }
}

namespace {

bool decode_into(std::span<const uint8_t> bytes, bool may_be_tga, pixel_sink& sink, const decode_watch& w) {
    if (bytes.size() > MAX_IMAGE_FILE_BYTES) return false;
    watch_state watch = start_watch(w);
    sink.watch = &watch;
    // The header's size first: nothing is decoded or allocated for an image
    // too large or without pixels. Each decoder checks again on what its
    // library reads (for a JPEG whose frame header this scan missed, libjpeg
    // checks it after reading the header, before decoding).
    const image_format format = sniff_image_format(bytes, may_be_tga);
    const std::optional<image_size> size = read_image_size(bytes, may_be_tga);
    if (size ? !size_allowed(size->w, size->h) : format != image_format::jpeg) return false;
    // The decoders give up as soon as the watch says so; what they made is
    // dropped then.
    switch (format) {
    case image_format::png: return decode_png(bytes, sink);
    case image_format::jpeg: return decode_jpeg(bytes, sink);
    case image_format::gif: return decode_gif(bytes, sink);
    case image_format::bmp: return decode_bmp(bytes, sink);
    case image_format::tga: return decode_tga(bytes, sink);
    default: return false;
    }
}

} // namespace

std::optional<decoded_image> decode_image(std::span<const uint8_t> bytes, bool may_be_tga,
                                          const decode_watch& watch) {
    decoded_image image;
    pixel_sink sink{[&image](int w, int h, bool has_alpha) {
        image.w = w;
        image.h = h;
        image.has_alpha = has_alpha;
        image.rgba.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
        return image.rgba.data();
    }};
    if (!decode_into(bytes, may_be_tga, sink, watch)) return std::nullopt;
    return image;
}

bool is_tga_name(std::string_view name) {
    if (name.size() < 4) return false;
    std::string_view ext = name.substr(name.size() - 4);
    const char* want = ".tga";
    for (size_t i = 0; i < 4; ++i)
        if (static_cast<char>(std::tolower(static_cast<unsigned char>(ext[i]))) != want[i]) return false;
    return true;
}

////////////////////////////////////////////////////////////////////////////////
// The SDL seam

namespace {

// A 32-bit surface whose bytes are red, green, blue, alpha, or with bgra
// blue, green, red, alpha (on little-endian machines the layout of the usual
// display format, which converts to it fastest), with an alpha mask only when
// the image has alpha.
SDL_Surface* rgba_surface(int w, int h, bool has_alpha, bool bgra) {
    Uint32 first = 0x000000ff, second = 0x0000ff00, third = 0x00ff0000, fourth = 0xff000000;
    if (SDL_BYTEORDER == SDL_BIG_ENDIAN) first = 0xff000000, second = 0x00ff0000, third = 0x0000ff00, fourth = 0x000000ff;
    return SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, bgra ? third : first, second, bgra ? first : third,
                                has_alpha ? fourth : 0);
}

// The whole stream, when it is no larger than the bound.
std::vector<uint8_t> read_bounded(SDL_RWops* rw) {
    std::vector<uint8_t> bytes;
    const int end = SDL_RWseek(rw, 0, RW_SEEK_END);
    if (end <= 0 || static_cast<size_t>(end) > MAX_IMAGE_FILE_BYTES || SDL_RWseek(rw, 0, RW_SEEK_SET) != 0)
        return bytes;
    bytes.resize(static_cast<size_t>(end));
    if (SDL_RWread(rw, bytes.data(), 1, end) != end) bytes.clear();
    return bytes;
}

} // namespace

SDL_Surface* image_surface(const decoded_image& image) {
    SDL_Surface* s = rgba_surface(image.w, image.h, image.has_alpha, false);
    if (!s) return nullptr;
    const size_t row = static_cast<size_t>(image.w) * 4;
    for (int y = 0; y < image.h; ++y)
        std::memcpy(static_cast<uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch,
                    image.rgba.data() + row * static_cast<size_t>(y), row);
    return s;
}

SDL_Surface* load_image(SDL_RWops* rw, bool may_be_tga, const decode_watch& watch) {
    if (!rw) return nullptr;
    const std::vector<uint8_t> bytes = read_bounded(rw);
    SDL_RWclose(rw);
    return decode_image_surface(bytes, may_be_tga, watch);
}

SDL_Surface* decode_image_surface(std::span<const uint8_t> bytes, bool may_be_tga, const decode_watch& watch) {
    if (bytes.empty()) return nullptr;
    // The decoder writes straight into the surface's pixels: 32-bit rows
    // have no padding.
    SDL_Surface* surface = nullptr;
    pixel_sink sink{[&surface](int w, int h, bool has_alpha) -> uint8_t* {
        surface = rgba_surface(w, h, has_alpha, true);
        if (surface && surface->pitch == w * 4) return static_cast<uint8_t*>(surface->pixels);
        return nullptr;
    }, true};
    if (decode_into(bytes, may_be_tga, sink, watch)) return surface;
    if (surface) SDL_FreeSurface(surface);
    return nullptr;
}
