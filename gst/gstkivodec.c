/*
 * kivodec: takes a Kivo movie's bytes and gives its decoded pictures on one source pad and the
 * sound of each playable track on a source pad of its own.
 *
 * The library opens movies from a path or from memory; an element sees bytes only, so it gathers
 * the whole movie in memory first: pulled from a seekable upstream (filesrc), or collected from a
 * pushing one until its end of stream. "max-size" bounds what it will gather, so a hostile stream
 * cannot make it take all the memory there is.
 *
 * One streaming thread (the sink pad's task) pushes a picture, then the sound of every track up to
 * the end of that picture's time, so that the pads stay close together and a queue-less sink
 * never waits for another pad. Every timestamp comes from the frame rate: picture n starts at
 * n / rate, and a track's sound after a seek to frame f starts at f / rate.
 */
#include "gst/gstkivodec.h"

#include <gst/audio/audio.h>
#include <gst/base/gstflowcombiner.h>
#include <gst/video/video.h>
#include <string.h>

#include "kivo/kivo.h"

/* The category's definition; gst_kivo_dec_class_init initialises it, which runs before any
   instance of the element exists, so the logging calls in the element's functions find it ready. */
GST_DEBUG_CATEGORY_STATIC(kivo_dec_debug);
#define GST_CAT_DEFAULT kivo_dec_debug

/* Sample frames asked from the library per call; about a tenth of a second at 44100 Hz. */
#define SOUND_CHUNK 4096
/* Bytes asked from upstream per pull while gathering the movie. */
#define PULL_CHUNK (1u << 20)

/* One playable track and its source pad. The clock of a track is base plus samples / rate: with
   base 2 s, rate 44100 and 22050 samples pushed, the next buffer starts at 2.5 s. open_movie fills
   the fixed part, do_seek rewinds the running part, push_sound advances it. */
typedef struct {
    GstPad* pad;
    /* Passed to kivo_get_sound. It can differ from the entry's place in the sound array, because
       tracks that are not playable get no entry there. */
    uint32_t index; /* the track's position in the movie's table */
    uint32_t id;
    uint32_t rate;
    uint32_t channels;
    GstClockTime base; /* time of the frame the sound restarted at */
    uint64_t samples;  /* sample frames pushed since then */
    /* Set at the track's end or the segment's stop; push_sound then does nothing for this track
       until do_seek clears it. */
    gboolean done;
    /* Marks the first buffer after opening or a seek, which push_sound flags as a discontinuity.
       The segment event itself is governed by the element's own need_segment. */
    gboolean need_segment;
} KivoSoundStream;

/* Lives through any number of movies: reset brings it back to the gathering stage. The movie
   pointer tells the stages apart, NULL while bytes are still gathered and set once streaming can
   begin. */
struct _GstKivoDec {
    GstElement parent;
    GstPad* sinkpad;
    GstPad* videopad;
    KivoSoundStream* sound;
    /* Entries of sound in use. It counts the tracks that got a pad, so it can be smaller than
       info.track_count, and loops over pads must use this one. */
    guint sound_count;
    /* Merges the push results of all source pads, so that one unlinked or finished pad does not
       stop the others. */
    GstFlowCombiner* flow;

    guint64 max_size;
    GByteArray* bytes; /* the movie; not changed while movie is open */
    /* Set at a pushing upstream's end of stream; later buffers are dropped and a second end of
       stream does not open the movie again. */
    gboolean upstream_done;
    /* Remembers that the size error was posted, so that further buffers are refused without
       another message. */
    gboolean too_big;
    KivoMovie* movie;
    KivoInfo info;
    GstVideoInfo video_info;

    /* The streaming state, changed under the sink pad's stream lock. */
    GstSegment segment;
    /* The frame the next picture is expected to be. Its start time is also the time up to which
       sound is pushed in each step, and it is what the segment's stop is compared with. */
    uint32_t next_frame;
    gboolean video_done;
    gboolean need_segment;
    gboolean need_tags;
    gboolean discont;
    /* Number of the last seek that succeeded, copied onto the events and messages that result from
       it, so that the application can match them. It means something only while seeked is set. */
    guint32 seek_seqnum;
    gboolean seeked;

    /* Read by queries from other threads, under the object lock. */
    gboolean opened; /* movie, info and the pads are set */
    GstClockTime position;
};

enum { PROP_0, PROP_MAX_SIZE };

static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-kivo"));
/* The source pads are "sometimes" pads: their caps depend on the movie's header, so they do not
   exist before open_movie has run. */
static GstStaticPadTemplate video_template = GST_STATIC_PAD_TEMPLATE(
    "video_%u", GST_PAD_SRC, GST_PAD_SOMETIMES,
    GST_STATIC_CAPS("video/x-raw, format = (string) { I420, A420, GRAY8 }, "
                    "width = (int) [ 1, MAX ], height = (int) [ 1, MAX ], "
                    "framerate = (fraction) [ 0/1, MAX ], pixel-aspect-ratio = (fraction) 1/1"));
static GstStaticPadTemplate audio_template = GST_STATIC_PAD_TEMPLATE(
    "audio_%u", GST_PAD_SRC, GST_PAD_SOMETIMES,
    GST_STATIC_CAPS("audio/x-raw, format = (string) S16LE, layout = (string) interleaved, "
                    "rate = (int) [ 1, MAX ], channels = (int) [ 1, 2 ]"));

G_DEFINE_TYPE(GstKivoDec, gst_kivo_dec, GST_TYPE_ELEMENT)

static GstClockTime frame_time(const GstKivoDec* self, uint64_t frame) {
    /* Rounds down to a whole nanosecond: at 30/1, frame 1 starts at 33333333 and frame 2 at
       66666666. The numerator must not be zero, so info must be filled before this is called. The
       cast makes the product with GST_SECOND 64 bits wide. Called with frame_count, it gives the
       movie's duration. */
    return gst_util_uint64_scale(frame, GST_SECOND * (guint64)self->info.rate_denominator,
                                 self->info.rate_numerator);
}

/* The frame on screen at time t: the last one starting at or before it. */
static uint32_t frame_at(const GstKivoDec* self, GstClockTime t) {
    /* At 30/1 and t = 33333333, the start of frame 1, the product is 0.99999999 frames and rounds
       down to 0. The loop below then sees that frame 1 starts at 33333333 <= t and moves on to it. */
    uint64_t f = gst_util_uint64_scale(t, self->info.rate_numerator,
                                       GST_SECOND * (guint64)self->info.rate_denominator);
    /* The scaling rounds down twice (here and in frame_time), so a frame's own start time can
     * come out one frame early; step forward while the next frame has begun. */
    while (f + 1 < self->info.frame_count && frame_time(self, f + 1) <= t) f++;
    /* Times at or past the end of the movie give its last frame. */
    if (f >= self->info.frame_count) f = self->info.frame_count - 1;
    return (uint32_t)f;
}

/* ---- Gathering and opening ---- */

