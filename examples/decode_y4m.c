/*
 * decode_y4m: decodes a Kivo movie to YUV4MPEG2 with nothing but the public libkivo interface,
 * optionally its alpha planes to a raw file and one sound track to a 16-bit WAVE file.
 *
 *   decode_y4m MOVIE OUT.y4m [--alpha OUT.gray] [--wav OUT.wav] [--track T] [--from N]
 *
 * --track picks the sound track by its 0-based position (default 0); --from starts the pictures and
 * the sound at frame N (0-based) instead of the first frame.
 *
 * Build: cc decode_y4m.c $(pkg-config --cflags --libs kivo)
 */
#include <kivo/kivo.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Returns 1 so that callers can report and set the exit status in one expression. */
static int fail(const char* movie, const char* what) {
    fprintf(stderr, "decode_y4m: %s: %s\n", movie, what);
    return 1;
}

/* Writes row by row because stride can be larger than width, and the padding must not reach the
   file. The signed row offset also allows a negative stride. */
static int write_plane(FILE* out, const uint8_t* data, ptrdiff_t stride, uint32_t width, uint32_t height) {
    for (uint32_t y = 0; y < height; y++) {
        if (fwrite(data + (ptrdiff_t)y * stride, 1, width, out) != width) return 0;
    }
    return 1;
}

static int write_gray_plane(FILE* out, uint32_t width, uint32_t height) {
    /* 128 is the neutral chroma value, so a plane of it gives a picture without colour. The 64-bit
       counter keeps width * height from overflowing. */
    for (uint64_t i = 0; i < (uint64_t)width * height; i++) {
        if (fputc(128, out) == EOF) return 0;
    }
    return 1;
}

/* Stores the lowest byte first whatever the host's byte order: 0x1234 in two bytes becomes 34 12. */
static void put_le(uint8_t* p, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++) p[i] = (uint8_t)(value >> (8 * i));
}

/* The 44-byte header of 16-bit PCM with data_bytes bytes of samples. */
static void wav_header(uint8_t h[44], uint32_t channels, uint32_t rate, uint32_t data_bytes) {
    memcpy(h, "RIFF", 4);
    /* The RIFF size leaves out its own 8 bytes of tag and length: 44 - 8 = 36 header bytes plus
       the samples. */
    put_le(h + 4, 36 + data_bytes, 4);
    memcpy(h + 8, "WAVEfmt ", 8);
    put_le(h + 16, 16, 4);
    put_le(h + 20, 1, 2);
    put_le(h + 22, channels, 2);
    put_le(h + 24, rate, 4);
    /* Bytes per second, at two bytes a sample: 44,100 Hz stereo gives 176,400. */
    put_le(h + 28, rate * channels * 2, 4);
    put_le(h + 32, channels * 2, 2);
    put_le(h + 34, 16, 2);
    memcpy(h + 36, "data", 4);
    put_le(h + 40, data_bytes, 4);
}

/* Writes the header twice: first with length 0 to reserve its 44 bytes, then again over the same
   place once the number of sample bytes is known. The output must therefore be seekable. */
static int write_sound(KivoMovie* movie, const char* name, uint32_t track, const char* path) {
    KivoTrackInfo info;
    int result = kivo_get_track_info(movie, track, &info);
    if (result < 0) return fail(name, kivo_last_error());
    FILE* out = fopen(path, "wb");
    if (out == NULL) return fail(path, "cannot create the file");
    uint8_t header[44];
    wav_header(header, info.channels, info.sample_rate, 0);
    int ok = fwrite(header, 1, sizeof header, out) == sizeof header;
    uint64_t data_bytes = 0;
    /* Room for 1024 samples in each of two channels, matching the count asked for below. */
    int16_t samples[2 * 1024];
    uint8_t bytes[sizeof samples];
    long got;
    while (ok && (got = kivo_get_sound(movie, track, samples, 1024)) > 0) {
        /* got counts samples per channel, so the interleaved total is got times the channels. */
        size_t count = (size_t)got * info.channels;
        /* The cast keeps the two's complement bits: -2 becomes 0xFFFE and is written as FE FF. */
        for (size_t i = 0; i < count; i++) put_le(bytes + 2 * i, (uint16_t)samples[i], 2);
        ok = fwrite(bytes, 2, count, out) == count;
        data_bytes += 2 * count;
    }
    /* Testing ok first matters: it means the loop ended on got, which has then been set. */
    if (ok && got < 0) {
        fclose(out);
        return fail(name, kivo_last_error());
    }
    /* The header's sizes are 32-bit, and 36 + data_bytes has to fit as well. Longer sound is
       reported as a failure. */
    if (data_bytes > 0xFFFFFFFFu - 36) ok = 0;
    wav_header(header, info.channels, info.sample_rate, (uint32_t)data_bytes);
    ok = ok && fseek(out, 0, SEEK_SET) == 0 && fwrite(header, 1, sizeof header, out) == sizeof header;
    /* fclose comes first so that the file is closed even when ok is already 0. It can also be the
       call that reports a failed write of buffered data. */
    if (fclose(out) != 0 || !ok) return fail(path, "cannot write the sound");
    return 0;
}

