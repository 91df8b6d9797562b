// The video decoder's block kernels: copies, fills, doubled blocks, residues and the inverse
// transforms with their three output forms. Every member writes the same bytes as the C one and
// nothing outside its block, for random blocks, extreme coefficients, tables whose products wrap
// and sources that overlap the destination.
#include "checkasm.h"
#include "video/quantiser_tables.h"
#include "video/video_kernels.h"

namespace kivo::checkasm {
namespace {

constexpr size_t PITCH = 40;  // a 16 x 16 area at column 8 leaves guards left and right
constexpr size_t ROWS = 24;   // and rows above and below
constexpr size_t AREA_ROW = 3;
constexpr size_t AREA_COLUMN = 8;

enum Slot { COPY, PUT, FILL, PUT_DOUBLED, ADD_RESIDUE, IDCT_PUT, IDCT_PUT_DOUBLED, IDCT_ADD, SLOT_COUNT };
const char* const NAMES[SLOT_COUNT] = {"copy_block",  "put_block", "fill_block",       "put_doubled",
                                       "add_residue", "idct_put",  "idct_put_doubled", "idct_add"};

VideoKernels record_for(uint32_t cpu) {
    VideoKernels k;
    video_kernels_init(&k, cpu);
    return k;
}

VideoKernels plain_record() {
    VideoKernels k;
    video_kernels_init_c(&k);
    return k;
}

void* member(const VideoKernels& k, int slot) {
    switch (slot) {
        case COPY:
            return reinterpret_cast<void*>(k.copy_block);
        case PUT:
            return reinterpret_cast<void*>(k.put_block);
        case FILL:
            return reinterpret_cast<void*>(k.fill_block);
        case PUT_DOUBLED:
            return reinterpret_cast<void*>(k.put_doubled);
        case ADD_RESIDUE:
            return reinterpret_cast<void*>(k.add_residue);
        case IDCT_PUT:
            return reinterpret_cast<void*>(k.idct_put);
        case IDCT_PUT_DOUBLED:
            return reinterpret_cast<void*>(k.idct_put_doubled);
        default:
            return reinterpret_cast<void*>(k.idct_add);
    }
}

const char* slot_name(int slot) { return NAMES[slot]; }
bool differs(int slot, uint32_t cpu) { return member(record_for(cpu), slot) != member(plain_record(), slot); }

// What one round hands the member: random pixels, residues, a colour, coefficients and a table.
struct Round {
    uint8_t pixels[64], residue[64], colour;
    int16_t block[64];
    int32_t wild[64];
    const int32_t* table;
    ptrdiff_t offset;  // of the source from the destination
};

Round make_round(std::mt19937& rng, int round) {
    Round r{};
    fill_random(rng, r.pixels, 64);
    fill_random(rng, r.residue, 64);
    r.colour = static_cast<uint8_t>(rng());
    const int kind = round % 4;
    for (int i = 0; i < 64; ++i) {
        switch (kind) {
            case 0:  // a few small coefficients, as in real blocks
                r.block[i] = static_cast<int16_t>(rng() % 8 == 0 ? static_cast<int>(rng() % 64) - 32 : 0);
                break;
            case 1:  // only a DC, or a DC and one column
                r.block[i] = static_cast<int16_t>(
                    i == 0 || (i % 8 == 3 && rng() % 2) ? static_cast<int>(rng() % 4096) - 2048 : 0);
                break;
            default:  // anything 16 bits hold
                r.block[i] = static_cast<int16_t>(rng());
        }
        r.wild[i] = static_cast<int32_t>(rng());
    }
    const QuantiserTables& tables = quantiser_tables();
    const uint32_t q = rng() % 16;
    r.table = kind == 3 ? r.wild : (round & 1) ? tables.inter[q] : tables.intra[q];
    // Sources before, after and at the destination: the kernels must allow any overlap.
    const ptrdiff_t offsets[] = {
        0, 1, -1, static_cast<ptrdiff_t>(PITCH) + 3, -static_cast<ptrdiff_t>(PITCH) - 5, 7};
    r.offset = offsets[round % 6];
    return r;
}

void call(const VideoKernels& k, int slot, const Round& r, uint8_t* area) {
    switch (slot) {
        case COPY:
            k.copy_block(area, area + r.offset, PITCH);
            break;
        case PUT:
            k.put_block(area, r.pixels, PITCH);
            break;
        case FILL:
            k.fill_block(area, r.colour, PITCH);
            break;
        case PUT_DOUBLED:
            k.put_doubled(area, r.pixels, PITCH);
            break;
        case ADD_RESIDUE:
            k.add_residue(area, area + r.offset, PITCH, r.residue);
            break;
        case IDCT_PUT:
            k.idct_put(area, PITCH, r.block, r.table);
            break;
        case IDCT_PUT_DOUBLED:
            k.idct_put_doubled(area, PITCH, r.block, r.table);
            break;
        default:
            k.idct_add(area, PITCH, r.block, r.table, area + r.offset);
            break;
    }
}

void check(const SlotCheck& c) {
    const VideoKernels plain = plain_record(), tested = record_for(c.cpu);
    const size_t side = c.slot == PUT_DOUBLED || c.slot == IDCT_PUT_DOUBLED ? 16 : 8;
    const int rounds = c.slot >= IDCT_PUT ? 600 : 200;
    for (int round = 0; round < rounds; ++round) {
        const Round r = make_round(*c.rng, round);
        Guarded want(PITCH * ROWS);
        fill_random(*c.rng, want.data(), want.size());
        Guarded got(PITCH * ROWS);
        std::memcpy(got.data(), want.data(), got.size());
        const Guarded before = got;
        call(plain, c.slot, r, want.data() + AREA_ROW * PITCH + AREA_COLUMN);
        call(tested, c.slot, r, got.data() + AREA_ROW * PITCH + AREA_COLUMN);
        ASSERT_TRUE(got.guards_intact()) << "round " << round;
        ASSERT_TRUE(got.same_body(want)) << "round " << round << ": not the same bytes";
        // Nothing outside the block's own rows and columns.
        for (size_t y = 0; y < ROWS; ++y)
            for (size_t x = 0; x < PITCH; ++x) {
                const bool inside =
                    y >= AREA_ROW && y < AREA_ROW + side && x >= AREA_COLUMN && x < AREA_COLUMN + side;
                if (!inside) {
                    ASSERT_EQ(got.data()[y * PITCH + x], before.data()[y * PITCH + x]) << x << "," << y;
                }
            }
    }
    const Round r = make_round(*c.rng, 0);
    Guarded area(PITCH * ROWS);
    report_timing(
        NAMES[c.slot], [&] { call(plain, c.slot, r, area.data() + AREA_ROW * PITCH + AREA_COLUMN); },
        [&] { call(tested, c.slot, r, area.data() + AREA_ROW * PITCH + AREA_COLUMN); });
}

}  // namespace

KIVO_CHECKASM_FAMILY(video_kernels, "video_kernels", SLOT_COUNT, slot_name, differs, check);

}  // namespace kivo::checkasm