static void post_library_error(GstKivoDec* self, int code, const char* what) {
    /* The library's own message is the more exact one and is shown to the user; the general text
       for the code stands in when there is none. The debug text holds both the step that failed
       and the code's text. */
    const char* reason = kivo_last_error();
    if (reason == NULL || reason[0] == '\0') reason = kivo_error_string(code);
    GST_ELEMENT_ERROR(self, STREAM, DECODE, ("%s", reason), ("%s: %s", what, kivo_error_string(code)));
}

/* FALSE, with the error posted once, when a movie of total bytes is more than the element gathers. */
static gboolean within_limit(GstKivoDec* self, guint64 total) {
    if (self->too_big) return FALSE;
    /* The application can set max-size from another thread at any time, so the limit is copied
       under the lock and the copy is used for both the test and the message. */
    GST_OBJECT_LOCK(self);
    const guint64 limit = self->max_size;
    GST_OBJECT_UNLOCK(self);
    if (total <= limit) return TRUE;
    self->too_big = TRUE;
    GST_ELEMENT_ERROR(self, STREAM, TOO_LAZY,
                      ("The movie is larger than %" G_GUINT64_FORMAT " bytes.", limit),
                      ("raise max-size to play it"));
    return FALSE;
}

/* Adds to the end of the gathered movie, or leaves it alone and returns FALSE when the sum would
   pass the limit. The narrowing cast loses nothing: a total that passed within_limit is at most
   max-size, whose property range ends at G_MAXUINT32. The sum itself is taken in 64 bits so that
   it cannot wrap before the test. */
static gboolean append_bytes(GstKivoDec* self, const guint8* data, gsize size) {
    if (!within_limit(self, (guint64)self->bytes->len + size)) return FALSE;
    g_byte_array_append(self->bytes, data, (guint)size);
    return TRUE;
}

/* Pulls the whole movie from upstream. GST_FLOW_OK when it is in memory. */
static GstFlowReturn pull_movie(GstKivoDec* self) {
    /* A file too large is refused before any of it is read. */
    gint64 size = -1;
    /* The size is only a hint: an upstream that does not know it is pulled from all the same, and
       append_bytes applies the limit to each piece. */
    if (gst_pad_peer_query_duration(self->sinkpad, GST_FORMAT_BYTES, &size) && size > 0 &&
        !within_limit(self, (guint64)size))
        return GST_FLOW_ERROR;
    /* Each pull starts where the gathered bytes end. A movie of 2.5 MiB takes pulls at 0, 1048576
       and 2097152; the third brings 524288 bytes, less than asked, and ends the loop. A movie of
       exactly 2 MiB ends with a third pull that reports end of stream, which counts as success
       here. */
    for (;;) {
        GstBuffer* buffer = NULL;
        const guint64 offset = self->bytes->len;
        GstFlowReturn ret = gst_pad_pull_range(self->sinkpad, offset, PULL_CHUNK, &buffer);
        if (ret == GST_FLOW_EOS) return GST_FLOW_OK;
        if (ret != GST_FLOW_OK) return ret;
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            gst_buffer_unref(buffer);
            GST_ELEMENT_ERROR(self, RESOURCE, READ, (NULL), ("cannot map an upstream buffer"));
            return GST_FLOW_ERROR;
        }
        const gsize got = map.size;
        /* The result is kept in a variable so that the buffer is unmapped and released on both
           outcomes before the function can return. */
        const gboolean kept = append_bytes(self, map.data, got);
        gst_buffer_unmap(buffer, &map);
        gst_buffer_unref(buffer);
        if (!kept) return GST_FLOW_ERROR;
        if (got < PULL_CHUNK) return GST_FLOW_OK; /* a short read is the end of the file */
    }
}

/* Also fills self->video_info, which push_picture later uses to size and lay out its buffers, so
   this has to run before the first picture. The caller owns the caps returned. Alpha is tested
   before gray because a movie can be both. */
static GstCaps* video_caps(GstKivoDec* self) {
    GstVideoFormat format = GST_VIDEO_FORMAT_I420;
    if (self->info.has_alpha)
        format = GST_VIDEO_FORMAT_A420; /* a gray movie with alpha keeps its alpha, on flat chroma */
    else if (self->info.is_gray)
        format = GST_VIDEO_FORMAT_GRAY8;
    /* Caps hold signed fractions; halve a rate too large for them, keeping its value. */
    guint64 num = self->info.rate_numerator, den = self->info.rate_denominator;
    /* A rate of 3000000000/100000000 becomes 1500000000/50000000, still 30 per second. Rounding up
       keeps a small denominator from reaching zero, since 1 stays 1. Only the caps use the halved
       rate; timestamps are computed from info. */
    while (num > G_MAXINT || den > G_MAXINT) {
        num = (num + 1) / 2;
        den = (den + 1) / 2;
    }
    gst_video_info_set_format(&self->video_info, format, self->info.width, self->info.height);
    GST_VIDEO_INFO_FPS_N(&self->video_info) = (gint)num;
    GST_VIDEO_INFO_FPS_D(&self->video_info) = (gint)den;
    GST_VIDEO_INFO_PAR_N(&self->video_info) = 1;
    GST_VIDEO_INFO_PAR_D(&self->video_info) = 1;
    return gst_video_info_to_caps(&self->video_info);
}

static gboolean src_event(GstPad* pad, GstObject* parent, GstEvent* event);
static gboolean src_query(GstPad* pad, GstObject* parent, GstQuery* query);

/* Makes a source pad, announces its stream and adds it to the element and to the flow combiner.
   Takes over the caller's reference to caps. The pad returned belongs to the element, so the
   caller keeps a plain pointer that holds until reset removes the pad. */
static GstPad* new_source_pad(GstKivoDec* self, GstStaticPadTemplate* templ, const char* name, GstCaps* caps,
                              const char* stream_name) {
    GstPad* pad = gst_pad_new_from_static_template(templ, name);
    gst_pad_set_event_function(pad, src_event);
    gst_pad_set_query_function(pad, src_query);
    gst_pad_use_fixed_caps(pad);
    /* A pad that is not active refuses events, so this comes before the pushes below. Those in
       turn come before the pad is added: stream-start and caps stick to the pad, so whatever is
       linked from the pad-added signal finds them there. */
    gst_pad_set_active(pad, TRUE);
    gchar* stream_id = gst_pad_create_stream_id(pad, GST_ELEMENT_CAST(self), stream_name);
    GstEvent* start = gst_event_new_stream_start(stream_id);
    gst_event_set_group_id(start, 1);
    g_free(stream_id);
    gst_pad_push_event(pad, start);
    gst_pad_push_event(pad, gst_event_new_caps(caps));
    gst_caps_unref(caps);
    gst_element_add_pad(GST_ELEMENT_CAST(self), pad);
    gst_flow_combiner_add_pad(self->flow, pad);
    return pad;
}

