/* Test helper: a plain Wayland client (xdg-shell, wl_shm) that asks to be
 * fullscreen and shows a known picture, four quadrants: top left red, top
 * right green, bottom left blue, bottom right orange.  A 32 x 32 grey square
 * in the middle of the red quadrant changes shade FPS times a second (damage
 * only there): casts that send frames only when the screen changes keep
 * sending them, and a software compositor repaints little.
 * It sets the theme's arrow cursor when the pointer enters; a client that sets
 * none leaves the cursor to the compositor, and mutter then draws none.
 * Prints "ready WxH" once its first fullscreen buffer is committed; runs until
 * killed.  Usage: wl-quadclient [FPS]   (default 10) */
#define _GNU_SOURCE
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-cursor.h>

#include "xdg-shell-client.h"

/* Filled by on_global during the first roundtrip; main exits with status 1 if compositor, shm or
   wm_base is still null after it. */
static struct wl_compositor *compositor;
static struct wl_shm *shm;
static struct xdg_wm_base *wm_base;
/* Only the first advertised seat is bound: the !seat test skips any later one. */
static struct wl_seat *seat;
static struct wl_pointer *pointer;
/* Both cursor pointers stay null when the theme yields no cursor, and on_enter then sets nothing. */
static struct wl_surface *cursor_surface;
static struct wl_cursor_image *cursor_image;
static struct wl_surface *surface;
/* One shm buffer serves every frame; pixels maps its width * height * 4 bytes and is replaced
   together with it in make_buffer. */
static struct wl_buffer *buffer;
static uint32_t *pixels;
/* configured_w/h hold the last toplevel configure size (0 leaves the size to the client),
   width/height the current buffer size, configured gates painting in main, and ready_said keeps
   the ready line to one print. */
static int configured_w, configured_h, width, height, configured, ready_said;
/* Its parity picks the square's shade, so the square changes at every timer frame. */
static unsigned frame_no;

static void on_global(
    void *data, struct wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    (void)data;
    /* Bound at the advertised version, capped at 4. */
    if (strcmp(interface, wl_compositor_interface.name) == 0)
        compositor = wl_registry_bind(registry, name, &wl_compositor_interface, version < 4 ? version : 4);
    else if (strcmp(interface, wl_shm_interface.name) == 0)
        shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
    else if (strcmp(interface, xdg_wm_base_interface.name) == 0)
        wm_base = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
    else if (strcmp(interface, wl_seat_interface.name) == 0 && !seat)
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
}

/* Removed globals are ignored; the client keeps whatever it bound. */
static void on_global_remove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = { on_global, on_global_remove };

static void on_enter(
    void *data, struct wl_pointer *p, uint32_t serial, struct wl_surface *s, wl_fixed_t x, wl_fixed_t y)
{
    (void)data;
    (void)s;
    (void)x;
    (void)y;
    /* Without a theme cursor no set_cursor is sent, so the compositor decides what to show. */
    if (!cursor_image)
        return;
    /* The enter event's serial is passed on: set_cursor names the enter it answers. */
    wl_pointer_set_cursor(p, serial, cursor_surface, cursor_image->hotspot_x, cursor_image->hotspot_y);
    /* Attached after the surface has its role: mutter shows nothing otherwise. */
    wl_surface_attach(cursor_surface, wl_cursor_image_get_buffer(cursor_image), 0, 0);
    /* The whole cursor image is damaged so the first commit shows all of it. */
    wl_surface_damage(cursor_surface, 0, 0, cursor_image->width, cursor_image->height);
    wl_surface_commit(cursor_surface);
}

/* This and the next handlers are no-ops that fill the listener slots for events this client
   ignores. */
static void on_leave(void *data, struct wl_pointer *p, uint32_t serial, struct wl_surface *s)
{
    (void)data;
    (void)p;
    (void)serial;
    (void)s;
}

static void on_motion(void *data, struct wl_pointer *p, uint32_t time, wl_fixed_t x, wl_fixed_t y)
{
    (void)data;
    (void)p;
    (void)time;
    (void)x;
    (void)y;
}

static void on_button(
    void *data, struct wl_pointer *p, uint32_t serial, uint32_t time, uint32_t button, uint32_t state)
{
    (void)data;
    (void)p;
    (void)serial;
    (void)time;
    (void)button;
    (void)state;
}

static void on_axis(void *data, struct wl_pointer *p, uint32_t time, uint32_t axis, wl_fixed_t value)
{
    (void)data;
    (void)p;
    (void)time;
    (void)axis;
    (void)value;
}

/* Bound at version 1: the later events (frame, axis_source...) never come. */
static const struct wl_pointer_listener pointer_listener
    = { .enter = on_enter, .leave = on_leave, .motion = on_motion, .button = on_button, .axis = on_axis };

/* Adds the pointer the first time the seat reports the pointer capability. */
static void on_capabilities(void *data, struct wl_seat *s, uint32_t caps)
{
    (void)data;
    /* The !pointer test keeps a repeated capabilities event from creating a second wl_pointer with
       a second listener. */
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && !pointer) {
        pointer = wl_seat_get_pointer(s);
        wl_pointer_add_listener(pointer, &pointer_listener, NULL);
    }
}