int main(int argc, char** argv) {
    const char *alpha_path = NULL, *wav_path = NULL;
    unsigned long track = 0, from = 0;
    if (argc < 3) {
        fprintf(
            stderr,
            "usage: decode_y4m MOVIE OUT.y4m [--alpha OUT.gray] [--wav OUT.wav] [--track T] [--from N]\n");
        return 2;
    }
    /* Options come in pairs of name and value, hence the step of 2. */
    for (int i = 3; i < argc; i += 2) {
        if (i + 1 >= argc) return fail(argv[i], "wants a value");
        if (strcmp(argv[i], "--alpha") == 0) {
            alpha_path = argv[i + 1];
        } else if (strcmp(argv[i], "--wav") == 0) {
            wav_path = argv[i + 1];
        } else if (strcmp(argv[i], "--track") == 0) {
            track = strtoul(argv[i + 1], NULL, 10);
        } else if (strcmp(argv[i], "--from") == 0) {
            from = strtoul(argv[i + 1], NULL, 10);
        } else {
            return fail(argv[i], "unknown option");
        }
    }

    const char* name = argv[1];
    KivoMovie* movie = NULL;
    if (kivo_open(&movie, name, NULL) < 0) return fail(name, kivo_last_error());
    KivoInfo info;
    kivo_get_info(movie, &info);
    int status = 0;
    if (from > 0 && (from > UINT32_MAX || kivo_seek(movie, (uint32_t)from) < 0)) {
        status = fail(name, kivo_last_error());
    }
    if (status == 0 && alpha_path != NULL && !info.has_alpha)
        status = fail(name, "the movie has no alpha plane");

    /* The outputs are opened only once the movie, the start frame and the alpha request have
       passed, so a failure there does not truncate existing files. */
    FILE* y4m = status == 0 ? fopen(argv[2], "wb") : NULL;
    FILE* alpha = status == 0 && alpha_path != NULL ? fopen(alpha_path, "wb") : NULL;
    if (status == 0 && (y4m == NULL || (alpha_path != NULL && alpha == NULL)))
        status = fail(name, "cannot create the outputs");
    if (status == 0) {
        fprintf(y4m, "YUV4MPEG2 W%u H%u F%u:%u Ip A1:1 C420jpeg\n", info.coded_width, info.coded_height,
                info.rate_numerator, info.rate_denominator);
        KivoPicture picture;
        int result;
        int ok = 1;
        /* 0 means a picture was delivered. A negative result is an error, and a positive one ends
           the loop normally. */
        while (ok && (result = kivo_get_picture(movie, &picture)) == 0) {
            ok = fputs("FRAME\n", y4m) >= 0;
            for (int p = 0; p < 3 && ok; p++) {
                if (picture.data[p] != NULL) {
                    ok = write_plane(y4m, picture.data[p], picture.stride[p], picture.width[p],
                                     picture.height[p]);
                } else {
                    /* A missing plane still has to be written, since each frame in the file has a
                       fixed size. Halves round up, as 4:2:0 needs for odd sizes: a width of 5
                       gives 3. */
                    ok = write_gray_plane(y4m, (info.coded_width + 1) / 2, (info.coded_height + 1) / 2);
                }
            }
            if (ok && alpha != NULL) {
                ok = write_plane(alpha, picture.data[3], picture.stride[3], picture.width[3],
                                 picture.height[3]);
            }
        }
        /* A failed write is tested first, because result then still holds the 0 of the last
           picture. */
        if (!ok) {
            status = fail(argv[2], "cannot write the pictures");
        } else if (result < 0) {
            status = fail(name, kivo_last_error());
        }
    }
    /* fclose stands before the status test so that the file is closed after an earlier error too,
       while only the first error is reported. */
    if (y4m != NULL && fclose(y4m) != 0 && status == 0) status = fail(argv[2], "cannot write the pictures");
    if (alpha != NULL && fclose(alpha) != 0 && status == 0)
        status = fail(alpha_path, "cannot write the alpha planes");
    if (status == 0 && wav_path != NULL) {
        if (track > UINT32_MAX) {
            status = fail(name, "no such track");
        } else {
            status = write_sound(movie, name, (uint32_t)track, wav_path);
        }
    }
    /* Once the movie is open, failures set status instead of returning, so that each path arrives
       here and closes it. */
    kivo_close(&movie);
    return status;
}