/* Opens the gathered movie and exposes its pads. FALSE (with an error posted) when it fails. */
static gboolean open_movie(GstKivoDec* self) {
    /* The movie is opened on the gathered bytes themselves, so the array must keep its contents
       and its place until kivo_close. loop and sink_chain hold to this by adding nothing once
       movie is set. */
    int r = kivo_open_memory(&self->movie, self->bytes->data, self->bytes->len, NULL);
    if (r < 0) {
        post_library_error(self, r, "opening the movie");
        return FALSE;
    }
    kivo_get_info(self->movie, &self->info);
    GST_INFO_OBJECT(self, "version %c, %ux%u (coded %ux%u), %u/%u fps, %u frames, %u tracks",
                    self->info.version, self->info.width, self->info.height, self->info.coded_width,
                    self->info.coded_height, self->info.rate_numerator, self->info.rate_denominator,
                    self->info.frame_count, self->info.track_count);

    self->videopad = new_source_pad(self, &video_template, "video_0", video_caps(self), "video");
    /* Room for every track in the table, playable or not, and at least one entry. Zeroed memory
       means samples starts at 0 and done at FALSE. */
    self->sound = g_new0(KivoSoundStream, self->info.track_count ? self->info.track_count : 1);
    for (uint32_t t = 0; t < self->info.track_count; t++) {
        KivoTrackInfo track;
        if (kivo_get_track_info(self->movie, t, &track) < 0 || !track.playable) {
            GST_INFO_OBJECT(self, "track %u carries no sound this element decodes; no pad for it", t);
            continue;
        }
        /* Entries are packed. If tracks 0 and 2 are playable, entry 1 has index 2, and its pad is
           named audio_1 while its stream id is made from audio-2. */
        KivoSoundStream* s = &self->sound[self->sound_count];
        s->index = t;
        s->id = track.id;
        s->rate = track.sample_rate;
        s->channels = track.channels;
        GstAudioInfo audio;
        gst_audio_info_set_format(&audio, GST_AUDIO_FORMAT_S16LE, (gint)track.sample_rate,
                                  (gint)track.channels, NULL);
        gchar* name = g_strdup_printf("audio_%u", self->sound_count);
        gchar* stream_name = g_strdup_printf("audio-%u", t);
        s->pad = new_source_pad(self, &audio_template, name, gst_audio_info_to_caps(&audio), stream_name);
        g_free(stream_name);
        g_free(name);
        /* Counted only once the entry has its pad, so loops up to sound_count never meet an entry
           without one. */
        self->sound_count++;
    }
    /* Tells elements that link pads as they appear, such as decodebin, that the set is complete
       and they need not wait for more. */
    gst_element_no_more_pads(GST_ELEMENT_CAST(self));

    /* The first segment covers the whole movie from time 0. The events for it are not sent here
       but by the first stream_step, from the streaming task, like all later ones. */
    gst_segment_init(&self->segment, GST_FORMAT_TIME);
    self->segment.duration = frame_time(self, self->info.frame_count);
    self->next_frame = 0;
    self->video_done = FALSE;
    self->need_segment = TRUE;
    self->need_tags = TRUE;
    self->discont = TRUE;
    for (guint i = 0; i < self->sound_count; i++) {
        self->sound[i].need_segment = TRUE;
        self->sound[i].base = 0;
    }
    /* Comes last: src_query reads info and the segment as soon as it sees opened, so both must be
       complete by then. The pads are already visible at this point, and queries on them take the
       default path until now. */
    GST_OBJECT_LOCK(self);
    self->opened = TRUE;
    GST_OBJECT_UNLOCK(self);
    return TRUE;
}

/* ---- Streaming ---- */

static void push_tags(GstKivoDec* self) {
    /* One list describes the whole movie and is sent on every pad; a second list per pad describes
       that stream alone. Each tag event takes over one reference, hence the extra reference per
       push and the release of our own at the end. */
    GstTagList* global = gst_tag_list_new_empty();
    gst_tag_list_set_scope(global, GST_TAG_SCOPE_GLOBAL);
    gchar* container = g_strdup_printf("Kivo movie, version %c", self->info.version);
    gchar* version = g_strdup_printf("%c", self->info.version);
    gst_tag_list_add(global, GST_TAG_MERGE_REPLACE, GST_TAG_CONTAINER_FORMAT, container, KIVO_TAG_VERSION,
                     version, KIVO_TAG_TRACKS, (guint)self->info.track_count, GST_TAG_DURATION,
                     frame_time(self, self->info.frame_count), NULL);
    g_free(version);
    g_free(container);
    gst_pad_push_event(self->videopad, gst_event_new_tag(gst_tag_list_ref(global)));

    GstTagList* video = gst_tag_list_new(GST_TAG_VIDEO_CODEC, "Kivo video", NULL);
    gst_pad_push_event(self->videopad, gst_event_new_tag(video));
    for (guint i = 0; i < self->sound_count; i++) {
        gst_pad_push_event(self->sound[i].pad, gst_event_new_tag(gst_tag_list_ref(global)));
        GstTagList* sound = gst_tag_list_new(GST_TAG_AUDIO_CODEC, "Kivo audio", KIVO_TAG_TRACK_ID,
                                             (guint)self->sound[i].id, NULL);
        gst_pad_push_event(self->sound[i].pad, gst_event_new_tag(sound));
    }
    gst_tag_list_unref(global);
}

/* Makes a new event per call, because a push takes ownership of it. After a seek the event carries
   the seek's number; before the first seek it keeps the number it was created with. */
static GstEvent* segment_event(GstKivoDec* self) {
    GstEvent* event = gst_event_new_segment(&self->segment);
    if (self->seeked) gst_event_set_seqnum(event, self->seek_seqnum);
    return event;
}

/* Plane p of the picture into plane p of the frame, each pixel repeated to fill the display size
 * (the movie's scaling mode doubles width, height or both). */
static void copy_plane(GstVideoFrame* frame, guint p, const uint8_t* src, ptrdiff_t src_stride,
                       uint32_t src_w, uint32_t src_h, guint xs, guint ys) {
    /* The sizes come from the destination frame and not from the picture, so every output row is
       written in full whatever size the source plane has. Using p as the component number works
       because the formats used here store one component per plane. */
    guint8* dst = GST_VIDEO_FRAME_PLANE_DATA(frame, p);
    const gint dst_stride = GST_VIDEO_FRAME_PLANE_STRIDE(frame, p);
    const guint dst_w = GST_VIDEO_FRAME_COMP_WIDTH(frame, p);
    const guint dst_h = GST_VIDEO_FRAME_COMP_HEIGHT(frame, p);
    for (guint y = 0; y < dst_h; y++) {
        guint8* out = dst + (gsize)y * (gsize)dst_stride;
        /* With ys = 2, output rows 0 and 1 both read source row 0, and rows 2 and 3 read row 1.
           Columns work the same way with xs below. */
        const guint sy = y / ys;
        if (src == NULL || src_w == 0 || sy >= src_h) {
            memset(out, 128, dst_w); /* no such plane: flat chroma */
            continue;
        }
        /* The offset is computed in signed arithmetic, so a negative stride, for rows stored
           bottom up, works as well. */
        const uint8_t* in = src + (ptrdiff_t)sy * src_stride;
        if (xs == 1) {
            /* Without widening, a row is one memcpy. Where the output plane is wider than the
               source, the last pixel is repeated to the edge; src_w is not zero here, so in[n - 1]
               exists as long as the output has any width. */
            const guint n = dst_w < src_w ? dst_w : src_w;
            memcpy(out, in, n);
            if (n < dst_w) memset(out + n, in[n - 1], dst_w - n);
        } else {
            for (guint x = 0; x < dst_w; x++) {
                const guint sx = x / xs;
                /* The clamp serves output columns beyond the last source pixel: with src_w = 5 and
                   xs = 2, columns 10 and up repeat pixel 4 instead of reading past the row. */
                out[x] = in[sx < src_w ? sx : src_w - 1];
            }
        }
    }
}

