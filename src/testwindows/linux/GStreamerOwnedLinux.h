#pragma once

#include <gst/gst.h>

#include <memory>

namespace VarneloRecovery::GStreamerOwned {

// The owners of the program's GStreamer objects: each reference is let go of once, by its
// owner, on every path. Made from a reference the caller holds (not a floating one: sink it
// first, as element() does).

struct ObjectRelease {
    void operator()(gpointer object) const { gst_object_unref(object); }
};
template <typename T> using Object = std::unique_ptr<T, ObjectRelease>;

// A list of objects, each held, as GStreamer hands out its devices.
struct ObjectListRelease {
    void operator()(GList* objects) const { g_list_free_full(objects, gst_object_unref); }
};
using ObjectList = std::unique_ptr<GList, ObjectListRelease>;

struct MessageRelease {
    void operator()(GstMessage* message) const { gst_message_unref(message); }
};
using Message = std::unique_ptr<GstMessage, MessageRelease>;

struct CapsRelease {
    void operator()(GstCaps* caps) const { gst_caps_unref(caps); }
};
using Caps = std::unique_ptr<GstCaps, CapsRelease>;

struct TextRelease {
    void operator()(gchar* text) const { g_free(text); }
};
using Text = std::unique_ptr<gchar, TextRelease>;

struct ErrorRelease {
    void operator()(GError* error) const { g_error_free(error); }
};
using Error = std::unique_ptr<GError, ErrorRelease>;

// A pipeline is set to its null state before it is let go of: its threads end and it lets go
// of the devices. That waits on the sound server, so a pipeline is let go of on any thread
// but the main one.
struct PipelineRelease {
    void operator()(GstElement* pipeline) const
    {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
};
using Pipeline = std::unique_ptr<GstElement, PipelineRelease>;

// A new element of that factory, held; none when the factory is missing.
inline Object<GstElement> element(const char* factory, const char* name = nullptr)
{
    GstElement* made = gst_element_factory_make(factory, name);
    return Object<GstElement>(made ? GST_ELEMENT(gst_object_ref_sink(made)) : nullptr);
}

// A new pipeline (a bin that has a clock) made by `make` (gst_pipeline_new, or a factory's
// element such as playbin), held.
inline Pipeline pipeline(GstElement* made) { return Pipeline(made ? GST_ELEMENT(gst_object_ref_sink(made)) : nullptr); }

} // namespace VarneloRecovery::GStreamerOwned
