/* kivodec: Kivo movies in GStreamer pipelines, over the public libkivo interface. */
#ifndef KIVO_GST_KIVODEC_H
#define KIVO_GST_KIVODEC_H

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_KIVO_DEC (gst_kivo_dec_get_type())
G_DECLARE_FINAL_TYPE(GstKivoDec, gst_kivo_dec, GST, KIVO_DEC, GstElement)

/* Registers the element, the type finder and the movie tags with plugin. */
gboolean kivo_gst_plugin_init(GstPlugin* plugin);

/* The tags the element adds besides GStreamer's own. */
#define KIVO_TAG_VERSION "kivo-version"   /* string: the format version letter */
#define KIVO_TAG_TRACKS "kivo-tracks"     /* uint: sound tracks in the movie's table */
#define KIVO_TAG_TRACK_ID "kivo-track-id" /* uint: the id of the pad's sound track */

/* Bytes the element gathers of one movie unless told otherwise ("max-size"). */
#define KIVO_DEC_DEFAULT_MAX_SIZE (G_GUINT64_CONSTANT(1) << 30)

G_END_DECLS

#endif