/* Copies the library's picture into a new buffer, stamps it and pushes it. The push takes over the
   buffer even when it fails, so nothing is released after it. */
static GstFlowReturn push_picture(GstKivoDec* self, const KivoPicture* picture) {
    GstBuffer* buffer = gst_buffer_new_allocate(NULL, GST_VIDEO_INFO_SIZE(&self->video_info), NULL);
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &self->video_info, buffer, GST_MAP_WRITE)) {
        gst_buffer_unref(buffer);
        GST_ELEMENT_ERROR(self, RESOURCE, FAILED, (NULL), ("cannot map a picture buffer"));
        return GST_FLOW_ERROR;
    }
    /* The factor by which the display size exceeds the coded size: 320 wide from 160 coded gives
       2. It is at least 1, also for a coded size of zero or a display size below the coded one, so
       copy_plane never divides by zero. Chroma planes shrink alike on both sides, so the same
       factors serve them. */
    const guint xs = self->info.coded_width ? MAX(1u, self->info.width / self->info.coded_width) : 1;
    const guint ys = self->info.coded_height ? MAX(1u, self->info.height / self->info.coded_height) : 1;
    const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(&self->video_info);
    copy_plane(&frame, 0, picture->data[0], picture->stride[0], picture->width[0], picture->height[0], xs,
               ys);
    if (format != GST_VIDEO_FORMAT_GRAY8) {
        for (guint p = 1; p <= 2; p++)
            copy_plane(&frame, p, picture->data[p], picture->stride[p], picture->width[p], picture->height[p],
                       xs, ys);
    }
    /* In A420 the alpha plane is plane 3 and has the full size of the luma plane, so it is copied
       with the same factors. */
    if (format == GST_VIDEO_FORMAT_A420)
        copy_plane(&frame, 3, picture->data[3], picture->stride[3], picture->width[3], picture->height[3], xs,
                   ys);
    gst_video_frame_unmap(&frame);

    const GstClockTime pts = frame_time(self, picture->frame);
    GST_BUFFER_PTS(buffer) = pts;
    GST_BUFFER_DTS(buffer) = pts;
    /* Taken as the difference of two start times, so that each picture ends exactly where the next
       begins. At 30/1 frame 1 lasts 33333333 ns and frame 2 lasts 33333334; a fixed duration would
       leave gaps that add up. */
    GST_BUFFER_DURATION(buffer) = frame_time(self, (uint64_t)picture->frame + 1) - pts;
    GST_BUFFER_OFFSET(buffer) = picture->frame;
    GST_BUFFER_OFFSET_END(buffer) = (guint64)picture->frame + 1;
    if (self->discont) {
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        self->discont = FALSE;
    }
    /* Set before the push, which can block for as long as downstream is paused; a position query
       made meanwhile already gets this picture's time. */
    GST_OBJECT_LOCK(self);
    self->position = pts;
    GST_OBJECT_UNLOCK(self);
    return gst_pad_push(self->videopad, buffer);
}

/* Pushes the track's sound up to time until (all of it when until is GST_CLOCK_TIME_NONE).
 * Marks the stream done at the track's end or the segment's stop. */
static GstFlowReturn push_sound(GstKivoDec* self, KivoSoundStream* s, GstClockTime until) {
    GstFlowReturn ret = GST_FLOW_OK;
    /* Each turn makes one buffer of at most SOUND_CHUNK sample frames. A stream that is already
       done returns GST_FLOW_OK at once. */
    while (!s->done) {
        /* Computed from the total since the restart instead of by adding up durations, so rounding
           errors do not pile up over a long track. */
        const GstClockTime now = s->base + gst_util_uint64_scale(s->samples, GST_SECOND, s->rate);
        if (GST_CLOCK_TIME_IS_VALID(until) && now >= until) break;
        if (GST_CLOCK_TIME_IS_VALID(self->segment.stop) && now >= self->segment.stop) {
            s->done = TRUE;
            break;
        }
        /* At 44100 Hz and 10 pictures per second, the first step has until = 0.1 s and target =
           4410. The first turn asks for 4096 and the second for the 314 left, after which now is
           0.1 s and the loop ends. Rounding the target up makes the sound reach until instead of
           stopping a sample short. At least 1 is asked for, so a result of 0 means the end of the
           track and not an empty request. */
        uint64_t want = SOUND_CHUNK;
        if (GST_CLOCK_TIME_IS_VALID(until)) {
            const uint64_t target = gst_util_uint64_scale_ceil(until - s->base, s->rate, GST_SECOND);
            want = target > s->samples ? target - s->samples : 1;
            if (want > SOUND_CHUNK) want = SOUND_CHUNK;
        }
        /* One sample frame holds one 16-bit sample per channel, 4 bytes for stereo. The library
           counts in sample frames, GStreamer's buffers in bytes. */
        const gsize frame_bytes = sizeof(int16_t) * s->channels;
        GstBuffer* buffer = gst_buffer_new_allocate(NULL, (gsize)want * frame_bytes, NULL);
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_WRITE);
        const long got = kivo_get_sound(self->movie, s->index, (int16_t*)map.data, (size_t)want);
#if G_BYTE_ORDER == G_BIG_ENDIAN
        /* The caps promise little-endian samples while the library fills int16_t values in host
           order, so a big-endian machine swaps them in place. */
        for (long i = 0; got > 0 && i < got * (long)s->channels; i++)
            ((uint16_t*)map.data)[i] = GUINT16_SWAP_LE_BE(((uint16_t*)map.data)[i]);
#endif
        gst_buffer_unmap(buffer, &map);
        if (got < 0) {
            gst_buffer_unref(buffer);
            post_library_error(self, (int)got, "decoding sound");
            return GST_FLOW_ERROR;
        }
        if (got == 0) {
            gst_buffer_unref(buffer);
            s->done = TRUE;
            break;
        }
        /* The library may return fewer sample frames than asked for, so the buffer is cut to what
           was really written; the tail would otherwise play as noise. */
        gst_buffer_set_size(buffer, (gsize)got * frame_bytes);
        GST_BUFFER_PTS(buffer) = now;
        GST_BUFFER_DTS(buffer) = now;
        GST_BUFFER_OFFSET(buffer) = s->samples;
        s->samples += (uint64_t)got;
        GST_BUFFER_OFFSET_END(buffer) = s->samples;
        /* Ends where the next turn's now begins, so consecutive buffers touch without gap or
           overlap. */
        GST_BUFFER_DURATION(buffer) = s->base + gst_util_uint64_scale(s->samples, GST_SECOND, s->rate) - now;
        if (s->need_segment) {
            GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
            s->need_segment = FALSE;
        }
        /* The combined result is used, not the pad's own: an unlinked sound pad yields
           GST_FLOW_NOT_LINKED here only if no other pad is linked either. Errors and flushing come
           through at once. */
        ret = gst_flow_combiner_update_pad_flow(self->flow, s->pad, gst_pad_push(s->pad, buffer));
        if (ret != GST_FLOW_OK) break;
    }
    return ret;
}

