/*
 * libkivo: decoding Kivo movies (.kvo).
 *
 * One header for programs that read Kivo movies: open a movie from a file or from memory, ask for
 * its description, take its decoded pictures one after the other or from any frame, and take the
 * decoded sound of each of its sound tracks.
 *
 * Conventions
 *   - Every function that can fail returns an int: 0 on success, KIVO_END (positive) where a
 *     stream of pictures or sound has ended, or a negative KIVO_E... code. kivo_error_string()
 *     names a code; kivo_last_error() gives the library's own reason for the last failure of the
 *     calling thread (for example "Not a Kivo file.").
 *   - Frames are numbered from 0 in this interface; sound tracks by their 0-based position in the
 *     movie's track table (the position `kivo decode --track` takes, not the track's id).
 *   - Pictures are 8-bit planes: Y, Cb, Cr at half width and height (rounded up), and an alpha
 *     plane at full size when the movie has one. They are exactly the pictures `kivo decode --y4m`
 *     and `--alpha` write; a grayscale movie has no chroma planes (a Y4M writer fills them with
 *     128). Sound is interleaved signed 16-bit samples in the host's byte order, exactly the
 *     samples `kivo decode --wav --track T` writes.
 *
 * Ownership
 *   - A KivoMovie belongs to the caller from kivo_open() until kivo_close().
 *   - The planes of a KivoPicture belong to the movie: they stay valid and unchanged until the
 *     next kivo_get_picture() or kivo_seek() on that movie, or its close.
 *   - kivo_open_memory() does not copy the movie: the caller's bytes must stay valid and
 *     unchanged until kivo_close().
 *   - Strings returned by kivo_version() and kivo_error_string() are static; the one returned by
 *     kivo_last_error() stays valid on the calling thread until its next call into the library.
 *
 * Threads
 *   - Any thread may open, use and close movies. One movie must not be used by two threads at
 *     once (the caller serialises calls on one handle); different movies may be used on different
 *     threads at the same time; opens and closes take turns inside the library. The library starts
 *     no threads of its own: a movie reads and decodes on the thread that calls it.
 *
 * Usage
 *
 *     KivoMovie *movie = NULL;
 *     int result = kivo_open(&movie, "film.kvo", NULL);
 *     if (result < 0) {
 *         fprintf(stderr, "film.kvo: %s\n", kivo_last_error());
 *         return 1;
 *     }
 *     KivoInfo info;
 *     kivo_get_info(movie, &info);
 *     KivoPicture picture;
 *     while ((result = kivo_get_picture(movie, &picture)) == 0) {
 *         for (int p = 0; p < 4; p++) {
 *             if (picture.data[p] == NULL) continue;
 *             for (uint32_t y = 0; y < picture.height[p]; y++)
 *                 fwrite(picture.data[p] + (ptrdiff_t)y * picture.stride[p], 1, picture.width[p], out);
 *         }
 *     }
 *     if (result < 0) fprintf(stderr, "film.kvo: %s\n", kivo_last_error());
 *
 *     KivoTrackInfo track;
 *     if (info.track_count > 0 && kivo_get_track_info(movie, 0, &track) == 0 && track.playable) {
 *         int16_t samples[2 * 4096];
 *         long got;
 *         while ((got = kivo_get_sound(movie, 0, samples, 4096)) > 0)
 *             fwrite(samples, sizeof(int16_t) * track.channels, (size_t)got, sound_out);
 *     }
 *     kivo_close(&movie);
 *
 * examples/decode_y4m.c is this loop as a whole program.
 */
#ifndef KIVO_KIVO_H
#define KIVO_KIVO_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define KIVO_API __attribute__((visibility("default")))
#else
#define KIVO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define KIVO_VERSION_MAJOR 0
#define KIVO_VERSION_MINOR 1
#define KIVO_VERSION_PATCH 0

/* Return codes. */
enum {
    KIVO_OK = 0,
    KIVO_END = 1,      /* no more pictures, or no more sound on that track */
    KIVO_EINVAL = -1,  /* a bad argument: a null pointer, a frame or track out of range,
                          non-zero reserved fields */
    KIVO_EOPEN = -2,   /* the file cannot be opened or read */
    KIVO_EFORMAT = -3, /* not a Kivo movie, or its header or frame index is damaged */
    KIVO_EDATA = -4,   /* a frame's data is cut short or lies outside the movie */
    KIVO_ENOMEM = -5,  /* out of memory */
    KIVO_ENOSOUND = -6 /* the track carries no sound this library can decode */
};

typedef struct KivoMovie KivoMovie;

/* Settings of an open. A record of zeros is the defaults, and so is a NULL pointer. */
typedef struct KivoOpenOptions {
    /* Non-zero: read the whole movie into memory at the open (files only). */
    int preload;
    /* Bytes of read-ahead buffer for a file; 0 = one second of the movie's frames. */
    uint32_t read_buffer_size;
    /* Must be zero; room for later settings. */
    uint32_t reserved[14];
} KivoOpenOptions;

/* The description of an open movie. */
typedef struct KivoInfo {
    uint32_t width; /* display size: the coded size, doubled by the file's scaling mode */
    uint32_t height;
    uint32_t coded_width; /* size of the pictures kivo_get_picture() hands out */
    uint32_t coded_height;
    uint32_t rate_numerator; /* frames per second = rate_numerator / rate_denominator */
    uint32_t rate_denominator;
    uint32_t frame_count;
    uint32_t key_frame_count;
    int has_alpha;        /* 1: every picture has an alpha plane */
    int is_gray;          /* 1: no chroma planes */
    uint32_t track_count; /* sound tracks in the file's table, playable or not */
    char version;         /* the format version letter: 'f', 'g', 'h' or 'i' */
    char reserved_chars[3];
    uint32_t reserved[8];
} KivoInfo;

