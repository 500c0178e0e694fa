/* Test helper: gives the headless compositor's seat a pointer, so that it
 * draws a cursor, and moves it to X,Y; stays until killed (the pointer goes
 * away with the connection).  Usage: wl-virtual-pointer X Y WIDTH HEIGHT */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wayland-client.h>

#include "virtual-pointer-client.h"

/* Bound at version 1 when the compositor advertises the virtual pointer manager; still null
   otherwise, and main then exits with status 1. */
static struct zwlr_virtual_pointer_manager_v1 *manager;

static void on_global(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                      uint32_t version)
{
    (void)data;
    (void)version;
    if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
}

static void on_global_remove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

int main(int argc, char **argv)
{
    /* Exactly four arguments: position and the extent it is measured in. */
    if (argc != 5) {
        fprintf(stderr, "usage: %s X Y WIDTH HEIGHT\n", argv[0]);
        return 2;
    }
    struct wl_display *display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "no Wayland display\n");
        return 1;
    }
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (!manager) {
        fprintf(stderr, "compositor offers no virtual pointer\n");
        return 1;
    }
    /* A NULL seat leaves the choice of seat to the compositor. */
    struct zwlr_virtual_pointer_v1 *pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, NULL);
    /* Time 0; X,Y are taken relative to a WIDTH x HEIGHT extent, so 960 540 1920 1080 puts the
       pointer in the middle of the output. */
    zwlr_virtual_pointer_v1_motion_absolute(pointer, 0, (uint32_t)atoi(argv[1]), (uint32_t)atoi(argv[2]),
                                            (uint32_t)atoi(argv[3]), (uint32_t)atoi(argv[4]));
    /* frame ends the event group so the motion takes effect. */
    zwlr_virtual_pointer_v1_frame(pointer);
    /* The roundtrip makes sure the compositor has handled the motion before "ready" is printed. */
    wl_display_roundtrip(display);
    printf("ready\n");
    fflush(stdout);
    /* Dispatching keeps the connection, and with it the pointer, alive until it fails or the
       process is killed. */
    while (wl_display_dispatch(display) != -1) {
    }
    return 0;
}