/* Every pad has all it gets in this segment: end of stream, or the end of a segment seek. */
static void finish_segment(GstKivoDec* self) {
    /* A segment seek must not end in EOS, because the application will follow it with another seek
       to loop or join segments. It gets a segment-done message and the pads a matching event, both
       with the seek's number. Without a stop, the movie's end is the position reported. */
    if (self->segment.flags & GST_SEGMENT_FLAG_SEGMENT) {
        const GstClockTime stop = GST_CLOCK_TIME_IS_VALID(self->segment.stop)
                                      ? self->segment.stop
                                      : frame_time(self, self->info.frame_count);
        GstMessage* message =
            gst_message_new_segment_done(GST_OBJECT_CAST(self), GST_FORMAT_TIME, (gint64)stop);
        gst_message_set_seqnum(message, self->seek_seqnum);
        gst_element_post_message(GST_ELEMENT_CAST(self), message);
        GstEvent* done = gst_event_new_segment_done(GST_FORMAT_TIME, (gint64)stop);
        gst_event_set_seqnum(done, self->seek_seqnum);
        gst_pad_push_event(self->videopad, gst_event_ref(done));
        for (guint i = 0; i < self->sound_count; i++)
            gst_pad_push_event(self->sound[i].pad, gst_event_ref(done));
        gst_event_unref(done);
        return;
    }
    /* A single event is shared by all pads. Each push takes over one reference, and the last line
       drops the one held here. */
    GstEvent* eos = gst_event_new_eos();
    if (self->seeked) gst_event_set_seqnum(eos, self->seek_seqnum);
    gst_pad_push_event(self->videopad, gst_event_ref(eos));
    for (guint i = 0; i < self->sound_count; i++) gst_pad_push_event(self->sound[i].pad, gst_event_ref(eos));
    gst_event_unref(eos);
}

/* One picture and the sound that goes with it. GST_FLOW_EOS once the segment is finished. */
static GstFlowReturn stream_step(GstKivoDec* self) {
    /* Segment events go out before the first tag or buffer, since buffers need a segment to be
       timed against. Sending them here and not in do_seek keeps them in order with the data, all
       from the one streaming thread. */
    if (self->need_segment) {
        gst_pad_push_event(self->videopad, segment_event(self));
        for (guint i = 0; i < self->sound_count; i++)
            gst_pad_push_event(self->sound[i].pad, segment_event(self));
        self->need_segment = FALSE;
    }
    if (self->need_tags) {
        push_tags(self);
        self->need_tags = FALSE;
    }

    GstFlowReturn ret = GST_FLOW_OK;
    if (!self->video_done) {
        /* The picture's start is compared with the stop before decoding: at 10 per second and a
           stop of 1 s, frames 0 to 9 are pushed and frame 10, which starts at 1 s, ends the video. */
        if (GST_CLOCK_TIME_IS_VALID(self->segment.stop) &&
            frame_time(self, self->next_frame) >= self->segment.stop) {
            self->video_done = TRUE;
        } else {
            KivoPicture picture;
            const int r = kivo_get_picture(self->movie, &picture);
            if (r < 0) {
                post_library_error(self, r, "decoding a picture");
                return GST_FLOW_ERROR;
            }
            if (r == KIVO_END) {
                self->video_done = TRUE;
            } else {
                /* Follows the frame number the library reports, so the sound limit computed below
                   belongs to the picture really pushed. */
                self->next_frame = picture.frame + 1;
                ret = gst_flow_combiner_update_pad_flow(self->flow, self->videopad,
                                                        push_picture(self, &picture));
                if (ret != GST_FLOW_OK) return ret;
            }
        }
    }

    /* While pictures last, sound goes up to the end of the one just pushed. Once they have ended
       there is no limit, and this same step pushes what is left of every track, up to the
       segment's stop, before the end is sent. */
    const GstClockTime until = self->video_done ? GST_CLOCK_TIME_NONE : frame_time(self, self->next_frame);
    for (guint i = 0; i < self->sound_count; i++) {
        ret = push_sound(self, &self->sound[i], until);
        if (ret != GST_FLOW_OK) return ret;
    }

    if (self->video_done) {
        finish_segment(self);
        return GST_FLOW_EOS;
    }
    return GST_FLOW_OK;
}

/* Used where streaming ends in an error, so that sinks finish instead of waiting for data. While
   the movie is still being gathered there are no source pads and nothing to send. */
static void push_eos_everywhere(GstKivoDec* self) {
    if (self->videopad == NULL) return;
    gst_pad_push_event(self->videopad, gst_event_new_eos());
    for (guint i = 0; i < self->sound_count; i++) gst_pad_push_event(self->sound[i].pad, gst_event_new_eos());
}

/* The sink pad's task calls this again and again, holding the pad's stream lock, until it is
   paused. The first call of a pulling pad gathers and opens the movie and then streams its first
   step; every further call does one stream_step. */
static void loop(GstPad* pad) {
    GstKivoDec* self = GST_KIVO_DEC(GST_PAD_PARENT(pad));
    GstFlowReturn ret;
    if (self->movie == NULL) {
        /* Only a pulling sink pad gets here without a movie: gather it, then open it. */
        ret = pull_movie(self);
        if (ret == GST_FLOW_OK && !open_movie(self)) ret = GST_FLOW_ERROR;
        if (ret != GST_FLOW_OK) goto pause;
    }
    ret = stream_step(self);
    if (ret == GST_FLOW_OK) return;
pause:
    GST_DEBUG_OBJECT(self, "pausing: %s", gst_flow_get_name(ret));
    gst_pad_pause_task(pad);
    if (ret == GST_FLOW_EOS) return; /* the segment's end is already sent */
    /* Pads flush during a seek or while shutting down. do_seek starts the task again itself, so an
       end of stream sent from here would be wrong. */
    if (ret == GST_FLOW_FLUSHING) return;
    /* The codes are ordered: FLUSHING is -2, EOS -3, and the fatal ones lie below, such as
       NOT_NEGOTIATED at -4 and ERROR at -5. NOT_LINKED, at -1, is named apart because with a
       combined result it means that nobody takes any of the streams. */
    if (ret == GST_FLOW_NOT_LINKED || ret < GST_FLOW_EOS) {
        /* Errors from the library are posted where they happen; flow errors here. */
        if (ret != GST_FLOW_ERROR) GST_ELEMENT_FLOW_ERROR(self, ret);
        push_eos_everywhere(self);
    }
}

/* ---- Seeking and queries ---- */

