// The converter record: the fixed-point rows and the packers.
#include "checkasm.h"
#include "convert/convert_functions.h"
#include "convert/converter_select.h"
#include "convert/surface_types.h"

namespace kivo::checkasm {
namespace {

// Compares the converter functions picked for a processor's features with the plain C ones, in
// three families: pixel rows, runs of pixels within a row, and packers of staged bytes. A differs
// function compares the two records' pointers for a slot, and the harness runs the family's check
// only where they are unequal. The check feeds both functions the same random planes, then
// compares the output bytes, the guards and, for rows and packers, where they stopped. The row and
// runs checks call choose_converter for the matching record before each compared run.
ConvertFunctions record_for(uint32_t cpu) {
    ConvertFunctions f;
    convert_functions_init(&f, cpu);
    return f;
}

ConvertFunctions plain_record() {
    ConvertFunctions f;
    convert_functions_init_c(&f);
    return f;
}

// A surface type each fixed-point row serves, and the bytes it stores per pixel.
struct RowUse {
    // The loop in check_row takes all three entries, so a slot with fewer types repeats one, which
    // is then tested again at new random positions.
    uint32_t types[3];
    int bytes;
    bool alpha;
};
// Indexed by slot, so the order must follow the slot numbers. BGR24 stands with the 32-bit types
// at 4 bytes because the size is what the row writes, not what the surface holds.
constexpr RowUse ROW_USES[FIXED_ROW_SLOTS] = {
    {{SURFACE_PAL8, SURFACE_PAL8, SURFACE_PAL8}, 1, false},
    {{SURFACE_RGB565, SURFACE_RGB655, SURFACE_RGB664}, 2, false},
    {{SURFACE_ARGB4444, SURFACE_ARGB1555, SURFACE_ARGB1555}, 2, true},
    {{SURFACE_BGRX32, SURFACE_RGBX32, SURFACE_BGR24}, 4, false},
    {{SURFACE_BGRA32, SURFACE_RGBA32, SURFACE_RGBA32}, 4, true},
    {{SURFACE_YUY2, SURFACE_YUY2, SURFACE_YUY2}, 2, false},
    {{SURFACE_UYVY, SURFACE_UYVY, SURFACE_UYVY}, 2, false},
};

// The cursor's dest points into this record's own buffer, so it means something only as a distance
// from dest.data().
struct RowResult {
    Guarded dest;
    RowCursor cursor;
};

// Drives a row function over n pixels from column x the way the row loops do: it is called
// again with the pixels it left until none are left.
RowResult run_row(RowFunction fn, const uint8_t* luma, const uint8_t* cb, const uint8_t* cr,
                  const uint8_t* alpha, uint32_t n, uint32_t x, int bytes) {
    // Both runs of a comparison start from the same fill byte, so a pixel that only one of them
    // leaves unwritten shows as a difference.
    RowResult r{Guarded(size_t{n} * static_cast<size_t>(bytes), 0x3C), RowCursor{}};
    RowCursor& c = r.cursor;
    c.dest = r.dest.data();
    c.luma = luma + x;
    c.alpha = alpha + x;
    // One chroma sample serves two pixels: x = 7 starts at luma 7 but chroma 3, the second pixel
    // of its pair.
    c.u = cb + x / 2;
    c.v = cr + x / 2;
    while (n > 0) {
        uint32_t left = fn(&c, n, x);
        // A row that reports no progress would loop for ever, and a larger count would wrap n -
        // left; stopping here leaves the failure to the caller's comparisons.
        if (left >= n) break;
        x += n - left;
        n = left;
    }
    return r;
}

bool row_differs(int slot, uint32_t cpu) {
    return record_for(cpu).fixed_rows[slot] != plain_record().fixed_rows[slot];
}

void check_row(const SlotCheck& k) {
    const RowUse& use = ROW_USES[k.slot];
    const ConvertFunctions tested = record_for(k.cpu);
    // The plain record made to count as packed-integer, so that the same selector (and layout)
    // installs it.
    ConvertFunctions plain = plain_record();
    plain.packed_integer = 1;
    constexpr uint32_t WIDTH = 600;
    std::vector<uint8_t> luma(WIDTH), cb(WIDTH / 2 + 8), cr(WIDTH / 2 + 8), alpha(WIDTH);
    fill_random(*k.rng, luma.data(), luma.size());
    fill_random(*k.rng, cb.data(), cb.size());
    fill_random(*k.rng, cr.data(), cr.size());
    fill_random(*k.rng, alpha.data(), alpha.size());
    // Extremes at the start, where the clamps and saturations are.
    for (uint32_t i = 0; i < 16; ++i) {
        // Luma alternates 0 and 255 within each chroma pair, while cb and cr step through (0,255),
        // (255,255), (0,0), (255,0). Eight pixels therefore meet every combination of extremes,
        // and sixteen meet them twice. Only trials with x below 16 start among them.
        luma[i] = (i & 1) ? 255 : 0;
        cb[i / 2] = (i & 2) ? 255 : 0;
        cr[i / 2] = (i & 4) ? 0 : 255;
    }
    for (uint32_t type : use.types) {
        ConverterSetup setup{};
        choose_converter(&setup, tested, type, use.alpha ? 1 : 0);
        // Without this a type could be served by another row, and the trials below would test a
        // pairing the selector never makes.
        ASSERT_EQ(setup.base_row_function, tested.fixed_rows[k.slot])
            << "type " << type << " does not use the slot";
        for (int trial = 0; trial < 300; ++trial) {
            uint32_t x = static_cast<uint32_t>((*k.rng)() % 40);
            // The first 100 trials stay at 1 to 20 pixels, where heads and tails dominate; later
            // ones reach 559. With x at most 39 the last column is 597, inside WIDTH.
            uint32_t n = 1 + static_cast<uint32_t>((*k.rng)() % (trial < 100 ? 20 : WIDTH - 41));
            // Selected again before each run because the two records alternate. run_row passes no
            // setup on, so whatever a row needs from the selection must come from outside its
            // arguments.
            choose_converter(&setup, plain, type, use.alpha ? 1 : 0);
            RowResult want = run_row(plain.fixed_rows[k.slot], luma.data(), cb.data(), cr.data(),
                                     alpha.data(), n, x, use.bytes);
            choose_converter(&setup, tested, type, use.alpha ? 1 : 0);
            RowResult got = run_row(tested.fixed_rows[k.slot], luma.data(), cb.data(), cr.data(),
                                    alpha.data(), n, x, use.bytes);
            ASSERT_TRUE(got.dest.guards_intact()) << "type " << type << " n " << n << " x " << x;
            ASSERT_TRUE(got.dest.same_body(want.dest)) << "type " << type << " n " << n << " x " << x;
            // The destinations are two separate buffers, so distances are compared; the source
            // pointers below walk the same planes and can be compared directly.
            ASSERT_EQ(got.cursor.dest - got.dest.data(), want.cursor.dest - want.dest.data()) << "n " << n;
            ASSERT_EQ(got.cursor.luma, want.cursor.luma) << "n " << n << " x " << x;
            ASSERT_EQ(got.cursor.u, want.cursor.u) << "n " << n << " x " << x;
            ASSERT_EQ(got.cursor.v, want.cursor.v) << "n " << n << " x " << x;
            ASSERT_EQ(got.cursor.alpha, want.cursor.alpha) << "n " << n << " x " << x;
        }
        report_timing((std::string("row ") + FIXED_ROW_NAMES[k.slot]).c_str(),
                      [&] {
                          run_row(plain.fixed_rows[k.slot], luma.data(), cb.data(), cr.data(), alpha.data(),
                                  512, 0, use.bytes);
                      },
                      [&] {
                          run_row(tested.fixed_rows[k.slot], luma.data(), cb.data(), cr.data(), alpha.data(),
                                  512, 0, use.bytes);
                      });
    }
}

const char* row_name(int slot) { return FIXED_ROW_NAMES[slot]; }

// Bytes of one staged unit each packer moves.
constexpr size_t PACKER_UNITS[PACKER_SLOTS] = {1, 2, 4, 2, 2, 4, 4};

bool packer_differs(int slot, uint32_t cpu) {
    return record_for(cpu).packers[slot] != plain_record().packers[slot];
}

// Packers need no selection: they are called straight from the records with a null first argument,
// so one that reads that argument cannot be tested this way.
void check_packer(const SlotCheck& k) {
    const Packer plain = plain_record().packers[k.slot];
    const Packer tested = record_for(k.cpu).packers[k.slot];
    const size_t unit = PACKER_UNITS[k.slot];
    // The 16 spare bytes let the longest input start at any offset from 0 to 15 and still end
    // inside the vector.
    std::vector<uint8_t> staged(STAGING_BYTES + 16);
    fill_random(*k.rng, staged.data(), staged.size());
    // Takes every whole number of units, from the empty input up to a full staging buffer; with
    // 4-byte units the lengths are 0, 4, 8 and so on. A length that splits a unit is never passed.
    for (size_t units = 0; units * unit <= STAGING_BYTES; ++units) {
        const size_t len = units * unit;
        const size_t offset = (*k.rng)() % 16;
        const uint8_t* first = staged.data() + offset;
        // Room for two output bytes per staged byte; a packer that writes more than that runs into
        // the guards.
        Guarded want(2 * len), got(2 * len);
        uint8_t* end_want = plain(nullptr, want.data(), first, first + len);
        uint8_t* end_got = tested(nullptr, got.data(), first, first + len);
        ASSERT_EQ(end_got - got.data(), end_want - want.data()) << "length " << len;
        ASSERT_TRUE(got.guards_intact()) << "length " << len;
        ASSERT_TRUE(got.same_body(want)) << "length " << len;
    }
    Guarded out(2 * STAGING_BYTES);
    report_timing((std::string("packer ") + PACKER_NAMES[k.slot]).c_str(),
                  [&] { plain(nullptr, out.data(), staged.data(), staged.data() + STAGING_BYTES); },
                  [&] { tested(nullptr, out.data(), staged.data(), staged.data() + STAGING_BYTES); });
}

const char* packer_name(int slot) { return PACKER_NAMES[slot]; }

bool runs_differ(int slot, uint32_t cpu) {
    return record_for(cpu).fixed_runs[slot] != plain_record().fixed_runs[slot];
}

// A row's runs the way the changed-block walk lists them: from the region's first column or a
// block edge, apart from each other, of any length (the last may end at the row's end).
std::vector<PixelRun> random_runs(std::mt19937& rng, uint32_t width, uint32_t x) {
    std::vector<PixelRun> runs;
    // Pixels up to the next column divisible by 16, by unsigned wraparound: x = 5 gives 11, x = 32
    // gives 0. Positions in the list count from the row's start, not from column 0.
    uint32_t lead = (0u - x) & 15, at = 0;
    // The partial first block is listed half the time, and never when it would be an empty run.
    if (rng() % 2 && lead > 0) runs.push_back(PixelRun{0, lead});
    for (at = lead; at < width;) {
        // The step always leaves a gap of 16 to 48 pixels, so runs come out ascending and never
        // touch.
        at += 16 * static_cast<uint32_t>(1 + rng() % 3);
        if (at >= width) break;
        uint32_t length = 16 * static_cast<uint32_t>(1 + rng() % 9);
        // Only the last run can lose its multiple of 16: with width 100, a run of 144 at 43 is cut
        // to 57.
        if (at + length > width) length = width - at;
        runs.push_back(PixelRun{at, length});
        at += length;
    }
    return runs;
}

// The runs function against the plain one (each run through the plain row), on rows with gaps
// that must stay unwritten, every layout and bias word the selectors install.
void check_runs(const SlotCheck& k) {
    const bool alpha = k.slot == RUNS_RGB32_ALPHA;
    const int row_slot = alpha ? FIXED_ROW_RGB32_ALPHA : FIXED_ROW_RGB32;
    const RowUse& use = ROW_USES[row_slot];
    const ConvertFunctions tested = record_for(k.cpu);
    ConvertFunctions plain = plain_record();
    plain.packed_integer = 1;
    constexpr uint32_t WIDTH = 700;
    // The spare room covers the largest start: x = 39 with w = 700 reads luma up to column 738 and
    // chroma up to 369.
    std::vector<uint8_t> luma(WIDTH + 48), cb(WIDTH / 2 + 32), cr(WIDTH / 2 + 32), alpha_plane(WIDTH + 48);
    fill_random(*k.rng, luma.data(), luma.size());
    fill_random(*k.rng, cb.data(), cb.size());
    fill_random(*k.rng, cr.data(), cr.size());
    fill_random(*k.rng, alpha_plane.data(), alpha_plane.size());
    for (uint32_t type : use.types) {
        // Returns the whole row with its gaps still holding the fill byte, so comparing two
        // results also catches a write between runs.
        auto run = [&](const ConvertFunctions& f, const std::vector<PixelRun>& runs, uint32_t x, uint32_t w) {
            ConverterSetup setup{};
            choose_converter(&setup, f, type, alpha ? 1 : 0);
            Guarded out(size_t{w} * 4, 0x3C);
            RowCursor c{};
            c.dest = out.data();
            c.luma = luma.data() + x;
            c.alpha = alpha_plane.data() + x;
            c.u = cb.data() + x / 2;
            c.v = cr.data() + x / 2;
            // Unlike in run_row the cursor carries the setup, which is local, so the pointer must
            // not be used after this call.
            c.setup = &setup;
            setup.runs_function(&c, runs.data(), static_cast<uint32_t>(runs.size()), x);
            return out;
        };
        {
            ConverterSetup setup{};
            choose_converter(&setup, tested, type, alpha ? 1 : 0);
            // BGR24 shares the 32-bit row's type list but has no runs function to compare, so it
            // has to be skipped before the assertion.
            if (setup.bytes_per_pixel != 4) continue;  // 24-bit rows stage, without runs
            ASSERT_EQ(setup.runs_function, tested.fixed_runs[k.slot]) << "type " << type;
        }
        for (int trial = 0; trial < 200; ++trial) {
            const uint32_t x = static_cast<uint32_t>((*k.rng)() % 40);
            const uint32_t w = WIDTH - static_cast<uint32_t>((*k.rng)() % 64);
            const std::vector<PixelRun> runs = random_runs(*k.rng, w, x);
            Guarded want = run(plain, runs, x, w);
            Guarded got = run(tested, runs, x, w);
            ASSERT_TRUE(got.guards_intact()) << "type " << type << " x " << x << " w " << w;
            ASSERT_TRUE(got.same_body(want)) << "type " << type << " x " << x << " w " << w;
        }
        // One list serves both timings, so they cover the same pixels; each timed call also
        // includes the selection and the buffer.
        const std::vector<PixelRun> runs = random_runs(*k.rng, 640, 0);
        report_timing((std::string("runs ") + RUNS_NAMES[k.slot]).c_str(), [&] { run(plain, runs, 0, 640); },
                      [&] { run(tested, runs, 0, 640); });
    }
}

const char* runs_name(int slot) { return RUNS_NAMES[slot]; }

}  // namespace

// The harness test looks these families up by their quoted names. For rows and packers it also
// expects every slot to differ from the plain one once SSE2 is present.
KIVO_CHECKASM_FAMILY(convert_rows, "convert_rows", FIXED_ROW_SLOTS, row_name, row_differs, check_row);
KIVO_CHECKASM_FAMILY(convert_runs, "convert_runs", RUNS_SLOTS, runs_name, runs_differ, check_runs);
KIVO_CHECKASM_FAMILY(convert_packers, "convert_packers", PACKER_SLOTS, packer_name, packer_differs,
                     check_packer);

}  // namespace kivo::checkasm
