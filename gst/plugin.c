/* The kivo plugin: the kivodec element and the video/x-kivo type finder. */
#include "gst/gstkivodec.h"

#ifndef PACKAGE
#define PACKAGE "kivo"
#endif
#ifndef VERSION
#define VERSION "0.1.0"
#endif

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, kivo, "Kivo movies: type finder and decoder",
                  kivo_gst_plugin_init, VERSION, "unknown", PACKAGE, "Kivo")