static gboolean do_seek(GstKivoDec* self, GstEvent* event) {
    gdouble rate;
    GstFormat format;
    GstSeekFlags flags;
    GstSeekType start_type, stop_type;
    gint64 start, stop;
    gst_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
    const guint32 seqnum = gst_event_get_seqnum(event);
    if (self->movie == NULL) return FALSE;
    if (rate <= 0.0) {
        GST_DEBUG_OBJECT(self, "only forward playback is supported");
        return FALSE;
    }
    /* Frame numbers go through frame_time, so at 25/1 a start of 50 becomes 2 s. Negative values
       such as -1, which stands for no position, are left as they are. */
    if (format == GST_FORMAT_DEFAULT) {
        /* Frames: turn them into times. */
        if (start_type != GST_SEEK_TYPE_NONE && start >= 0) start = (gint64)frame_time(self, (uint64_t)start);
        if (stop_type != GST_SEEK_TYPE_NONE && stop >= 0) stop = (gint64)frame_time(self, (uint64_t)stop);
        format = GST_FORMAT_TIME;
    }
    if (format != GST_FORMAT_TIME) return FALSE;

    /* The number is stored only at the end of a seek that worked, so one that failed is not taken
       for a repetition when it is sent again. */
    GST_OBJECT_LOCK(self);
    const gboolean repeated = self->seeked && seqnum == self->seek_seqnum;
    GST_OBJECT_UNLOCK(self);
    if (repeated) return TRUE; /* every sink sends the same seek upstream */

    const gboolean flush = (flags & GST_SEEK_FLAG_FLUSH) != 0;
    /* This must happen before the stream lock is asked for: a loop blocked in a push to a full or
       paused sink holds that lock and gives it up only when the flush wakes it. Without the flush
       flag, the lock is obtained once the current step has finished by itself. */
    if (flush) {
        GstEvent* flush_start = gst_event_new_flush_start();
        gst_event_set_seqnum(flush_start, seqnum);
        gst_pad_push_event(self->videopad, gst_event_ref(flush_start));
        for (guint i = 0; i < self->sound_count; i++)
            gst_pad_push_event(self->sound[i].pad, gst_event_ref(flush_start));
        gst_event_unref(flush_start);
    }
    gst_pad_pause_task(self->sinkpad);
    GST_PAD_STREAM_LOCK(self->sinkpad);

    /* Works on a copy, so a seek that is refused leaves the current segment as it was. */
    GstSegment segment = self->segment;
    gboolean update;
    if (!gst_segment_do_seek(&segment, rate, format, flags, start_type, (guint64)start, stop_type,
                             (guint64)stop, &update)) {
        GST_PAD_STREAM_UNLOCK(self->sinkpad);
        return FALSE;
    }
    /* The movie can start only on a whole frame. At 10 per second, a seek to 0.25 s lands on frame
       2, which starts at 0.2 s; without the key-unit flag the segment still starts at 0.25 s, and
       sinks cut off what lies before it. */
    uint32_t frame = frame_at(self, segment.position);
    /* The segment is moved back to the key frame's own time, so playback begins exactly there and
       nothing is cut off. start and time move together to keep stream time equal to movie time.
       key begins as frame, which remains the target if the call does not write it. */
    if (flags & GST_SEEK_FLAG_KEY_UNIT) {
        uint32_t key = frame;
        kivo_get_key_frame_before(self->movie, frame, &key);
        frame = key;
        segment.start = segment.time = segment.position = frame_time(self, frame);
    }
    GST_DEBUG_OBJECT(self, "seek to %" GST_TIME_FORMAT ": frame %u", GST_TIME_ARGS(segment.position), frame);
    /* Needs the stream lock, because the loop uses the same movie handle. The result is looked at
       only after flush-stop: pads that are still flushing would refuse the end of stream sent on
       failure. */
    const int r = kivo_seek(self->movie, frame);

    if (flush) {
        GstEvent* flush_stop = gst_event_new_flush_stop(TRUE);
        gst_event_set_seqnum(flush_stop, seqnum);
        gst_pad_push_event(self->videopad, gst_event_ref(flush_stop));
        for (guint i = 0; i < self->sound_count; i++)
            gst_pad_push_event(self->sound[i].pad, gst_event_ref(flush_stop));
        gst_event_unref(flush_stop);
    }
    if (r < 0) {
        post_library_error(self, r, "seeking");
        push_eos_everywhere(self);
        GST_PAD_STREAM_UNLOCK(self->sinkpad);
        return FALSE;
    }

    /* src_query reads segment and position from other threads, so they change under the object
       lock. The fields after it belong to the streaming thread, which the stream lock keeps out. */
    GST_OBJECT_LOCK(self);
    self->segment = segment;
    self->seek_seqnum = seqnum;
    self->seeked = TRUE;
    self->position = frame_time(self, frame);
    GST_OBJECT_UNLOCK(self);
    self->next_frame = frame;
    self->video_done = FALSE;
    self->need_segment = TRUE;
    self->discont = TRUE;
    /* Sound restarts at the start of the chosen frame, not at the time asked for, so that it stays
       aligned with the picture that is decoded first. */
    for (guint i = 0; i < self->sound_count; i++) {
        KivoSoundStream* s = &self->sound[i];
        s->base = frame_time(self, frame);
        s->samples = 0;
        s->done = FALSE;
        s->need_segment = TRUE;
    }
    /* Forgets the results of earlier pushes; a pad that had reached its end before the seek would
       otherwise still count as finished. */
    gst_flow_combiner_reset(self->flow);
    if (flags & GST_SEEK_FLAG_SEGMENT) {
        GstMessage* message =
            gst_message_new_segment_start(GST_OBJECT_CAST(self), GST_FORMAT_TIME, (gint64)segment.position);
        gst_message_set_seqnum(message, seqnum);
        gst_element_post_message(GST_ELEMENT_CAST(self), message);
    }
    /* The task needs the stream lock to call loop, so its first step waits for the unlock below
       and sees all of the new state. */
    gst_pad_start_task(self->sinkpad, (GstTaskFunction)loop, self->sinkpad, NULL);
    GST_PAD_STREAM_UNLOCK(self->sinkpad);
    return TRUE;
}

/* Seeks are answered here and not sent upstream, which knows only bytes and no times. A handler
   owns its event, so it is released here after do_seek has read it. */
static gboolean src_event(GstPad* pad, GstObject* parent, GstEvent* event) {
    GstKivoDec* self = GST_KIVO_DEC(parent);
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
        const gboolean done = do_seek(self, event);
        gst_event_unref(event);
        return done;
    }
    return gst_pad_event_default(pad, parent, event);
}