static void on_seat_name(void *data, struct wl_seat *s, const char *name)
{
    (void)data;
    (void)s;
    (void)name;
}

static const struct wl_seat_listener seat_listener = { on_capabilities, on_seat_name };

static void on_ping(void *data, struct xdg_wm_base *base, uint32_t serial)
{
    (void)data;
    /* Answering each ping keeps the compositor from treating the client as unresponsive. */
    xdg_wm_base_pong(base, serial);
}

static const struct xdg_wm_base_listener wm_base_listener = { on_ping };

static void on_toplevel_configure(
    void *data, struct xdg_toplevel *t, int32_t w, int32_t h, struct wl_array *states)
{
    (void)data;
    (void)t;
    (void)states;
    /* Only stored here: the size is applied in on_surface_configure, which follows the toplevel
       configure and carries the serial to ack; 0 x 0 means the compositor has not chosen a size. */
    configured_w = w;
    configured_h = h;
}

static void on_toplevel_close(void *data, struct xdg_toplevel *t)
{
    (void)data;
    (void)t;
    /* A close request ends the process with status 0. */
    exit(0);
}

/* xdg_wm_base version 1: no configure_bounds. */
static const struct xdg_toplevel_listener toplevel_listener
    = { .configure = on_toplevel_configure, .close = on_toplevel_close };

static void paint_square(void)
{
    /* Centres the 32 x 32 square in the top left quadrant; at 1920 x 1080, left = 464 and top =
       254, so it covers x 464..495 and y 254..285. */
    const int left = width / 4 - 16, top = height / 4 - 16;
    /* Two grey shades alternate with the parity of frame_no. */
    const uint32_t shade = (frame_no & 1) ? 0xFF606060u : 0xFFA0A0A0u;
    for (int y = top; y < top + 32; y++)
        for (int x = left; x < left + 32; x++)
            pixels[y * width + x] = shade;
}

static void make_buffer(void)
{
    /* The old buffer and mapping are released with the old width and height, before they are
       overwritten below. */
    if (buffer) {
        wl_buffer_destroy(buffer);
        munmap(pixels, (size_t)width * height * 4);
    }
    /* A 0 size from the compositor falls back to 1920 x 1080. */
    width = configured_w > 0 ? configured_w : 1920;
    height = configured_h > 0 ? configured_h : 1080;
    /* At 1920 x 1080 this is 8,294,400 bytes, four per XRGB8888 pixel. */
    const size_t size = (size_t)width * height * 4;
    /* An anonymous memory file: its descriptor is what the compositor receives to share the
       pixels. */
    const int fd = memfd_create("quadrants", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, (off_t)size) < 0) {
        perror("wl-quadclient: memfd");
        exit(1);
    }
    /* MAP_SHARED so writes through pixels land in the memory the compositor reads. */
    pixels = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        perror("wl-quadclient: mmap");
        exit(1);
    }
    /* Indexed in quadrant order: top left, top right, bottom left, bottom right. */
    const uint32_t colours[4] = { 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFF8800u };
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            pixels[y * width + x] = colours[(y >= height / 2) * 2 + (x >= width / 2)];
    /* The square goes over the red quadrant before the buffer is first shown. */
    paint_square();
    struct wl_shm_pool *pool = wl_shm_create_pool(shm, fd, (int32_t)size);
    /* Stride is width * 4 bytes; XRGB8888 means the top byte of each pixel is ignored. */
    buffer = wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_XRGB8888);
    /* The pool and descriptor are no longer needed once the buffer exists; pixels keeps its own
       mapping. */
    wl_shm_pool_destroy(pool);
    close(fd);
}

static void on_surface_configure(void *data, struct xdg_surface *s, uint32_t serial)
{
    (void)data;
    /* Acked before the commit below, so that commit answers this configure. */
    xdg_surface_ack_configure(s, serial);
    /* A new buffer only when none exists yet or the compositor named a size different from the
       current one; a 0 component never forces one. First configure 0 x 0 builds 1920 x 1080; a
       later 2560 x 1440 rebuilds. */
    if (!buffer || (configured_w > 0 && configured_w != width)
        || (configured_h > 0 && configured_h != height)) {
        make_buffer();
        wl_surface_attach(surface, buffer, 0, 0);
        wl_surface_damage(surface, 0, 0, width, height);
    }
    /* Committed on every configure, even with no new buffer, so each ack is followed by a commit. */
    wl_surface_commit(surface);
    /* From here the main loop may attach and commit frames. */
    configured = 1;
    /* The first configure may come before the compositor has chosen the
     * fullscreen size (0 x 0): ready only once it has. */
    if (!ready_said && configured_w > 0) {
        /* Prints the buffer size actually committed. */
        printf("ready %dx%d\n", width, height);
        fflush(stdout);
        ready_said = 1;
    }
}

