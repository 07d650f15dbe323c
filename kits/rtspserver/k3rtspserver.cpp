// k3rtspserver: a small RTSP server that serves live H.264 test pictures with
// the wall clock and the mount name burned in. The end-to-end tests of IP
// cameras and the demo station point cameras at it; it listens on loopback
// unless told otherwise and ends with its parent so that no test leaves it behind.
#include "ServerOptions.h"

#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>
#include <glib-unix.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace k3::rtsp;

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct MainLoopUnref {
    void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};
struct TokenUnref {
    void operator()(GstRTSPToken* token) const { gst_rtsp_token_unref(token); }
};
struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};

// A shell, a test or the demo script may die without stopping us; SIGTERM on
// parent death makes us shut down as if asked to. A parent that died before
// prctl() took effect is caught by comparing with the pid it announced.
bool watchParent()
{
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (const char* expected = std::getenv("K3RTSPSERVER_PARENT")) {
        if (std::to_string(getppid()) != expected)
            return false;
    }
    return true;
}

gboolean quitLoop(gpointer loop)
{
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_CONTINUE;
}

GstRTSPFilterResult dropClient(GstRTSPServer*, GstRTSPClient*, gpointer)
{
    return GST_RTSP_FILTER_REMOVE;
}

constexpr const char* kViewerRole = "viewer";

// The pictures are live, like a camera's: there is nothing to seek to. Saying
// so keeps a PLAY with a Range (FFmpeg always sends "npt=0.000-") from seeking
// the shared pipeline, which would flush the stream under the viewers already
// watching and, when the flush meets the PLAY answer of the new viewer, abort
// the server (the rate of the flushed stream cannot be read back).
GstPadProbeReturn answerNotSeekable(GstPad*, GstPadProbeInfo* info, gpointer)
{
    GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
    if (GST_QUERY_TYPE(query) != GST_QUERY_SEEKING)
        return GST_PAD_PROBE_OK;
    GstFormat format = GST_FORMAT_TIME;
    gst_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
    gst_query_set_seeking(query, format, FALSE, 0, -1);
    return GST_PAD_PROBE_HANDLED;
}

void configureMedia(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer)
{
    GObjectPtr<GstElement> bin(gst_rtsp_media_get_element(media));
    GObjectPtr<GstElement> payloader(gst_bin_get_by_name(GST_BIN(bin.get()), "pay0"));
    if (!payloader)
        return;
    GObjectPtr<GstPad> pad(gst_element_get_static_pad(payloader.get(), "src"));
    gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_QUERY_UPSTREAM, answerNotSeekable, nullptr,
                      nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!watchParent())
        return 0;
    std::signal(SIGPIPE, SIG_IGN);

    ServerOptions options;
    std::string error;
    if (!parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::fprintf(stderr, "k3rtspserver: %s\n%s", error.c_str(), usageText().c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }

    gst_init(nullptr, nullptr);
    for (const char* element : {"videotestsrc", "clockoverlay", "textoverlay", "timeoverlay",
                                "x264enc", "rtph264pay"}) {
        GObjectPtr<GstElementFactory> factory(gst_element_factory_find(element));
        if (!factory) {
            std::fprintf(stderr, "k3rtspserver: GStreamer element '%s' is not installed\n", element);
            return 1;
        }
    }

    std::unique_ptr<GMainLoop, MainLoopUnref> loop(g_main_loop_new(nullptr, FALSE));
    GObjectPtr<GstRTSPServer> server(gst_rtsp_server_new());
    gst_rtsp_server_set_address(server.get(), options.address.c_str());
    gst_rtsp_server_set_service(server.get(), std::to_string(options.port).c_str());

    const bool withAuth = !options.user.empty();
    if (withAuth) {
        GObjectPtr<GstRTSPAuth> auth(gst_rtsp_auth_new());
        gst_rtsp_auth_set_supported_methods(
            auth.get(), static_cast<GstRTSPAuthMethod>(GST_RTSP_AUTH_BASIC | GST_RTSP_AUTH_DIGEST));
        std::unique_ptr<GstRTSPToken, TokenUnref> token(gst_rtsp_token_new(
            GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, kViewerRole, nullptr));
        std::unique_ptr<gchar, GFree> basic(
            gst_rtsp_auth_make_basic(options.user.c_str(), options.password.c_str()));
        gst_rtsp_auth_add_basic(auth.get(), basic.get(), token.get());
        gst_rtsp_auth_add_digest(auth.get(), options.user.c_str(), options.password.c_str(),
                                 token.get());
        gst_rtsp_server_set_auth(server.get(), auth.get());
    }

    {
        GObjectPtr<GstRTSPMountPoints> mounts(gst_rtsp_server_get_mount_points(server.get()));
        for (const MountSpec& mount : options.mounts) {
            GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
            gst_rtsp_media_factory_set_launch(factory, launchLine(mount, options).c_str());
            // One encoder per mount however many cameras watch it.
            gst_rtsp_media_factory_set_shared(factory, TRUE);
            g_signal_connect(factory, "media-configure", G_CALLBACK(configureMedia), nullptr);
            if (withAuth) {
                gst_rtsp_media_factory_add_role(factory, kViewerRole,
                    GST_RTSP_PERM_MEDIA_FACTORY_ACCESS, G_TYPE_BOOLEAN, TRUE,
                    GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, G_TYPE_BOOLEAN, TRUE, nullptr);
            }
            // The mount points take over the factory reference.
            gst_rtsp_mount_points_add_factory(mounts.get(), mount.path.c_str(), factory);
        }
    }

    const guint serverSource = gst_rtsp_server_attach(server.get(), nullptr);
    if (serverSource == 0) {
        std::fprintf(stderr, "k3rtspserver: cannot listen on %s port %d\n",
                     options.address.c_str(), options.port);
        return 1;
    }
    const guint termSource = g_unix_signal_add(SIGTERM, quitLoop, loop.get());
    const guint intSource = g_unix_signal_add(SIGINT, quitLoop, loop.get());
    const guint hupSource = g_unix_signal_add(SIGHUP, quitLoop, loop.get());

    const int port = gst_rtsp_server_get_bound_port(server.get());
    for (const MountSpec& mount : options.mounts) {
        std::printf("READY %s %dx%d@%d\n", mountUrl(options, port, mount).c_str(), mount.width,
                    mount.height, mount.fps);
    }
    std::fflush(stdout);

    g_main_loop_run(loop.get());

    // Stop accepting, then close the sessions so the pipelines wind down
    // before the objects go.
    g_source_remove(serverSource);
    g_source_remove(termSource);
    g_source_remove(intSource);
    g_source_remove(hupSource);
    gst_rtsp_server_client_filter(server.get(), dropClient, nullptr);
    server.reset();
    std::fprintf(stderr, "k3rtspserver: stopped\n");
    return 0;
}