static gboolean src_query(GstPad* pad, GstObject* parent, GstQuery* query) {
    GstKivoDec* self = GST_KIVO_DEC(parent);
    GST_OBJECT_LOCK(self);
    const gboolean opened = self->opened;
    GST_OBJECT_UNLOCK(self);
    /* Until the movie is open, info is all zero and frame_time would divide by a zero numerator. */
    if (!opened) return gst_pad_query_default(pad, parent, query);
    const GstClockTime duration = frame_time(self, self->info.frame_count);
    switch (GST_QUERY_TYPE(query)) {
        case GST_QUERY_DURATION: {
            GstFormat format;
            gst_query_parse_duration(query, &format, NULL);
            if (format == GST_FORMAT_TIME) {
                gst_query_set_duration(query, format, (gint64)duration);
                return TRUE;
            }
            /* Counting in GST_FORMAT_DEFAULT means pictures here, which makes sense on the video
               pad alone; a sound pad refuses it rather than give a number that would be read as
               samples. */
            if (format == GST_FORMAT_DEFAULT && pad == self->videopad) {
                gst_query_set_duration(query, format, self->info.frame_count);
                return TRUE;
            }
            return FALSE;
        }
        case GST_QUERY_POSITION: {
            GstFormat format;
            gst_query_parse_position(query, &format, NULL);
            GST_OBJECT_LOCK(self);
            const GstClockTime position = self->position;
            GST_OBJECT_UNLOCK(self);
            if (format == GST_FORMAT_TIME) {
                gst_query_set_position(query, format, (gint64)position);
                return TRUE;
            }
            if (format == GST_FORMAT_DEFAULT && pad == self->videopad) {
                /* The stored position is a picture's start time, rounded down; frame_at makes up
                   for the rounding and returns that same picture. */
                gst_query_set_position(query, format, frame_at(self, position));
                return TRUE;
            }
            return FALSE;
        }
        case GST_QUERY_SEEKING: {
            GstFormat format;
            gst_query_parse_seeking(query, &format, NULL, NULL, NULL);
            if (format != GST_FORMAT_TIME && format != GST_FORMAT_DEFAULT) return FALSE;
            gst_query_set_seeking(
                query, format, TRUE, 0,
                format == GST_FORMAT_TIME ? (gint64)duration : (gint64)self->info.frame_count);
            return TRUE;
        }
        case GST_QUERY_SEGMENT: {
            GST_OBJECT_LOCK(self);
            /* Copied whole under the lock so that start and stop come from the same seek. */
            const GstSegment segment = self->segment;
            GST_OBJECT_UNLOCK(self);
            gst_query_set_segment(
                query, segment.rate, GST_FORMAT_TIME,
                (gint64)gst_segment_to_stream_time(&segment, GST_FORMAT_TIME, segment.start),
                GST_CLOCK_TIME_IS_VALID(segment.stop)
                    ? (gint64)gst_segment_to_stream_time(&segment, GST_FORMAT_TIME, segment.stop)
                    : -1);
            return TRUE;
        }
        default:
            return gst_pad_query_default(pad, parent, query);
    }
}

/* ---- The sink pad ---- */

static GstFlowReturn sink_chain(GstPad* pad, GstObject* parent, GstBuffer* buffer) {
    (void)pad;
    /* Reached when upstream pushes; a pulling pad reads through pull_movie instead. Nothing is
       decoded here: the bytes pile up until sink_event sees the end of stream. */
    GstKivoDec* self = GST_KIVO_DEC(parent);
    if (self->movie != NULL || self->upstream_done) {
        gst_buffer_unref(buffer); /* bytes after the movie's end of stream */
        return GST_FLOW_OK;
    }
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        gst_buffer_unref(buffer);
        GST_ELEMENT_ERROR(self, RESOURCE, READ, (NULL), ("cannot map an upstream buffer"));
        return GST_FLOW_ERROR;
    }
    const gboolean kept = append_bytes(self, map.data, map.size);
    gst_buffer_unmap(buffer, &map);
    gst_buffer_unref(buffer);
    return kept ? GST_FLOW_OK : GST_FLOW_ERROR;
}

static gboolean sink_event(GstPad* pad, GstObject* parent, GstEvent* event) {
    GstKivoDec* self = GST_KIVO_DEC(parent);
    switch (GST_EVENT_TYPE(event)) {
        case GST_EVENT_EOS: {
            gst_event_unref(event);
            if (self->movie != NULL || self->upstream_done) return TRUE;
            /* Set before opening, so that a movie that fails to open is not tried again at a
               second end of stream. The event is not passed on, since the source pads get their
               own end of stream after the last picture. */
            self->upstream_done = TRUE;
            if (self->too_big) return FALSE;
            if (!open_movie(self)) return FALSE;
            /* The pushed movie is complete: stream it from a task of our own, as a pulling one is. */
            return gst_pad_start_task(self->sinkpad, (GstTaskFunction)loop, self->sinkpad, NULL);
        }
        case GST_EVENT_FLUSH_START:
        case GST_EVENT_FLUSH_STOP:
        case GST_EVENT_SEGMENT:
        case GST_EVENT_CAPS:
        case GST_EVENT_STREAM_START:
        case GST_EVENT_TAG:
            /* Upstream's stream is only the movie's bytes: what it says of it is not passed on. */
            gst_event_unref(event);
            return TRUE;
        /* The remaining events take GStreamer's default handling for a sink pad. */
        default:
            return gst_pad_event_default(pad, parent, event);
    }
}

static gboolean sink_activate(GstPad* pad, GstObject* parent) {
    (void)parent;
    /* Pulling needs an upstream that can do it and is seekable; for anything else, including one
       that does not answer the query, the pad is activated for pushing. */
    GstQuery* query = gst_query_new_scheduling();
    gboolean pull = FALSE;
    if (gst_pad_peer_query(pad, query))
        pull =
            gst_query_has_scheduling_mode_with_flags(query, GST_PAD_MODE_PULL, GST_SCHEDULING_FLAG_SEEKABLE);
    gst_query_unref(query);
    return gst_pad_activate_mode(pad, pull ? GST_PAD_MODE_PULL : GST_PAD_MODE_PUSH, TRUE);
}

static gboolean sink_activate_mode(GstPad* pad, GstObject* parent, GstPadMode mode, gboolean active) {
    (void)parent;
    /* Pulling starts the task at once, as gathering is its first job. A pushing pad starts none
       here, but sink_event does at the end of stream, so deactivation stops the task in both
       modes. */
    if (mode == GST_PAD_MODE_PULL && active) return gst_pad_start_task(pad, (GstTaskFunction)loop, pad, NULL);
    if (mode == GST_PAD_MODE_PULL || mode == GST_PAD_MODE_PUSH) return active ? TRUE : gst_pad_stop_task(pad);
    return FALSE;
}

/* ---- The element ---- */

static void reset(GstKivoDec* self) {
    /* Comes first, so that queries take the default path before info is cleared below. The
       streaming task must not be running when this function is called. */
    GST_OBJECT_LOCK(self);
    self->opened = FALSE;
    GST_OBJECT_UNLOCK(self);
    /* The movie is closed before the byte array is emptied further down, because it was opened on
       that memory. */
    kivo_close(&self->movie);
    if (self->videopad != NULL) {
        /* The combiner lets go of the pad first; removing it from the element can drop the last
           reference the element held. */
        gst_flow_combiner_remove_pad(self->flow, self->videopad);
        gst_element_remove_pad(GST_ELEMENT_CAST(self), self->videopad);
        self->videopad = NULL;
    }
    for (guint i = 0; i < self->sound_count; i++) {
        gst_flow_combiner_remove_pad(self->flow, self->sound[i].pad);
        gst_element_remove_pad(GST_ELEMENT_CAST(self), self->sound[i].pad);
    }
    g_free(self->sound);
    self->sound = NULL;
    self->sound_count = 0;
    g_byte_array_set_size(self->bytes, 0);
    self->upstream_done = FALSE;
    self->too_big = FALSE;
    memset(&self->info, 0, sizeof self->info);
    gst_segment_init(&self->segment, GST_FORMAT_TIME);
    self->seeked = FALSE;
    self->seek_seqnum = 0;
    self->position = 0;
}