/* One sound track. */
typedef struct KivoTrackInfo {
    uint32_t id;          /* the number a player asks for the track by */
    uint32_t sample_rate; /* hertz */
    uint32_t channels;    /* 1 or 2; kivo_get_sound() interleaves them */
    uint32_t stored_bits; /* 8 or 16: the sample size the movie was made from */
    int playable;         /* 0: the track has no sound this library decodes (KIVO_ENOSOUND) */
    uint32_t reserved[7];
} KivoTrackInfo;

/* One decoded picture. Plane 0 is Y, 1 Cb, 2 Cr, 3 alpha; an absent plane has data NULL and
 * zero sizes. Rows are width[p] bytes, stride[p] bytes apart. */
typedef struct KivoPicture {
    const uint8_t* data[4];
    ptrdiff_t stride[4];
    uint32_t width[4];
    uint32_t height[4];
    uint32_t frame; /* 0-based */
    int is_key;     /* 1 when the frame is a key frame */
    uint32_t reserved[6];
} KivoPicture;

/* The library's version, "MAJOR.MINOR.PATCH". */
KIVO_API const char* kivo_version(void);

/* A fixed English name of a return code; never NULL. */
KIVO_API const char* kivo_error_string(int code);

/* The reason for the last failure of a call on this thread, in the library's words; "" when
 * nothing failed yet. */
KIVO_API const char* kivo_last_error(void);

/* Fills *options with the defaults (the same as a record of zeros). */
KIVO_API void kivo_default_open_options(KivoOpenOptions* options);

/* Opens the movie file at path. On success *movie is the new movie and the result is 0; on
 * failure *movie is NULL and the result is KIVO_EINVAL, KIVO_EOPEN, KIVO_EFORMAT, KIVO_EDATA or
 * KIVO_ENOMEM. options may be NULL. */
KIVO_API int kivo_open(KivoMovie** movie, const char* path, const KivoOpenOptions* options);

/* Opens a complete movie of size bytes at data, which stays the caller's and must outlive the
 * movie. Results as kivo_open(); options->preload and read_buffer_size have no effect. */
KIVO_API int kivo_open_memory(KivoMovie** movie, const void* data, size_t size,
                              const KivoOpenOptions* options);

/* Closes *movie and sets it to NULL. NULL, or a pointer to NULL, is ignored. */
KIVO_API void kivo_close(KivoMovie** movie);

/* Fills *info. 0 or KIVO_EINVAL. */
KIVO_API int kivo_get_info(const KivoMovie* movie, KivoInfo* info);

/* Fills *track for the track at 0-based position index. 0 or KIVO_EINVAL. */
KIVO_API int kivo_get_track_info(const KivoMovie* movie, uint32_t index, KivoTrackInfo* track);

/* The next picture: the first frame after an open, the frame after the last one handed out, or
 * the frame of the last kivo_seek(). 0 with *picture filled; KIVO_END after the last frame (and
 * *picture untouched); KIVO_EDATA when the frame lies past the end of a cut movie (earlier frames
 * can still be sought) or reading the file failed (then no more pictures come from this movie);
 * KIVO_EINVAL for NULL arguments. */
KIVO_API int kivo_get_picture(KivoMovie* movie, KivoPicture* picture);

/* Makes frame (0-based) the next picture kivo_get_picture() returns, decoding forward from the
 * key frame before it (the frames on the way are not handed out), and starts the sound of every
 * track at the first sample of that frame. 0, KIVO_EINVAL for a frame not below frame_count,
 * KIVO_EDATA when a frame on the way cannot be read. The previous picture's planes are no longer
 * valid afterwards. */
KIVO_API int kivo_seek(KivoMovie* movie, uint32_t frame);

/* 1 when frame (0-based) is a key frame, 0 when not, KIVO_EINVAL for a bad movie or frame. */
KIVO_API int kivo_is_key_frame(const KivoMovie* movie, uint32_t frame);

/* The frame decoding starts from to show frame: the last key frame at or before it, or 0 when
 * none comes before it. 0 with *key_frame filled, or KIVO_EINVAL. */
KIVO_API int kivo_get_key_frame_before(const KivoMovie* movie, uint32_t frame, uint32_t* key_frame);

/* Up to max_frames sample frames (one sample per channel each, interleaved) of the track at
 * 0-based position track_index, continuing where the last call on that track stopped (or at the
 * frame of the last kivo_seek()). Every track keeps its own position, independent of the
 * pictures. Returns the sample frames written, 0 at the end of the track, or a negative code:
 * KIVO_EINVAL, KIVO_ENOSOUND, KIVO_EDATA, KIVO_ENOMEM. max_frames 0 returns 0. */
KIVO_API long kivo_get_sound(KivoMovie* movie, uint32_t track_index, int16_t* samples, size_t max_frames);

/* The sample frame of the track that the next kivo_get_sound() returns first, counted from the
 * track's start: after kivo_seek(movie, f), the number of sample frames of frames 0 to f - 1.
 * 0 with *sample_frame filled, or a negative code as kivo_get_sound(). */
KIVO_API int kivo_get_sound_position(KivoMovie* movie, uint32_t track_index, uint64_t* sample_frame);

#ifdef __cplusplus
}
#endif

#endif /* KIVO_KIVO_H */