static const struct xdg_surface_listener surface_listener = { on_surface_configure };

static int ms_until(const struct timespec *at)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    /* Milliseconds to the deadline, clamped to 0 once it has passed; now 5.900 s, at 6.000 s gives
       1000 + (0 - 900000000) / 1000000 = 100. */
    const long ms = (at->tv_sec - now.tv_sec) * 1000 + (at->tv_nsec - now.tv_nsec) / 1000000;
    return ms > 0 ? (int)ms : 0;
}

int main(int argc, char **argv)
{
    /* A non-numeric argument makes atoi return 0, which the range test rejects. */
    const int fps = argc > 1 ? atoi(argv[1]) : 10;
    if (fps <= 0 || fps > 120) {
        fprintf(stderr, "usage: wl-quadclient [FPS]\n");
        return 2;
    }
    struct wl_display *display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "wl-quadclient: no Wayland display\n");
        return 1;
    }
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    /* After this roundtrip every global advertised so far has gone through on_global. */
    wl_display_roundtrip(display);
    if (!compositor || !shm || !wm_base) {
        fprintf(stderr, "wl-quadclient: the compositor lacks wl_compositor, wl_shm or xdg_wm_base\n");
        return 1;
    }
    xdg_wm_base_add_listener(wm_base, &wm_base_listener, NULL);
    /* NULL picks the default theme, at size 24. */
    struct wl_cursor_theme *theme = wl_cursor_theme_load(NULL, 24, shm);
    /* left_ptr first, then default, since themes name the arrow differently. */
    struct wl_cursor *cursor = theme ? wl_cursor_theme_get_cursor(theme, "left_ptr") : NULL;
    if (!cursor && theme)
        cursor = wl_cursor_theme_get_cursor(theme, "default");
    if (cursor) {
        /* Only the first image is used, so an animated cursor shows its first frame. */
        cursor_image = cursor->images[0];
        cursor_surface = wl_compositor_create_surface(compositor);
    } else {
        fprintf(stderr, "wl-quadclient: no cursor theme, the compositor decides the cursor\n");
    }
    /* Without a seat there is no pointer and no cursor to set. */
    if (seat)
        wl_seat_add_listener(seat, &seat_listener, NULL);
    surface = wl_compositor_create_surface(compositor);
    struct xdg_surface *xsurface = xdg_wm_base_get_xdg_surface(wm_base, surface);
    xdg_surface_add_listener(xsurface, &surface_listener, NULL);
    struct xdg_toplevel *toplevel = xdg_surface_get_toplevel(xsurface);
    xdg_toplevel_add_listener(toplevel, &toplevel_listener, NULL);
    xdg_toplevel_set_title(toplevel, "quadrants");
    xdg_toplevel_set_app_id(toplevel, "wl-quadclient");
    /* Fullscreen is requested before the first commit; that bufferless commit asks the compositor
       for the first configure. */
    xdg_toplevel_set_fullscreen(toplevel, NULL);
    wl_surface_commit(surface);

    /* Repaints on a timer rather than on frame callbacks: a software
     * compositor repaints at every commit, which costs the machine. */
    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    /* Nanoseconds per frame: 10 FPS gives 100,000,000. */
    const long step = 1000000000L / fps;
    for (;;) {
        /* prepare_read fails while events are queued, so they are dispatched first and the read
           that follows starts from an empty queue. */
        while (wl_display_prepare_read(display) != 0)
            wl_display_dispatch_pending(display);
        /* Requests are flushed before poll sleeps, so commits reach the compositor without waiting
           for the next wake-up. */
        wl_display_flush(display);
        struct pollfd pfd = { wl_display_get_fd(display), POLLIN, 0 };
        /* Wakes on incoming events or at the frame deadline, whichever comes first. */
        if (poll(&pfd, 1, ms_until(&next)) > 0) {
            /* A read or dispatch error, such as a lost connection, ends the client with status 0. */
            if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0)
                return 0;
        } else {
            /* Timeout or poll error: the prepared read must be cancelled before the next
               prepare_read. */
            wl_display_cancel_read(display);
        }
        /* poll may return early for events, so a frame is painted only once the deadline has
           passed and a configure has arrived. */
        if (configured && ms_until(&next) == 0) {
            frame_no++;
            paint_square();
            wl_surface_attach(surface, buffer, 0, 0);
            /* Only the square is damaged, so the compositor repaints just those 32 x 32 pixels. */
            wl_surface_damage(surface, width / 4 - 16, height / 4 - 16, 32, 32);
            wl_surface_commit(surface);
            /* The deadline advances from the previous deadline, not from now, so the rate does not
               drift; when behind, ms_until returns 0 and frames follow one per loop turn. */
            next.tv_nsec += step;
            /* Normalises the timespec: 950,000,000 + 100,000,000 ns becomes 50,000,000 ns with
               tv_sec one higher. */
            while (next.tv_nsec >= 1000000000L) {
                next.tv_nsec -= 1000000000L;
                next.tv_sec++;
            }
        }
    }
}