static GstStateChangeReturn change_state(GstElement* element, GstStateChange transition) {
    GstKivoDec* self = GST_KIVO_DEC(element);
    /* Going up, the state is made fresh before the parent activates the pads, which may start the
       task at once. Going down, the parent deactivates the pads first, which stops the task; only
       then can the movie and the pads be taken away. */
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) reset(self);
    const GstStateChangeReturn ret =
        GST_ELEMENT_CLASS(gst_kivo_dec_parent_class)->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) reset(self);
    return ret;
}

/* Lets an application seek by sending the event to the element itself, without going through a
   source pad. As in src_event, the event is owned here and released after use. */
static gboolean element_send_event(GstElement* element, GstEvent* event) {
    GstKivoDec* self = GST_KIVO_DEC(element);
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
        const gboolean done = do_seek(self, event);
        gst_event_unref(event);
        return done;
    }
    return GST_ELEMENT_CLASS(gst_kivo_dec_parent_class)->send_event(element, event);
}

/* The object lock pairs with the one in within_limit, so a change made while a movie is being
   gathered applies from the next piece on. */
static void set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    GstKivoDec* self = GST_KIVO_DEC(object);
    if (id == PROP_MAX_SIZE) {
        GST_OBJECT_LOCK(self);
        self->max_size = g_value_get_uint64(value);
        GST_OBJECT_UNLOCK(self);
    } else {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
}

static void get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    GstKivoDec* self = GST_KIVO_DEC(object);
    if (id == PROP_MAX_SIZE) {
        GST_OBJECT_LOCK(self);
        g_value_set_uint64(value, self->max_size);
        GST_OBJECT_UNLOCK(self);
    } else {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
}

/* The movie goes before the bytes it was opened on, and the parent's finalize runs last because it
   ends the life of the object itself. */
static void finalize(GObject* object) {
    GstKivoDec* self = GST_KIVO_DEC(object);
    kivo_close(&self->movie);
    g_free(self->sound);
    g_byte_array_unref(self->bytes);
    gst_flow_combiner_free(self->flow);
    G_OBJECT_CLASS(gst_kivo_dec_parent_class)->finalize(object);
}

static void gst_kivo_dec_class_init(GstKivoDecClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    object_class->set_property = set_property;
    object_class->get_property = get_property;
    object_class->finalize = finalize;
    /* The upper end of the range must not exceed G_MAXUINT32: a GByteArray counts its length in a
       guint, and append_bytes relies on that when it narrows sizes. */
    g_object_class_install_property(
        object_class, PROP_MAX_SIZE,
        g_param_spec_uint64("max-size", "Largest movie",
                            "Bytes of movie gathered at most (the movie is held in memory)", 44, G_MAXUINT32,
                            KIVO_DEC_DEFAULT_MAX_SIZE,
                            (GParamFlags)(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    element_class->change_state = change_state;
    element_class->send_event = element_send_event;
    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &video_template);
    gst_element_class_add_static_pad_template(element_class, &audio_template);
    gst_element_class_set_static_metadata(
        element_class, "Kivo movie decoder", "Codec/Demuxer/Decoder/Video/Audio",
        "Decodes the pictures and sound tracks of Kivo movies", "The Kivo developers");
    GST_DEBUG_CATEGORY_INIT(kivo_dec_debug, "kivodec", 0, "Kivo movie decoder");
}

/* Makes what lasts as long as the element: the byte array, the combiner and the sink pad. Source
   pads come and go with each movie, in open_movie and reset. */
static void gst_kivo_dec_init(GstKivoDec* self) {
    self->max_size = KIVO_DEC_DEFAULT_MAX_SIZE;
    self->bytes = g_byte_array_new();
    self->flow = gst_flow_combiner_new();
    self->sinkpad = gst_pad_new_from_static_template(&sink_template, "sink");
    /* The pad's functions are set before it is added to the element, so it is complete from the
       moment others can see it. */
    gst_pad_set_activate_function(self->sinkpad, sink_activate);
    gst_pad_set_activatemode_function(self->sinkpad, sink_activate_mode);
    gst_pad_set_chain_function(self->sinkpad, sink_chain);
    gst_pad_set_event_function(self->sinkpad, sink_event);
    gst_element_add_pad(GST_ELEMENT_CAST(self), self->sinkpad);
    gst_segment_init(&self->segment, GST_FORMAT_TIME);
}

/* ---- The type finder and the plugin ---- */

static void find_kivo(GstTypeFind* find, gpointer user_data) {
    (void)user_data;
    /* Peeking gives NULL when the stream has fewer than 4 bytes. The first three must be KVO and
       the fourth a version letter from f to i; KVOe or KVOj is not suggested. */
    const guint8* head = gst_type_find_peek(find, 0, 4);
    if (head == NULL || memcmp(head, "KVO", 3) != 0) return;
    if (head[3] < 'f' || head[3] > 'i') return;
    GstCaps* caps = gst_caps_new_empty_simple("video/x-kivo");
    gst_type_find_suggest(find, GST_TYPE_FIND_MAXIMUM, caps);
    gst_caps_unref(caps);
}

gboolean kivo_gst_plugin_init(GstPlugin* plugin) {
    /* The tags must be registered before push_tags puts them in a list, since GStreamer does not
       accept unknown tag names. Doing it when the plugin loads also lets applications look them up
       before any element exists. */
    gst_tag_register(KIVO_TAG_VERSION, GST_TAG_FLAG_META, G_TYPE_STRING, "Kivo version",
                     "the Kivo movie's format version letter", gst_tag_merge_use_first);
    gst_tag_register(KIVO_TAG_TRACKS, GST_TAG_FLAG_META, G_TYPE_UINT, "Kivo tracks",
                     "sound tracks in the Kivo movie's table", gst_tag_merge_use_first);
    gst_tag_register(KIVO_TAG_TRACK_ID, GST_TAG_FLAG_META, G_TYPE_UINT, "Kivo track id",
                     "the number a Kivo player asks for the sound track by", gst_tag_merge_use_first);
    GstCaps* caps = gst_caps_new_empty_simple("video/x-kivo");
    const gboolean found =
        gst_type_find_register(plugin, "video/x-kivo", GST_RANK_PRIMARY, find_kivo, "kvo", caps, NULL, NULL);
    gst_caps_unref(caps);
    /* The element is registered only if the type finder was; the plugin counts as loaded when both
       succeed. */
    return found && gst_element_register(plugin, "kivodec", GST_RANK_PRIMARY, GST_TYPE_KIVO_DEC);
}
