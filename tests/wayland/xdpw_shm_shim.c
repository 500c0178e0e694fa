/* Test-only LD_PRELOAD library for xdg-desktop-portal-wlr 0.7 on a wlroots
 * compositor that renders with pixman (no GPU, as in the headless test
 * session).
 *
 * xdg-desktop-portal-wlr 0.7 starts a cast only after the screencopy frame
 * told it a linux_dmabuf format; a pixman compositor never sends that event,
 * so every Start is answered with "unable to receive a valid format from
 * wlr_screencopy". The backend still hands out shared-memory buffers only
 * when the compositor offers no dmabuf support, so the missing event can be
 * stood in for: the frame listener the backend registers is wrapped, and at
 * buffer_done without a linux_dmabuf event before it, the backend's own
 * linux_dmabuf handler is called with the shm buffer's size and the DRM
 * fourcc of its format. Desktops with GPU buffers need none of this.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <string.h>

/* Resolved at run time from the backend's own libwayland-client. */
struct wl_proxy;
const char *wl_proxy_get_class(struct wl_proxy *proxy);
uint32_t wl_proxy_get_version(struct wl_proxy *proxy);

/* zwlr_screencopy_frame_v1 events in protocol order (version 3). */
struct screencopy_frame_events {
    void (*buffer)(void *, struct wl_proxy *, uint32_t format, uint32_t width, uint32_t height,
                   uint32_t stride);
    void (*flags)(void);
    void (*ready)(void);
    void (*failed)(void);
    void (*damage)(void);
    void (*linux_dmabuf)(void *, struct wl_proxy *, uint32_t format, uint32_t width, uint32_t height);
    void (*buffer_done)(void *, struct wl_proxy *);
};

static const struct screencopy_frame_events *backend_events;
static struct screencopy_frame_events patched_events;

/* The backend keeps one frame request in flight per cast; a few casts may overlap. */
enum { kMaxFrames = 16 };
static struct pending_frame {
    struct wl_proxy *frame;
    uint32_t shm_format, width, height;
    int got_dmabuf;
} frames[kMaxFrames];

static struct pending_frame *frame_state(struct wl_proxy *frame)
{
    struct pending_frame *unused = &frames[0];
    for (int i = 0; i < kMaxFrames; ++i) {
        if (frames[i].frame == frame)
            return &frames[i];
        if (!frames[i].frame)
            unused = &frames[i];
    }
    memset(unused, 0, sizeof(*unused));
    unused->frame = frame;
    return unused;
}

/* wl_shm codes equal DRM fourccs except the two oldest ones. */
static uint32_t drm_fourcc(uint32_t shm_format)
{
    switch (shm_format) {
    case 0: return 0x34325241u; /* ARGB8888 */
    case 1: return 0x34325258u; /* XRGB8888 */
    default: return shm_format;
    }
}

static void on_buffer(void *data, struct wl_proxy *frame, uint32_t format, uint32_t width,
                      uint32_t height, uint32_t stride)
{
    struct pending_frame *state = frame_state(frame);
    state->shm_format = format;
    state->width = width;
    state->height = height;
    state->got_dmabuf = 0;
    backend_events->buffer(data, frame, format, width, height, stride);
}

static void on_linux_dmabuf(void *data, struct wl_proxy *frame, uint32_t format, uint32_t width,
                            uint32_t height)
{
    frame_state(frame)->got_dmabuf = 1;
    backend_events->linux_dmabuf(data, frame, format, width, height);
}

static void on_buffer_done(void *data, struct wl_proxy *frame)
{
    struct pending_frame *state = frame_state(frame);
    if (!state->got_dmabuf)
        backend_events->linux_dmabuf(data, frame, drm_fourcc(state->shm_format), state->width,
                                     state->height);
    state->frame = NULL; /* the backend destroys each frame proxy after use */
    backend_events->buffer_done(data, frame);
}

int wl_proxy_add_listener(struct wl_proxy *proxy, void (**implementation)(void), void *data)
{
    static int (*next)(struct wl_proxy *, void (**)(void), void *);
    if (!next)
        next = (int (*)(struct wl_proxy *, void (**)(void), void *))dlsym(RTLD_NEXT,
                                                                         "wl_proxy_add_listener");
    if (wl_proxy_get_version(proxy) >= 3
        && strcmp(wl_proxy_get_class(proxy), "zwlr_screencopy_frame_v1") == 0) {
        const struct screencopy_frame_events *events =
            (const struct screencopy_frame_events *)implementation;
        if (!backend_events) {
            backend_events = events;
            patched_events = *events;
            patched_events.buffer = on_buffer;
            patched_events.linux_dmabuf = on_linux_dmabuf;
            patched_events.buffer_done = on_buffer_done;
        }
        if (events == backend_events)
            implementation = (void (**)(void))&patched_events;
    }
    return next(proxy, implementation, data);
}
