/* Test helper: presses keys and moves and clicks the pointer through KWin
 * itself, with its org_kde_kwin_fake_input protocol (version 4 in KWin 5.27).
 * The events go where real ones go: KWin's global shortcuts (kglobalaccel,
 * and through it the GlobalShortcuts portal) see them, which XTEST into
 * Xwayland never reaches.  KWin offers the protocol to every client only when
 * it runs with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 (tests/with-kde-env.sh).
 * Usage: wl-kwin-fake-input STEP...   done in order:
 *   key CODE[+CODE...]   evdev key codes, pressed in order and released in
 *                        reverse (29+66 is Ctrl+F8, 29+88 Ctrl+F12)
 *   move X Y             pointer to X,Y (logical pixels)
 *   click                left button press and release
 *   sleep MS */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <wayland-client.h>

#include "fake-input-client.h"

static struct org_kde_kwin_fake_input *fake;
static uint32_t fake_version;

static void on_global(
    void *data, struct wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    (void)data;
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0) {
        fake_version = version < 4 ? version : 4;
        fake = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, fake_version);
    }
}

static void on_global_remove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = { on_global, on_global_remove };

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: wl-kwin-fake-input key 29+66 | move X Y | click | sleep MS ...\n");
        return 2;
    }
    struct wl_display *display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "wl-kwin-fake-input: no Wayland display\n");
        return 1;
    }
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (!fake || fake_version < 4) {
        fprintf(stderr,
            "wl-kwin-fake-input: org_kde_kwin_fake_input version 4 not offered"
            " (is KWin running with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1?)\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fake, "wl-kwin-fake-input", "automated test");
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "key") == 0 && i + 1 < argc) {
            uint32_t codes[8];
            int n = 0;
            char *keys = strdup(argv[++i]);
            for (char *t = strtok(keys, "+"); t && n < 8; t = strtok(NULL, "+"))
                codes[n++] = (uint32_t)strtoul(t, NULL, 0);
            free(keys);
            /* One round trip per event, with a pause: kglobalaccel looks at the
             * modifiers held when the key itself comes. */
            for (int k = 0; k < n; k++) {
                org_kde_kwin_fake_input_keyboard_key(fake, codes[k], 1);
                wl_display_roundtrip(display);
                usleep(20000);
            }
            for (int k = n - 1; k >= 0; k--) {
                org_kde_kwin_fake_input_keyboard_key(fake, codes[k], 0);
                wl_display_roundtrip(display);
                usleep(20000);
            }
        } else if (strcmp(argv[i], "move") == 0 && i + 2 < argc) {
            org_kde_kwin_fake_input_pointer_motion_absolute(
                fake, wl_fixed_from_double(atof(argv[i + 1])), wl_fixed_from_double(atof(argv[i + 2])));
            i += 2;
        } else if (strcmp(argv[i], "click") == 0) {
            const uint32_t left = 0x110; /* BTN_LEFT */
            org_kde_kwin_fake_input_button(fake, left, 1);
            wl_display_roundtrip(display);
            usleep(50000);
            org_kde_kwin_fake_input_button(fake, left, 0);
        } else if (strcmp(argv[i], "sleep") == 0 && i + 1 < argc) {
            wl_display_roundtrip(display);
            usleep((useconds_t)atoi(argv[++i]) * 1000);
        } else {
            fprintf(stderr, "wl-kwin-fake-input: bad step '%s'\n", argv[i]);
            return 2;
        }
        wl_display_roundtrip(display);
    }
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
